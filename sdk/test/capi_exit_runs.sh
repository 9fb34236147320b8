#!/usr/bin/env bash
# Runs capi_exit_program <runs> times on the store of <bucket URI> with the settings of the file,
# each run in a directory of its own, <at once> runs at a time: processes that exit side by side
# widen the window in which their threads end during the exit handlers. Every run must exit with
# status 0; a run that ends by a signal (a crash while the process exits) fails with its output.
# Run by examples/run_object_demo.sh, which starts the fake object store and writes the settings:
#   run_object_demo.sh capi_exit_runs.sh <qvo_fake_object_store> s3 <capi_exit_program> [runs] [at once]
set -euo pipefail
bucket=$1 settings=$2 program=$3 runs=${4:-100} at_once=${5:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t options <"$settings"

# One run: its status in run<i>.rc, its output in run<i>.log.
run_one() {
  local rc=0
  "$program" "$bucket/" "$bucket/exit-run$1" "${options[@]}" >"$work/run$1.log" 2>&1 || rc=$?
  echo "$rc" >"$work/run$1.rc"
}
for ((first = 1; first <= runs; first += at_once)); do
  pids=()
  for ((i = first; i < first + at_once && i <= runs; i++)); do
    run_one "$i" &
    pids+=($!)
  done
  wait "${pids[@]}"
done
failed=0
for i in $(seq 1 "$runs"); do
  rc=$(cat "$work/run$i.rc")
  [ "$rc" -eq 0 ] && continue
  failed=$((failed + 1))
  cat "$work/run$i.log" >&2
  if [ "$rc" -gt 128 ]; then
    echo "run $i of $runs ended by signal $((rc - 128))" >&2
  else
    echo "run $i of $runs failed with status $rc" >&2
  fi
done
[ "$failed" -eq 0 ] || { echo "$failed of $runs runs failed" >&2; exit 1; }
echo "$runs runs, each exited with status 0"
