#!/usr/bin/env bash
# Builds the example program and runs it twice: on the local file system in a new temporary
# directory, then on the object store, against the fake object store started as a process of its
# own on a free loopback port and stopped afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "${QVO_JOBS:-$(nproc)}" --target local_demo qvo_fake_object_store
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "== local file system"
./build/examples/local_demo "$work"
echo "== object store"
bash examples/run_object_demo.sh ./build/examples/local_demo ./build/testing/qvo_fake_object_store vos
