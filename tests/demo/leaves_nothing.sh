#!/usr/bin/env bash
# Runs scripts/demo with the programs of this build (folder $1, its server on port $2) and
# a temporary folder of its own: the demo must end well and leave nothing there, neither
# its server's data nor the sample dump, the settings or the archive.
set -euo pipefail
app=${1:?folder of dumpero and dumpero-setconf}
port=${2:?port}
src=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d /tmp/dumpero-demo-test.XXXXXX)
log=$(mktemp /tmp/dumpero-demo-test.XXXXXX.log)
# A demo that left its folder may have left its server running too.
cleanup() {
  for db in "$tmp"/dumpero-demo.*/db; do
    [ -d "$db" ] && bash "$src/scripts/mariadb-private" stop "$db"
  done
  rm -rf "$tmp" "$log"
}
trap cleanup EXIT
if ! TMPDIR=$tmp DEMO_APP=$app DEMO_PORT=$port bash "$src/scripts/demo" >"$log" 2>&1; then
  cat "$log"
  echo "the demo failed" >&2
  exit 1
fi
grep -q -- '-- Dump completed' "$log" || { cat "$log"; echo "the demo showed no dump" >&2; exit 1; }
left=$(find "$tmp" -mindepth 1 -maxdepth 3)
if [ -n "$left" ]; then
  echo "the demo left in its temporary folder:" >&2
  printf '%s\n' "$left" >&2
  exit 1
fi
echo "the demo left nothing behind"
