"""A small MDEC stream encoder: a test picture in RGB, converted to YCbCr
with 2x2 chroma, cut into 16x16 macroblocks (Cr, Cb, Y1..Y4 blocks), each
8x8 block transformed by the orthonormal DCT, quantised and run-length
coded into the halfwords a decode command takes."""
import math

# Standard zigzag: the row-major index of zigzag position k.
ZIGZAG = []
for s in range(15):
    cells = [(r, s - r) for r in range(8) if 0 <= s - r < 8]
    ZIGZAG += [r * 8 + c for r, c in (cells if s % 2 else cells[::-1])]

# Quantisation steps in zigzag order (a JPEG-like ramp, coarser for chroma).
LUMA = [min(255, 2 + k // 3) for k in range(64)]
CHROMA = [min(255, 2 + k // 2) for k in range(64)]
Q_SCALE = 2
END_OF_BLOCK = 0xFE00


def c(k):
    return math.sqrt(0.125) if k == 0 else 0.5


def scale_upload():
    """The 64 halfwords of the scale-table command: the orthonormal DCT
    basis c(k)·cos((2n+1)kπ/16) in rows k, times 2^16 (the decoder keeps
    them shifted right by 3, and its two passes shift by 15 each)."""
    out = []
    for k in range(8):
        for n in range(8):
            v = round(65536 * c(k) * math.cos((2 * n + 1) * k * math.pi / 16))
            out.append(v & 0xFFFF)
    return out


def picture(w, h):
    """A picture with smooth gradients, a bright disc and hard stripes."""
    px = []
    for y in range(h):
        row = []
        for x in range(w):
            r = 40 + 180 * x // (w - 1)
            g = 30 + 190 * y // (h - 1)
            b = 128 + int(90 * math.sin(x / 7.0) * math.cos(y / 9.0))
            if (x - w * 0.6) ** 2 + (y - h * 0.45) ** 2 < (h * 0.25) ** 2:
                r, g, b = 250, 220, 60
            if 8 <= y < 14 and (x // 4) % 2 == 0:
                r, g, b = 20, 20, 20
            row.append((r, g, b))
        px.append(row)
    return px


def to_ycbcr(r, g, b):
    y = 0.299 * r + 0.587 * g + 0.114 * b - 128
    cb = -0.168736 * r - 0.331264 * g + 0.5 * b
    cr = 0.5 * r - 0.418688 * g - 0.081312 * b
    return y, cb, cr


def fdct(samples):
    """Orthonormal 2-D DCT of 64 samples in row order; X[u·8+v], u the
    vertical frequency."""
    out = [0.0] * 64
    for u in range(8):
        for v in range(8):
            s = 0.0
            for y in range(8):
                for x in range(8):
                    s += samples[y * 8 + x] * math.cos((2 * y + 1) * u * math.pi / 16) * \
                        math.cos((2 * x + 1) * v * math.pi / 16)
            out[u * 8 + v] = c(u) * c(v) * s
    return out


def rle_block(samples, q):
    """Halfwords of one block. The decoder takes DC = v·Q[0] and AC =
    v·Q[k]·scale/8 in orthonormal units."""
    x = fdct(samples)
    dc = max(-512, min(511, round(x[0] / q[0])))
    hw = [(Q_SCALE << 10) | (dc & 0x3FF)]
    last = 0
    for k in range(1, 64):
        v = max(-512, min(511, round(8 * x[ZIGZAG[k]] / (q[k] * Q_SCALE))))
        if v == 0:
            continue
        hw.append(((k - last - 1) << 10) | (v & 0x3FF))
        last = k
    if last != 63:  # after position 63 the block ends by itself
        hw.append(END_OF_BLOCK)
    return hw


def encode(px):
    """Halfwords of every macroblock of the picture, row by row."""
    h, w = len(px), len(px[0])
    hw = []
    for my in range(0, h, 16):
        for mx in range(0, w, 16):
            ys = [[0.0] * 64 for _ in range(4)]
            cb = [0.0] * 64
            cr = [0.0] * 64
            for y in range(16):
                for x in range(16):
                    yy, bb, rr = to_ycbcr(*px[my + y][mx + x])
                    ys[(y // 8) * 2 + x // 8][(y % 8) * 8 + x % 8] = yy
                    cb[(y // 2) * 8 + x // 2] += bb / 4
                    cr[(y // 2) * 8 + x // 2] += rr / 4
            hw += rle_block(cr, CHROMA) + rle_block(cb, CHROMA)
            for b in ys:
                hw += rle_block(b, LUMA)
    return hw
