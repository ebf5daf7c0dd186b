#!/usr/bin/env python3
"""The packaged dumpero-mail, its mail read back by Python's email parser: the Subject
names the run whatever its name holds (non-ASCII as RFC 2047 encoded words, folded; a
line break never starts a header), first as the mailer hands it to sendmail (this
script stands in for sendmail), then, as root, delivered by the machine's own mail
transfer agent and read from the mailbox.

    mail_test.py DUMPERO_MAIL
"""
import email
import email.policy
import glob
import mailbox
import os
import random
import subprocess
import sys
import tempfile
import time

if sys.argv[1:3] == ["-oi", "-odi"]:  # called by dumpero-mail as its sendmail
    with open(os.environ["MAIL_TEST_OUT"], "wb") as out:
        out.write(sys.stdin.buffer.read())
    sys.exit(0)

MAILER = os.path.abspath(sys.argv[1])
HOST = subprocess.run(["hostname"], capture_output=True, text=True, check=True).stdout.strip()
failures = []


def mail(nazev, sendmail=None):
    """Runs dumpero-mail for a failed run of `nazev`; its output, or None when it failed."""
    env = {"PATH": os.environ["PATH"], "DUMPERO_NAZEV": nazev, "DUMPERO_OUTCOME": "failure",
           "DUMPERO_EXIT_CODE": "1", "DUMPERO_MESSAGE": "Access denied", "DUMPERO_HOST": "127.0.0.1"}
    with tempfile.NamedTemporaryFile() as out:
        if sendmail:
            env.update(DUMPERO_SENDMAIL=sendmail, MAIL_TEST_OUT=out.name)
        run = subprocess.run(["sh", MAILER, "root"], env=env, capture_output=True)
        if run.returncode != 0:
            failures.append(f"dumpero-mail for {nazev!r} ended with {run.returncode}: {run.stderr!r}")
            return None
        return out.read()


def check(row, raw, shown):
    """The header of `raw` is 7-bit, folded, without a header of the name's making, and
    its Subject decodes to the run's outcome under the name `shown`."""
    head = raw.split(b"\n\n", 1)[0]
    if any(byte > 0x7e or (byte < 0x20 and byte not in b"\t\n") for byte in head):
        failures.append(f"{row}: the header holds raw bytes: {head!r}")
    if max(len(line) for line in head.split(b"\n")) > 78:
        failures.append(f"{row}: a header line is longer than 78 characters: {head!r}")
    message = email.message_from_bytes(raw, policy=email.policy.default)
    if "Bcc" in message:
        failures.append(f"{row}: the name made a header: {head!r}")
    expected = f"dumpero {shown} on {HOST}: failure (exit 1)"
    if expected.isascii() and expected.isprintable() and "=?" not in expected and b"=?" in head:
        failures.append(f"{row}: a Subject of printable ASCII is encoded: {head!r}")
    if str(message["Subject"]) != expected:
        failures.append(f"{row}: the Subject reads {str(message['Subject'])!r}, not {expected!r}: {head!r}")


# (row, DUMPERO_NAZEV, the name as the Subject shows it)
ROWS = [
    ("a name of ASCII letters", "shop", "shop"),
    ("a long name of ASCII letters", "backup-of-the-accounting-database of-the-northern-branch",
     "backup-of-the-accounting-database of-the-northern-branch"),
    ("a Czech name", "účetnictví", "účetnictví"),
    ("a long name of two- and four-byte characters", "ž" * 30 + "🙂" * 10 + "x", "ž" * 30 + "🙂" * 10 + "x"),
    ("a name that reads as an encoded word", "=?UTF-8?B?ZXZpbA==?=", "=?UTF-8?B?ZXZpbA==?="),
    ("a line break and an escape in the name", "shop\nBcc: intruder@example.org\x1b[31m",
     "shop Bcc: intruder@example.org [31m"),
]
for row, nazev, shown in ROWS:
    raw = mail(nazev, sendmail=os.path.abspath(__file__))
    if raw is not None:
        check(row, raw, shown)

# Options: --help alone prints the usage and mails nothing; any other word starting with
# "-" is refused with the usage on stderr (exit 2) and mails nothing, whatever stands
# beside it. (row, arguments, exit code, where the usage goes)
OPTION_ROWS = [
    ("--help", ["--help"], 0, "stdout"),
    ("an unknown option", ["--verbose"], 2, "stderr"),
    ("a short option before an address", ["-v", "root"], 2, "stderr"),
    ("--help after an address", ["root", "--help"], 2, "stderr"),
    ("no address", [], 2, "stderr"),
]
for row, args, code, stream in OPTION_ROWS:
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "mail")
        env = {"PATH": os.environ["PATH"], "DUMPERO_OUTCOME": "failure", "DUMPERO_SENDMAIL": os.path.abspath(__file__),
               "MAIL_TEST_OUT": out}
        run = subprocess.run(["sh", MAILER] + args, env=env, capture_output=True, text=True)
        if run.returncode != code:
            failures.append(f"dumpero-mail {' '.join(args)} ({row}) ended with {run.returncode}, not {code}: {run.stderr!r}")
        usage = run.stdout if stream == "stdout" else run.stderr
        if not usage.startswith("usage: dumpero-mail ADDRESS...") and "\nusage: dumpero-mail ADDRESS..." not in usage:
            failures.append(f"dumpero-mail {' '.join(args)} ({row}) printed no usage on {stream}: {run.stdout!r} {run.stderr!r}")
        if code != 0 and run.stdout:
            failures.append(f"dumpero-mail {' '.join(args)} ({row}) printed on stdout: {run.stdout!r}")
        if os.path.exists(out):
            failures.append(f"dumpero-mail {' '.join(args)} ({row}) handed a mail to sendmail")

# Through the real mail transfer agent into a mailbox (root reads every mailbox).
if os.geteuid() != 0 or not os.path.exists("/usr/sbin/sendmail"):
    print("mail_test: the delivered mail is checked as root with a mail transfer agent only, skipped")
else:
    marker = f"mailtest{random.randrange(10**8, 10**9)}"
    name = "účetnictví-" + marker
    if mail(name) is not None:
        delivered = None
        deadline = time.monotonic() + 20
        while delivered is None and time.monotonic() < deadline:
            for box in glob.glob("/var/mail/*"):
                folder = mailbox.mbox(box, create=False)
                for key in folder.keys():
                    raw = folder.get_bytes(key)
                    if marker in str(email.message_from_bytes(raw, policy=email.policy.default)["Subject"]):
                        delivered = raw
            if delivered is None:
                time.sleep(0.2)
        if delivered is None:
            failures.append(f"no mailbox holds the mail of {name}")
        else:
            check("delivered by the mail transfer agent", delivered, name)

for failure in failures:
    print("mail_test:", failure, file=sys.stderr)
if failures:
    sys.exit(1)
print(f"mail_test: {len(ROWS)} subjects and {len(OPTION_ROWS)} command lines ok")
