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
         ./usr/share/man/man1/dumpero.1.gz ./usr/share/man/man1/dumpero-extract.1; do
  grep -qxF "$f" <<<"$contents" || fail "missing $f"
done
# Installed disabled: no enablement link in the package.
grep -q 'wants/' <<<"$contents" && fail "the package enables a unit"
grep -q -- '^-rwxr-xr-x .*\./opt/dumpero/dumpero$' <<<"$listing" || fail "dumpero is not executable"

depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6core6 libzip4 mariadb-client; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "architecture"
for s in postinst prerm postrm; do
  dpkg-deb -I "$deb" "$s" >/dev/null || fail "no $s"
done
postinst=$(dpkg-deb -I "$deb" postinst)
grep -qE 'systemctl .*enable|deb-systemd-helper enable' <<<"$postinst" && fail "postinst enables a unit"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
[[ $("$root/opt/dumpero/dumpero" --version) =~ ^dumpero\ [0-9] ]] || fail "the packaged dumpero does not run"
man=$(zcat "$root/usr/share/man/man1/dumpero.1.gz")
grep -q '^\.TH DUMPERO 1' <<<"$man" || fail "man page"
version=$(dpkg-deb -f "$deb" Version)
grep -q "dumpero $version" <<<"$man" || fail "man page names another version than $version"
if command -v systemd-analyze >/dev/null; then
  # The units as installed, pointed at the unpacked program (scripts/package verifies
  # the installed ones).
  mkdir "$root/units"
  for u in dumpero.service dumpero.timer; do
    sed "s|/opt/dumpero/|$root/opt/dumpero/|g" "$root/lib/systemd/system/$u" >"$root/units/$u"
  done
  systemd-analyze verify --man=no "$root/units/dumpero.timer" "$root/units/dumpero.service" || fail "systemd-analyze verify"
fi
echo "check_deb: $(basename "$deb") ok"
