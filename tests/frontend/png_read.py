#!/usr/bin/env python3
"""Reads a PNG written by the program's PNG writer with zlib and a walk of
its chunks (checking every CRC), and compares its pixels with the expected
RGB (or, with a fifth argument "rgba", RGBA) bytes:
png_read.py picture.png expected.rgb width height [rgba]"""
import struct
import sys
import zlib

path, expected_path, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
channels, colour = (4, 6) if sys.argv[5:] == ["rgba"] else (3, 2)
data = open(path, "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
at, idat, ihdr, kinds = 8, b"", None, []
while at < len(data):
    (length,) = struct.unpack(">I", data[at:at + 4])
    kind = data[at + 4:at + 8]
    body = data[at + 8:at + 8 + length]
    (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
    assert zlib.crc32(kind + body) == crc, f"CRC of {kind}"
    kinds.append(kind)
    if kind == b"IHDR":
        ihdr = struct.unpack(">IIBBBBB", body)
    elif kind == b"IDAT":
        idat += body
    at += 12 + length
assert kinds[0] == b"IHDR" and kinds[-1] == b"IEND", kinds
assert ihdr == (width, height, 8, colour, 0, 0, 0), ihdr
raw = zlib.decompress(idat)
row = width * channels + 1
assert len(raw) == row * height, (len(raw), row * height)
pixels = bytearray()
for y in range(height):
    assert raw[y * row] == 0, "filter byte"
    pixels += raw[y * row + 1:(y + 1) * row]
expected = open(expected_path, "rb").read()
if bytes(pixels) != expected:
    sys.exit(f"pixels differ from {expected_path}")
print("ok")
