#!/usr/bin/env python3
"""Reads a PNG file with nothing but Python's own zlib and struct, so that the
tests can check chopmark's PNG encoder with a reader that shares no code with it.

    png_read.py pixels FILE   the pixels as 8-bit RGBA rows on standard output
    png_read.py chunks FILE   the chunks other than IHDR, IDAT and IEND as JSON,
                              texts decompressed and decoded

Any fault (signature, chunk checksum or order, zlib stream or its Adler-32,
data too short or too long, unknown filter) ends it with status 1 and a line
on standard error.
"""
import json
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def read_chunks(data):
    if not data.startswith(SIGNATURE):
        fail("no PNG signature")
    at = len(SIGNATURE)
    chunks = []
    while at < len(data):
        if at + 12 > len(data):
            fail("a chunk is cut short")
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if len(body) != length or at + 12 + length > len(data):
            fail("chunk %r is cut short" % kind)
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            fail("chunk %r has a wrong CRC" % kind)
        chunks.append((kind.decode("latin-1"), body))
        at += 12 + length
    kinds = [kind for kind, _ in chunks]
    if not kinds or kinds[0] != "IHDR" or kinds.count("IHDR") != 1:
        fail("IHDR is not the one first chunk")
    if kinds[-1] != "IEND" or kinds.count("IEND") != 1:
        fail("IEND is not the one last chunk")
    idat = [i for i, kind in enumerate(kinds) if kind == "IDAT"]
    if not idat or idat != list(range(idat[0], idat[-1] + 1)):
        fail("the IDAT chunks are missing or not one after another")
    return chunks


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def pixels(chunks):
    width, height, depth, colour, method, filtering, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if depth != 8 or colour not in (2, 6) or method != 0 or filtering != 0 or interlace != 0:
        fail("not 8-bit RGB or RGBA, or interlaced")
    channels = 3 if colour == 2 else 4
    inflater = zlib.decompressobj()
    raw = inflater.decompress(b"".join(body for kind, body in chunks if kind == "IDAT"))
    if not inflater.eof:
        fail("the zlib stream does not end")
    if inflater.unused_data:
        fail("bytes after the zlib stream")
    stride = width * channels
    if len(raw) != height * (stride + 1):
        fail("%d bytes of rows, not %d" % (len(raw), height * (stride + 1)))
    out = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(channels, stride):
                row[i] = (row[i] + row[i - channels]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                row[i] = (row[i] + previous[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = row[i - channels] if i >= channels else 0
                row[i] = (row[i] + (left + previous[i]) // 2) & 0xFF
        elif kind == 4:
            for i in range(stride):
                left = row[i - channels] if i >= channels else 0
                upper_left = previous[i - channels] if i >= channels else 0
                row[i] = (row[i] + paeth(left, previous[i], upper_left)) & 0xFF
        elif kind != 0:
            fail("row %d has filter %d" % (y, kind))
        previous = row
        if channels == 4:
            out += row
        else:
            for x in range(0, stride, 3):
                out += row[x:x + 3] + b"\xff"
    return bytes(out)


def unpacked(compressed, body):
    return zlib.decompress(body) if compressed else body


def described(kind, body):
    if kind == "pHYs":
        x, y, unit = struct.unpack(">IIB", body)
        return {"chunk": kind, "x": x, "y": y, "unit": unit}
    if kind == "tEXt":
        key, text = body.split(b"\0", 1)
        return {"chunk": kind, "key": key.decode("latin-1"), "text": text.decode("latin-1")}
    if kind == "zTXt":
        key, rest = body.split(b"\0", 1)
        return {"chunk": kind, "key": key.decode("latin-1"), "method": rest[0],
                "text": zlib.decompress(rest[1:]).decode("latin-1")}
    if kind == "iTXt":
        key, rest = body.split(b"\0", 1)
        flag, method = rest[0], rest[1]
        language, translated, text = rest[2:].split(b"\0", 2)
        return {"chunk": kind, "key": key.decode("latin-1"), "compressed": flag, "method": method,
                "language": language.decode("latin-1"), "translated": translated.decode("utf-8"),
                "text": unpacked(flag, text).decode("utf-8")}
    return {"chunk": kind, "bytes": body.hex()}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("pixels", "chunks"):
        fail("usage: png_read.py pixels|chunks FILE")
    with open(sys.argv[2], "rb") as f:
        chunks = read_chunks(f.read())
    if sys.argv[1] == "pixels":
        sys.stdout.buffer.write(pixels(chunks))
    else:
        others = [described(kind, body) for kind, body in chunks if kind not in ("IHDR", "IDAT", "IEND")]
        sys.stdout.write(json.dumps(others, sort_keys=True))


main()
