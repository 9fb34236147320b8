#!/usr/bin/env bash
# Installs the built library into a temporary prefix and compiles small units against the copy's
# headers: each header of the C++ classes, included first by a C++17 unit, stops it with exactly
# one error, the one saying C++20 is needed; the C interface's header still compiles as C11 and
# as C++17.
# Usage: install_cxx17_check.sh <build dir>
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

for h in qvo_system.h qvo_input_stream.h qvo_output_stream.h qvo_batch_job.h; do
  printf '#include <%s>\n\nint main() { return 0; }\n' "$h" >"$work/unit.cc"
  if c++ -std=c++17 -fsyntax-only -I"$prefix/include" "$work/unit.cc" >"$work/out.txt" 2>&1; then
    fail "$h compiled as C++17"
  fi
  errors=$(grep -cE ': (fatal )?error:' "$work/out.txt" || true)
  [ "$errors" = 1 ] || { cat "$work/out.txt"; fail "$h: $errors lines name an error, not one"; }
  grep -q 'error: #error "the tarvosdk C++ classes need C++20' "$work/out.txt" || { cat "$work/out.txt"; fail "$h: not the C++20 error"; }
done

printf '#include <qvo_api.h>\n\nint main(void) { return qvo_createOptions() == NULL; }\n' >"$work/unit.c"
cc -std=c11 -Wall -Wextra -Werror -pedantic -fsyntax-only -I"$prefix/include" "$work/unit.c" || fail "qvo_api.h as C11"
cp "$work/unit.c" "$work/unit_c.cc"
c++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" "$work/unit_c.cc" || fail "qvo_api.h as C++17"
echo "C++17 units stop at the one C++20 error; qvo_api.h compiles as C11 and C++17"
