#!/usr/bin/env python3
"""Writes small zip archives whose second entry, "db.sql", is deflated and encrypted
with traditional PKWARE encryption (password "abcTOKEN1") and damaged in one way each,
built byte by byte so that nothing in the damage depends on our own writer:

  good.zip        intact
  trailing.zip    bytes after the end of the deflate stream
  truncated.zip   the deflate stream cut in half
  empty.zip       an empty entry (intact)
  badcrc.zip      intact data, a wrong CRC recorded for it
  badsize.zip     intact data, a size one byte too large recorded for it
  wrongpw.txt     a wrong password whose encryption header check passes on good.zip

and archives whose first entry, the token "__1p.txt", is wrong:

  tokenbig.zip        a stored token of 2048 bytes
  tokenbomb.zip       a deflated token that records 10 bytes and inflates to 256 MiB
  tokenencrypted.zip  a token encrypted with the password
  tokentrailing.zip   a deflated token with bytes after the end of its deflate stream
  tokenunended.zip    a deflated token whose deflate stream does not end

usage: make_damaged_entries.py OUTDIR"""
import os
import struct
import sys
import zlib

CRC = []
for n in range(256):
    c = n
    for _ in range(8):
        c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
    CRC.append(c)


class Keys:
    def __init__(self, password):
        self.k = [305419896, 591751049, 878082192]
        for c in password:
            self.update(c)

    def update(self, c):
        k = self.k
        k[0] = CRC[(k[0] ^ c) & 0xFF] ^ (k[0] >> 8)
        k[1] = ((k[1] + (k[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k[2] = CRC[(k[2] ^ (k[1] >> 24)) & 0xFF] ^ (k[2] >> 8)

    def stream_byte(self):
        t = (self.k[2] | 2) & 0xFFFF
        return ((t * (t ^ 1)) >> 8) & 0xFF

    def encrypt(self, data):
        out = bytearray()
        for c in data:
            out.append(c ^ self.stream_byte())
            self.update(c)
        return bytes(out)

    def decrypt(self, data):
        out = bytearray()
        for c in data:
            p = c ^ self.stream_byte()
            self.update(p)
            out.append(p)
        return bytes(out)


def deflate(data):
    co = zlib.compressobj(9, zlib.DEFLATED, -15)
    return co.compress(data) + co.flush()


PASSWORD = b"abcTOKEN1"


def entry(name, plain, password=None, raw=None, crc=None, size=None, deflated=False):
    real_crc = zlib.crc32(plain) & 0xFFFFFFFF
    crc = real_crc if crc is None else crc
    size = len(plain) if size is None else size
    if password is None and not deflated:
        return dict(name=name, data=plain, crc=crc, size=size, method=0, flags=0)
    body = deflate(plain) if raw is None else raw
    if password is None:
        return dict(name=name, data=body, crc=crc, size=size, method=8, flags=0)
    header = os.urandom(11) + bytes([crc >> 24])  # the check byte: the CRC's high byte
    return dict(name=name, data=Keys(password).encrypt(header + body), crc=crc, size=size, method=8, flags=1)


def build(path, entries):
    out, directory = bytearray(), bytearray()
    for e in entries:
        offset = len(out)
        name = e["name"].encode()
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e["flags"], e["method"], 0, 0x21,
                           e["crc"], len(e["data"]), e["size"], len(name), 0) + name + e["data"]
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, e["flags"], e["method"], 0, 0x21,
                                 e["crc"], len(e["data"]), e["size"], len(name), 0, 0, 0, 0, 0, offset) + name
    start = len(out)
    out += directory
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(directory), start, 0)
    with open(path, "wb") as f:
        f.write(out)


def main(outdir):
    plain = b"".join(b'INSERT INTO t VALUES (%d,"row %d");\n' % (i, i) for i in range(20000)) + b"-- Dump completed\n"
    body = deflate(plain)
    token = lambda: entry("__1p.txt", b"TOKEN1xyz!")
    at = lambda name: os.path.join(outdir, name)
    good = entry("db.sql", plain, PASSWORD)
    build(at("good.zip"), [token(), good])
    build(at("trailing.zip"), [token(), entry("db.sql", plain, PASSWORD, raw=body + b"GARBAGE")])
    build(at("truncated.zip"), [token(), entry("db.sql", plain, PASSWORD, raw=body[: len(body) // 2])])
    build(at("empty.zip"), [token(), entry("db.sql", b"", PASSWORD)])
    build(at("badcrc.zip"), [token(), entry("db.sql", plain, PASSWORD, crc=good["crc"] ^ 0x00FF0000 ^ 0x00000001)])
    build(at("badsize.zip"), [token(), entry("db.sql", plain, PASSWORD, size=len(plain) + 1)])
    build(at("tokenbig.zip"), [entry("__1p.txt", b"T" * 2048), good])
    bomb = zlib.compressobj(9, zlib.DEFLATED, -15)
    zeros = bytes(1 << 20)
    bomb_body = b"".join(bomb.compress(zeros) for _ in range(256)) + bomb.flush()
    build(at("tokenbomb.zip"), [entry("__1p.txt", b"TOKEN1xyz!", raw=bomb_body, deflated=True), good])
    build(at("tokenencrypted.zip"), [entry("__1p.txt", b"TOKEN1xyz!", PASSWORD), good])
    token_body = deflate(b"TOKEN1xyz!")
    build(at("tokentrailing.zip"), [entry("__1p.txt", b"TOKEN1xyz!", raw=token_body + b"\x00", deflated=True), good])
    unended = zlib.compressobj(9, zlib.DEFLATED, -15)
    unended_body = unended.compress(b"TOKEN1xyz!") + unended.flush(zlib.Z_SYNC_FLUSH)  # no final block
    build(at("tokenunended.zip"), [entry("__1p.txt", b"TOKEN1xyz!", raw=unended_body, deflated=True), good])
    # One wrong password in 256 passes the header check; find one for good.zip.
    for n in range(1 << 16):
        wrong = b"x%d" % n
        if Keys(wrong).decrypt(good["data"][:12])[11] == good["crc"] >> 24:
            with open(at("wrongpw.txt"), "wb") as f:
                f.write(wrong)
            return
    sys.exit("no wrong password passes the header check")


if __name__ == "__main__":
    main(sys.argv[1])
