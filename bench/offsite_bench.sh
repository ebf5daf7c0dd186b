#!/usr/bin/env bash
# The off-site copy's cost on loopback: rclone's upload rate to the S3 gateway
# (scripts/objstore: Ceph's RADOS Gateway, memstore) and to the SFTP server
# (scripts/sftp-private: OpenSSH's sshd), and the copy's share of a whole unattended
# backup of a generated database on a private MariaDB server.
#   bash bench/offsite_bench.sh                       (DB_MB=128 FILE_MB=256 RUNS=3)
#   DB_MB=32 FILE_MB=64 RUNS=1 bash bench/offsite_bench.sh   (a quick look)
#   BUILD_DIR=build bash bench/offsite_bench.sh       (an existing build folder, only built)
# Rows, each the median of RUNS rounds (min-max after it):
#   dumpero direct without `remote`, with remote=s3:…, with remote=box:… (keep=1 and
#   remote_keep=1, so each run also prunes there as it would every night);
#   rclone copyto, with the flags dumpero gives it, of that backup's archive and of a
#   FILE_MB file of random bytes (above 200 MiB S3 takes it in parts) to each server.
# The off-site step of a run is timed from inside: the setting `rclone` names a wrapper
# that notes when each rclone call of the run starts and ends; their sum against the
# run's wall time is the step's share (the local MD5 and SHA-1 of the archive, read
# before the upload, is left out: a fraction of a second).
set -euo pipefail
cd "$(dirname "$0")/.."
DB_MB=${DB_MB:-128}
FILE_MB=${FILE_MB:-256}
RUNS=${RUNS:-3}
BUILD_DIR=${BUILD_DIR:-build-bench}
DB_PORT=${BENCH_PORT:-33099}
SFTP_PORT=${BENCH_SFTP_PORT:-24999}
S3_PORT=${BENCH_S3_PORT:-28900}

bash scripts/setup
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" --target dumpero dumpero-setconf >/dev/null

WORK=$(mktemp -d /tmp/dumpero-offsite-bench.XXXXXX)
cleanup() {
  bash scripts/mariadb-private stop "$WORK/db" >/dev/null 2>&1 || true
  bash scripts/sftp-private stop "$WORK/sftp" >/dev/null 2>&1 || true
  bash scripts/objstore stop "$WORK/s3" >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/app" "$WORK/backups" "$WORK/file"
cp "$BUILD_DIR/src/app/dumpero" "$BUILD_DIR/src/app/dumpero-setconf" "$WORK/app/"

echo "machine: $(nproc) cores, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
bash scripts/mariadb-private start "$WORK/db" "$DB_PORT" >/dev/null
bash scripts/sftp-private start "$WORK/sftp" "$SFTP_PORT" >/dev/null
bash scripts/objstore start "$WORK/s3" "$S3_PORT" >/dev/null 2>&1
SOCK="$WORK/db/mysqld.sock"
mariadb --no-defaults -S "$SOCK" -uroot -e "CREATE DATABASE bench CHARACTER SET utf8mb4"
python3 bench/gen_dump.py --size-mb "$DB_MB" --seed 1 - | mariadb --no-defaults -S "$SOCK" -uroot bench
cat "$WORK/s3/rclone.conf" "$WORK/sftp/rclone.conf" >"$WORK/app/rclone.conf"
chmod 600 "$WORK/app/rclone.conf"
cat >"$WORK/app/rclone-timed" <<SH
#!/bin/sh
start=\$(date +%s.%N)
rclone "\$@"
rc=\$?
echo "\$start \$(date +%s.%N)" >>"$WORK/rclone-times"
exit \$rc
SH
chmod +x "$WORK/app/rclone-timed"
S3_REMOTE=s3:dumpero/bench
SFTP_REMOTE=box:$WORK/sftp/files
RCLONE=(env -u AWS_CA_BUNDLE rclone --config "$WORK/app/rclone.conf" --retries 2 --low-level-retries 3
        --contimeout 10s --timeout 60s --log-level ERROR)
"${RCLONE[@]}" mkdir "$S3_REMOTE/"
head -c "$((FILE_MB * 1024 * 1024))" /dev/urandom >"$WORK/file/random.bin"

now() { date +%s.%N; }
# calc FORMAT EXPRESSION: awk's arithmetic (no bc on a bare machine).
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
declare -A times
# run NAME COMMAND...: times one run, appends the seconds to the row.
run() {
  local name=$1; shift
  local start end
  start=$(now)
  "$@" >"$WORK/out.log" 2>&1 || { cat "$WORK/out.log" >&2; echo "offsite_bench: $name failed" >&2; exit 1; }
  end=$(now)
  times[$name]+="$(calc %.3f "$end - $start") "
  if [ -f "$WORK/rclone-times" ]; then
    times["$name: its off-site step"]+="$(awk '{ s += $2 - $1 } END { printf "%.3f", s }' "$WORK/rclone-times") "
    rm -f "$WORK/rclone-times"
  fi
}
backup() {
  printf 'host=127.0.0.1\nport=%s\nuser=root\ndb=bench\nbackpth=%s/\nnazev=bench\nkeep=1\nremote=%s\nremote_keep=1\nrclone=rclone-timed\n' \
    "$DB_PORT" "$WORK/backups" "$1" | "$WORK/app/dumpero-setconf"
  "$WORK/app/dumpero" direct
}
stats() { tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -g | awk '{a[NR]=$1} END {printf "%.2f %.2f %.2f", a[int((NR+1)/2)], a[1], a[NR]}'; }

for round in $(seq 1 "$RUNS"); do
  run "dumpero, no remote" backup ""
  run "dumpero, remote S3" backup "$S3_REMOTE"
  run "dumpero, remote SFTP" backup "$SFTP_REMOTE"
  archive=$(ls "$WORK"/backups/bench_*.zip | tail -n 1)
  run "rclone, archive to S3" "${RCLONE[@]}" copyto "$archive" "$S3_REMOTE/copy.zip"
  run "rclone, archive to SFTP" "${RCLONE[@]}" copyto "$archive" "$SFTP_REMOTE/copy.zip"
  run "rclone, random file to S3" "${RCLONE[@]}" copyto "$WORK/file/random.bin" "$S3_REMOTE/random.bin"
  run "rclone, random file to SFTP" "${RCLONE[@]}" copyto "$WORK/file/random.bin" "$SFTP_REMOTE/random.bin"
  "${RCLONE[@]}" delete "$S3_REMOTE/" --include 'random.bin' --include 'copy.zip'
  rm -f "$WORK/sftp/files/random.bin" "$WORK/sftp/files/copy.zip"
  echo "round $round done, load: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
done

archive_bytes=$(stat -c %s "$archive")
file_bytes=$(stat -c %s "$WORK/file/random.bin")
printf '\nDB_MB=%s (archive %s bytes), FILE_MB=%s, RUNS=%s\n\n' "$DB_MB" "$archive_bytes" "$FILE_MB" "$RUNS"
printf '| %-40s | %-20s | %-10s |\n' "Row" "seconds (min-max)" "MiB/s"
printf '|%s|%s|%s|\n' "------------------------------------------" "----------------------" "------------"
for name in "dumpero, no remote" "dumpero, remote S3" "dumpero, remote S3: its off-site step" \
            "dumpero, remote SFTP" "dumpero, remote SFTP: its off-site step" \
            "rclone, archive to S3" "rclone, archive to SFTP" "rclone, random file to S3" "rclone, random file to SFTP"; do
  read -r med lo hi <<<"$(stats "$name")"
  rate=""
  case "$name" in
    *step* | *archive*) rate=$(calc %.1f "$archive_bytes / $med / 1048576") ;;
    *random*) rate=$(calc %.1f "$file_bytes / $med / 1048576") ;;
  esac
  printf '| %-40s | %-20s | %-10s |\n' "$name" "$med ($lo-$hi)" "$rate"
done
for kind in S3 SFTP; do
  read -r with _ <<<"$(stats "dumpero, remote $kind")"
  read -r step _ <<<"$(stats "dumpero, remote $kind: its off-site step")"
  echo "$kind: the off-site step takes $step s of $with s, $(calc %.0f "100 * $step / $with") % of the backup"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
