# Helpers shared by every library folder.
#
#   qvo_add_library(<target> [PUBLIC_DEPS ...] [DEPS ...])
#     A static, position-independent library from src/**/*.cc with include/ as its public
#     include root and hidden visibility.
#
#   qvo_add_tests(<target> <label> [DEPS ...])
#     Test files are test/<area>_<what>_test.cc. Every area becomes one GoogleTest executable
#     <label>_<area>_test and one ctest entry labelled "<label>" and "<area>".

function(qvo_warnings target)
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
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cc "")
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
    add_test(NAME ${label}.${area} COMMAND ${exe})
    set_tests_properties(${label}.${area} PROPERTIES LABELS "${label};${area}" TIMEOUT 900)
  endforeach()
endfunction()
