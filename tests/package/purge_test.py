#!/usr/bin/env python3
"""The package's postrm run with `purge` on a tree of its own (DPKG_ROOT), without
installing anything: what it removes and keeps in /opt/dumpero and the instance folders,
and that the owner of an instance folder, swapping a folder of it for a link to another
folder while postrm runs, never makes it delete anything there.

    purge_test.py POSTRM
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

POSTRM = os.path.abspath(sys.argv[1])
# Tries of each swap row: the window between a look and a removal is short.
TRIES = 150
failures = []


def write(path, text="x\n", mode=0o600):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def purge(root, said=None):
    """Runs postrm purge on root; empty, or how it failed. What it printed goes into the
    list `said`, one line an item."""
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "DPKG_ROOT": root}
    run = subprocess.run(["sh", POSTRM, "purge"], env=env, capture_output=True, text=True)
    if said is not None:
        said.extend(run.stdout.splitlines() + run.stderr.splitlines())
    return f"postrm purge ended with {run.returncode}: {run.stderr.strip()}" if run.returncode != 0 else ""


def left(root):
    """Every path under root, relative, folders with a trailing slash."""
    found = set()
    for top, dirs, files in os.walk(root):
        for d in dirs:
            path = os.path.join(top, d)
            found.add(os.path.relpath(path, root) + ("" if os.path.islink(path) else "/"))
        for f in files:
            found.add(os.path.relpath(os.path.join(top, f), root))
    return found


def fingerprint(folder):
    """The names and contents of everything under folder."""
    digest = hashlib.sha256()
    for top, dirs, files in sorted(os.walk(folder)):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(top, name)
            digest.update(os.path.relpath(path, folder).encode() + b"\0")
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest.update(f.read())
    return digest.hexdigest()


# What purge removes and what it keeps: (row, files to write as {path: text}, paths that
# stay afterwards, the folders whose set.dat and so archive password prefix purge says
# it removed, as the installed system names them). A rclone.conf carries the storage's keys, so it goes, and so do the
# key files it names inside its instance folder (named by that folder's path, relative
# to it or through RCLONE_CONFIG_DIR), and the folders they leave empty; a key
# elsewhere, or reached through "..", is not the instance's own and stays, as does
# every backup.
OUTCOMES = [
    ("the README's SFTP set-up in /opt/dumpero", {
        "opt/dumpero/set.dat": "s",
        "opt/dumpero/history.jsonl": "{}\n",
        "opt/dumpero/rclone.conf": "[box]\ntype = sftp\nhost = box.example.net\nkey_file = /opt/dumpero/box_key\n"
                                   "known_hosts_file = /opt/dumpero/box_known_hosts\n",
        "opt/dumpero/box_key": "private",
        "opt/dumpero/box_key.pub": "public",
        "opt/dumpero/box_known_hosts": "box.example.net ssh-ed25519 AAAA\n",
    }, {"opt/"}, ["/opt/dumpero"]),
    ("an instance whose keys are named in every way rclone reads them", {
        "var/lib/dumpero/shop/set.dat": "s",
        "var/lib/dumpero/shop/.Te.lock": "",
        "var/lib/dumpero/shop/.Te/__1p.txt": "token",
        "var/lib/dumpero/shop/rclone.conf": "[box]\r\ntype = sftp\r\nkey_file = /var/lib/dumpero/shop/id\r\n"
                                            "known_hosts_file = known_hosts\r\n"
                                            "pubkey_file = ${RCLONE_CONFIG_DIR}/keys/id-cert.pub\r\n"
                                            "shared_credentials_file = ./aws//credentials\r\n"
                                            "box_config_file=$RCLONE_CONFIG_DIR/box.json\r\n"
                                            "[gcs]\r\ntype = gcs\r\nservice_account_file = /elsewhere/sa.json\r\n",
        "var/lib/dumpero/shop/id": "private",
        "var/lib/dumpero/shop/known_hosts": "hosts",
        "var/lib/dumpero/shop/keys/id-cert.pub": "cert",
        "var/lib/dumpero/shop/aws/credentials": "[default]",
        "var/lib/dumpero/shop/box.json": "{}",
        "elsewhere/sa.json": "{}",
    }, {"var/", "var/lib/", "elsewhere/", "elsewhere/sa.json"}, ["/var/lib/dumpero/shop"]),
    ("an instance with its backups and a key of another folder", {
        "var/lib/dumpero/crm/set.dat": "s",
        "var/lib/dumpero/crm/crm_260101030000.zip": "PK",
        "var/lib/dumpero/crm/rclone.conf": "[box]\nkey_file = /var/lib/dumpero/crm/../other/id\n"
                                           "known_hosts_file = sub/../../other/known_hosts\n",
        "var/lib/dumpero/other/id": "private",
        "var/lib/dumpero/other/known_hosts": "hosts",
    }, {"var/", "var/lib/", "var/lib/dumpero/", "var/lib/dumpero/crm/", "var/lib/dumpero/crm/crm_260101030000.zip",
        "var/lib/dumpero/other/", "var/lib/dumpero/other/id", "var/lib/dumpero/other/known_hosts"},
     ["/var/lib/dumpero/crm"]),
    ("two instances and the program's folder", {
        "opt/dumpero/set.dat": "s",
        "var/lib/dumpero/shop/set.dat": "s",
        "var/lib/dumpero/crm/set.dat": "s",
        "var/lib/dumpero/crm/crm_260101030000.zip": "PK",
    }, {"opt/", "var/", "var/lib/", "var/lib/dumpero/", "var/lib/dumpero/crm/", "var/lib/dumpero/crm/crm_260101030000.zip"},
     ["/opt/dumpero", "/var/lib/dumpero/crm", "/var/lib/dumpero/shop"]),
    ("an instance without settings", {
        "var/lib/dumpero/shop/history.jsonl": "{}\n",
        "var/lib/dumpero/shop/.Te.lock": "",
    }, {"var/", "var/lib/"}, []),
]

for row, files, stays, prefixes_gone in OUTCOMES:
    root = tempfile.mkdtemp(prefix="dumpero-purge.")
    try:
        for path, text in files.items():
            write(os.path.join(root, path), text)
        said = []
        if error := purge(root, said):
            failures.append(f"{row}: {error}")
        if left(root) != stays:
            failures.append(f"{row}: purge left {sorted(left(root))}, expected {sorted(stays)}")
        # One or two lines that name each folder whose prefix went, and say the prefix
        # went; nothing when no set.dat was there.
        told = " ".join(said)
        if not prefixes_gone and said:
            failures.append(f"{row}: purge removed no set.dat and said {said}")
        if prefixes_gone and (len(said) > 2 or "prefix" not in told or
                              any(not re.search(re.escape(folder) + r"[,.]", told) for folder in prefixes_gone)):
            failures.append(f"{row}: purge said {said}, not that the prefix of {prefixes_gone} went with set.dat")
        if root in told:
            failures.append(f"{row}: purge named the folders with DPKG_ROOT: {said}")
    finally:
        shutil.rmtree(root)


def swapper(real, stop, link_to):
    """Swaps the folder `real` for a link to `link_to` and back until told to stop."""
    aside = real + ".aside"
    while not stop.is_set():
        try:
            os.rename(real, aside)
            os.symlink(link_to, real)
            os.unlink(real)
            os.rename(aside, real)
        except OSError:
            pass


# The swap races: (row, the folder of the instance that is swapped, relative to it).
# The victim holds everything purge would remove from that folder.
SWAPS = [
    ("the instance folder", ""),
    ("the work folder", ".Te"),
    ("the folder of a key named in rclone.conf", "keys"),
]
for row, swapped in SWAPS:
    harmed = 0
    errors = []
    for _ in range(TRIES):
        root = tempfile.mkdtemp(prefix="dumpero-purge.")
        try:
            shop = os.path.join(root, "var/lib/dumpero/shop")
            victim = os.path.join(root, "victim")
            for folder in (shop, victim):
                for name in ("set.dat", "history.jsonl", ".Te.lock", "set.dat.tmp-abcdef", ".Te/__1p.txt",
                             "keys/id", "id", "__1p.txt"):
                    write(os.path.join(folder, name))
            write(os.path.join(shop, "rclone.conf"), "[box]\nkey_file = keys/id\n")
            write(os.path.join(victim, "rclone.conf"), "[box]\nkey_file = id\n")
            before = fingerprint(victim)
            stop = threading.Event()
            thread = threading.Thread(target=swapper, args=(os.path.join(shop, swapped).rstrip("/"), stop, victim))
            thread.start()
            try:
                if error := purge(root):
                    errors.append(error)
            finally:
                stop.set()
                thread.join()
            if fingerprint(victim) != before:
                harmed += 1
        finally:
            shutil.rmtree(root)
    if harmed:
        failures.append(f"swapping {row} for a link while postrm ran: {harmed} of {TRIES} purges deleted in the linked folder")
    if errors:
        failures.append(f"swapping {row} for a link while postrm ran: {len(errors)} of {TRIES} purges failed, first: {errors[0]}")

for failure in failures:
    print("purge_test:", failure, file=sys.stderr)
if failures:
    sys.exit(1)
print(f"purge_test: {len(OUTCOMES)} outcomes, {len(SWAPS)} swap races of {TRIES} tries ok")
