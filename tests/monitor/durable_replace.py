#!/usr/bin/env python3
"""Runs the DurableReplace cases of the monitor tests under strace and checks that every
rename of a temporary file over a file of the test's folder is followed, in the same
process, by an open of that folder and an fsync of what it opened.
Arguments: the monitor test executable."""
import os
import re
import subprocess
import sys
import tempfile

RENAME = re.compile(r'^(\d+) +rename(?:at2?)?\((?:AT_FDCWD, )?"([^"]+)", (?:AT_FDCWD, )?"([^"]+)".*\) = 0')
OPEN_DIR = re.compile(r'^(\d+) +openat\(AT_FDCWD, "([^"]+)", [^)]*O_DIRECTORY[^)]*\) = (\d+)')
FSYNC = re.compile(r'^(\d+) +fsync\((\d+)\) += 0')


def main():
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "trace")
        run = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", "trace=rename,renameat,renameat2,openat,fsync",
                              sys.argv[1], "--gtest_filter=DurableReplace.*"], capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stdout, run.stderr)
            return 1
        lines = open(log, encoding="utf-8", errors="replace").read().splitlines()
    pending = {}   # pid -> folders renamed into and not yet synced
    opened = {}    # (pid, fd) -> folder
    renames = 0
    for line in lines:
        if m := RENAME.match(line):
            pid, target = m.group(1), m.group(3)
            if "/dumpero-test" in target or target.endswith((".prom", ".jsonl")):
                renames += 1
                pending.setdefault(pid, set()).add(os.path.dirname(target))
        elif m := OPEN_DIR.match(line):
            opened[(m.group(1), m.group(3))] = m.group(2).rstrip("/")
        elif m := FSYNC.match(line):
            folder = opened.get((m.group(1), m.group(2)))
            if folder is not None:
                pending.get(m.group(1), set()).discard(folder)
    unsynced = sorted(f for folders in pending.values() for f in folders)
    if renames < 2:
        print(f"expected the metrics file and the history to be renamed over, saw {renames} renames")
        return 1
    if unsynced:
        print("renamed into without an fsync of the folder afterwards:", ", ".join(unsynced))
        return 1
    print(f"{renames} replacements, each followed by an fsync of its folder")
    return 0


if __name__ == "__main__":
    sys.exit(main())
