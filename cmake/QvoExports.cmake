# Export control of the shared library.
#
#   qvo_generate_version_script(<list> <output>)
#     Writes a linker version script that exports exactly the names in <list> (one per line)
#     and hides every other symbol. Runs at configure time; editing <list> re-runs configure.
#
#   qvo_use_version_script(<target> <script>)
#     Links <target> with the version script and relinks it when the script changes.

function(qvo_generate_version_script list output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} names)
  set(body "")
  set(count 0)
  foreach(name IN LISTS names)
    if(NOT name MATCHES "^qvo_[A-Za-z0-9_]+$")
      message(FATAL_ERROR "${list}: not an export name: '${name}'")
    endif()
    string(APPEND body "    ${name};\n")
    math(EXPR count "${count} + 1")
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${list}: no export names")
  endif()
  get_filename_component(list_name ${list} NAME)
  set(text "/* Generated from ${list_name}; do not edit. */\n{\n  global:\n${body}  local:\n    *;\n};\n")
  # Rewrite only on change, so targets linked with the script do not relink needlessly.
  if(EXISTS ${output})
    file(READ ${output} old)
  else()
    set(old "")
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${output} "${text}")
  endif()
endfunction()

function(qvo_use_version_script target script)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
