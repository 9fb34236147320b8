#!/usr/bin/env bash
# Installs every Debian package the build, tests, examples and benchmarks need.
# Idempotent and non-interactive; safe to run on every build.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git python3 lld lld-19
  libboost-dev libboost-filesystem-dev libboost-thread-dev libboost-regex-dev
  libboost-program-options-dev libboost-stacktrace-dev libboost-system-dev
  libspdlog-dev libfmt-dev libconcurrentqueue-dev
  libprotobuf-dev protobuf-compiler libflatbuffers-dev flatbuffers-compiler
  libcurl4-openssl-dev libssl-dev rapidjson-dev librapidxml-dev libmxml-dev
  libzstd-dev libtbb-dev libcctz-dev librocksdb-dev libgflags-dev uuid-dev
  libgtest-dev libgmock-dev libbenchmark-dev openjdk-17-jdk-headless libisal-dev
  # test-only oracles, never linked into the library
  curl awscli python3-botocore python3-prometheus-client rclone zstd
  # independent readers the fuzz targets hold the replies' readers to (testing/fuzz only)
  libexpat1-dev nlohmann-json3-dev
  # the fuzz build only (scripts/test.sh --fuzz): clang, its libFuzzer and sanitizer runtimes,
  # and the symbolizer of their reports
  clang libclang-rt-14-dev llvm-14
)

# Node.js and npm run the test-only S3 server below; Debian's packages unless the machine
# already has both (a node of another origin often bundles npm and conflicts with Debian's).
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# s3rver, a standalone S3 server the interop tests run our client against: the versions pinned
# by testing/tools/s3rver/package-lock.json (integrity-checked), installed without running any
# package scripts into .cache/s3rver of this checkout. Nothing to do when the installed lock
# file is the pinned one. A failure only warns: those tests then skip, saying why.
root="$(cd "$(dirname "$0")/.." && pwd)"
pinned="$root/testing/tools/s3rver"
target="$root/.cache/s3rver"
if ! cmp -s "$pinned/package-lock.json" "$target/.installed-lock.json" ||
   [ ! -f "$target/node_modules/s3rver/package.json" ]; then
  if ! (
    set -e
    rm -rf "$target"
    mkdir -p "$target"
    cp "$pinned/package.json" "$pinned/package-lock.json" "$target/"
    cd "$target"
    npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null
    cp package-lock.json .installed-lock.json
  ); then
    echo "setup.sh: warning: could not install s3rver into $target; its interop tests will skip" >&2
  fi
fi
