# Libraries the shared library carries inside itself, while every other program of the tree (tests,
# fakes, benchmarks) links them as shared libraries. A library folder links `qvo_bundled_<name>`;
# its link item depends on the target being linked: a target with the property QVO_BUNDLE_DEPS
# (set by `qvo_bundle_deps`) gets the static archive, or nothing where it compiles the library
# in itself, and any other target the shared library. Carried inside, a library's symbols are
# bound when the shared library is linked, not by the dynamic linker at every start, and no
# longer lengthen the lookups of the libraries loaded beside it.
#
# Only position-independent archives can go in: Debian's libprotobuf.a, libboost_*.a and
# libuuid.a are not (the link fails), and oneTBB, cctz and ISA-L ship no archive. spdlog and fmt
# ship none either, but their headers hold their whole implementation: the shared library
# compiles it (sdk/bundled/qvo_bundled_logging.cc).
find_library(QVO_ZSTD_ARCHIVE NAMES libzstd.a REQUIRED)
find_library(QVO_MXML_ARCHIVE NAMES libmxml.a REQUIRED)
find_library(QVO_MXML_LIBRARY mxml REQUIRED)

set(qvo_bundled "$<BOOL:$<TARGET_PROPERTY:QVO_BUNDLE_DEPS>>")
add_library(qvo_bundled_zstd INTERFACE)
target_link_libraries(qvo_bundled_zstd INTERFACE $<IF:${qvo_bundled},${QVO_ZSTD_ARCHIVE},PkgConfig::ZSTD>)
add_library(qvo_bundled_mxml INTERFACE)
target_link_libraries(qvo_bundled_mxml INTERFACE $<IF:${qvo_bundled},${QVO_MXML_ARCHIVE},${QVO_MXML_LIBRARY}>)
add_library(qvo_bundled_spdlog INTERFACE)
target_link_libraries(qvo_bundled_spdlog INTERFACE $<$<NOT:${qvo_bundled}>:spdlog::spdlog>)
add_library(qvo_bundled_fmt INTERFACE)
target_link_libraries(qvo_bundled_fmt INTERFACE $<$<NOT:${qvo_bundled}>:fmt::fmt>)
# Boost.Thread: its one user in the library takes the locks inline (no interruption points).
add_library(qvo_bundled_boost_thread INTERFACE)
target_link_libraries(qvo_bundled_boost_thread INTERFACE $<$<NOT:${qvo_bundled}>:Boost::thread>)
set(QVO_BUNDLED_ARCHIVES ${QVO_ZSTD_ARCHIVE} ${QVO_MXML_ARCHIVE})
# Libraries the shared library must not name as needed (cmake/QvoCheckNeeded.cmake's FORBIDDEN).
set(QVO_BUNDLED_NEEDED libzstd libmxml libspdlog libfmt libboost_thread)
set(QVO_BUNDLED_SOURCES ${PROJECT_SOURCE_DIR}/sdk/bundled/qvo_bundled_logging.cc)

# `target` (a shared library) takes the bundled libraries in and exports none of their symbols.
function(qvo_bundle_deps target)
  set_target_properties(${target} PROPERTIES QVO_BUNDLE_DEPS ON)
  # spdlog and fmt as the tree's objects were compiled against them, less the shared libraries'
  # import settings (SPDLOG_SHARED_LIB, FMT_SHARED).
  target_sources(${target} PRIVATE ${QVO_BUNDLED_SOURCES})
  set_source_files_properties(${QVO_BUNDLED_SOURCES} TARGET_DIRECTORY ${target} PROPERTIES
    COMPILE_DEFINITIONS "SPDLOG_COMPILED_LIB;SPDLOG_FMT_EXTERNAL" SKIP_UNITY_BUILD_INCLUSION ON)
  set(names "")
  foreach(a IN LISTS QVO_BUNDLED_ARCHIVES)
    get_filename_component(n ${a} NAME)
    list(APPEND names ${n})
  endforeach()
  list(JOIN names ":" names)
  target_link_options(${target} PRIVATE "LINKER:--exclude-libs=${names}")
endfunction()
