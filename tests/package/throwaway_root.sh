#!/usr/bin/env bash
# Runs a command that installs, runs and purges the package on this machine as it is,
# except that nothing it changes in the system's folders outlives it.
#   throwaway_root.sh COMMAND [ARG...]
# In a private mount namespace, /etc, /opt, /srv, /usr and /var (and /bin, /sbin, /lib
# where they are folders of their own, not links into /usr) are overlays: the machine's
# own folder below, a tmpfs of the namespace above, gone when COMMAND ends. dpkg's
# records, the package's files, the user that adduser adds and every instance folder
# change only there; the machine's own installation (/opt/dumpero, /var/lib/dumpero,
# its units and dpkg's record of it) is seen and never changed. /run/systemd is empty
# in there, so no maintainer script reaches the machine's systemd (prerm would stop and
# disable the machine's own timers). /tmp, /run, /dev, /proc, /home and /root are the
# machine's own: the tests' servers, sockets and folders live there. This takes no
# download and a fraction of a second, where a chroot made with debootstrap takes
# minutes and the network.
#
# Where no such root can be made (not root, no unshare, mounts refused), COMMAND runs on
# the machine itself only if dumpero was never installed here (dpkg has no record of
# it, no /opt/dumpero, no /var/lib/dumpero); otherwise it is refused with the reason,
# exit 77 (skipped). COMMAND sees DUMPERO_THROWAWAY_ROOT=1 in a throwaway root, 0 on
# the machine itself.
set -euo pipefail
say() { echo "throwaway_root: $*" >&2; }

folders=()
for d in /etc /opt /srv /usr /var /bin /sbin /lib /lib32 /lib64 /libx32; do
  [ -d "$d" ] && [ ! -L "$d" ] && folders+=("$d")
done

if [ "${1:-}" = --inside ]; then
  # In the new namespace: the layers' tmpfs, one overlay per folder, then COMMAND.
  layers=$2
  shift 2
  mount -t tmpfs -o mode=0700 dumpero-throwaway "$layers"
  for d in "${folders[@]}"; do
    name=${d#/}
    mkdir "$layers/$name" "$layers/$name.work"
    mount -t overlay dumpero-throwaway -o "lowerdir=$d,upperdir=$layers/$name,workdir=$layers/$name.work" "$d"
  done
  [ ! -d /run/systemd ] || mount -t tmpfs -o mode=0755 dumpero-throwaway /run/systemd
  # Nothing runs unless every folder is the overlay.
  for d in "${folders[@]}"; do
    [ "$(stat -f -c %T "$d")" = overlayfs ] || { say "$d is not an overlay in the throwaway root"; exit 1; }
  done
  export DUMPERO_THROWAWAY_ROOT=1
  exec "$@"
fi

[ $# -ge 1 ] || { echo "usage: throwaway_root.sh COMMAND [ARG...]" >&2; exit 2; }
layers=$(mktemp -d /tmp/dumpero-throwaway.XXXXXX)
trap 'rmdir "$layers" 2>/dev/null || true' EXIT
self=$(realpath "$0")
# A first namespace that only mounts tells whether this machine allows one.
if why=$(unshare --mount --propagation private -- bash "$self" --inside "$layers" true 2>&1); then
  rc=0
  unshare --mount --propagation private -- bash "$self" --inside "$layers" "$@" || rc=$?
  exit "$rc"
fi
why=$(tail -n 1 <<<"$why")
traces=()
if [ -n "$(dpkg-query -W -f='${db:Status-Status}' dumpero 2>/dev/null | grep -v '^not-installed$' || true)" ]; then
  traces+=("dpkg's record of the package")
fi
for d in /opt/dumpero /var/lib/dumpero; do
  [ ! -e "$d" ] && [ ! -L "$d" ] || traces+=("$d")
done
if [ ${#traces[@]} -gt 0 ]; then
  say "no throwaway root can be made here (${why:-unshare failed}) and dumpero is installed on this machine" \
      "($(IFS=,; echo "${traces[*]}" | sed 's/,/, /g')): the package would be installed and purged over it; skipped"
  exit 77
fi
say "no throwaway root can be made here (${why:-unshare failed}); dumpero was never installed on this machine, so the package is installed on the machine itself"
rmdir "$layers"
export DUMPERO_THROWAWAY_ROOT=0
exec "$@"
