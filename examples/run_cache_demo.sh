#!/usr/bin/env bash
# Runs the example program on a cache cluster (tarvo://): starts the fake cache cluster (built with
# the tests) as a process of its own on free ports of 127.0.0.1, its mount /lake a new local
# directory under a cache set (DISTRIBUTED, WRITE_THROUGH, metadata ONCE unless the arguments after
# the programs name other policies, which go to the fake), runs the demo in tarvo://demo/lake, and
# stops the fake afterwards whatever the outcome. Then checks from the requests the fake served that
# the demo's calls went through the cache: the namespace made, created, opened, renamed and removed
# its paths; under the default policies the storage node took the file's data and served it back,
# and the script prints how many bytes of each of the demo's two reads the storage node's downloads
# answered (the second must be the whole file).
# Usage: run_cache_demo.sh <local_demo program> <qvo_fake_cache_cluster program> [policy flags...]
set -euo pipefail
demo=$1 fake=$2
shift 2
policies=("$@")
data_checks=false
if [ ${#policies[@]} -eq 0 ]; then
  policies=(--strategy DISTRIBUTED --write-policy WRITE_THROUGH --meta-policy ONCE)
  data_checks=true
fi
work=$(mktemp -d)
fake_pid=""
stop_fake() {
  if [ -n "$fake_pid" ]; then
    kill "$fake_pid" 2>/dev/null || true
    wait "$fake_pid" 2>/dev/null || true
    fake_pid=""
  fi
}
cleanup() {
  stop_fake
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/lake"
: >"$work/fake.out"
"$fake" --namespaces 1 --mount "/lake=local://$work/lake" --mount-version 1 --cache-set lake=/lake \
  "${policies[@]}" --log "$work/requests" >"$work/fake.out" 2>"$work/fake.err" &
fake_pid=$!
for _ in $(seq 1 200); do
  grep -qs '^namespaces=' "$work/fake.out" && break
  kill -0 "$fake_pid" 2>/dev/null || { cat "$work/fake.err" >&2; echo "the fake cache cluster did not start" >&2; exit 1; }
  sleep 0.05
done
grep -qs '^namespaces=' "$work/fake.out" || { echo "the fake cache cluster printed no address" >&2; exit 1; }
namespaces=$(sed -n 's/^namespaces=//p' "$work/fake.out")
storage=$(sed -n 's/^storage=0 address=\([^ ]*\) .*/\1/p' "$work/fake.out")

# The client finds the mounts and cache sets at the namespace; the storage service beside it is the
# fake's storage node.
{
  echo "fs.vozedevo.namespace.rpc.address=$namespaces"
  echo "fs.vozedevo.storage.host=${storage%:*}"
  echo "fs.vozedevo.storage.port=${storage##*:}"
  echo "fs.vozedevo.tmp.data.dirs=$work/tmp/"
  echo "fs.qvo.metrics.level=0"
} >"$work/settings"
echo "cache cluster: the fake cache cluster's namespace on $namespaces, its storage node on $storage," \
  "mount /lake a local directory (${policies[*]})"
"$demo" "tarvo://demo/lake" "$work/settings" | tee "$work/demo.out"
stop_fake

[ -f "$work/requests" ] || { cat "$work/fake.err" >&2; echo "the fake cache cluster wrote no request log" >&2; exit 1; }
# How many requests of "<service> <method id>" were answered.
served() { grep -c "^$1 $2 .* code=0$" "$work/requests" || true; }
fail() { echo "FAIL: $*" >&2; sort "$work/requests" | uniq -c >&2; exit 1; }
for call in "namespace 3039 mkdir" "namespace 3001 create" "namespace 3004 open" "namespace 3003 rename" \
            "namespace 3002 remove"; do
  set -- $call
  [ "$(served "$1" "$2")" -gt 0 ] || fail "the namespace served no $3 ($2)"
done
if $data_checks; then
  [ "$(served transfer 3)" -gt 0 ] || fail "the storage node took no data (transmit 3)"
  [ $(($(served transfer 5) + $(served transfer 7) + $(served storage 2010))) -gt 0 ] ||
    fail "the storage node served no read (download 5 or 7, short-circuit read 2010)"
  # The demo reads its file twice, each read after an open (namespace 3004): the data bytes the
  # storage node's downloads answered after the first and after the second open.
  length=$(sed -n 's/^read back \([0-9]*\) bytes:.*/\1/p' "$work/demo.out")
  read -r opens first second < <(awk '
    /^namespace 3004 .* code=0$/ { opens++ }
    /^transfer [57] .* data=[0-9]+ code=0$/ && opens >= 1 && opens <= 2 {
      for (i = 1; i <= NF; i++) if ($i ~ /^data=/) bytes[opens] += substr($i, 6)
    }
    END { print opens + 0, bytes[1] + 0, bytes[2] + 0 }' "$work/requests")
  [ -n "$length" ] && [ "$opens" -ge 2 ] || fail "the demo did not open its file twice for reading"
  echo "first read: $first of $length bytes from the cache"
  echo "second read: $second of $length bytes from the cache"
  [ "$second" -eq "$length" ] || fail "the cache did not serve the second read whole"
fi
[ -z "$(ls -A "$work/lake")" ] || fail "the demo left files in the mounted directory"
echo "the cache's namespace served the demo's calls"
