#!/usr/bin/env bash
# Runs capi_exit_program <runs> times against the fake object store (S3 dialect, run as a process
# of its own on 127.0.0.1), each run in a directory of its own, <at once> runs at a time: processes
# that exit side by side widen the window in which their threads end during the exit handlers.
# Every run must exit with status 0; a run that ends by a signal (a crash while the process exits)
# fails the test with its output.
# Usage: capi_exit_runs.sh <capi_exit_program> <qvo_fake_object_store program> [runs] [at once]
set -euo pipefail
program=$1 fake=$2 runs=${3:-50} at_once=${4:-8}
work=$(mktemp -d)
fake_pid=""
cleanup() {
  if [ -n "$fake_pid" ]; then
    kill "$fake_pid" 2>/dev/null || true
    wait "$fake_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

key=exit-access-key secret=exit-secret
"$fake" --port 0 --dialect s3 --key "$key:$secret" --bucket exits >"$work/fake.out" 2>"$work/fake.err" &
fake_pid=$!
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/^port=\([0-9]*\) .*/\1/p' "$work/fake.out")
  [ -n "$port" ] && break
  kill -0 "$fake_pid" 2>/dev/null || { cat "$work/fake.err" >&2; echo "the fake object store did not start" >&2; exit 1; }
  sleep 0.05
done
[ -n "$port" ] || { echo "the fake object store printed no port" >&2; exit 1; }

umask 077
cat >"$work/settings" <<EOF
fs.s3.endpoint=127.0.0.1:$port
fs.s3.accessKeyId=$key
fs.s3.accessKeySecret=$secret
fs.s3.second.level.domain.enable=true
fs.s3.https.enable=false
fs.s3.signer.version=2
fs.s3.metrics.level=0
EOF

# One run: its status in run<i>.rc, its output in run<i>.log.
run_one() {
  local rc=0
  "$program" "s3://exits/" "s3://exits/run$1" "$work/settings" >"$work/run$1.log" 2>&1 || rc=$?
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
