#!/usr/bin/env python3
"""Model of the translation tables' string hash and hex field decoding,
written from their descriptions.

    xlate_tables_model.py SEED COUNT

prints COUNT lines of each kind, fields separated by tabs:
    H <bytes as hex> <hash as 16 hex digits>
    X <text> <decoded bytes as hex, or "-" when empty>
    W <text> <decoded 16-bit values as 4-digit hex joined by ",", or "-">
"""
import random
import sys

BASIS = 0x14650FB0739D0383
PRIME = 0x100000001B3


def text_hash(data):
    h = BASIS
    for b in data:
        h = ((h ^ b) * PRIME) % (1 << 64)
    return h


def hex_decode(text):
    if len(text) < 2:
        return b""
    out = bytearray()
    digits = "0123456789abcdefABCDEF"
    for i in range(0, len(text) - 1, 2):
        pair = text[i:i + 2]
        if pair[0] not in digits or pair[1] not in digits:
            return b""
        out.append(int(pair, 16))
    return bytes(out)


def hex_decode_u16(text):
    b = hex_decode(text)
    if not b or len(b) % 2:
        return []
    return [b[i] | b[i + 1] << 8 for i in range(0, len(b), 2)]


def main():
    rng = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    for _ in range(count):
        n = rng.choice([0, 1, 2, 3, rng.randrange(0, 600)])
        data = bytes(rng.randrange(256) for _ in range(n))
        print("H\t%s\t%016x" % (data.hex() or "-", text_hash(data)))
    alphabet = "0123456789abcdefABCDEF" * 4 + "gxZ ."
    for kind in ("X", "W"):
        for _ in range(count):
            n = rng.randrange(0, 14)
            text = "".join(rng.choice(alphabet) for _ in range(n))
            if kind == "X":
                r = hex_decode(text)
                print("X\t%s\t%s" % (text or "-", r.hex() or "-"))
            else:
                r = hex_decode_u16(text)
                print("W\t%s\t%s" % (text or "-", ",".join("%04x" % v for v in r) or "-"))


main()
