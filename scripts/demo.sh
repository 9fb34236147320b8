#!/usr/bin/env bash
# Builds the example program and runs it on a new temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target local_demo
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
./build/examples/local_demo "$work"
