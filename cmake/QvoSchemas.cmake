# Generated code of wire schemas, into the build tree only.
#
#   qvo_generate_schemas(<var> [PROTOS ...] [FBS ...])
#     Runs protoc (C++ with generic services) on each .proto and flatc (C++ with mutable
#     accessors) on each .fbs into ${CMAKE_CURRENT_BINARY_DIR}/generated/{proto,fbs}. Sets <var>
#     to the generated files and <var>_DIR to the generated root: include "proto/x.pb.h" or
#     "fbs/x_generated.h" from it.

find_package(Protobuf REQUIRED)
find_program(QVO_FLATC flatc REQUIRED)

function(qvo_generate_schemas var)
  cmake_parse_arguments(A "" "" "PROTOS;FBS" ${ARGN})
  set(root ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(out "")
  foreach(p IN LISTS A_PROTOS)
    get_filename_component(n ${p} NAME_WE)
    get_filename_component(d ${p} DIRECTORY)
    set(files ${root}/proto/${n}.pb.cc ${root}/proto/${n}.pb.h)
    add_custom_command(
      OUTPUT ${files}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${root}/proto
      COMMAND protobuf::protoc --cpp_out=${root}/proto -I ${d} ${p}
      DEPENDS ${p} protobuf::protoc
      COMMENT "Generating ${n}.pb.cc"
      VERBATIM)
    # Generated code is not ours to keep warning-free.
    set_source_files_properties(${root}/proto/${n}.pb.cc PROPERTIES COMPILE_OPTIONS "-w")
    list(APPEND out ${files})
  endforeach()
  foreach(f IN LISTS A_FBS)
    get_filename_component(n ${f} NAME_WE)
    add_custom_command(
      OUTPUT ${root}/fbs/${n}_generated.h
      COMMAND ${CMAKE_COMMAND} -E make_directory ${root}/fbs
      COMMAND ${QVO_FLATC} --cpp --gen-mutable --no-warnings -o ${root}/fbs ${f}
      DEPENDS ${f}
      COMMENT "Generating ${n}_generated.h"
      VERBATIM)
    list(APPEND out ${root}/fbs/${n}_generated.h)
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
  set(${var}_DIR ${root} PARENT_SCOPE)
endfunction()

#   qvo_generate_fb_wrappers(<var> <schema.fbs> <list.wrappers>)
#     Writes the Qvfsx<Table>Proto wrapper classes of the tables the list names
#     (cmake/qvo_fb_wrappers.py) into ${CMAKE_CURRENT_BINARY_DIR}/generated/fbproto. Appends the
#     generated header and source to <var>; include "fbproto/<schema>_proto.h". The flatc output
#     of the same schema must be generated in the same directory (qvo_generate_schemas).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QVO_FB_WRAPPERS_PY ${CMAKE_CURRENT_LIST_DIR}/qvo_fb_wrappers.py)
function(qvo_generate_fb_wrappers var schema list)
  set(root ${CMAKE_CURRENT_BINARY_DIR}/generated)
  get_filename_component(n ${schema} NAME_WE)
  set(files ${root}/fbproto/${n}_proto.h ${root}/fbproto/${n}_proto.cc)
  add_custom_command(
    OUTPUT ${files}
    COMMAND Python3::Interpreter ${QVO_FB_WRAPPERS_PY} ${schema} ${list} ${root}/fbproto
    DEPENDS ${schema} ${list} ${QVO_FB_WRAPPERS_PY} ${root}/fbs/${n}_generated.h
    COMMENT "Generating ${n}_proto.cc"
    VERBATIM)
  set(${var} ${${var}} ${files} PARENT_SCOPE)
endfunction()
