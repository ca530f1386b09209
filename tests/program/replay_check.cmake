# Plays every recording of tests/program/recordings/hashes.txt with the
# recplay tool, each in a process of its own, and fails unless each gives the
# fingerprint another process wrote down.
#   cmake -DRECPLAY=<tool> -DFOLDER=<recordings folder> -DROOT=<build folder> -P replay_check.cmake
file(STRINGS "${FOLDER}/hashes.txt" lines)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([^ ]+) ([0-9a-f]+)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(hash "${CMAKE_MATCH_2}")
  foreach(play 1)
    execute_process(COMMAND "${RECPLAY}" --root "${ROOT}" "${FOLDER}/${name}.txt"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    string(REGEX MATCH "^[0-9a-f]+" got "${out}")
    if(NOT rc EQUAL 0 OR NOT got STREQUAL hash)
      message(SEND_ERROR "${name}, play ${play}: expected ${hash}, got \"${out}\" (exit ${rc}) ${err}")
    else()
      message(STATUS "${name}, play ${play}: ${got}")
    endif()
  endforeach()
endforeach()
