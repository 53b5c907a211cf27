#!/usr/bin/env python3
"""Zips for the package tests, judged and made without our own code.

  entries ZIP       JSON list, in stored order: name, method, crc, the
                    SHA-256 of the uncompressed bytes (read by zipfile, which
                    checks the CRC) and of the stored (compressed) bytes.
  hostile KIND OUT  writes a zip that a careful reader must refuse.
"""

import hashlib
import json
import struct
import sys
import zipfile
import zlib


def stored_bytes(archive, info):
    archive.fp.seek(info.header_offset)
    header = archive.fp.read(30)
    name_length, extra_length = struct.unpack("<HH", header[26:30])
    archive.fp.seek(info.header_offset + 30 + name_length + extra_length)
    return archive.fp.read(info.compress_size)


def entries(path):
    out = []
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            out.append({
                "name": info.filename,
                "method": info.compress_type,
                "crc": info.CRC,
                "content": hashlib.sha256(archive.read(info)).hexdigest(),
                "stored": hashlib.sha256(stored_bytes(archive, info)).hexdigest(),
            })
    print(json.dumps(out))


class RawZip:
    """Writes headers as told, true or not: zipfile would not lie."""

    def __init__(self):
        self.body = []
        self.central = []
        self.size = 0
        self.count = 0

    def add(self, name, data, method=0, crc=None, size=None, flags=0):
        raw_name = name.encode("utf-8") if isinstance(name, str) else name
        plain = data if method == 0 else None
        if method == 8:
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            stored = packer.compress(data) + packer.flush()
        else:
            stored = data
        if crc is None:
            crc = zlib.crc32(plain if plain is not None else data)
        if size is None:
            size = len(data)
        self.add_stored(raw_name, stored, method, crc, size, flags)

    def add_stored(self, raw_name, stored, method, crc, size, flags=0):
        offset = self.size
        common = struct.pack("<HHHHHIII", 20, flags, method, 0, 0x21, crc & 0xFFFFFFFF, len(stored), size)
        local = b"PK\x03\x04" + common + struct.pack("<HH", len(raw_name), 0) + raw_name + stored
        self.body.append(local)
        self.size += len(local)
        self.central.append(b"PK\x01\x02" + struct.pack("<H", 20) + common
                            + struct.pack("<HHHHHII", len(raw_name), 0, 0, 0, 0, 0, offset) + raw_name)
        self.count += 1

    def bytes(self):
        central = b"".join(self.central)
        end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, self.count, self.count,
                          len(central), self.size, 0)
        return b"".join(self.body) + central + end


def zeros_deflated(total):
    """A deflated run of zeros, made a megabyte at a time."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = bytes(1 << 20)
    out = [packer.compress(chunk) for _ in range(total >> 20)]
    out.append(packer.flush())
    return b"".join(out)


def zeros_crc(total):
    crc = 0
    chunk = bytes(1 << 20)
    for _ in range(total >> 20):
        crc = zlib.crc32(chunk, crc)
    return crc


def hostile(kind, out):
    z = RawZip()
    ok = b"<a/>"
    if kind == "dotdot":
        z.add("OFD.xml", ok)
        z.add("../x", ok)
    elif kind == "inner-dotdot":
        z.add("Doc_0/../../x", ok)
    elif kind == "absolute":
        z.add("/abs", ok)
    elif kind == "backslash":
        z.add("a\\b", ok)
    elif kind == "drive":
        z.add("C:/x", ok)
    elif kind == "non-ascii":
        z.add("图.xml", ok)
    elif kind == "duplicate":
        z.add("a.xml", ok)
        z.add("a.xml", b"<b/>")
    elif kind == "bomb":
        # Claims a kilobyte, inflates to 600 MB.
        data = zeros_deflated(600 << 20)
        z.add("OFD.xml", ok)
        z.add_stored(b"bomb.bin", data, 8, zeros_crc(600 << 20), 1024)
    elif kind == "ratio":
        # Honest about its 300 MB, but from a few hundred kilobytes.
        data = zeros_deflated(300 << 20)
        z.add_stored(b"ratio.bin", data, 8, zeros_crc(300 << 20), 300 << 20)
    elif kind == "too-large":
        # Claims past the largest entry; its data is what little there is.
        z.add_stored(b"huge.bin", b"\x03\x00", 8, 0, 600 << 20)
    elif kind == "short":
        # Claims more than it inflates to.
        z.add("short.xml", b"<a>12345</a>", method=8, size=100)
    elif kind == "too-many":
        for i in range(20001):
            z.add("f%d" % i, b"")
    elif kind == "crc":
        z.add("OFD.xml", ok)
        z.add("c.xml", b"<c>checked</c>", crc=0x12345678)
    elif kind == "crc-deflated":
        z.add("d.xml", b"<d>checked</d>" * 10, method=8, crc=0x12345678)
    elif kind == "encrypted":
        z.add("e.xml", bytes(12) + ok, flags=1)
    elif kind == "method":
        z.add("m.xml", ok, method=12)
    elif kind == "not-zip":
        with open(out, "wb") as f:
            f.write(b"<?xml version=\"1.0\"?><OFD/>" * 10)
        return
    elif kind == "truncated":
        z.add("t.xml", b"<t>" + b"x" * 200 + b"</t>")
        data = z.bytes()
        with open(out, "wb") as f:
            f.write(data[: len(data) // 2])
        return
    else:
        raise SystemExit("unknown kind " + kind)
    with open(out, "wb") as f:
        f.write(z.bytes())


if __name__ == "__main__":
    if sys.argv[1] == "entries":
        entries(sys.argv[2])
    elif sys.argv[1] == "hostile":
        hostile(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit(__doc__)
