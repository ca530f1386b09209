# Plays every recording of tests/program/recordings/hashes.txt with the
# recplay tool, each in a process of its own, and fails unless each gives the
# fingerprint another process wrote down, in the environment the recording
# names; then again at half the recording's frame rate, where each frame
# updates the game twice and a key held over an odd number of recorded frames
# stays held as long, to the same fingerprint.
#   cmake -DRECPLAY=<tool> -DFOLDER=<recordings folder> -DROOT=<build folder> -P replay_check.cmake
file(STRINGS "${FOLDER}/hashes.txt" lines)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([^ ]+) ([0-9a-f]+)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(hash "${CMAKE_MATCH_2}")
  # A recording that starts on the demo's title says so in a comment line
  # ("# environment NAME=VALUE"); the play gets that environment.
  file(STRINGS "${FOLDER}/${name}.txt" environment REGEX "^# environment [A-Z_]+=")
  set(named "")
  foreach(entry IN LISTS environment)
    if(entry MATCHES "^# environment ([A-Z_]+)=(.*)$")
      set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
      list(APPEND named "${CMAKE_MATCH_1}")
    endif()
  endforeach()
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
  file(STRINGS "${FOLDER}/${name}.txt" rate_line REGEX "^rate [0-9]+$")
  set(rate 60)
  if(rate_line MATCHES "^rate ([0-9]+)$")
    set(rate "${CMAKE_MATCH_1}")
  endif()
  math(EXPR half "${rate} / 2")
  if(half GREATER_EQUAL 15)
    execute_process(COMMAND "${RECPLAY}" --root "${ROOT}" --rate ${half} "${FOLDER}/${name}.txt"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    string(REGEX MATCH "^[0-9a-f]+" got "${out}")
    if(NOT rc EQUAL 0 OR NOT got STREQUAL hash)
      message(SEND_ERROR "${name} at ${half} frames a second: expected ${hash}, got \"${out}\" (exit ${rc}) ${err}")
    else()
      message(STATUS "${name} at ${half} frames a second: ${got}")
    endif()
  endif()
  foreach(variable IN LISTS named)
    unset(ENV{${variable}})
  endforeach()
endforeach()
