#!/usr/bin/env bash
# Builds the example program and runs it three times: on the local file system in a new temporary
# directory, then on the object store, against the fake object store started as a process of its
# own on a free loopback port and stopped afterwards, read-only on a catalog volume seeded into
# the fake catalog service, run the same way, and on a namespace of the fake namespace service with
# its block data in the fake object store, both run as processes of their own, and on a cache
# cluster, the fake cache cluster run as a process, its mount a local directory under a cache set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/ccache-env.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "${QVO_JOBS:-$(nproc)}" --target local_demo qvo_fake_object_store qvo_fake_catalog_service \
  qvo_fake_namespace_service qvo_fake_cache_cluster
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "== local file system"
./build/examples/local_demo "$work"
echo "== object store"
bash examples/run_object_demo.sh ./build/examples/local_demo ./build/testing/qvo_fake_object_store vos
echo "== catalog volume"
bash examples/run_volume_demo.sh ./build/examples/local_demo ./build/testing/qvo_fake_catalog_service
echo "== namespace"
bash examples/run_namespace_demo.sh ./build/examples/local_demo ./build/testing/qvo_fake_object_store \
  ./build/testing/qvo_fake_namespace_service
echo "== cache cluster"
bash examples/run_cache_demo.sh ./build/examples/local_demo ./build/testing/qvo_fake_cache_cluster
