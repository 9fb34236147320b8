#!/usr/bin/env bash
# Installs the built library into a temporary prefix, checks that exactly the library, its headers,
# its pkg-config file and its CMake package were installed, then builds the example program from
# outside the tree against that copy, once with pkg-config and once with CMake, and runs both.
# Usage: install_test.sh <build dir> <source dir> <library dir under the prefix> <version>
#                        <soname version> [compiler flags the library needs, e.g. sanitizers]
set -euo pipefail
build=$1 src=$2 libdir=$3 version=$4 major=$5 flags=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }
# grep reads all of its input below: with pipefail, an early exit of grep -q can fail the pipeline
# through the writer's SIGPIPE.

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
expected=$(sort <<LIST
include/qvo_api.h
include/qvo_batch_job.h
include/qvo_cxx20.h
include/qvo_input_stream.h
include/qvo_output_stream.h
include/qvo_system.h
include/core/qvo_acl.h
include/core/qvo_archive.h
include/core/qvo_auth_credentials.h
include/core/qvo_auth_credentials_provider_options.h
include/core/qvo_batch.h
include/core/qvo_class_export.h
include/core/qvo_file_checksum.h
include/core/qvo_file_metadata.h
include/core/qvo_file_status.h
include/core/qvo_finalize_reply_result.h
include/core/qvo_handle_ctx.h
include/core/qvo_lock.h
include/core/qvo_login_user.h
include/core/qvo_meta_options_fields.h
include/core/qvo_namespace_records.h
include/core/qvo_object_records.h
include/core/qvo_object_summary.h
include/core/qvo_options.h
include/core/qvo_permission.h
include/core/qvo_snapshot.h
include/core/qvo_status.h
include/core/qvo_store_config.h
include/core/qvo_str_util.h
include/core/qvo_xattr.h
include/core/auth/qvo_auth_simple_credentials_provider_options.h
include/core/auth/qvo_auth_sts_credentials_provider_options.h
$libdir/libtarvosdk.so
$libdir/libtarvosdk.so.$major
$libdir/libtarvosdk.so.$version
$libdir/pkgconfig/tarvosdk.pc
$libdir/pkgconfig/tarvosdk-cxx.pc
$libdir/cmake/tarvosdk/tarvosdkConfig.cmake
$libdir/cmake/tarvosdk/tarvosdkConfigVersion.cmake
$libdir/cmake/tarvosdk/tarvosdkTargets.cmake
$libdir/cmake/tarvosdk/tarvosdkTargets-CONFIG.cmake
LIST
)
# The per-configuration file of the CMake package is named after the build type.
installed=$(sed -E 's|(tarvosdkTargets-)[a-z]+(\.cmake)$|\1CONFIG\2|' <<<"$installed" | sort)
[ "$installed" = "$expected" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$installed"))"

lib=$prefix/$libdir/libtarvosdk.so.$version
[ "$(readlink "$prefix/$libdir/libtarvosdk.so")" = "libtarvosdk.so.$major" ] || fail "development link"
[ "$(readlink "$prefix/$libdir/libtarvosdk.so.$major")" = "libtarvosdk.so.$version" ] || fail "soname link"
readelf -d "$lib" | grep "Library soname: \[libtarvosdk.so.$major\]" >/dev/null || fail "soname"
! readelf -d "$lib" | grep -E "RPATH|RUNPATH" >/dev/null || fail "the installed library keeps a run path of the build"
# The version the library names in its log and user agent is the package's.
grep -qaF -- "$version-SNAPSHOT" "$lib" || fail "the library reports another version than the package's $version"

# A program that links the installed copy and finds it at run time.
check_uses_install() {
  ldd "$1" | grep "$prefix/$libdir/libtarvosdk.so.$major" >/dev/null || fail "$1 does not load the installed library"
  mkdir "$work/$2"
  "$1" "$work/$2" >"$work/$2.log" || { cat "$work/$2.log"; fail "$1 failed"; }
  grep -q '^done$' "$work/$2.log" || fail "$1 did not finish"
  # What the demo prints is its own: the library logs warnings and errors only.
  ! grep -E '\] \[info\] \[|^I[0-9]{4} [0-9:.]+ +[0-9]+ [A-Za-z0-9_]+\.[a-z]+:[0-9]+\]' "$work/$2.log" ||
    fail "$1 printed the library's information records"
}

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion tarvosdk)" = "$version" ] || fail "pkg-config version"
# shellcheck disable=SC2046,SC2086
cc -std=c11 -Wall -Wextra -Werror $flags -o "$work/demo_pkgconfig" "$src/examples/local_demo.c" \
  $(pkg-config --cflags --libs tarvosdk) -Wl,-rpath,"$(pkg-config --variable=libdir tarvosdk)"
check_uses_install "$work/demo_pkgconfig" run_pkgconfig

unset PKG_CONFIG_PATH
cmake -S "$src/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/cmake.log" || { cat "$work/cmake.log"; fail "configure"; }
cmake --build "$work/cmake" >>"$work/cmake.log" || { cat "$work/cmake.log"; fail "build with CMake"; }
check_uses_install "$work/cmake/local_demo" run_cmake
echo "installed, built with pkg-config and with CMake, ran"
