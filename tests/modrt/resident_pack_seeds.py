#!/usr/bin/env python3
"""Writes the resident pack fuzz seeds (tests/fuzz/seeds/resident_pack):
two packs made from the file format's description for the request the fuzz
target and resident_pack_test.cpp use, each behind one fuzzer mode byte.

    resident_pack_seeds.py OUTPUT_FOLDER
"""
import hashlib
import os
import struct
import sys


def key(plan, title, fmt, mode, max_bytes, files):
    texts = ["TRNWES01", plan, title, fmt, "%d/%d" % (mode, max_bytes)]
    for name, size, sha in files:
        texts += [name, str(size), sha or ""]
    return hashlib.sha256(b"".join(t.encode() + b"\0" for t in texts)).digest()


KEY = key("plan", "title", "fmt", 0, 0, [("A.BIN", 0, None)])


def pack(files, derived, contents):
    data = bytearray()
    blobs = []
    for c in contents:
        off = (len(data) + 15) & ~15
        data += b"\0" * (off - len(data)) + c
        blobs.append((off, len(c), hashlib.sha256(c).digest()))
    head = b"TRNWES01" + struct.pack("<IIII", 1, len(files), len(derived), len(blobs)) + KEY
    head += struct.pack("<Q", len(data))
    for f in files:
        head += struct.pack("<5I", *f)
    for file, value, tag, blob in derived:
        head += struct.pack("<II", file, value) + tag + struct.pack("<I", blob)
    for off, length, digest in blobs:
        head += struct.pack("<QII", off, length, 0) + digest
    return head + hashlib.sha256(head).digest() + bytes(data)


def main():
    out = sys.argv[1]
    one = bytes((i * 7) & 255 for i in range(2048))
    two = bytes((i * 3 + 1) & 255 for i in range(4096))
    seeds = {
        "one_file.pack": pack([(10, 100, 2048, 1, 0)], [], [one]),
        "derived.pack": pack([(10, 2049, 4096, 0, 0)], [(0, 5, b"T" * 16, 1), (0, 6, b"\0" * 16, 0)], [two, b"abc"]),
    }
    for name, body in seeds.items():
        for mode in (0, 7, 15):
            with open(os.path.join(out, "m%d_%s" % (mode, name)), "wb") as f:
                f.write(bytes([mode]) + body)


main()
