#!/usr/bin/env bash
# Installs the built library into a temporary prefix and builds a C++ program against that copy
# alone (its headers and the shared library, nothing of the build tree), as the package says and
# with no language standard given by hand: once with pkg-config (tarvosdk-cxx), once with CMake
# (the target tarvosdk::tarvosdk); then runs both.
# Usage: install_cxx_check.sh <build dir> <program source> <library dir under the prefix>
#                             [compiler flags the library needs, e.g. sanitizers]
set -euo pipefail
build=$1 program=$2 libdir=$3 flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
for h in qvo_api.h qvo_cxx20.h qvo_system.h qvo_input_stream.h qvo_output_stream.h qvo_batch_job.h core/qvo_status.h; do
  [ -f "$prefix/include/$h" ] || fail "$h not installed"
done
run_program() {
  ldd "$1" | grep "$prefix/$libdir/libtarvosdk.so" >/dev/null || fail "$1 does not load the installed library"
  mkdir "$work/run-$2"
  "$1" "$work/run-$2" >"$work/run-$2.log" 2>&1 || { cat "$work/run-$2.log"; fail "$1 failed"; }
  grep -q '^done$' "$work/run-$2.log" || { cat "$work/run-$2.log"; fail "$1 did not finish"; }
}

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046,SC2086
c++ -Wall -Wextra -Werror -Wno-unused-parameter $flags -o "$work/program" "$program" \
  $(pkg-config --cflags --libs tarvosdk-cxx) -Wl,-rpath,"$prefix/$libdir" || fail "build with pkg-config"
run_program "$work/program" pkgconfig
unset PKG_CONFIG_PATH

mkdir "$work/src"
cp "$program" "$work/src/program.cpp"
cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(installed_program CXX)
find_package(tarvosdk REQUIRED)
add_executable(program program.cpp)
target_link_libraries(program PRIVATE tarvosdk::tarvosdk)
CMAKE
cmake -S "$work/src" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror -Wno-unused-parameter $flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  >"$work/cmake.log" || { cat "$work/cmake.log"; fail "configure with CMake"; }
cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "build with CMake"; }
run_program "$work/cmake/program" cmake
echo "built against the installed headers and library with pkg-config and with CMake, ran"
