#!/usr/bin/env bash
# Runs the section of README.md for users of the library as written: its named code blocks
# ("```c hello.c") become files of the examples' directory ($HOME/tarvosdk-try), its shell blocks
# run in order from a checkout whose "build" is the build tree, with HOME a fresh temporary
# directory. The commands leave nothing in the checkout.
# Usage: readme_test.sh <build dir> <README.md> [compiler flags the library needs, e.g. sanitizers]
set -euo pipefail
build=$1 readme=$2 flags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/home/tarvosdk-try" "$work/checkout"
ln -s "$build" "$work/checkout/build"
examples="$work/home/tarvosdk-try"

awk -v dir="$examples" -v commands="$work/readme_commands.sh" '
  /^## / && !inblock { section = index($0, "## Using the library") == 1; next }
  !section { next }
  !inblock && /^```/ {
    n = split(substr($0, 4), word, " ")
    inblock = 1
    if (word[1] == "sh") { target = commands; shells++ }
    else if (n == 2) { target = dir "/" word[2]; files++ }
    else { print "code block without a file name: " $0 > "/dev/stderr"; bad = 1; target = "" }
    next
  }
  inblock && /^```$/ { inblock = 0; if (target != "") close(target); next }
  inblock && target != "" { print >> target }
  END {
    if (bad) exit 1
    if (shells == 0 || files == 0) { print "no code blocks found" > "/dev/stderr"; exit 1 }
  }
' "$readme" || fail "README.md has no section for users of the library with runnable blocks"
[ -f "$examples/hello.c" ] || fail "no C example"

if [ -n "$flags" ]; then
  # The library carries sanitizers: every compile and link of the README's commands needs them.
  mkdir "$work/bin"
  printf '#!/bin/sh\nexec /usr/bin/cc %s "$@"\n' "$flags" >"$work/bin/cc"
  chmod +x "$work/bin/cc"
  export PATH="$work/bin:$PATH" CC="$work/bin/cc"
fi

cd "$work/checkout"
HOME="$work/home" bash -euo pipefail "$work/readme_commands.sh" >"$work/out.log" 2>&1 || {
  cat "$work/readme_commands.sh" "$work/out.log"
  fail "the README's commands failed"
}
cat "$work/out.log"
left=$(ls -A "$work/checkout" | grep -vx build || true)
[ -z "$left" ] || fail "the README's commands left files in the checkout: $left"
