# Run by CTest (in script mode) before the tests: lists the test suites of a
# GoogleTest binary and writes one CTest test per suite, `<prefix>.<suite>`,
# which runs the binary on that suite alone. A suite's tests share a process;
# its failures name the test in the output.
function(dv_gtest_suites executable prefix working_dir out_file)
  execute_process(COMMAND "${executable}" --gtest_list_tests
                  WORKING_DIRECTORY "${working_dir}"
                  TIMEOUT 60
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE listing_errors
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${executable} failed (${result}):\n${listing}${listing_errors}")
  endif()
  # A suite line starts at the left margin and ends with its name and a dot
  # (a typed suite adds a "# TypeParam" comment); its tests are indented.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(content "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND content
        "add_test([==[${prefix}.${suite}]==] [==[${executable}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${prefix}.${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${working_dir}]==])\n")
    endif()
  endforeach()
  file(WRITE "${out_file}" "${content}")
endfunction()
