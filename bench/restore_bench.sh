#!/usr/bin/env bash
# The restore of one generated database, side by side in one run, each row into a
# fresh database of one private MariaDB server (a 4 GB buffer pool, no binary log):
#   dumpero-extract --restore at 1 and 4 connections and one per core;
#   today's pipe, dumpero-extract ARCHIVE | mariadb DB; plain mariadb DB < dump.sql;
#   myloader -t <cores> on mydumper's files (one per table) and on its row chunks (-r).
# Every row reads the same data: the archive is a backup whose dump is the generated
# file itself (a stand-in dump client prints it), and mydumper dumps the database that
# file was loaded into. Median wall seconds of RUNS rounds (rows in turn in each), and
# each as a ratio to the pipe; the machine's cores and load come first.
#   bash bench/restore_bench.sh                    (SIZE_MB=1024 RUNS=3)
#   SIZE_MB=64 RUNS=1 bash bench/restore_bench.sh  (a quick look)
#   DUMP=/path/dump.sql …                          (reuse a generated file)
#   BENCH_PORT=33099                               (the server's port on 127.0.0.1)
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE_MB=${SIZE_MB:-1024}
RUNS=${RUNS:-3}
PORT=${BENCH_PORT:-33099}
BUILD_DIR=${BUILD_DIR:-build-bench}
CORES=$(nproc)
bash scripts/setup
command -v mydumper >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mydumper >/dev/null
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD_DIR" --target dumpero dumpero-setconf dumpero-extract >/dev/null

WORK=$(mktemp -d /tmp/dumpero-restore-bench.XXXXXX)
stop_server() {
  [ -f "$WORK/db/pid" ] && kill "$(cat "$WORK/db/pid")" 2>/dev/null || true
  for _ in $(seq 100); do [ -f "$WORK/db/pid" ] && kill -0 "$(cat "$WORK/db/pid")" 2>/dev/null || break; sleep 0.2; done
}
trap 'stop_server; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/app" "$WORK/backups" "$WORK/db"
cp "$BUILD_DIR"/src/app/dumpero "$BUILD_DIR"/src/app/dumpero-setconf "$BUILD_DIR"/src/app/dumpero-extract "$WORK/app/"

# The server: as scripts/mariadb-private, with a buffer pool that holds the data.
SOCK="$WORK/db/sock"
mariadb-install-db --no-defaults --datadir="$WORK/db/data" --user="$(id -un)" --auth-root-authentication-method=normal \
  --skip-test-db >"$WORK/db/install.log" 2>&1
mariadbd --no-defaults --datadir="$WORK/db/data" --user="$(id -un)" --socket="$SOCK" --port="$PORT" --bind-address=127.0.0.1 \
  --skip-log-bin --pid-file="$WORK/db/pid" --innodb-buffer-pool-size=4G --innodb-log-file-size=1G --max-connections=200 \
  >"$WORK/db/server.log" 2>&1 &
for _ in $(seq 300); do mariadb-admin --no-defaults -S "$SOCK" -uroot ping >/dev/null 2>&1 && break; sleep 0.1; done
SQL=(mariadb --no-defaults -S "$SOCK" -uroot)

DUMP=${DUMP:-$WORK/dump.sql}
[ -f "$DUMP" ] || python3 bench/gen_dump.py --size-mb "$SIZE_MB" --seed 1 -q "$DUMP"
"${SQL[@]}" -e 'CREATE DATABASE eshop'
"${SQL[@]}" eshop <"$DUMP"
mydumper -S "$SOCK" -u root -B eshop -t "$CORES" -o "$WORK/mydumper" >/dev/null
mydumper -S "$SOCK" -u root -B eshop -t "$CORES" -r 100000 -o "$WORK/mydumper-rows" >/dev/null

# The archive: a backup whose dump client prints the generated file.
printf '#!/bin/sh\nexec cat "%s"\n' "$DUMP" >"$WORK/app/cat-dump"
chmod 700 "$WORK/app/cat-dump"
printf 'host=127.0.0.1\nport=%s\nuser=root\nps=\ndb=eshop\nbackpth=%s/\nnazev=eshop\ndump=cat-dump\nignore=\n' "$PORT" "$WORK/backups" \
  | "$WORK/app/dumpero-setconf" 2>/dev/null
"$WORK/app/dumpero" direct >/dev/null 2>&1
ARCHIVE=$(ls "$WORK"/backups/eshop_*.zip)
EXTRACT=("$WORK/app/dumpero-extract" --any-name) # the generated dump's closing line is older than the archive's name

ROWS=("restore-1" "restore-4" "restore-$CORES" "extract-pipe" "plain-mariadb" "myloader-$CORES" "myloader-$CORES-rows")
run_row() {
  "${SQL[@]}" -e 'DROP DATABASE IF EXISTS target'
  case "$1" in
  restore-*) "${EXTRACT[@]}" --restore target --threads "${1#restore-}" "$ARCHIVE" >/dev/null ;;
  extract-pipe) "${SQL[@]}" -e 'CREATE DATABASE target' && "${EXTRACT[@]}" "$ARCHIVE" | "${SQL[@]}" target ;;
  plain-mariadb) "${SQL[@]}" -e 'CREATE DATABASE target' && "${SQL[@]}" target <"$DUMP" ;;
  myloader-*-rows) "${SQL[@]}" -e 'CREATE DATABASE target' && myloader -S "$SOCK" -u root -B target -t "$CORES" -d "$WORK/mydumper-rows" ;;
  myloader-*) "${SQL[@]}" -e 'CREATE DATABASE target' && myloader -S "$SOCK" -u root -B target -t "$CORES" -d "$WORK/mydumper" ;;
  esac
}

echo "machine: $CORES cores, load average at the start: $(cut -d' ' -f1-3 /proc/loadavg); dump $(stat -c %s "$DUMP") bytes"
declare -A TIMES
for round in $(seq "$RUNS"); do
  for row in "${ROWS[@]}"; do
    start=$(date +%s.%N)
    run_row "$row"
    TIMES[$row]+="$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.2f", b - a}') "
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
range() { tr ' ' '\n' | grep . | sort -n | awk 'NR==1 {lo=$1} {hi=$1} END {printf "%.1f-%.1f", lo, hi}'; }
pipe=$(echo "${TIMES[extract-pipe]}" | median)
printf '| restore of the same data | wall s, median (min-max) | against the pipe |\n|---|---|---|\n'
for row in "${ROWS[@]}"; do
  m=$(echo "${TIMES[$row]}" | median)
  printf '| %s | %.1f (%s) | %.2f |\n' "$row" "$m" "$(echo "${TIMES[$row]}" | range)" "$(awk -v a="$m" -v b="$pipe" 'BEGIN {print a / b}')"
done
