#!/usr/bin/env bash
# Installs a built dumpero .deb and backs up two databases through two instances of the
# dumpero@.service template, shop and crm, as an administrator would: each instance
# folder configured with `dumpero-setconf --home`, each backup run as the system user
# dumpero with the template's own command line, into a backup folder of that user,
# from a database user that has only the grants the README lists. Checks that every
# instance keeps its settings, lock, history and work folder in its own folder, writes
# its own archive, and that a lock held on one instance does not stop the other.
#   install_deb.sh DEB MARIADB_SOCKET MARIADB_PORT
# Then removes and purges the package and checks what stays. Needs root (exit 77,
# skipped, otherwise); the databases and backups of the test go at the end.
# All of it happens in a throwaway root (throwaway_root.sh): the machine's own
# installation of dumpero, if it has one, is never changed.
set -euo pipefail
fail() { echo "install_deb: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "install_deb: needs root, skipped"; exit 77; }
# Always a throwaway root of its own, even when started in one.
if [ "${1:-}" != --in-throwaway-root ]; then
  exec bash "$(dirname "$(realpath "$0")")/throwaway_root.sh" bash "$(realpath "$0")" --in-throwaway-root \
    "$(realpath "$1")" "$2" "$3"
fi
deb=$2
sock=$3
port=$4

if [ "$DUMPERO_THROWAWAY_ROOT" = 1 ]; then
  # The machine's own installation shows through the throwaway root: its folders are
  # set aside there (only there), so that the test starts as on a machine without one
  # and its purge has only the test's own files to take. dpkg -i then upgrades the
  # package that dpkg's record names.
  for d in /opt /var; do
    [ "$(stat -f -c %T "$d")" = overlayfs ] || fail "$d is not the throwaway root's overlay"
  done
  rm -rf /opt/dumpero /var/lib/dumpero
else
  # On the machine itself, one installing test at a time: other checkouts install the
  # same package and use the same instance names.
  exec 9>/tmp/dumpero-package-install.lock
  flock -w 900 9 || fail "another package test holds /tmp/dumpero-package-install.lock"
fi

instances=(shop crm)
db_user=dumpero_pkgtest
db_password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
sql() { mariadb --no-defaults -S "$sock" -uroot -e "$1"; }
work=$(mktemp -d /tmp/dumpero-package-install.XXXXXX)
cleanup() {
  exec 8<&- 2>/dev/null || true
  for name in "${instances[@]}"; do
    rm -rf "/var/lib/dumpero/$name"
    sql "DROP DATABASE IF EXISTS dumpero_pkgtest_$name" 2>/dev/null || true
  done
  rm -f /opt/dumpero/rclone.conf /opt/dumpero/box_key /opt/dumpero/box_key.pub /opt/dumpero/box_known_hosts
  sql "DROP USER IF EXISTS '$db_user'@'%'" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# dpkg -i installs this build even when the same version is already installed.
DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }

# The system user and its home.
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd dumpero) || fail "no user dumpero"
[ "$home" = /var/lib/dumpero ] || fail "the home of dumpero is $home"
[ "$uid" -lt 1000 ] || fail "dumpero is not a system user (uid $uid)"
[ "$shell" = /usr/sbin/nologin ] || fail "dumpero has the shell $shell"
[ "$(stat -c '%U %a' /var/lib/dumpero)" = "dumpero 700" ] || fail "/var/lib/dumpero is $(stat -c '%U %a' /var/lib/dumpero)"

# The template's command line and user, as systemd would run them.
unit=/lib/systemd/system/dumpero@.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
run_as=$(sed -n 's/^User=//p' "$unit")
[ "$run_as" = dumpero ] || fail "$unit runs as '$run_as'"
if command -v systemd-analyze >/dev/null; then
  complaints=$(systemd-analyze verify --man=no /lib/systemd/system/dumpero@.timer "$unit" \
                 /lib/systemd/system/dumpero.timer /lib/systemd/system/dumpero.service \
                 /lib/systemd/system/dumpero-failure@.service 2>&1) ||
    fail "systemd-analyze verify: $complaints"
  [ -z "$complaints" ] || fail "systemd-analyze verify: $complaints"
fi

# A database for each instance and one backup user with the README's grants.
sql "DROP USER IF EXISTS '$db_user'@'%'; CREATE USER '$db_user'@'%' IDENTIFIED BY '$db_password';
     GRANT SELECT ON mysql.proc TO '$db_user'@'%'"
for name in "${instances[@]}"; do
  db=dumpero_pkgtest_$name
  sql "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db;
       CREATE TABLE $db.marker (note VARCHAR(40)); INSERT INTO $db.marker VALUES ('the $name database');
       GRANT SELECT, SHOW VIEW, TRIGGER, EVENT ON $db.* TO '$db_user'@'%'"
done

# The backup folders belong to dumpero; the test's own folder only lets it pass.
chmod 0711 "$work"
config() {
  printf 'host=127.0.0.1\nport=%s\nuser=%s\nps=%s\ndb=dumpero_pkgtest_%s\nbackpth=%s/\nnazev=%s\n' \
    "$port" "$db_user" "$db_password" "$1" "$work/backups-$1" "$1"
}
opt_before=$(ls -A /opt/dumpero)
for name in "${instances[@]}"; do
  home=/var/lib/dumpero/$name
  rm -rf "$home"
  install -d -o dumpero -g dumpero -m 0700 "$work/backups-$name"
  # dumpero-setconf creates the instance folder, as the README has it.
  config "$name" | runuser -u dumpero -- /opt/dumpero/dumpero-setconf --home "$home" ||
    fail "dumpero-setconf --home $home failed"
  [ "$(stat -c '%U %a' "$home")" = "dumpero 700" ] || fail "$home is $(stat -c '%U %a' "$home")"
  [ "$(stat -c '%U %a' "$home/set.dat")" = "dumpero 600" ] || fail "$home/set.dat is $(stat -c '%U %a' "$home/set.dat")"
done

# run_instance NAME: the template's ExecStart for NAME, in its WorkingDirectory, as its
# user, without the test's lock descriptors. Prints the exit code.
run_instance() {
  local name=$1 rc=0
  (cd "/var/lib/dumpero/$name" && runuser -u "$run_as" -- ${exec_start//%i/$name}) \
    >>"$work/$name.out" 2>>"$work/$name.err" 8<&- 9<&- || rc=$?
  echo "$rc"
}
archives() { find "$work/backups-$1" -maxdepth 1 -name "$1_*.zip" | sort; }
# history_names NAME ARCHIVE...: NAME's history names exactly these archives, in order.
history_names() {
  local name=$1 recorded expected
  shift
  recorded=$(python3 -c 'import json, sys; [print(json.loads(l)["archive"]) for l in open(sys.argv[1]) if l.strip()]' \
    "/var/lib/dumpero/$name/history.jsonl") || fail "the history of dumpero@$name is unreadable"
  expected=$(printf '%s\n' "$@")
  [ "$recorded" = "$expected" ] || fail "the history of dumpero@$name names: $recorded; expected: $expected"
}

for name in "${instances[@]}"; do
  rc=$(run_instance "$name")
  [ "$rc" = 0 ] || fail "dumpero@$name ended with $rc: $(cat "$work/$name.err")"
done
for name in "${instances[@]}"; do
  home=/var/lib/dumpero/$name
  mapfile -t made < <(archives "$name")
  [ ${#made[@]} -eq 1 ] || fail "dumpero@$name made ${#made[@]} archives: ${made[*]}"
  [ "$(stat -c %U "${made[0]}")" = dumpero ] || fail "${made[0]} is not owned by dumpero"
  [ -f "$home/.Te.lock" ] || fail "dumpero@$name keeps no lock in $home"
  [ "$(stat -c %U "$home/.Te.lock")" = dumpero ] || fail "$home/.Te.lock is not owned by dumpero"
  [ ! -e "$home/.Te" ] || fail "dumpero@$name left its work folder $home/.Te"
  # Its history, in its own folder, names its own archive.
  [ "$(stat -c %U "$home/history.jsonl")" = dumpero ] || fail "dumpero@$name keeps no history of its own in $home"
  history_names "$name" "${made[0]}"
  # The archive holds this instance's database, read back with this instance's settings.
  runuser -u dumpero -- /opt/dumpero/dumpero-extract --home "$home" "${made[0]}" >"$work/$name.sql" ||
    fail "dumpero-extract --home $home ${made[0]} failed"
  grep -q "the $name database" "$work/$name.sql" || fail "the archive of dumpero@$name lacks its database"
done
[ "$(ls -A /opt/dumpero)" = "$opt_before" ] || fail "the instances wrote into /opt/dumpero: $(ls -A /opt/dumpero)"

# A lock held on shop stops shop (exit 3, another backup running) but not crm.
exec 8</var/lib/dumpero/shop/.Te.lock
flock -n 8 || fail "cannot take shop's lock"
rc=$(run_instance crm)
[ "$rc" = 0 ] || fail "dumpero@crm ended with $rc while shop's lock was held: $(tail -n 3 "$work/crm.err")"
[ "$(archives crm | wc -l)" -eq 2 ] || fail "dumpero@crm made no second archive while shop's lock was held"
rc=$(run_instance shop)
[ "$rc" = 3 ] || fail "dumpero@shop ended with $rc while its lock was held (expected 3)"
[ "$(archives shop | wc -l)" -eq 1 ] || fail "dumpero@shop wrote an archive while its lock was held"
exec 8<&-
mapfile -t crm_made < <(archives crm)
history_names crm "${crm_made[@]}"
history_names shop "$(archives shop)"

# rclone's configuration with the storage's keys and the key files it names, in the
# instance folder, as the README sets them up for an SFTP box.
for home in /opt/dumpero /var/lib/dumpero/shop; do
  printf '[box]\ntype = sftp\nhost = box.example.net\nkey_file = %s/box_key\nknown_hosts_file = %s/box_known_hosts\n' \
    "$home" "$home" >"$home/rclone.conf"
  printf 'private\n' >"$home/box_key"
  printf 'public\n' >"$home/box_key.pub"
  printf 'box.example.net ssh-ed25519 AAAA\n' >"$home/box_known_hosts"
  chmod 0600 "$home/rclone.conf" "$home/box_key"
  chown --reference="$home" "$home/rclone.conf" "$home/box_key" "$home/box_key.pub" "$home/box_known_hosts"
done

# Remove keeps what the instances wrote; purge takes their settings, rclone's
# configurations and keys, locks and histories (and so their folders) but never a
# backup; the user stays.
dpkg --remove dumpero >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --remove failed"; }
for name in "${instances[@]}"; do
  [ -f "/var/lib/dumpero/$name/set.dat" ] || fail "dpkg --remove took the settings of $name"
done
[ -f /var/lib/dumpero/shop/rclone.conf ] || fail "dpkg --remove took rclone.conf of shop"
dpkg --purge dumpero >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge failed"; }
# It says whose archive password prefix went with set.dat.
for name in "${instances[@]}"; do
  grep -q "prefix, of .*/var/lib/dumpero/$name[,.]" "$work/dpkg.log" ||
    fail "dpkg --purge did not say that the prefix of /var/lib/dumpero/$name went: $(cat "$work/dpkg.log")"
done
for name in "${instances[@]}"; do
  [ ! -e "/var/lib/dumpero/$name" ] || fail "dpkg --purge left $(ls -A "/var/lib/dumpero/$name")"
  [ -n "$(archives "$name")" ] || fail "dpkg --purge took the backups of $name"
done
[ ! -e /opt/dumpero ] || fail "dpkg --purge left /opt/dumpero: $(ls -A /opt/dumpero)"
getent passwd dumpero >/dev/null || fail "dpkg --purge removed the user dumpero"

echo "install_deb: $(basename "$deb"): dumpero@shop and dumpero@crm ok"
