#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
# Usage: scripts/test.sh [--sanitize] [-L label]...
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build_args=()
if [ "${1:-}" = "--sanitize" ]; then
  build_args+=(--sanitize)
  shift
fi
build_dir=$(bash scripts/build.sh "${build_args[@]}" | tail -n 1)
cd "$build_dir"
ctest -j "$(nproc)" --output-on-failure "$@"
