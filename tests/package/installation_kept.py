#!/usr/bin/env python3
"""The machine's own installation of dumpero, before and after the package tests that
install, run and purge the package: `record` notes every file of it, `check` says what
differs. The files: the programs and settings in /opt/dumpero, every instance folder of
/var/lib/dumpero with its set.dat (the only copy of its archive password prefix),
rclone.conf and keys, histories and locks, the archives in the backup folder that each
instance's settings name, the package's units, enabled timers, documents and man
pages, dpkg's record of the package and the user dumpero. Each is compared by type,
mode, owner, size, times of change and, up to 64 MiB, its bytes. On a machine without
an installation, `check` says that none appeared.

    installation_kept.py record|check FILE
"""
import glob
import hashlib
import json
import os
import stat
import subprocess
import sys

HASHED_UP_TO = 64 << 20
mode, record_file = sys.argv[1], sys.argv[2]


def describe(path):
    """What a path is: None when it does not exist."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    what = {"type": stat.S_IFMT(st.st_mode), "mode": stat.S_IMODE(st.st_mode), "uid": st.st_uid,
            "gid": st.st_gid, "mtime": st.st_mtime_ns, "ctime": st.st_ctime_ns, "inode": st.st_ino}
    if stat.S_ISLNK(st.st_mode):
        what["target"] = os.readlink(path)
    elif stat.S_ISREG(st.st_mode):
        what["size"] = st.st_size
        if st.st_size <= HASHED_UP_TO:
            digest = hashlib.sha256()
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    digest.update(block)
            what["sha256"] = digest.hexdigest()
    return what


def tree(top):
    """top and everything under it, links not followed."""
    yield top
    if os.path.isdir(top) and not os.path.islink(top):
        for folder, dirs, files in os.walk(top):
            for name in dirs + files:
                yield os.path.join(folder, name)


def backup_folders():
    """The folders the instances write their archives to: `backpth` of each set.dat, as
    dumpero-setconf --show gives it, run as the owner of the instance folder."""
    setconf = "/opt/dumpero/dumpero-setconf"
    homes = [os.path.dirname(p) for p in ["/opt/dumpero/set.dat"] + sorted(glob.glob("/var/lib/dumpero/*/set.dat"))]
    found = set()
    for home in homes:
        if not os.path.isfile(os.path.join(home, "set.dat")) or not os.access(setconf, os.X_OK):
            continue
        owner = str(os.stat(home).st_uid)
        show = subprocess.run(["setpriv", f"--reuid={owner}", f"--regid={os.stat(home).st_gid}", "--clear-groups",
                               setconf, "--home", home, "--show"], capture_output=True, text=True, cwd=home)
        for line in show.stdout.splitlines():
            if line.startswith("backpth="):
                backpth = line[len("backpth="):]
                folder = backpth if backpth.endswith("/") else os.path.dirname(backpth)
                found.add(os.path.normpath(os.path.join(home, folder)))
    return sorted(found)


def dpkg_record():
    """dpkg's paragraph of the package, or None."""
    try:
        with open("/var/lib/dpkg/status", encoding="utf-8", errors="replace") as f:
            for paragraph in f.read().split("\n\n"):
                if paragraph.startswith("Package: dumpero\n"):
                    return paragraph
    except FileNotFoundError:
        pass
    return None


def account_lines():
    """The lines of the user and group dumpero in the account files."""
    lines = {}
    for name in ("passwd", "group", "shadow", "gshadow"):
        try:
            with open(f"/etc/{name}") as f:
                lines[name] = [line for line in f if line.split(":", 1)[0] == "dumpero"]
        except FileNotFoundError:
            lines[name] = []
    return lines


def state(folders):
    paths = ["/opt/dumpero", "/var/lib/dumpero", "/etc/logrotate.d/dumpero", "/usr/share/doc/dumpero"]
    paths += glob.glob("/lib/systemd/system/dumpero*") + glob.glob("/usr/share/man/man1/dumpero*")
    paths += glob.glob("/etc/systemd/system/**/*dumpero*", recursive=True) + glob.glob("/var/lib/dpkg/info/dumpero.*")
    files = {}
    for top in paths:
        for path in tree(top):
            files[path] = describe(path)
    # The archives lie at the top of each backup folder.
    for folder in folders:
        files[folder] = describe(folder)
        if files[folder] and stat.S_ISDIR(files[folder]["type"]):
            for name in os.listdir(folder):
                files[os.path.join(folder, name)] = describe(os.path.join(folder, name))
    return {"files": {p: w for p, w in files.items() if w is not None}, "dpkg": dpkg_record(),
            "accounts": account_lines(), "backup_folders": folders}


if mode == "record":
    now = state(backup_folders())
    with open(record_file, "w") as f:
        json.dump(now, f)
    instances = sorted(os.path.dirname(p) for p in glob.glob("/var/lib/dumpero/*/set.dat"))
    if now["dpkg"] is None and not now["files"]:
        print("installation_kept: no installation of dumpero on this machine; the check after the package tests "
              "is that none appears")
    else:
        print(f"installation_kept: {len(now['files'])} files of the machine's installation noted; instance folders: "
              f"{', '.join(instances) or 'none'}; backup folders: {', '.join(now['backup_folders']) or 'none'}")
    sys.exit(0)

with open(record_file) as f:
    before = json.load(f)
after = state(before["backup_folders"])
differences = []
for path in sorted(set(before["files"]) | set(after["files"])):
    old, new = before["files"].get(path), after["files"].get(path)
    if old is None:
        differences.append(f"new: {path}")
    elif new is None:
        differences.append(f"gone: {path}")
    elif old != new:
        changed = ", ".join(key for key in sorted(set(old) | set(new)) if old.get(key) != new.get(key))
        differences.append(f"changed ({changed}): {path}")
if before["dpkg"] != after["dpkg"]:
    def summary(record):
        if record is None:
            return "none"
        return ", ".join(line for line in record.splitlines() if line.startswith(("Status:", "Version:")))
    differences.append(f"dpkg's record of dumpero changed: {summary(before['dpkg'])}; now {summary(after['dpkg'])}")
for name, lines in before["accounts"].items():
    # A user that a test on the machine itself (no throwaway root) adds is kept as purge
    # keeps it; one that was there must stay as it was.
    if lines and after["accounts"][name] != lines:
        differences.append(f"the lines of dumpero in /etc/{name} changed")
for line in differences[:40]:
    print("installation_kept:", line, file=sys.stderr)
if differences:
    print(f"installation_kept: {len(differences)} differences from the installation before the package tests "
          "(a timer of that installation that ran meanwhile would make some too)", file=sys.stderr)
    sys.exit(1)
print(f"installation_kept: all {len(after['files'])} files of the machine's installation as they were")
