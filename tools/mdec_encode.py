#!/usr/bin/env python3
"""Motion decoder (MDEC) picture encoder and reference decoder.

Encodes 24-bit pictures into the decoder's input: per 16 x 16 macroblock
six 8 x 8 blocks (Cr, Cb, then the four luminance blocks top-left,
top-right, bottom-left, bottom-right), each a DC halfword (quantiser scale
in bits 10-15, value in bits 0-9) followed by run-length halfwords (zeros
skipped in bits 10-15, value in bits 0-9) in zig-zag order and the end code
0xFE00. The reference decoder computes exactly what the console's decoder
outputs for that input (15-bit pixels), so a program can compare what the
hardware gave with a checksum computed here.

Used as a module (encode_picture, decode_colour, ...) or from the command
line to write a preview of a test sequence:

    mdec_encode.py --preview OUTPUT.ppm
"""

import math
import struct
import sys

# Zig-zag position k -> coefficient index, with rows and columns exchanged:
# the decoder's transform leaves its result transposed, so coefficient
# (vertical u, horizontal v) is stored at v * 8 + u.
ZIGZAG = (0, 8, 1, 2, 9, 16, 24, 17, 10, 3, 4, 11, 18, 25, 32, 40, 33, 26, 19, 12, 5, 6, 13, 20,
          27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7, 15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37,
          30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63)

# Quantisation steps per zig-zag position (an intra matrix rising with
# frequency; the DC step is 2).
_INTRA = (2, 16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
          34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
          35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83)
QUANT = tuple(_INTRA[(z % 8) * 8 + z // 8] for z in ZIGZAG)

END = 0xFE00


def scale_matrix():
    """The 64 halfwords of the set-scale command: row k, column n holds
    2^15 c(k) cos((2n + 1) k pi / 16), c(0) = 1 / sqrt(2), c(k) = 1."""
    m = []
    for k in range(8):
        c = 1 / math.sqrt(2) if k == 0 else 1.0
        for n in range(8):
            v = int(round(32768 * c * math.cos((2 * n + 1) * k * math.pi / 16)))
            m.append(max(-32768, min(32767, v)))
    return m


_COS = [[(1 / math.sqrt(2) if k == 0 else 1.0) * math.cos((2 * n + 1) * k * math.pi / 16) / 2
         for n in range(8)] for k in range(8)]


def _dct(block):
    """Orthonormal 2-D DCT of 64 samples in row order: F[u][v], u vertical."""
    rows = [[sum(_COS[v][x] * block[y * 8 + x] for x in range(8)) for v in range(8)]
            for y in range(8)]
    return [[sum(_COS[u][y] * rows[y][v] for y in range(8)) for v in range(8)] for u in range(8)]


def _s10(v):
    return max(-512, min(511, v))


def encode_block(samples, quant, q_scale):
    """Halfwords of one block: samples are 64 signed values (-128..127) in
    row order. The decoder's dequantised coefficients are 16 times the
    orthonormal ones: DC = v * Q[0] * 16, AC about 2 v Q[k] q_scale."""
    f = _dct(samples)
    coef = [0] * 64
    for k in range(64):
        z = ZIGZAG[k]
        x = f[z % 8][z // 8]  # (vertical z % 8, horizontal z // 8)
        coef[k] = x
    out = [(q_scale << 10) | (_s10(int(round(coef[0] / quant[0]))) & 0x3FF)]
    run = 0
    for k in range(1, 64):
        v = _s10(int(round(8 * coef[k] / (quant[k] * q_scale))))
        if v == 0:
            run += 1
            continue
        out.append((run << 10) | (v & 0x3FF))
        run = 0
    out.append(END)
    return out


def _clamp8(v):
    return max(-128, min(127, v))


def encode_picture(rgb, width, height, q_scale=1):
    """Halfwords of a picture (rgb: rows of (r, g, b) 0..255, width and
    height multiples of 16); macroblocks go down each column of
    macroblocks, then to the next column."""
    out = []
    for mx in range(0, width, 16):
        for my in range(0, height, 16):
            ys = [[0] * 64 for _ in range(4)]
            cr = [0.0] * 64
            cb = [0.0] * 64
            for y in range(16):
                for x in range(16):
                    r, g, b = rgb[my + y][mx + x]
                    lum = 0.299 * r + 0.587 * g + 0.114 * b
                    blk = (y // 8) * 2 + x // 8
                    ys[blk][(y % 8) * 8 + x % 8] = _clamp8(int(round(lum - 128)))
                    c = (y // 2) * 8 + x // 2
                    cr[c] += (0.5 * r - 0.418688 * g - 0.081312 * b) / 4
                    cb[c] += (-0.168736 * r - 0.331264 * g + 0.5 * b) / 4
            out += encode_block([_clamp8(int(round(v))) for v in cr], QUANT, q_scale)
            out += encode_block([_clamp8(int(round(v))) for v in cb], QUANT, q_scale)
            for blk in ys:
                out += encode_block(blk, QUANT, q_scale)
    return out


# ---------------------------------------------------------------- decoder


def _signed10(h):
    v = h & 0x3FF
    return v - 0x400 if v & 0x200 else v


def _clamp_coef(v):
    return max(-16384, min(16383, v))


def _round_term(v):
    return 8 if v < 0 else (-8 if v > 0 else 0)


def _wrap16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def _clamp9(v):
    v &= 0x1FF
    if v & 0x100:
        v -= 0x200
    return max(-128, min(127, v))


def scale_table(halfwords):
    """The decoder's transform matrix from the 64 uploaded halfwords:
    entry j goes to (j mod 8) * 8 + j / 8, shifted right by 3."""
    m = [0] * 64
    for j, h in enumerate(halfwords):
        h &= 0xFFFF
        s = h - 0x10000 if h & 0x8000 else h
        m[(j % 8) * 8 + j // 8] = s >> 3
    return m


def idct(block, m):
    t = [0] * 64
    for i in range(8):
        row = block[i * 8:i * 8 + 8]
        for k in range(8):
            t[k * 8 + i] = _wrap16((sum(m[k * 8 + j] * row[j] for j in range(8)) + 0x4000) >> 15)
    out = [0] * 64
    for i in range(8):
        row = t[i * 8:i * 8 + 8]
        for k in range(8):
            # A sum half-way between two levels rounds down in this pass.
            out[i * 8 + k] = _clamp9((sum(m[k * 8 + j] * row[j] for j in range(8)) + 0x3FFF) >> 15)
    return out


def decode_block(data, p, quant, m):
    """Decodes one block from halfword position p; returns (samples, new p)
    or None when no input is left."""
    n = len(data)
    if p >= n:
        return None
    while data[p] == END and p + 1 < n:
        p += 1
    h0 = data[p]
    p += 1
    q_scale = h0 >> 10
    v = _signed10(h0)
    coef = [0] * 64
    coef[0] = _clamp_coef(v * quant[0] * 16 + _round_term(v) if quant[0] else v * 32)
    k = 0
    while p < n:
        h = data[p]
        p += 1
        if h == END:
            break
        k += (h >> 10) + 1
        if k > 63:
            break
        v = _signed10(h)
        w = quant[k] * q_scale
        val = ((v * w) & ~7) * 2 + _round_term(v) if w else v * 32
        coef[ZIGZAG[k]] = _clamp_coef(val)
        if k == 63:
            break
    return idct(coef, m), p


def decode_colour(data, quant_luma, quant_chroma, scale_halfwords):
    """15-bit output bytes of a colour decode (unsigned, bit 15 clear) of
    the halfwords `data`: 512 bytes per complete macroblock."""
    m = scale_table(scale_halfwords)
    out = bytearray()
    p = 0
    while p < len(data):
        blocks = []
        for i in range(6):
            r = decode_block(data, p, quant_chroma if i < 2 else quant_luma, m)
            if r is None:
                return bytes(out)
            blocks.append(r[0])
            p = r[1]
        cr, cb = blocks[0], blocks[1]
        for y in range(16):
            for x in range(16):
                lum = blocks[2 + (y // 8) * 2 + x // 8][(y % 8) * 8 + x % 8]
                c = (y // 2) * 8 + x // 2
                r = _clamp9(lum + ((359 * cr[c] + 128) >> 8))
                g = _clamp9(lum + ((((-88 * cb[c]) & ~31) + (-183 * cr[c]) + 128) >> 8))
                b = _clamp9(lum + ((454 * cb[c] + 128) >> 8))
                px = 0
                for shift, val in ((0, r), (5, g), (10, b)):
                    u = (val & 0xFF) ^ 0x80
                    px |= min(31, ((u & 0xFC) + 4) >> 3) << shift
                out += struct.pack("<H", px)
    return bytes(out)


def fnv_words(data, h=2166136261):
    """The demo's checksum: FNV-1a over the bytes of little-endian words."""
    for byte in data:
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h


# ---------------------------------------------------------------- sequence


def test_frame(n, count, width, height):
    """Frame n of count of the demo's sequence: a colour wheel turning
    behind a white ring that moves across, and a bar growing with n."""
    rows = []
    cx = 12 + n * (width - 24) / max(1, count - 1)
    cy = height / 2 + math.sin(n) * height / 6
    for y in range(height):
        row = []
        for x in range(width):
            a = math.atan2(y - height / 2, x - width / 2) + n * 2 * math.pi / count
            r = 128 + 110 * math.cos(a)
            g = 128 + 110 * math.cos(a - 2.0944)
            b = 128 + 110 * math.cos(a + 2.0944)
            d = math.hypot(x - cx, y - cy)
            if 7 <= d <= 11:
                r = g = b = 240
            if y >= height - 6 and x < (n + 1) * width // count:
                r, g, b = 250, 230, 40
            row.append((int(r), int(g), int(b)))
        rows.append(row)
    return rows


def main(argv):
    if len(argv) == 3 and argv[1] == "--preview":
        w, h, count = 64, 64, 6
        frames = []
        for n in range(count):
            data = encode_picture(test_frame(n, count, w, h), w, h)
            frames.append(decode_colour(data, QUANT, QUANT, scale_matrix()))
        with open(argv[2], "wb") as f:
            f.write(b"P6 %d %d 255\n" % (w * count, h))
            for y in range(h):
                for n in range(count):
                    for x in range(w):
                        mb = (x // 16) * (h // 16) + y // 16
                        off = mb * 512 + ((y % 16) * 16 + x % 16) * 2
                        px = frames[n][off] | frames[n][off + 1] << 8
                        f.write(bytes([(px & 31) << 3, (px >> 5 & 31) << 3, (px >> 10 & 31) << 3]))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
