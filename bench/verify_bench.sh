#!/usr/bin/env bash
# The cost of reading every new archive back (setting verify): the same unattended
# backup of a generated database, timed with verify=1 and verify=0, best of RUNS each.
#   bench/verify_bench.sh [SIZE_MB] [RUNS]      (defaults 256 and 3)
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE_MB=${1:-256}
RUNS=${2:-3}
BUILD_DIR=${BUILD_DIR:-build-run}   # an existing build folder is used as it is configured
bash scripts/setup
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" --target dumpero dumpero-setconf >/dev/null

WORK=$(mktemp -d /tmp/dumpero-verify-bench.XXXXXX)
PORT=${BENCH_PORT:-33096}
trap 'bash scripts/mariadb-private stop "$WORK/db"; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/app" "$WORK/backups"
cp "$BUILD_DIR/src/app/dumpero" "$BUILD_DIR/src/app/dumpero-setconf" "$WORK/app/"
bash scripts/mariadb-private start "$WORK/db" "$PORT"
SOCK="$WORK/db/mysqld.sock"
mariadb --no-defaults -S "$SOCK" -uroot -e "CREATE DATABASE bench CHARACTER SET utf8mb4"
python3 bench/gen_dump.py --size-mb "$SIZE_MB" --seed 1 - | mariadb --no-defaults -S "$SOCK" -uroot bench
printf 'host=127.0.0.1\nport=%s\nuser=root\ndb=bench\nbackpth=%s/\nnazev=bench\nkeep=1\n' "$PORT" "$WORK/backups" \
  | "$WORK/app/dumpero-setconf"

# Best of RUNS unattended runs: "wall_seconds cpu_seconds" (CPU of dumpero and the dump
# client it waits for; on a loaded machine the CPU time is the steadier figure).
best() {
  local best_wall="" best_cpu=""
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -f '%e %U %S' -o "$WORK/time" "$WORK/app/dumpero" direct >/dev/null
    read -r wall user sys <"$WORK/time"
    best_wall=$(python3 -c "import sys; a=float(sys.argv[1]); b=sys.argv[2]; print(a if not b else min(a, float(b)))" "$wall" "$best_wall")
    best_cpu=$(python3 -c "import sys; a=float(sys.argv[1])+float(sys.argv[2]); b=sys.argv[3]; print(a if not b else min(a, float(b)))" "$user" "$sys" "$best_cpu")
    rm -f "$WORK"/backups/bench_*.zip
  done
  echo "$best_wall $best_cpu"
}
printf 'verify=1\n' | "$WORK/app/dumpero-setconf"
with=$(best)
printf 'verify=0\n' | "$WORK/app/dumpero-setconf"
without=$(best)
python3 - $with $without "$SIZE_MB" <<'PY'
import sys
w, wc, wo, woc = map(float, sys.argv[1:5])
mb = sys.argv[5]
print(f"{mb} MB database, best of runs: without verify {wo:.2f} s wall / {woc:.2f} s CPU, "
      f"with verify {w:.2f} s wall / {wc:.2f} s CPU")
print(f"verify costs {100 * (w - wo) / w:.1f} % of the wall time and {100 * (wc - woc) / wc:.1f} % of the CPU time "
      f"of a whole backup (goal: under 10 %)")
PY
