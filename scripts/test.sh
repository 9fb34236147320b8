#!/usr/bin/env bash
# Installs what is needed (through build.sh), builds everything and runs every test.
# Usage: scripts/test.sh [--sanitize | --tsan] [ctest arguments, e.g. -L base]
#        scripts/test.sh --fuzz [SECONDS] [TARGET...]
#   --sanitize  AddressSanitizer and UndefinedBehaviorSanitizer build in build-asan/
#   --tsan      ThreadSanitizer build in build-tsan/ (give the tests to run: -L transport)
#   --fuzz      builds the fuzz targets of testing/fuzz with clang's libFuzzer, AddressSanitizer
#               and UndefinedBehaviorSanitizer in build-fuzz/ and runs each (or the TARGETs
#               named, e.g. object_xml) for SECONDS (default 60) from its corpus, one at a time;
#               prints executions, executions per second and coverage per target and fails when
#               a target reported a fault (its input is in build-fuzz/fuzz-artifacts/<target>/).
set -euo pipefail
cd "$(dirname "$0")/.."

run_fuzz() {
  local seconds="${1:-60}"
  [ $# -gt 0 ] && shift
  if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
    echo "test.sh --fuzz: SECONDS must be a number, got '$seconds'" >&2
    exit 2
  fi
  bash scripts/setup.sh
  source scripts/ccache-env.sh
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQVO_FUZZ=ON -DQVO_BUILD_TESTS=OFF \
    -DQVO_BUILD_BENCH=OFF -DQVO_PCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  local targets=("$@")
  if [ ${#targets[@]} -eq 0 ]; then
    targets=($(sed -n 's/^set(qvo_fuzz_targets \(.*\))$/\1/p' testing/fuzz/CMakeLists.txt))
  fi
  local build_targets=()
  for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
  cmake --build build-fuzz -j "${QVO_JOBS:-$(nproc)}" --target "${build_targets[@]}"
  export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/scripts/ubsan-fuzz.supp:${UBSAN_OPTIONS:-}"
  local failed=0 summary=""
  for t in "${targets[@]}"; do
    # New inputs go to the build tree; the kept corpus in testing/fuzz is only read.
    local work="build-fuzz/fuzz-corpus/$t" artifacts="build-fuzz/fuzz-artifacts/$t/" log="build-fuzz/fuzz-$t.log"
    mkdir -p "$work" "$artifacts"
    echo "== fuzz_$t for ${seconds}s (log $log)"
    local rc=0
    "build-fuzz/testing/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$work" "testing/fuzz/corpus/$t" >"$log" 2>&1 || rc=$?
    local execs rate cov ft
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    local verdict=ok
    if [ "$rc" -ne 0 ]; then
      verdict="FAULT (exit $rc; see $log and $artifacts)"
      failed=1
      grep -m1 -E 'ERROR: |runtime error:|deadly signal|uncaught exception' "$log" || true
    fi
    summary+=$(printf '%-14s executions %-10s exec/s %-7s coverage %-6s features %-7s %s' \
      "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$verdict")$'\n'
  done
  printf '\n%s' "$summary"
  exit "$failed"
}

if [ "${1:-}" = "--fuzz" ]; then
  shift
  run_fuzz "$@"
fi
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
