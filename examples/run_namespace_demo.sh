#!/usr/bin/env bash
# Runs the example program on a namespace of the file-system service (wyke://): starts the fake
# object store and the fake namespace service (both built with the tests) as processes of their own
# on free ports of 127.0.0.1, the namespace's access information naming the object store as the
# home of its block data, runs the demo in the namespace wyke://demo with the fake's test keys, and
# stops both fakes afterwards whatever the outcome.
# Usage: run_namespace_demo.sh <local_demo program> <qvo_fake_object_store program>
#                              <qvo_fake_namespace_service program>
set -euo pipefail
demo=$1 objects=$2 namespaces=$3
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until the process $1 wrote a line matching $2 to $3; fails when it ends first.
wait_for() {
  for _ in $(seq 1 200); do
    grep -qs "$2" "$3" && return 0
    kill -0 "$1" 2>/dev/null || { cat "$3.err" >&2; echo "$4 did not start" >&2; exit 1; }
    sleep 0.05
  done
  echo "$4 printed no address" >&2
  exit 1
}

"$objects" --port 0 --dialect vos --bucket demo-blocks >"$work/objects" 2>"$work/objects.err" &
pids+=($!)
wait_for "${pids[0]}" '^port=' "$work/objects" "the fake object store"
data_endpoint="127.0.0.1:$(sed -n 's/^port=\([0-9]*\) .*/\1/p' "$work/objects")"

# Test keys of the fake; a real service's keys belong in a settings file like the one below.
key=demo-access-key secret=demo-secret
"$namespaces" --key "$key:$secret" --bucket demo --data-endpoint "$data_endpoint" \
  --data-uri vos://demo-blocks/data/ >"$work/namespace" 2>"$work/namespace.err" &
pids+=($!)
wait_for "${pids[1]}" '^addresses=' "$work/namespace" "the fake namespace service"
endpoint=$(sed -n 's/^addresses=\([^ ,]*\).*/\1/p' "$work/namespace")

# The namespace in the request path and plain HTTP, as a local server needs.
umask 077
{
  echo "fs.wyke.endpoint=$endpoint"
  echo "fs.wyke.accessKeyId=$key"
  echo "fs.wyke.accessKeySecret=$secret"
  echo "fs.wyke.data.endpoint=$data_endpoint"
  echo "fs.wyke.data.lake.storage.enable=true"
  echo "fs.wyke.second.level.domain.enable=true"
  echo "fs.wyke.https.enable=false"
  echo "fs.wyke.metrics.level=0"
} >"$work/settings"
echo "namespace: the fake namespace service on $endpoint, block data in the fake object store on $data_endpoint"
"$demo" "wyke://demo" "$work/settings"
