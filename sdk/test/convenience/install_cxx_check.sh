#!/usr/bin/env bash
# Installs the built library into a temporary prefix and builds a C++ program against that copy
# alone (its headers and the shared library, nothing of the build tree), then runs it.
# Usage: install_cxx_check.sh <build dir> <program source> <library dir under the prefix>
#                             [compiler flags the library needs, e.g. sanitizers]
set -euo pipefail
build=$1 program=$2 libdir=$3 flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
for h in qvo_api.h qvo_system.h qvo_input_stream.h qvo_output_stream.h qvo_batch_job.h core/qvo_status.h; do
  [ -f "$prefix/include/$h" ] || fail "$h not installed"
done
# shellcheck disable=SC2086
c++ -std=c++20 -Wall -Wextra -Werror -Wno-unused-parameter $flags -I"$prefix/include" -o "$work/program" "$program" \
  -L"$prefix/$libdir" -ltarvosdk -Wl,-rpath,"$prefix/$libdir" || fail "build against the installed copy"
ldd "$work/program" | grep "$prefix/$libdir/libtarvosdk.so" >/dev/null || fail "the program does not load the installed library"
mkdir "$work/run"
"$work/program" "$work/run" >"$work/run.log" 2>&1 || { cat "$work/run.log"; fail "the program failed"; }
grep -q '^done$' "$work/run.log" || { cat "$work/run.log"; fail "the program did not finish"; }
echo "built against the installed headers and library, ran"
