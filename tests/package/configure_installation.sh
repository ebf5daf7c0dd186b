#!/usr/bin/env bash
# Makes the installed package (bash scripts/package) an administrator's installation, as
# the README's "Several databases" has it: instance folders shop and crm under
# /var/lib/dumpero, each with its own archive password prefix, backing up into
# /srv/backups/shop and /srv/backups/crm, their timers enabled; rclone.conf with an SFTP
# key and known hosts in the folder of shop; and one backup of each, made as the
# template runs it, against a private MariaDB server started for this and stopped
# after. CI runs it on its machine, which is thrown away after the run, before the test
# command, whose package rows must leave every file of it as it was
# (package_machine_recorded, package_machine_kept).
# It changes the machine for good, so it runs only with CI=true or in a throwaway root.
#   configure_installation.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
fail() { echo "configure_installation: $*" >&2; exit 1; }
[ "${CI:-}" = true ] || [ "${DUMPERO_THROWAWAY_ROOT:-}" = 1 ] ||
  fail "configures dumpero on this machine for good: only on CI (CI=true) or in a throwaway root"
[ "$(id -u)" -eq 0 ] || fail "needs root"
[ -x /opt/dumpero/dumpero-setconf ] || fail "the package is not installed (bash scripts/package)"

db_dir=$(mktemp -d /tmp/dumpero-installation-db.XXXXXX)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
trap 'bash scripts/mariadb-private stop "$db_dir"' EXIT
bash scripts/mariadb-private start "$db_dir" "$port"
sql() { mariadb --no-defaults -S "$db_dir/mysqld.sock" -uroot -e "$1"; }
password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
sql "CREATE USER 'backup'@'%' IDENTIFIED BY '$password'; GRANT SELECT ON mysql.proc TO 'backup'@'%'"

for name in shop crm; do
  sql "CREATE DATABASE $name DEFAULT CHARACTER SET utf8mb4; CREATE TABLE $name.orders (id INT PRIMARY KEY, note VARCHAR(40));
       INSERT INTO $name.orders VALUES (1, 'the first order of $name'), (2, 'žluťoučký kůň');
       GRANT SELECT, SHOW VIEW, TRIGGER, EVENT ON $name.* TO 'backup'@'%'"
  home=/var/lib/dumpero/$name
  printf 'host=127.0.0.1\nport=%s\nuser=backup\nps=%s\ndb=%s\nbackpth=/srv/backups/%s/\nnazev=%s\nkeep=14\n' \
    "$port" "$password" "$name" "$name" "$name" |
    runuser -u dumpero -- /opt/dumpero/dumpero-setconf --home "$home" >/dev/null
  runuser -u dumpero -- /opt/dumpero/dumpero-setconf --home "$home" --new-prefix >/dev/null
  install -d -o dumpero -g dumpero -m 0700 "/srv/backups/$name"
done
# Enabled, not started: the timers only link, so no run of them changes the
# installation while the tests look at it.
systemctl enable dumpero@shop.timer dumpero@crm.timer >/dev/null 2>&1 ||
  fail "systemctl enable dumpero@shop.timer dumpero@crm.timer failed"

home=/var/lib/dumpero/shop
rm -f "$home/box_key" "$home/box_key.pub"
runuser -u dumpero -- ssh-keygen -q -t ed25519 -N '' -C dumpero@shop -f "$home/box_key"
printf 'box.example.net ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDumperoTestHostKeyOnlyForTheInstallation\n' |
  runuser -u dumpero -- tee "$home/box_known_hosts" >/dev/null
printf '[box]\ntype = sftp\nhost = box.example.net\nuser = backup\nkey_file = %s/box_key\nknown_hosts_file = %s/box_known_hosts\n' \
  "$home" "$home" | runuser -u dumpero -- tee "$home/rclone.conf" >/dev/null
chmod 0600 "$home/rclone.conf"

# One backup of each, as dumpero@NAME.service runs it.
exec_start=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/dumpero@.service)
for name in shop crm; do
  (cd "/var/lib/dumpero/$name" && runuser -u dumpero -- ${exec_start//%i/$name} >/dev/null) ||
    fail "the backup of dumpero@$name failed"
  ls /srv/backups/$name/${name}_*.zip >/dev/null 2>&1 || fail "dumpero@$name wrote no archive"
done
echo "configure_installation: dumpero@shop and dumpero@crm configured, enabled and backed up into /srv/backups"
