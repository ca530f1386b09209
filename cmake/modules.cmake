# One static library per module folder under src/, one GoogleTest binary per
# module under tests/. Sources are globbed so a new component needs no edit here.
include(GoogleTest)

# A module links only modules declared before it (src/CMakeLists.txt declares
# them from the bottom layer up), and its include root holds its own folder
# alone: build/include/<name>/<name> is a link to src/<name>. So "engine/x.h"
# resolves only for targets that link dv_engine, and an include of a module
# above fails to compile. Adding a module is one dv_module() call.
function(dv_module name)
  cmake_parse_arguments(M "" "DIR" "FOLDERS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(module_deps)
  foreach(dep IN LISTS M_DEPS M_PRIVATE_DEPS)
    if(dep MATCHES "^dv_(.+)$")
      get_property(known GLOBAL PROPERTY DV_MODULES)
      if(NOT dep IN_LIST known)
        message(FATAL_ERROR "dv_module(${name}): ${dep} is not a module below it; declare modules bottom up")
      endif()
      list(APPEND module_deps ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY DV_MODULES dv_${name})
  set_property(GLOBAL PROPERTY DV_MODULE_DEPS_${name} "${module_deps}")

  # A module is a folder of src/, or (with FOLDERS) some sub-folders of one
  # (DIR, by default the module's name): a large module split into libraries
  # of its own keeps one include prefix, "battle/floor/x.h", and each library
  # sees only its own folders and those of the libraries it links.
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  set(paths)
  if(M_FOLDERS)
    if(NOT M_DIR)
      set(M_DIR ${name})
    endif()
    file(MAKE_DIRECTORY ${root}/${M_DIR})
    set(srcs)
    foreach(folder IN LISTS M_FOLDERS)
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${M_DIR}/${folder} ${root}/${M_DIR}/${folder} SYMBOLIC)
      file(GLOB_RECURSE folder_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${M_DIR}/${folder}/*.cpp
           ${PROJECT_SOURCE_DIR}/src/${M_DIR}/${folder}/*.c)
      list(APPEND srcs ${folder_srcs})
      list(APPEND paths ${M_DIR}/${folder})
    endforeach()
  else()
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${name} ${root}/${name} SYMBOLIC)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp ${PROJECT_SOURCE_DIR}/src/${name}/*.c)
    set(paths ${name})
  endif()
  set_property(GLOBAL PROPERTY DV_MODULE_PATHS_${name} "${paths}")

  if(NOT srcs)
    # A module of headers only.
    add_library(dv_${name} INTERFACE)
    target_include_directories(dv_${name} INTERFACE ${root})
    target_link_libraries(dv_${name} INTERFACE ${M_DEPS} ${M_PRIVATE_DEPS})
    return()
  endif()
  add_library(dv_${name} STATIC ${srcs})
  target_include_directories(dv_${name} PUBLIC ${root})
  target_link_libraries(dv_${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# Test environment: never the user's real folders.
set(DV_TEST_HOME ${PROJECT_BINARY_DIR}/testhome)

function(dv_tests name)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  # A module split into folders keeps its tests in the same folders, with the
  # fixtures they share at the top.
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_tests ${srcs} ${PROJECT_SOURCE_DIR}/tests/test_home.cpp)
  target_link_libraries(${name}_tests PRIVATE ${T_DEPS} dv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/${name})
  target_compile_definitions(${name}_tests PRIVATE DV_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures" DV_BINARY_DIR="${PROJECT_BINARY_DIR}"
                             DV_TEST_HOME="${DV_TEST_HOME}")
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    # The test home and the dummy drivers are set by the binary itself
    # (tests/test_home.cpp): a list-valued ENVIRONMENT property does
    # not survive test discovery whole.
    )
endfunction()

# A fuzz target is one file tests/fuzz/<name>.cpp defining LLVMFuzzerTestOneInput.
# It is always built as a replay program over tests/fuzz/corpus/<name>/ (a CTest
# test), and as a libFuzzer binary when DV_FUZZ is on.
function(dv_fuzz name)
  cmake_parse_arguments(F "" "" "DEPS" ${ARGN})
  set(src ${PROJECT_SOURCE_DIR}/tests/fuzz/${name}.cpp)
  set(corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
  if(DV_FUZZ)
    add_executable(fuzz_${name} ${src})
    target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${name}_replay ${src} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    target_link_libraries(fuzz_${name}_replay PRIVATE ${F_DEPS})
    add_test(NAME fuzz_replay.${name} COMMAND fuzz_${name}_replay ${corpus})
  endif()
endfunction()

# The include lines of src/ against the layer order (scripts/check_includes):
# each module folder may include its own headers and those of the modules it
# links; `program_folder` holds the program's entry point, which may include
# every module `program_target` links.
function(dv_include_check program_folder program_target)
  get_property(modules GLOBAL PROPERTY DV_MODULES)
  set(args)
  foreach(target IN LISTS modules)
    string(REGEX REPLACE "^dv_" "" m ${target})
    get_property(deps GLOBAL PROPERTY DV_MODULE_DEPS_${m})
    string(REPLACE ";" "," deps "${deps}")
    get_property(paths GLOBAL PROPERTY DV_MODULE_PATHS_${m})
    string(REPLACE ";" "," paths "${paths}")
    list(APPEND args --module "${m}=${deps}" --paths "${m}=${paths}")
  endforeach()
  get_target_property(links ${program_target} LINK_LIBRARIES)
  set(program_deps)
  foreach(target IN LISTS links)
    if(target IN_LIST modules)
      string(REGEX REPLACE "^dv_" "" m ${target})
      list(APPEND program_deps ${m})
    endif()
  endforeach()
  string(REPLACE ";" "," program_deps "${program_deps}")
  list(APPEND args --module "${program_folder}=${program_deps}")
  add_test(NAME layering.includes
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check_includes
                   --src ${PROJECT_SOURCE_DIR}/src ${args})
endfunction()
