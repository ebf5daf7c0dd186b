#!/usr/bin/env bash
# throwaway_root.sh, what the installing package tests run in: what a command changes
# in the system's folders is gone after it, what it writes to /tmp stays, it never
# reaches the machine's systemd; and where no throwaway root can be made it runs on the
# machine only if dumpero was never installed here. Needs root (exit 77 otherwise).
#   throwaway_test.sh
set -euo pipefail
here=$(dirname "$(realpath "$0")")
wrap=$here/throwaway_root.sh
[ "$(id -u)" -eq 0 ] || { echo "throwaway_test: needs root, skipped"; exit 77; }
failures=0
fail() { echo "throwaway_test: $*" >&2; failures=$((failures + 1)); }
work=$(mktemp -d /tmp/dumpero-throwaway-test.XXXXXX)
machine_file=$(mktemp /var/tmp/dumpero-throwaway-test.XXXXXX)
trap 'rm -rf "$work" "$machine_file"' EXIT
chmod 0755 "$work"

# Row: every change to the system's folders stays in the throwaway root.
marker=dumpero-throwaway-test-$$
out=$(bash "$wrap" bash -c '
  for d in /etc /opt /usr/share /var/lib; do echo x >"$d/$1"; done
  rm "$2"
  echo shared >"$3/shared"
  echo "root=$DUMPERO_THROWAWAY_ROOT systemd=$(ls -A /run/systemd 2>/dev/null | wc -l)"' _ "$marker" "$machine_file" "$work" 2>&1) ||
  fail "a command in the throwaway root failed: $out"
[ "$out" = "root=1 systemd=0" ] || fail "the throwaway root said: $out"
for d in /etc /opt /usr/share /var/lib; do
  [ ! -e "$d/$marker" ] || { fail "$d/$marker outlived the throwaway root"; rm -f "$d/$marker"; }
done
[ -f "$machine_file" ] || fail "a file the command removed in the throwaway root is gone from the machine"
[ "$(cat "$work/shared" 2>/dev/null)" = shared ] || fail "what the command wrote to /tmp is not there"

# On a machine that allows no mount namespace (here: as nobody, inside a throwaway root
# made to look so), with and without an installation.
no_namespace() { # STATE-SETUP: prints the wrapper's exit code and output
  bash "$wrap" bash -c "$1"'
    rc=0
    out=$(runuser -u nobody -- bash "$1" bash -c "echo ran \$DUMPERO_THROWAWAY_ROOT" 2>&1) || rc=$?
    echo "$rc $out"' _ "$wrap"
}
installed='mkdir -p /opt/dumpero'
# dpkg forgets the package (its record is edited in the throwaway root only, no
# maintainer script runs), and its folders go.
never='rm -rf /opt/dumpero /var/lib/dumpero
  python3 -c "import re, sys; p = \"/var/lib/dpkg/status\"; s = open(p).read()
open(p, \"w\").write(\"\n\n\".join(b for b in re.split(r\"\n\n+\", s) if not b.startswith(\"Package: dumpero\n\")))"'
got=$(no_namespace "$installed")
case $got in
  "77 throwaway_root: no throwaway root can be made here ("*") and dumpero is installed on this machine ("*"/opt/dumpero"*"): "*"; skipped") ;;
  *) fail "without a namespace, over an installation: $got" ;;
esac
got=$(no_namespace "$never")
case $got in
  "0 throwaway_root: no throwaway root can be made here ("*"); dumpero was never installed on this machine"*$'\n'"ran 0") ;;
  *) fail "without a namespace, never installed: $got" ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "throwaway_test: the throwaway root keeps the machine, and refuses without one over an installation: ok"
