#!/usr/bin/env bash
# Builds the tree and runs the local file-system demo in a new temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
./build/examples/local_demo "$work"
