#!/usr/bin/env bash
# Runs the example program on the object store: starts the fake object store (built with the
# tests) as its own process on a free port of 127.0.0.1, runs the demo in the bucket <scheme>://demo with
# the fake's test keys, and stops the fake afterwards whatever the outcome. Arguments after the
# scheme go to the program after its own two.
# Usage: run_object_demo.sh <local_demo program> <qvo_fake_object_store program> [vos|s3 [args...]]
set -euo pipefail
demo=$1 fake=$2 scheme=${3:-vos}
shift $(($# < 3 ? $# : 3))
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

# Test keys of the fake; a real store's keys belong in a settings file like the one below.
key=demo-access-key secret=demo-secret
# The output file is there before the first look for the port, however late the fake starts.
: >"$work/fake.out"
"$fake" --port 0 --dialect "$scheme" --key "$key:$secret" --bucket demo >"$work/fake.out" 2>"$work/fake.err" &
fake_pid=$!
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/^port=\([0-9]*\) .*/\1/p' "$work/fake.out")
  [ -n "$port" ] && break
  kill -0 "$fake_pid" 2>/dev/null || { cat "$work/fake.err" >&2; echo "the fake object store did not start" >&2; exit 1; }
  sleep 0.05
done
[ -n "$port" ] || { echo "the fake object store printed no port" >&2; exit 1; }

# Path-style addressing (the bucket in the path, no DNS name per bucket) and plain HTTP, as a local
# server needs; S3 path style signs with version 2, which signs the path rather than the host.
umask 077
{
  echo "fs.$scheme.endpoint=127.0.0.1:$port"
  echo "fs.$scheme.accessKeyId=$key"
  echo "fs.$scheme.accessKeySecret=$secret"
  echo "fs.$scheme.second.level.domain.enable=true"
  echo "fs.$scheme.https.enable=false"
  if [ "$scheme" = s3 ]; then echo "fs.s3.signer.version=2"; fi
  echo "fs.$scheme.metrics.level=0"
} >"$work/settings"
echo "object store: the fake object store ($scheme dialect) on 127.0.0.1:$port"
"$demo" "$scheme://demo" "$work/settings" "$@"
