#!/usr/bin/env bash
# Checks a built dumpero .deb without installing it: name, contents, dependencies,
# maintainer scripts and the systemd units (verified against the unpacked tree).
set -euo pipefail
deb=$1
fail() { echo "check_deb: $*" >&2; exit 1; }

[[ $(basename "$deb") =~ ^dumpero_[0-9][0-9.]*_amd64\.deb$ ]] || fail "unexpected file name $(basename "$deb")"
listing=$(dpkg-deb -c "$deb")
contents=$(awk '{print $6}' <<<"$listing")
for f in ./opt/dumpero/dumpero ./opt/dumpero/dumpero-setconf ./opt/dumpero/dumpero-extract \
         ./lib/systemd/system/dumpero.service ./lib/systemd/system/dumpero.timer \
         ./lib/systemd/system/dumpero@.service ./lib/systemd/system/dumpero@.timer \
         ./lib/systemd/system/dumpero-failure@.service ./opt/dumpero/dumpero-mail ./etc/logrotate.d/dumpero \
         ./usr/share/man/man1/dumpero.1.gz ./usr/share/man/man1/dumpero-extract.1 \
         ./usr/share/doc/dumpero/README.md.gz ./usr/share/doc/dumpero/copyright; do
  grep -qxF "$f" <<<"$contents" || fail "missing $f"
done
# Installed disabled: no enablement link in the package.
grep -q 'wants/' <<<"$contents" && fail "the package enables a unit"
grep -q -- '^-rwxr-xr-x .*\./opt/dumpero/dumpero$' <<<"$listing" || fail "dumpero is not executable"
grep -q -- '^-rwxr-xr-x .*\./opt/dumpero/dumpero-mail$' <<<"$listing" || fail "dumpero-mail is not executable"

depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6core6 libzip4 mariadb-client adduser awk; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done
grep -qw rclone <<<"$(dpkg-deb -f "$deb" Suggests)" || fail "Suggests lacks rclone (the off-site copy)"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "architecture"
# The long description says more than the summary line, and says it once.
description=$(dpkg-deb -f "$deb" Description)
summary=$(head -n 1 <<<"$description")
tail -n +2 <<<"$description" | grep -qiF "$summary" && fail "the description repeats its summary"
grep -qi 'work folder' <<<"$description" && fail "the description says the dump goes into a work folder"
[ "$(dpkg-deb -I "$deb" conffiles)" = /etc/logrotate.d/dumpero ] || fail "conffiles"
for s in postinst prerm postrm; do
  dpkg-deb -I "$deb" "$s" >/dev/null || fail "no $s"
done
postinst=$(dpkg-deb -I "$deb" postinst)
grep -qE 'systemctl .*enable|deb-systemd-helper enable' <<<"$postinst" && fail "postinst enables a unit"
grep -q 'adduser --system' <<<"$postinst" || fail "postinst does not create the system user"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
[[ $("$root/opt/dumpero/dumpero" --version) =~ ^dumpero\ [0-9] ]] || fail "the packaged dumpero does not run"
man=$(zcat "$root/usr/share/man/man1/dumpero.1.gz")
grep -q '^\.TH DUMPERO 1' <<<"$man" || fail "man page"
version=$(dpkg-deb -f "$deb" Version)
grep -q "dumpero $version" <<<"$man" || fail "man page names another version than $version"
grep -q '^\.SH SEE ALSO' <<<"$man" || fail "man page without SEE ALSO"
# Read whole first: with pipefail, grep -q leaving early fails zcat (SIGPIPE) on a long README.
readme=$(zcat "$root/usr/share/doc/dumpero/README.md.gz")
grep -q '^# Dumpero' <<<"$readme" || fail "README"
grep -q '^Copyright:' "$root/usr/share/doc/dumpero/copyright" || fail "copyright"
# The template runs as the system user in its instance folder.
template=$root/lib/systemd/system/dumpero@.service
grep -qx 'User=dumpero' "$template" || fail "dumpero@.service does not run as dumpero"
grep -qx 'ExecStart=/opt/dumpero/dumpero direct --home /var/lib/dumpero/%i' "$template" ||
  fail "dumpero@.service does not name its instance folder"
if command -v systemd-analyze >/dev/null; then
  # The units as installed, pointed at the unpacked program (scripts/package verifies
  # the installed ones); a template is verified as an instance too. Any complaint
  # (an unknown key is only a warning to systemd) fails the check.
  mkdir "$root/units"
  for u in dumpero.service dumpero.timer dumpero@.service dumpero@.timer dumpero-failure@.service; do
    sed "s|/opt/dumpero/|$root/opt/dumpero/|g" "$root/lib/systemd/system/$u" >"$root/units/$u"
  done
  ln -s dumpero@.service "$root/units/dumpero@shop.service"
  ln -s dumpero@.timer "$root/units/dumpero@shop.timer"
  ln -s dumpero-failure@.service "$root/units/dumpero-failure@dumpero@shop.service.service"
  for pair in "dumpero.timer dumpero.service" "dumpero@.timer dumpero@.service" "dumpero@shop.timer dumpero@shop.service" \
              "dumpero-failure@.service dumpero-failure@dumpero@shop.service.service"; do
    read -r timer service <<<"$pair"
    complaints=$(cd "$root/units" && systemd-analyze verify --man=no "./$timer" "./$service" 2>&1) ||
      fail "systemd-analyze verify $timer $service: $complaints"
    [ -z "$complaints" ] || fail "systemd-analyze verify $timer $service: $complaints"
  done
fi
echo "check_deb: $(basename "$deb") ok"
