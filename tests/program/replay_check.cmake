# Plays every recording of tests/program/recordings/hashes.txt with the
# recplay tool, each in a process of its own, at the recording's frame rate
# and at RATE, and fails unless each gives its fingerprint.
#   cmake -DRECPLAY=<tool> -DFOLDER=<recordings folder> -DROOT=<build folder> -DRATE=<fps> -P replay_check.cmake
file(STRINGS "${FOLDER}/hashes.txt" lines)
set(failed 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([^ ]+) ([0-9a-f]+)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(hash "${CMAKE_MATCH_2}")
  foreach(rate_args "" "--rate;${RATE}")
    execute_process(COMMAND "${RECPLAY}" --root "${ROOT}" ${rate_args} "${FOLDER}/${name}.txt"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    string(REGEX MATCH "^[0-9a-f]+" got "${out}")
    if(NOT rc EQUAL 0 OR NOT got STREQUAL hash)
      message(SEND_ERROR "${name} ${rate_args}: expected ${hash}, got \"${out}\" (exit ${rc}) ${err}")
      set(failed 1)
    else()
      message(STATUS "${name} ${rate_args}: ${got}")
    endif()
  endforeach()
endforeach()
