#!/usr/bin/env bash
# Installs every Debian package the build, tests, examples and benchmarks need.
# Idempotent and non-interactive; safe to run on every build.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libboost-dev libboost-filesystem-dev libboost-thread-dev libboost-regex-dev
  libboost-program-options-dev libboost-stacktrace-dev libboost-system-dev
  libspdlog-dev libfmt-dev libconcurrentqueue-dev
  libprotobuf-dev protobuf-compiler libflatbuffers-dev flatbuffers-compiler
  libcurl4-openssl-dev libssl-dev rapidjson-dev librapidxml-dev libmxml-dev
  libzstd-dev libtbb-dev libcctz-dev librocksdb-dev libgflags-dev uuid-dev
  libgtest-dev libgmock-dev libbenchmark-dev openjdk-17-jdk-headless libisal-dev
  # test-only oracles, never linked into the library
  curl awscli python3-botocore python3-prometheus-client
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
