# Plays every recording of tests/program/recordings/hashes.txt with the
# recplay tool, each in a process of its own, and fails unless each gives the
# fingerprint another process wrote down; then again at half the recording's
# frame rate, where each frame updates the game twice and a key held over an
# odd number of recorded frames stays held as long, to the same fingerprint.
# Every play runs with the demo's switches set in this environment (its title
# first, its unattended start): the tool plays each recording in the
# environment the recording names, whatever the caller's holds. A missing
# --root and a rate below half the recording's are errors, with a non-zero exit.
#   cmake -DRECPLAY=<tool> -DFOLDER=<recordings folder> -DROOT=<build folder> -P replay_check.cmake
set(ENV{TRELVASH_DEMO_TITLE} 1)
set(ENV{TRELVASH_DEMO_UNATTENDED} 1)
file(STRINGS "${FOLDER}/hashes.txt" lines)
set(first "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([^ ]+) ([0-9a-f]+)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(hash "${CMAKE_MATCH_2}")
  if(first STREQUAL "")
    set(first "${name}")
  endif()
  file(STRINGS "${FOLDER}/${name}.txt" rate_line REGEX "^rate [0-9]+$")
  set(rate 60)
  if(rate_line MATCHES "^rate ([0-9]+)$")
    set(rate "${CMAKE_MATCH_1}")
  endif()
  math(EXPR half "(${rate} + 1) / 2")
  set(rates "")
  if(half GREATER_EQUAL 15)
    set(rates "${half}")
  endif()
  foreach(play_rate "" ${rates})
    set(rate_option "")
    set(label "${name}")
    if(NOT play_rate STREQUAL "")
      set(rate_option --rate ${play_rate})
      set(label "${name} at ${play_rate} frames a second")
    endif()
    execute_process(COMMAND "${RECPLAY}" --root "${ROOT}" ${rate_option} "${FOLDER}/${name}.txt"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    string(REGEX MATCH "^[0-9a-f]+" got "${out}")
    if(NOT rc EQUAL 0 OR NOT got STREQUAL hash)
      message(SEND_ERROR "${label}: expected ${hash}, got \"${out}\" (exit ${rc}) ${err}")
    else()
      message(STATUS "${label}: ${got}")
    endif()
  endforeach()
endforeach()

# What the tool must refuse, each with a non-zero exit and a reason.
if(NOT first STREQUAL "")
  math(EXPR too_slow "${half} - 1")
  foreach(refused "--root;${ROOT}/no such folder" "--rate;${too_slow}")
    execute_process(COMMAND "${RECPLAY}" ${refused} "${FOLDER}/${first}.txt"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(rc EQUAL 0 OR err STREQUAL "")
      message(SEND_ERROR "recplay ${refused}: expected a refusal, got exit ${rc}: ${out}")
    else()
      message(STATUS "recplay ${refused}: refused (exit ${rc}): ${err}")
    endif()
  endforeach()
endif()
