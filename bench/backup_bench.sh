#!/usr/bin/env bash
# Times one unattended backup of a generated database and reports the peak memory of
# dumpero, and checks that an entry past 4 GiB is written as Zip64 and reads back.
#   bench/backup_bench.sh [SIZE_MB]        (default 256)
#   ZIP64=1 bench/backup_bench.sh          (also the >4 GiB entry; needs ~5 GB of disk)
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE_MB=${1:-256}
BUILD_DIR=${BUILD_DIR:-build-run}
bash scripts/setup
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD_DIR" --target dumpero dumpero-setconf >/dev/null

WORK=$(mktemp -d /tmp/dumpero-bench.XXXXXX)
PORT=${BENCH_PORT:-33095}
trap 'bash scripts/mariadb-private stop "$WORK/db"; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/app" "$WORK/backups"
cp "$BUILD_DIR/src/app/dumpero" "$BUILD_DIR/src/app/dumpero-setconf" "$WORK/app/"

bash scripts/mariadb-private start "$WORK/db" "$PORT"
SOCK="$WORK/db/mysqld.sock"
mariadb --no-defaults -S "$SOCK" -uroot -e "CREATE DATABASE bench CHARACTER SET utf8mb4"
python3 bench/gen_dump.py --size-mb "$SIZE_MB" --seed 1 - | mariadb --no-defaults -S "$SOCK" -uroot bench
printf 'host=127.0.0.1\nport=%s\nuser=root\ndb=bench\nbackpth=%s/\nnazev=bench\n' "$PORT" "$WORK/backups" \
  | "$WORK/app/dumpero-setconf"

/usr/bin/time -f '%e s elapsed, %M KiB peak RSS of dumpero' "$WORK/app/dumpero" direct
archive=$(ls "$WORK"/backups/bench_*.zip)
token=$(unzip -p "$archive" __1p.txt)
unzip -l "$archive" | tail -n 4
unzip -tq -P "q3x7k${token:0:6}" "$archive"

if [ "${ZIP64:-0}" = 1 ]; then
  # A stand-in dump client whose output passes 4 GiB.
  cat >"$WORK/app/big-dump" <<'SH'
#!/bin/sh
head -c 4400000000 /dev/zero | tr '\0' 'x'
printf '\n-- Dump completed on 2026-12-15\n'
SH
  chmod +x "$WORK/app/big-dump"
  printf 'dump=big-dump\nnazev=big\n' | "$WORK/app/dumpero-setconf"
  /usr/bin/time -f '%e s elapsed, %M KiB peak RSS of dumpero (4.4 GB entry)' "$WORK/app/dumpero" direct
  big=$(ls "$WORK"/backups/big_*.zip)
  token=$(unzip -p "$big" __1p.txt)
  unzip -lv "$big" | tail -n 4
  unzip -tq -P "q3x7k${token:0:6}" "$big"
  7zz t -p"q3x7k${token:0:6}" "$big" | grep -E 'Everything is Ok|Size'
fi
