#!/usr/bin/env bash
# Installs what is needed (through build.sh), builds everything and runs every test.
# Usage: scripts/test.sh [--sanitize] [ctest arguments, e.g. -L base]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build
build_args=()
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-asan
  build_args+=(--sanitize)
  shift
fi
bash scripts/build.sh "${build_args[@]}"
cd "$build_dir"
ctest -j "${QVO_JOBS:-$(nproc)}" --output-on-failure "$@"
