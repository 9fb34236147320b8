#!/usr/bin/env bash
# Installs what is needed (through build.sh), builds everything and runs every test.
# Usage: scripts/test.sh [--sanitize | --tsan] [ctest arguments, e.g. -L base]
#   --sanitize  AddressSanitizer and UndefinedBehaviorSanitizer build in build-asan/
#   --tsan      ThreadSanitizer build in build-tsan/ (give the tests to run: -L transport)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build
build_args=()
case "${1:-}" in
  --sanitize)
    build_dir=build-asan
    build_args+=(--sanitize)
    shift
    ;;
  --tsan)
    build_dir=build-tsan
    build_args+=(--tsan)
    shift
    # Every report fails its test; races in libraries built without instrumentation are
    # listed in the suppressions file with the reason.
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
    ;;
esac
bash scripts/build.sh "${build_args[@]}"
cd "$build_dir"
ctest -j "${QVO_JOBS:-$(nproc)}" --output-on-failure "$@"
