#!/usr/bin/env bash
# Runs the example program read-only on a catalog volume: seeds a small tree into the fake catalog
# service (built with the tests), which runs a fake object store for the volume's data beside it,
# starts it as its own process on a free port of 127.0.0.1, lists and reads the volume's directory
# with the fake's test keys, and stops the fake afterwards whatever the outcome.
# Usage: run_volume_demo.sh <local_demo program> <qvo_fake_catalog_service program>
set -euo pipefail
demo=$1 fake=$2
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

mkdir -p "$work/seed/reports/2024"
printf 'first report\n' >"$work/seed/reports/a.txt"
printf 'second report, a little longer\n' >"$work/seed/reports/b.txt"
printf 'archived\n' >"$work/seed/reports/2024/old.txt"

# Test keys of the fake; a real catalog's keys belong in a settings file like the one below.
key=demo-access-key secret=demo-secret region=demo-region
# The output file is there before the first look for the addresses, however late the fake starts.
: >"$work/fake.out"
"$fake" --port 0 --key "$key:$secret" --region "$region" --full-uri-paths --catalog clg-demo \
  --volume vol=vos://demo-data/volumes/vol --seed "$work/seed" >"$work/fake.out" 2>"$work/fake.err" &
fake_pid=$!
catalog="" object=""
for _ in $(seq 1 200); do
  catalog=$(sed -n 's/^catalog=\([^ ]*\) .*/\1/p' "$work/fake.out")
  object=$(sed -n 's/.* object=\([^ ]*\) .*/\1/p' "$work/fake.out")
  [ -n "$catalog" ] && [ -n "$object" ] && break
  kill -0 "$fake_pid" 2>/dev/null || { cat "$work/fake.err" >&2; echo "the fake catalog did not start" >&2; exit 1; }
  sleep 0.05
done
[ -n "$catalog" ] || { echo "the fake catalog printed no port" >&2; exit 1; }

# Plain HTTP to the local servers; the object store is addressed path style.
umask 077
{
  echo "fs.wyke.endpoint=$catalog"
  echo "fs.wyke.region=$region"
  echo "fs.wyke.accessKeyId=$key"
  echo "fs.wyke.accessKeySecret=$secret"
  echo "fs.wyke.https.enable=false"
  echo "fs.wyke.data.endpoint=$object"
  echo "fs.vos.https.enable=false"
  echo "fs.vos.second.level.domain.enable=true"
  echo "fs.vos.metrics.level=0"
} >"$work/settings"
echo "catalog volume: the fake catalog service on $catalog, its object store on $object"
"$demo" --read wyke://clg-demo/volume/vol wyke://clg-demo/volume/vol/reports "$work/settings"
