"""A plain model of the MDEC decoder's arithmetic: block decoding from
run-length halfwords, dequantisation, the two-pass integer IDCT, the YUV to
RGB conversion and the 15-bit, 24-bit and monochrome output formats."""

# Destination index of zigzag position k (the zigzag with rows and columns
# exchanged).
ZIGZAG = [
    0, 8, 1, 2, 9, 16, 24, 17, 10, 3, 4, 11, 18, 25, 32, 40, 33, 26, 19, 12, 5, 6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7, 15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
]

END_OF_BLOCK = 0xFE00


def signed(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


def clamp9(v):
    """The 9-bit wrap, then the clamp to -128..127."""
    v = signed(v, 9)
    return max(-128, min(127, v))


def clamp_coef(v):
    return max(-16384, min(16383, v))


def round_term(v):
    return 8 if v < 0 else (-8 if v > 0 else 0)


def scale_from_upload(halfwords):
    """The matrix the scale-table command builds: transposed, each entry the
    signed halfword shifted right by 3."""
    m = [0] * 64
    for j, h in enumerate(halfwords):
        m[(j % 8) * 8 + j // 8] = signed(h, 16) >> 3
    return m


def idct(b, m, rounds=True):
    """The two-pass IDCT. The second pass rounds its sums to the nearest
    level (half-way down) for a block with a quantisation scale; for a block
    of scale 0 (rounds False) it truncates them, as the console's decodes of
    such blocks show at both monochrome depths."""
    second_bias = 0x3FFF if rounds else 0
    t = [0] * 64
    for i in range(8):
        for k in range(8):
            s = sum(m[k * 8 + j] * b[i * 8 + j] for j in range(8))
            t[k * 8 + i] = signed((s + 0x4000) >> 15, 16)
    out = [0] * 64
    for i in range(8):
        for k in range(8):
            s = sum(m[k * 8 + j] * t[i * 8 + j] for j in range(8))
            out[i * 8 + k] = clamp9((s + second_bias) >> 15)
    return out


class Decoder:
    """One decode command over halfwords hw with tables luma, chroma (zigzag
    order) and matrix m."""

    def __init__(self, hw, luma, chroma, m):
        self.hw, self.luma, self.chroma, self.m = hw, luma, chroma, m
        self.p = 0
        self.blocks = 0
        self.rounds = True  # how the last block's samples came out

    def block(self, q):
        hw, n = self.hw, len(self.hw)
        if self.p >= n:
            return None
        self.blocks += 1
        b = [0] * 64
        while hw[self.p] == END_OF_BLOCK and self.p + 1 < n:
            self.p += 1
        h0 = hw[self.p]
        self.p += 1
        q_scale = h0 >> 10
        v = signed(h0, 10)
        dc = v * q[0] * 16 + round_term(v) if q[0] != 0 else v * 32
        b[0] = clamp_coef(dc)
        k = 0
        while self.p < n:
            h = hw[self.p]
            self.p += 1
            if h == END_OF_BLOCK:
                break
            k += (h >> 10) + 1
            if k > 63:
                break
            v = signed(h, 10)
            w = q[k] * q_scale
            value = ((v * w) & ~7) * 2 + round_term(v) if w != 0 else v * 32
            # A block of scale 0 gives its coefficients in row order (row k / 8,
            # column k % 8), without the zigzag: in the transposed layout the
            # IDCT takes, that is index (k % 8) * 8 + k / 8.
            b[ZIGZAG[k] if q_scale != 0 else (k % 8) * 8 + k // 8] = clamp_coef(value)
            if k == 63:
                break
        self.rounds = q_scale != 0
        return idct(b, self.m, self.rounds)


def yuv(y, cb, cr):
    r = clamp9(y + ((359 * cr + 128) >> 8))
    g = clamp9(y + ((((-88 * cb) & ~31) + (-183 * cr) + 128) >> 8))
    b = clamp9(y + ((454 * cb + 128) >> 8))
    return r, g, b


def five(v):
    u = (v ^ 0x80) & 0xFF
    return min(31, ((u & 0xFC) + 4) >> 3)


def macroblock_bytes(blocks, depth, is_signed, bit15):
    cr, cb, ys = blocks[0], blocks[1], blocks[2:]
    out = bytearray()
    for y in range(16):
        for x in range(16):
            yv = ys[(y // 8) * 2 + x // 8][(y % 8) * 8 + x % 8]
            c = (y // 2) * 8 + x // 2
            r, g, b = yuv(yv, cb[c], cr[c])
            if depth == 2:
                flip = 0 if is_signed else 0x80
                out += bytes([(r & 0xFF) ^ flip, (g & 0xFF) ^ flip, (b & 0xFF) ^ flip])
            else:
                px = five(r) | five(g) << 5 | five(b) << 10
                if bit15:
                    px |= 0x8000
                if is_signed:
                    px ^= 0x4210
                out += bytes([px & 0xFF, px >> 8])
    return out


def four_bit(v, is_signed, rounds=True):
    """The 4-bit sample of the sample v (-128..127). A block with a
    quantisation scale rounds: the unsigned sample u = v + 128 to sixteenths,
    min(15, (u + 8) >> 4); a signed sample the same rule on v itself,
    min(7, (v + 8) >> 4), as a 4-bit two's-complement number. A block of
    scale 0 keeps the top four bits: u >> 4, or v >> 4 signed."""
    if not rounds:
        return (v >> 4) & 0xF if is_signed else (v + 128) >> 4
    if is_signed:
        return min(7, (v + 8) >> 4) & 0xF
    return min(15, (v + 128 + 8) >> 4)


def decode(hw, luma, chroma, m, depth, is_signed=False, bit15=False):
    """(output bytes, macroblocks, stop reason, blocks) of one decode command."""
    d = Decoder(hw, luma, chroma, m)
    out = bytearray()
    count = 0
    if depth >= 2:
        while d.p < len(hw):
            blocks = []
            for i in range(6):
                b = d.block(chroma if i < 2 else luma)
                if b is None:
                    return bytes(out), count, 2 + i, d.blocks
                blocks.append(b)
            out += macroblock_bytes(blocks, depth, is_signed, bit15)
            count += 1
    else:
        flip = 0 if is_signed else 0x80
        while d.p < len(hw):
            b = d.block(luma)
            samples = [(v & 0xFF) ^ flip for v in b]
            if depth == 0:  # 4-bit: two a byte, the first low
                nibbles = [four_bit(v, is_signed, d.rounds) for v in b]
                out += bytes(nibbles[i] | nibbles[i + 1] << 4 for i in range(0, 64, 2))
            else:
                out += bytes(samples)
            count += 1
    return bytes(out), count, 1, d.blocks
