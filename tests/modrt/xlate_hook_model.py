#!/usr/bin/env python3
"""Model of the translation text hook's encodings and the capture's text
test, written from their descriptions.

    xlate_hook_model.py SEED COUNT

prints COUNT lines of each kind, fields separated by tabs (byte strings as
hex, "-" when empty):
    E <text> <term> <le> <replacement bytes before the terminator>
    G <text> <width> <glyph-label bytes>
    M <text> <source length> <term> <in-place bytes with terminator>
    C <guest string bytes> <1 when the capture's text test takes it, else 0>
"""
import random
import sys

PUNCT = {
    '!': 0x8149, '"': 0x8168, '$': 0x8190, '%': 0x8193, '&': 0x8195, "'": 0x8166,
    '(': 0x8169, ')': 0x816A, '*': 0x8196, '+': 0x817B, ',': 0x8143, '-': 0x817C,
    '.': 0x8144, '/': 0x815E, ':': 0x8146, ';': 0x8147, '<': 0x8183, '=': 0x8181,
    '>': 0x8184, '?': 0x8148, '@': 0x8197, '[': 0x816D, ']': 0x816E, '_': 0x8151,
}


def glyph(c):
    if 0x30 <= c <= 0x39:
        return 0x824F + c - 0x30
    if 0x41 <= c <= 0x5A:
        return 0x8260 + c - 0x41
    if 0x61 <= c <= 0x7A:
        return 0x8281 + c - 0x61
    return PUNCT.get(chr(c), 0x8140)


def decode(b):
    out, i, n = [], 0, len(b)
    while i < n:
        x = b[i]
        if x < 0x80:
            cp, i = x, i + 1
        elif 0xC0 <= x <= 0xDF and i + 1 < n:
            cp, i = ((x & 0x1F) << 6) | (b[i + 1] & 0x3F), i + 2
        elif 0xE0 <= x <= 0xEF and i + 2 < n:
            cp, i = ((x & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F), i + 3
        else:
            cp, i = 0x20, i + 1
        if 0xFF01 <= cp <= 0xFF5E:
            cp -= 0xFEE0
        elif cp == 0x3000:
            cp = 0x20
        if cp >= 0x7F:
            cp = 0x20
        out.append(cp)
    return out


def replacement(b, term, le):
    inter = bytearray()
    for cp in decode(b):
        if cp in (0x0A, 0x0C, 0x0D):
            inter.append(cp)
        else:
            g = glyph(cp)
            inter += bytes([g & 0xFF, g >> 8]) if le else bytes([g >> 8, g & 0xFF])
    out = bytearray()
    for x in inter:
        if x == 0x0A:
            if term == 2:
                out += b"\xfe\xff"
        elif x == 0x0D:
            out += b"\x10\xfc"
        elif x == 0x0C:
            out += b"\x30\xfc"
        else:
            out.append(x)
    return bytes(out)


def glyph_label(b, width):
    w = width & ~1
    out = bytearray()
    for cp in decode(b):
        if len(out) + 2 > w:
            break
        g = glyph(cp)
        out += bytes([g & 0xFF, g >> 8])
    while len(out) + 2 <= w:
        out += b"\x40\x81"
    return bytes(out)


def inplace(b, s, term):
    out = bytearray()
    for cp in decode(b):
        g = {0x0D: 0xFC10, 0x0C: 0xFC30, 0x0A: 0xFFFE}.get(cp, None)
        if g is None:
            g = glyph(cp)
        out += bytes([g & 0xFF, g >> 8])
    while len(out) > s:
        out = out[:-2]
    if not out:
        return b""
    if term != 0:
        while len(out) + 2 <= s:
            out += b"\x40\x81"
    if term == 1:
        out += b"\x00"
    elif term == 2:
        out += b"\xff\xff"
    return bytes(out)


def lead(x):
    return 0x81 <= x <= 0x9F or 0xE0 <= x <= 0xFC


def trail(x):
    return 0x40 <= x <= 0x7E or 0x80 <= x <= 0xFC


def capture_text(b):
    dbl = common = kana = 0
    p, n = 0, len(b)
    while p + 1 < n:
        if lead(b[p]) and trail(b[p + 1]):
            dbl += 1
            if 0x81 <= b[p] <= 0x83 or 0x88 <= b[p] <= 0x9F or 0xE0 <= b[p] <= 0xEA:
                common += 1
            if b[p] == 0x83 or (b[p] == 0x82 and b[p + 1] >= 0x4F):
                kana += 1
            p += 2
        else:
            p += 1
    return kana >= 2 and dbl >= 1 and 5 * common >= 4 * dbl and 4 * common >= n


def random_text(rng):
    parts = []
    for _ in range(rng.randrange(0, 12)):
        k = rng.randrange(8)
        if k < 3:
            parts.append(bytes([rng.randrange(0x20, 0x7F)]))
        elif k == 3:
            parts.append(rng.choice([b"\n", b"\r", b"\x0c", b"\t"]))
        elif k == 4:
            parts.append(chr(rng.choice([0xFF01 + rng.randrange(0x5E), 0x3000, 0x3042])).encode())
        elif k == 5:
            parts.append(chr(rng.randrange(0x80, 0x800)).encode())
        elif k == 6:
            parts.append(chr(rng.randrange(0x10000, 0x10FFFF)).encode())
        else:
            parts.append(bytes([rng.randrange(0x80, 0x100)]))
    return b"".join(parts)


def random_guest(rng):
    out = bytearray()
    for _ in range(rng.randrange(1, 10)):
        k = rng.randrange(5)
        if k == 0:
            out += bytes([0x82, rng.randrange(0x40, 0xFD)])
        elif k == 1:
            out += bytes([0x83, rng.randrange(0x40, 0x97)])
        elif k == 2:
            out += bytes([rng.choice([0x81, 0x88, 0x95, 0xE5, 0xEB]), rng.randrange(0x40, 0xFD)])
        else:
            out.append(rng.randrange(0x01, 0xFF))
    return bytes(out)


def h(b):
    return b.hex() if b else "-"


def main():
    rng = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    for _ in range(count):
        t, term, le = random_text(rng), rng.choice([0, 1, 2]), rng.randrange(2)
        print("E\t%s\t%d\t%d\t%s" % (h(t), term, le, h(replacement(t, term, le))))
    for _ in range(count):
        t, w = random_text(rng), rng.randrange(1, 30)
        print("G\t%s\t%d\t%s" % (h(t), w, h(glyph_label(t, w))))
    for _ in range(count):
        t, s, term = random_text(rng), rng.randrange(1, 30), rng.choice([0, 1, 2])
        print("M\t%s\t%d\t%d\t%s" % (h(t), s, term, h(inplace(t, s, term))))
    for _ in range(count):
        g = random_guest(rng)
        print("C\t%s\t%d" % (h(g), 1 if capture_text(g) else 0))


if __name__ == "__main__":
    main()
