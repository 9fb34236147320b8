#!/usr/bin/env bash
# Configures and builds the tree. Usage: scripts/build.sh [--sanitize | --tsan] [extra cmake args]
# The build folder is build/ (build-asan/ with --sanitize, build-tsan/ with --tsan).
set -euo pipefail
cd "$(dirname "$0")/.."
# QVO_SETUP_DONE=1: the caller ran setup.sh already (.ci/run times it on its own).
if [ -z "${QVO_SETUP_DONE:-}" ]; then
  bash scripts/setup.sh
fi
build_dir=build
args=()
case "${1:-}" in
  --sanitize)
    build_dir=build-asan
    args+=(-DQVO_SANITIZE=ON -DQVO_BUILD_BENCH=OFF)
    shift
    ;;
  --tsan)
    build_dir=build-tsan
    args+=(-DQVO_TSAN=ON -DQVO_BUILD_BENCH=OFF)
    shift
    ;;
esac
source scripts/ccache-env.sh
cmake -S . -B "$build_dir" -G Ninja "${args[@]}" "$@" >/dev/null
cmake --build "$build_dir" -j "${QVO_JOBS:-$(nproc)}"
