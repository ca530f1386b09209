# One static library per module folder under src/, one GoogleTest binary per
# module under tests/. Sources are globbed so a new component needs no edit here.

# Build time. Each module library and test binary compiles its sources in
# batches (a unity build: one translation unit includes several sources), and
# the libraries, tools, tests and fuzz replays start from one precompiled set of
# the headers nearly every source reads, the standard library's and the
# platform layer's umbrellas (and GoogleTest's for the tests). Both only
# regroup the same compilations, so DV_UNITY=OFF or DV_PCH=OFF builds the same
# program source by source, which also shows an include a file forgot.
#
# The test files of a batch share one anonymous namespace: a test file whose
# helpers or using-directives would meet another file's keeps them in a
# namespace named after the file (`namespace item_test {`).
option(DV_UNITY "Compile each library's sources in batches" ON)
set(DV_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build")
# Test sources are quicker to optimise than the libraries' and share more of
# their headers, so their batches are larger (at 32 sources rather than 16 the
# test binaries compile in about a tenth less time).
set(DV_TEST_UNITY_BATCH_SIZE 32 CACHE STRING "Sources per batch of a test binary's unity build")
option(DV_PCH "Precompile the common headers" ON)

# Sources compiled alone and without the precompiled headers, as they would
# be without either.
set(DV_PCH_SKIP
  # Bundled single-header libraries, configured by macros before their
  # implementation is included: nothing may come before their configuration.
  src/platform/image/image_codec.cpp
  src/platform/d3d9/d3d9_format.cpp
  # GCC's bounds and object-size warnings misfire on an inlined string copy
  # once the precompiled headers or a batch come before it (the program's
  # start copying a registry name, a field map sizing a frame name); these
  # compile as they always did.
  src/app/start/startup.cpp
  src/field/field_map.cpp
  # The same in benchmarks' fixtures that build strings by concatenation.
  bench/floor_population_bench.cpp
  bench/large_spells_bench.cpp
  bench/morph_app_bench.cpp
  bench/scene_frame_bench.cpp
  bench/screen_frames_bench.cpp
)

# Sources that must be compiled alone, by path under the project: in a batch
# they would clash with what the sources before them define.
set(DV_UNITY_ALONE
  ${DV_PCH_SKIP}
  # File-local helpers, constants or types named as in another source of the
  # same library (or as a type of its headers).
  src/platform/win32/win32_registry.cpp
  src/klib/kdl_reader.cpp
  src/klib/kdl_text.cpp
  src/device/dsound_device.cpp
  src/device/effect.cpp
  src/device/texture.cpp
  src/field/field_render.cpp
  src/field/field_scene.cpp
  src/field/geometry.cpp
  src/field/material_draw.cpp
  src/field/material_extension.cpp
  src/field/model.cpp
  src/field/shadow_map.cpp
  src/effect/effect_model.cpp
  src/effect/effect_step.cpp
  src/effect/lightning.cpp
  src/effect/easing.cpp
  src/effect/skills/projectile.cpp
  src/puppet/model_body.cpp
  src/system/staffroll.cpp
  src/system/title_cursor.cpp
  src/system/title_draw.cpp
  src/data/sections.cpp
  src/data/valets.cpp
  src/ui/bokeh.cpp
  src/ui/frame_appearance.cpp
  src/app/window/main_window.cpp
  src/app/window/main_window_menu.cpp
  src/app/showcase/showcase_puppet.cpp
  src/morph2d/core/model_update.cpp
  src/battle/floor/floor_items.cpp
  src/battle/floor/floor_objects.cpp
  src/battle/floor/unit_object.cpp
  src/battle/rules/attack_rules.cpp
  src/battle/rules/condition_rules.cpp
  src/battle/exec/npc_moves.cpp
  src/battle/exec/npc_command.cpp
  src/battle/exec/npc_skill.cpp
  src/battle/exec/npc_targeting.cpp
  src/battle/exec/rule_executor.cpp
  src/battle/rules/reach_tests.cpp
  src/battle/rules/target_collector.cpp
  src/battle/step/hp_tick.cpp
  src/battle/main/battle_main_input.cpp
  src/script/message/enter_cursor.cpp
  src/script/message/message_log.cpp
  src/script/message/page_commands.cpp
  src/script/scene/scene_objects.cpp
  src/script/bindings/floor_bindings.cpp
  src/script/bindings/model_bindings.cpp
  src/script/bindings/save_point.cpp
  src/script/scene/scene_update.cpp
  src/script/host/script_process.cpp
  src/script/message/select_menu.cpp
  src/script/message/skip_mode.cpp
  src/script/scene/story_services.cpp
  src/script/scene/story_system.cpp
  src/script/bindings/var_bindings.cpp
  src/script/bindings/novel_bindings.cpp
  src/script/scene/scene_commands.cpp
  src/script/scene/scene_links.cpp
  src/script/scene/stand_pictures.cpp
  src/system/toplevel_menu.cpp
  src/camp/menus/itemlike_menu.cpp
  src/camp/valets/valet_panels.cpp
  src/battle/step/turn_ends.cpp
  # Outside the batches, so that the script bindings' file-local row tables
  # (kRows) keep the batches they compile apart in.
  src/script/debug/eff_test.cpp
  src/script/debug/eff_test_control.cpp
)

# The headers precompiled once for every library, tool and fuzz replay.
set(DV_PCH_HEADERS
  <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <functional> <limits> <map> <memory> <mutex> <optional> <set> <span> <string>
  <string_view> <unordered_map> <utility> <vector>
  [["platform/win32.h"]] [["platform/d3dx9.h"]])
# Added for the test binaries, whose every source reads them.
set(DV_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h>)

# The optimisation of the test binaries' own sources in an optimised build:
# most of their compile time goes to optimising test bodies and assertions,
# which run once. The module libraries they test keep the build's own.
set(DV_TEST_OPTIMIZE -Og CACHE STRING "Optimisation flag of the test sources in Release builds (empty: the build's own)")

# Batches a target's sources when DV_UNITY is on, but those of DV_UNITY_ALONE;
# those of DV_PCH_SKIP go without the precompiled headers. An optional second
# argument sets the batch size.
function(dv_unity target)
  set(batch ${DV_UNITY_BATCH_SIZE})
  if(ARGC GREATER 1)
    set(batch ${ARGV1})
  endif()
  get_target_property(srcs ${target} SOURCES)
  foreach(src IN LISTS srcs)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(rel IN_LIST DV_UNITY_ALONE)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    if(rel IN_LIST DV_PCH_SKIP)
      set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  if(DV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC warns of a type with a base or member in an anonymous namespace
      # when it is defined outside the main file, as a header's would be, seen
      # in many sources; in a batch every source is outside the main file,
      # and each is still seen once.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# Gives a target the precompiled headers of `donor` (dv_pch, made on first
# use), or with an empty donor its own. GCC takes one precompiled file for every target whose
# flags match it, and says so (-Winvalid-pch, an error here) when they do not;
# clang insists on identical macros, so with clang each library and test binary
# compiles its own.
function(dv_pch target donor)
  if(NOT DV_PCH)
    return()
  endif()
  set(headers ${DV_PCH_HEADERS})
  if(donor STREQUAL "dv_test_pch")
    list(APPEND headers ${DV_TEST_PCH_HEADERS})
  endif()
  if(NOT donor OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A header set of its own pays only where many sources share it.
    get_target_property(srcs ${target} SOURCES)
    list(LENGTH srcs count)
    if(count GREATER 2)
      target_precompile_headers(${target} PRIVATE ${headers})
      if(donor)
        # As the donor's: a target that links no platform library (the mdl3
        # writer's) still finds the platform umbrellas of the header set.
        target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/include/platform)
      endif()
    endif()
    return()
  endif()
  if(NOT TARGET ${donor})
    # An object library of one empty source, with the flags of the targets
    # that reuse its precompiled headers.
    set(empty ${PROJECT_BINARY_DIR}/pch/${donor}.cpp)
    file(WRITE ${empty} "")
    add_library(${donor} OBJECT ${empty})
    # The platform layer's include root, not the library: the library itself
    # reuses these headers.
    target_include_directories(${donor} PRIVATE ${PROJECT_BINARY_DIR}/include/platform)
    if(donor STREQUAL "dv_test_pch")
      # GoogleTest's own compile flags come with its targets.
      target_link_libraries(${donor} PRIVATE GTest::gtest GTest::gmock)
      dv_test_optimize(${donor})
    endif()
    target_precompile_headers(${donor} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# A module links only modules declared before it (src/CMakeLists.txt declares
# them from the bottom layer up), and its include root holds its own folder
# alone: build/include/<name>/<name> is a link to src/<name>. So "engine/x.h"
# resolves only for targets that link dv_engine, and an include of a module
# above fails to compile. Adding a module is one dv_module() call.
#
# A module whose sub-folders form a library above it (EXCLUDE names them) keeps
# its include root over the whole folder, and that library (SHARED_ROOT, its
# FOLDERS under DIR) reaches its headers through it: the paths stay
# "effect/skills/x.h", and the targets above see no further include root.
# There the compiler does not stop an include of the library above;
# scripts/check_includes does.
function(dv_module name)
  cmake_parse_arguments(M "OWN_PCH;SHARED_ROOT" "DIR" "FOLDERS;EXCLUDE;DEPS;PRIVATE_DEPS" ${ARGN})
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
  if(NOT M_SHARED_ROOT)
    file(MAKE_DIRECTORY ${root})
  endif()
  set(paths)
  if(M_FOLDERS)
    if(NOT M_DIR)
      set(M_DIR ${name})
    endif()
    if(NOT M_SHARED_ROOT)
      file(MAKE_DIRECTORY ${root}/${M_DIR})
    endif()
    set(srcs)
    foreach(folder IN LISTS M_FOLDERS)
      if(NOT M_SHARED_ROOT)
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${M_DIR}/${folder} ${root}/${M_DIR}/${folder} SYMBOLIC)
      endif()
      file(GLOB_RECURSE folder_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${M_DIR}/${folder}/*.cpp
           ${PROJECT_SOURCE_DIR}/src/${M_DIR}/${folder}/*.c)
      list(APPEND srcs ${folder_srcs})
      list(APPEND paths ${M_DIR}/${folder})
    endforeach()
  else()
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${name} ${root}/${name} SYMBOLIC)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp ${PROJECT_SOURCE_DIR}/src/${name}/*.c)
    foreach(folder IN LISTS M_EXCLUDE)
      list(FILTER srcs EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/${name}/${folder}/")
    endforeach()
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
  if(NOT M_SHARED_ROOT)
    target_include_directories(dv_${name} PUBLIC ${root})
  endif()
  target_link_libraries(dv_${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  dv_unity(dv_${name})
  if(M_OWN_PCH)
    # Its private libraries' flags differ from the other modules'.
    dv_pch(dv_${name} "")
  else()
    dv_pch(dv_${name} dv_pch)
  endif()
endfunction()

# Test environment: never the user's real folders.
set(DV_TEST_HOME ${PROJECT_BINARY_DIR}/testhome)

function(dv_test_definitions target)
  target_compile_definitions(${target} PRIVATE DV_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures" DV_BINARY_DIR="${PROJECT_BINARY_DIR}"
                             DV_TEST_HOME="${DV_TEST_HOME}")
endfunction()

function(dv_test_optimize target)
  if(DV_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:${DV_TEST_OPTIMIZE}>)
  endif()
endfunction()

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
  dv_test_definitions(${name}_tests)
  dv_test_optimize(${name}_tests)
  dv_unity(${name}_tests ${DV_TEST_UNITY_BATCH_SIZE})
  dv_pch(${name}_tests dv_test_pch)
  # One CTest test per test suite, `<name>.<suite>`, found when CTest starts
  # (after each build of the binary): a process per suite rather than per test
  # case keeps the run short, and a suite's tests are written to share one.
  # The test home and the dummy drivers are set by the binary itself
  # (tests/test_home.cpp), however it is started.
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS \"$<TARGET_FILE:${name}_tests>\")
  if(NOT EXISTS \"${listed}\" OR
     NOT \"${listed}\" IS_NEWER_THAN \"$<TARGET_FILE:${name}_tests>\" OR
     NOT \"${listed}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake\")
    dv_gtest_suites(\"$<TARGET_FILE:${name}_tests>\" ${name} \"${PROJECT_BINARY_DIR}\" \"${listed}\")
  endif()
  include(\"${listed}\")
else()
  add_test(${name}_tests_NOT_BUILT ${name}_tests_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# A fuzz target is one file tests/fuzz/<name>.cpp defining LLVMFuzzerTestOneInput.
# It is built as a libFuzzer binary fuzz_<name> when DV_FUZZ is on; otherwise
# its replay over tests/fuzz/corpus/<name>/ is the CTest test
# `fuzz_replay.<name>`, run by the one replay program that holds every
# target (`fuzz_replay <name> <folder or file>...`): one link instead of one
# per target. There each target's entry point is renamed after the target,
# and each source stays a translation unit of its own, as its file-local
# names expect; dv_fuzz_replay_list() then writes the table of targets.
function(dv_fuzz name)
  cmake_parse_arguments(F "" "" "DEPS" ${ARGN})
  set(src ${PROJECT_SOURCE_DIR}/tests/fuzz/${name}.cpp)
  set(corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
  if(DV_FUZZ)
    add_executable(fuzz_${name} ${src})
    target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    if(NOT TARGET fuzz_replay)
      add_executable(fuzz_replay ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
      target_include_directories(fuzz_replay PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    target_sources(fuzz_replay PRIVATE ${src})
    set_source_files_properties(${src} PROPERTIES COMPILE_DEFINITIONS LLVMFuzzerTestOneInput=dv_fuzz_replay_${name})
    target_link_libraries(fuzz_replay PRIVATE ${F_DEPS})
    set_property(GLOBAL APPEND PROPERTY DV_FUZZ_REPLAYS ${name})
    add_test(NAME fuzz_replay.${name} COMMAND fuzz_replay ${name} ${corpus})
  endif()
endfunction()

# The replay program's table of targets (fuzz_replay_targets.inc beside it),
# once every dv_fuzz() is made; the file is rewritten only when a target comes
# or goes.
function(dv_fuzz_replay_list)
  if(NOT TARGET fuzz_replay)
    return()
  endif()
  get_property(names GLOBAL PROPERTY DV_FUZZ_REPLAYS)
  set(lines "")
  foreach(name IN LISTS names)
    string(APPEND lines "DV_FUZZ_TARGET(${name})\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/fuzz_replay_targets.inc CONTENT "${lines}")
  dv_pch(fuzz_replay dv_pch)
endfunction()

# The order of a module's folders, lowest first (DIR the module's folder under
# src/): a header or a source includes headers of its own folder and of those
# before it, and of the later folders its folder calls (dv_folder_calls).
# The include check below enforces it.
function(dv_folder_order dir)
  set(order)
  foreach(folder IN LISTS ARGN)
    list(APPEND order ${dir}/${folder})
  endforeach()
  string(REPLACE ";" "," order "${order}")
  set_property(GLOBAL APPEND PROPERTY DV_FOLDER_ORDERS "${order}")
endfunction()

# The later folders whose work a folder of an ordered module calls against the
# order (dv_folder_calls(battle rules exec): the rules run the executor): its
# files may include their headers too.
function(dv_folder_calls dir caller)
  set(callees)
  foreach(folder IN LISTS ARGN)
    list(APPEND callees ${dir}/${folder})
  endforeach()
  string(REPLACE ";" "," callees "${callees}")
  set_property(GLOBAL APPEND PROPERTY DV_FOLDER_CALLS "${dir}/${caller}=${callees}")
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
  get_property(orders GLOBAL PROPERTY DV_FOLDER_ORDERS)
  foreach(order IN LISTS orders)
    list(APPEND args --order "${order}")
  endforeach()
  get_property(calls GLOBAL PROPERTY DV_FOLDER_CALLS)
  foreach(call IN LISTS calls)
    list(APPEND args --calls "${call}")
  endforeach()
  add_test(NAME layering.includes
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check_includes
                   --src ${PROJECT_SOURCE_DIR}/src ${args})
endfunction()
