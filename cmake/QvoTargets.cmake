# Helpers shared by every library folder.
#
#   qvo_add_library(<target> [PUBLIC_DEPS ...] [DEPS ...])
#     A static, position-independent library from src/**/*.cc with include/ as its public
#     include root and hidden visibility. Its C++ units share a precompiled header of the
#     standard headers most of them use (QVO_PCH), and its sources are compiled together in
#     unity units of up to QVO_LIB_UNITY_BATCH files that cannot clash (cmake/qvo_unity_groups.py).
#
#   qvo_add_tests(<target> <label> [DEPS ...])
#     Test files are test/<area>_<what>_test.cc. Every area becomes one GoogleTest executable
#     <label>_<area>_test and one ctest entry labelled "<label>" and "<area>".
#
#   qvo_test_build_settings()
#     Called once at the end of the top-level CMakeLists.txt: gives every test target of the tree
#     (executables *_test and helper libraries *_test_helpers) the build settings of test code
#     below, so tests added later get them without further work. The fake servers keep the
#     library's flags: benchmarks run them too. Then writes the unity units of every library.
#
# Build time (docs/build-time.md): test code is compiled with QVO_TEST_OPT (-Og -g1: line
# tables for backtraces; -DQVO_TEST_OPT="-Og -g" to step through tests with their variables)
# unless the build is sanitized or of another type than RelWithDebInfo/Release, while the
# library keeps the build type's flags, and the files of each test target are compiled together in unity
# batches of QVO_UNITY_BATCH files. Test files of one target must therefore not clash at file
# scope: file-local helpers carry names of their own (-DQVO_UNITY_BATCH=0 puts every file of a
# target in one unit, to check that).

option(QVO_PCH "Precompiled standard headers for the libraries" ON)
set(QVO_LIB_UNITY_BATCH 8 CACHE STRING
    "Library sources per unity unit, grouped so that they cannot clash (1: no unity build)")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QVO_UNITY_GROUPS_PY ${CMAKE_CURRENT_LIST_DIR}/qvo_unity_groups.py)

# Standard headers behind most units of every library (directly or through the project's headers).
set(QVO_STD_PCH_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <coroutine> <cstddef> <cstdint> <cstdlib>
  <cstring> <functional> <map> <memory> <mutex> <optional> <string> <string_view> <type_traits>
  <unordered_map> <utility> <variant> <vector>)

# g++ before 13 does not keep "#pragma GCC diagnostic" in a precompiled header, so libstdc++'s own
# suppression of these false positives of its inlined string code (char_traits.h) is lost.
set(QVO_PCH_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(QVO_PCH_OPTIONS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

function(qvo_warnings target)
  if(QVO_FUZZ)
    # clang warns where g++ does not; the fuzz build is not where warnings are kept out.
    target_compile_options(${target} PRIVATE -Wall -Wno-unused-parameter)
    return()
  endif()
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Werror -Wno-unused-parameter>)
endfunction()

function(qvo_add_library target)
  cmake_parse_arguments(A "" "" "PUBLIC_DEPS;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(NOT srcs)
    # A library folder whose sources have not landed yet still gives a linkable target.
    file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cc CONTENT "")
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cc)
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_DEPS})
  qvo_warnings(${target})
  if(QVO_PCH)
    # C++ only: a C unit of the library gets no precompiled header.
    set(pch "")
    foreach(h IN LISTS QVO_STD_PCH_HEADERS)
      string(REPLACE ">" "$<ANGLE-R>" h "${h}")
      list(APPEND pch "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
    endforeach()
    target_precompile_headers(${target} PRIVATE ${pch})
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QVO_PCH_OPTIONS}>)
  endif()
  qvo_library_unity(${target})
endfunction()

# Most of a library unit's time goes to the headers it shares with the other units and to the
# inline and template functions they bring, which every unit compiles again; a unity unit does
# both once for its files. Files are grouped by what they declare at file scope, so that no file
# sees another's helper, macro or using-directive. The grouping is made when CMake configures: a
# "redefinition" in a unity unit after a source gained a file-scope name goes away when CMake
# runs again (cmake -B build), which regroups the files. The units are written at the end of the
# configuration (qvo_test_build_settings), once every source property is set.
function(qvo_library_unity target)
  if(QVO_UNITY_BATCH EQUAL 1 OR QVO_LIB_UNITY_BATCH LESS 2)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY QVO_UNITY_LIBRARIES ${target})
endfunction()

# Unity units are written here rather than by CMake's UNITY_BUILD, whose units include each file
# by its absolute path: a checkout at another path compiled other text and found nothing in a warm
# compiler cache. These units include each file by its path from the top of the source tree, found
# through an include directory of that top (which ccache's base_dir makes relative), so every
# checkout of the same sources compiles the same text.

# The C++ sources of `target` a unity unit may take, absolute, in the target's order: those not
# to be compiled alone, not header-only and without flags of their own (CMake's rules for its
# unity units), and not generated (the grouping reads the files before they are made).
function(qvo_unity_candidates target out)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(src_dir ${target} SOURCE_DIR)
  set(result "")
  foreach(src IN LISTS srcs)
    if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(cc|cpp|cxx)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${src_dir} NORMALIZE OUTPUT_VARIABLE abs)
    set(alone FALSE)
    foreach(p SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
              INCLUDE_DIRECTORIES GENERATED)
      get_source_file_property(v ${abs} TARGET_DIRECTORY ${target} ${p})
      if(v)
        set(alone TRUE)
      endif()
    endforeach()
    if(NOT alone)
      list(APPEND result ${abs})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Writes the unity unit `name` of `target`, including the files after `name` (absolute paths),
# and appends its path to the variable named `list_var`. A lone file stays a unit of its own.
function(qvo_unity_unit target list_var name)
  if(ARGC EQUAL 4)
    set(${list_var} ${${list_var}} ${ARGV3} PARENT_SCOPE)
    return()
  endif()
  get_target_property(bin_dir ${target} BINARY_DIR)
  set(text "// Unity unit of ${target} (cmake/QvoTargets.cmake).\n")
  foreach(f IN LISTS ARGN)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${f}" NORMALIZE inside)
    if(inside)
      cmake_path(RELATIVE_PATH f BASE_DIRECTORY "${CMAKE_SOURCE_DIR}")
    endif()
    string(APPEND text "#include \"${f}\"\n")
  endforeach()
  set(unit ${bin_dir}/qvo_unity/${name}.cc)
  file(CONFIGURE OUTPUT ${unit} CONTENT "${text}" @ONLY)  # written only when it changed
  set(${list_var} ${${list_var}} ${unit} PARENT_SCOPE)
endfunction()

# `target` compiles the unity units `units` in place of the files `included` (absolute paths).
function(qvo_unity_apply target included units)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(src_dir ${target} SOURCE_DIR)
  set(kept "")
  foreach(src IN LISTS srcs)
    set(abs ${src})
    if(NOT src MATCHES "^\\$<")
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${src_dir} NORMALIZE OUTPUT_VARIABLE abs)
    endif()
    if(NOT abs IN_LIST included OR abs IN_LIST units)
      list(APPEND kept ${src})
    endif()
  endforeach()
  foreach(unit IN LISTS units)
    if(NOT unit IN_LIST included)
      list(APPEND kept ${unit})
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  # A unity unit includes its files like headers, so classes of one file holding members of its
  # anonymous namespace would be reported as if a header defined them.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endfunction()

# The unity units of a library: its files grouped by cmake/qvo_unity_groups.py.
function(qvo_unity_library target)
  qvo_unity_candidates(${target} srcs)
  if(NOT srcs)
    return()
  endif()
  get_target_property(bin_dir ${target} BINARY_DIR)
  set(groups_file ${bin_dir}/${target}_unity_groups.txt)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${QVO_UNITY_GROUPS_PY} ${QVO_LIB_UNITY_BATCH} ${groups_file} ${srcs}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "qvo_unity_groups.py failed for ${target}")
  endif()
  file(STRINGS ${groups_file} lines)
  set(groups "")
  set(included "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([^\t]+)\t(.*)$" _ "${line}")
    # Files without a group (compiled alone) stay units of their own.
    if(NOT CMAKE_MATCH_1 STREQUAL "-")
      list(APPEND groups ${CMAKE_MATCH_1})
      list(APPEND _files_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
      list(APPEND included ${CMAKE_MATCH_2})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES groups)
  set(units "")
  foreach(g IN LISTS groups)
    qvo_unity_unit(${target} units ${target}_${g} ${_files_${g}})
  endforeach()
  qvo_unity_apply(${target} "${included}" "${units}")
endfunction()

# The unity units of a test target: its files in batches of `batch` in the target's order (0: all
# in one).
function(qvo_unity_batches target batch)
  qvo_unity_candidates(${target} srcs)
  list(LENGTH srcs n)
  if(n EQUAL 0)
    return()
  endif()
  if(batch LESS_EQUAL 0)
    set(batch ${n})
  endif()
  set(units "")
  set(included "")
  set(index 0)
  while(srcs)
    set(files "")
    foreach(i RANGE 1 ${batch})
      if(NOT srcs)
        break()
      endif()
      list(POP_FRONT srcs f)
      list(APPEND files ${f})
    endforeach()
    qvo_unity_unit(${target} units ${target}_${index} ${files})
    math(EXPR index "${index} + 1")
    list(APPEND included ${files})
  endwhile()
  qvo_unity_apply(${target} "${included}" "${units}")
endfunction()

# qvo_cxx23_unit(<file>)
#   Compiles one unit as C++23 (for a standard library member C++20 lacks), alone and without the
#   library's precompiled header, which are built for C++20. Call it in every folder whose targets
#   list the file.
function(qvo_cxx23_unit file)
  set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "-std=c++2b" SKIP_PRECOMPILE_HEADERS ON
                              SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

function(qvo_add_tests target label)
  if(NOT QVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/*_test.cc)
  set(areas "")
  foreach(t IN LISTS tests)
    get_filename_component(n ${t} NAME_WE)
    string(REGEX MATCH "^[a-z0-9]+" area ${n})
    list(APPEND areas ${area})
    list(APPEND _srcs_${area} ${t})
  endforeach()
  list(REMOVE_DUPLICATES areas)
  # Shared test helpers are compiled once, into a library every test executable of the folder links.
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/helpers/*.cc)
  set(helper_lib "")
  if(helpers)
    set(helper_lib ${label}_test_helpers)
    add_library(${helper_lib} STATIC ${helpers})
    target_include_directories(${helper_lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/test ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${helper_lib} PUBLIC ${target} ${A_DEPS} GTest::gtest GTest::gmock Threads::Threads)
    qvo_warnings(${helper_lib})
  endif()
  foreach(area IN LISTS areas)
    set(exe ${label}_${area}_test)
    add_executable(${exe} ${_srcs_${area}})
    target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/test ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${exe} PRIVATE ${helper_lib} ${target} ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    qvo_warnings(${exe})
    # Tests whose suite or instantiation name starts with "Mend" (or "Layers", "Perf", "Errors") also
    # run as a test entry of their own labelled "mend" (or "layers", "perf", "errors"), so that `ctest -L mend` runs
    # just them; the main entry then leaves them out, so a full run runs every test once.
    # QVO_TEST_EXCLUDE_<label>_<area> (gtest patterns joined by ":") leaves further tests out of
    # the main entry, for a folder that runs them as entries of its own.
    set(excluded "${QVO_TEST_EXCLUDE_${label}_${area}}")
    foreach(kind IN ITEMS Mend Layers Perf Errors)
      string(TOLOWER ${kind} kind_label)
      set(has_kind FALSE)
      foreach(src IN LISTS _srcs_${area})
        file(STRINGS ${src} kind_hits REGEX "^[ \t]*(TEST|TEST_F|TEST_P|INSTANTIATE_TEST_SUITE_P)\\([ \t]*${kind}")
        if(kind_hits)
          set(has_kind TRUE)
        endif()
      endforeach()
      if(has_kind)
        if(excluded)
          set(excluded "${kind}*:*/${kind}*:${excluded}")
        else()
          set(excluded "${kind}*:*/${kind}*")
        endif()
        add_test(NAME ${label}.${area}.${kind_label} COMMAND ${exe} --gtest_filter=${kind}*:*/${kind}*)
        set_tests_properties(${label}.${area}.${kind_label} PROPERTIES LABELS "${label};${area};${kind_label}" TIMEOUT 900)
      endif()
    endforeach()
    if(excluded)
      add_test(NAME ${label}.${area} COMMAND ${exe} --gtest_filter=-${excluded})
    else()
      add_test(NAME ${label}.${area} COMMAND ${exe})
    endif()
    set_tests_properties(${label}.${area} PROPERTIES LABELS "${label};${area}" TIMEOUT 900)
  endforeach()
endfunction()

set(QVO_TEST_OPT "-Og -g1" CACHE STRING
    "Optimisation and debug flags of test code in RelWithDebInfo and Release builds")
set(QVO_UNITY_BATCH 8 CACHE STRING
    "Test files per unity unit (0: all files of a target in one unit; 1: no unity build)")

function(qvo_test_build_settings_of target test_pch)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  # The test header is for targets using GoogleTest (its flags are part of the header's).
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(test_pch AND "${libs}" MATCHES "GTest::")
    if(NOT target STREQUAL "qvo_test_pch")
      target_precompile_headers(${target} REUSE_FROM qvo_test_pch)
    endif()
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QVO_PCH_OPTIONS} -Wno-error=invalid-pch>)
  endif()
  if(NOT QVO_SANITIZE AND NOT QVO_TSAN AND CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$" AND QVO_TEST_OPT)
    # Later flags win: these replace the build type's -O2 -g for this target only.
    separate_arguments(opt UNIX_COMMAND "${QVO_TEST_OPT}")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${opt}>)
  endif()
  if(NOT QVO_UNITY_BATCH EQUAL 1)
    qvo_unity_batches(${target} ${QVO_UNITY_BATCH})
  endif()
endfunction()

# GoogleTest's and GoogleMock's headers with the standard ones take a test unit a second or two to
# read; every test target using GoogleTest reads them from one precompiled header instead
# (QVO_PCH). A target whose flags do not fit that header reads the headers themselves, with a
# warning (-Winvalid-pch).
set(QVO_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> ${QVO_STD_PCH_HEADERS})

function(qvo_test_pch_target)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/qvo_test_pch.cc CONTENT "")
  add_library(qvo_test_pch OBJECT ${CMAKE_BINARY_DIR}/qvo_test_pch.cc)
  target_link_libraries(qvo_test_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  qvo_warnings(qvo_test_pch)
  set(pch "")
  foreach(h IN LISTS QVO_TEST_PCH_HEADERS)
    string(REPLACE ">" "$<ANGLE-R>" h "${h}")
    list(APPEND pch "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  target_precompile_headers(qvo_test_pch PRIVATE ${pch})
endfunction()

# Every target defined in the tree so far.
function(qvo_tree_targets out)
  set(all "")
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND all ${targets})
  endwhile()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(qvo_test_build_settings)
  set(test_pch OFF)
  if(QVO_PCH AND QVO_BUILD_TESTS AND TARGET GTest::gmock)
    set(test_pch ON)
    qvo_test_pch_target()
    qvo_test_build_settings_of(qvo_test_pch ON)
  endif()
  qvo_tree_targets(targets)
  foreach(t IN LISTS targets)
    if(t MATCHES "(_test|_test_helpers)$")
      qvo_test_build_settings_of(${t} ${test_pch})
    elseif(t MATCHES "^qvo_testing_")
      # The fakes' libraries are built like the project's libraries, in unity units too.
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        qvo_library_unity(${t})
      endif()
    endif()
  endforeach()
  get_property(libraries GLOBAL PROPERTY QVO_UNITY_LIBRARIES)
  foreach(t IN LISTS libraries)
    qvo_unity_library(${t})
  endforeach()
endfunction()

