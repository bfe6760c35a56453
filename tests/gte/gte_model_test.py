#!/usr/bin/env python3
"""Differential test of the GTE against a reference model of its rules.

The model below is written from the register, command and perspective rules
alone, with Python's unbounded integers: it keeps the 64 registers in their
stored form and works each command out on plain numbers. For one command
(or "transfers") it draws thousands of seeded random register states, runs
them through gte_vector_runner (the C++ GTE) and compares every register as a
guest reads it, FLAG included.

usage: gte_model_test.py <gte_vector_runner> <command name> [count] [seed] [scenes|wrap|litwrap]

With "scenes", every state is a plausible 3D setup and RTPS/RTPT run without
the X and field-of-view ratios: the states where nothing saturates, which the
GTE computes on its quick paths, come up far more often. With "wrap", the
states hold the translation at the edge of the 32-bit sums and full-range
rotations and vertices, where many row sums leave 32 bits; with "litwrap",
the lit commands' light and colour matrices and vertices the same way, with
BK and FC at the edge of the range their 32-bit sums take.
"""
import random
import subprocess
import sys

# ---- integer helpers ----


def s16(x):
    x &= 0xFFFF
    return x - 0x10000 if x & 0x8000 else x


def s32(x):
    x &= 0xFFFFFFFF
    return x - 0x100000000 if x & 0x80000000 else x


def u32(x):
    return x & 0xFFFFFFFF


def ext16(x):
    return u32(s16(x))


def wrap44(x):
    return ((x + (1 << 43)) % (1 << 44)) - (1 << 43)


def tdiv(a, b):
    """Division truncating towards zero, as the hardware's signed divide."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def clamp(x, lo, hi):
    return lo if x < lo else hi if x > hi else x


CTRL16 = 0x6C101010
CMD = {"rtps": 0x01, "nclip": 0x06, "op": 0x0C, "dpcs": 0x10, "intpl": 0x11, "mvmva": 0x12,
       "ncds": 0x13, "cdp": 0x14, "ncdt": 0x16, "nccs": 0x1B, "cc": 0x1C, "ncs": 0x1E,
       "nct": 0x20, "sqr": 0x28, "dcpl": 0x29, "dpct": 0x2A, "avsz3": 0x2D, "avsz4": 0x2E,
       "rtpt": 0x30, "gpf": 0x3D, "gpl": 0x3E, "ncct": 0x3F}


def leading(v):
    v = u32(v)
    if v in (0, 0xFFFFFFFF):
        return 32
    sign = v >> 31
    n = 0
    for bit in range(31, -1, -1):
        if (v >> bit) & 1 != sign:
            break
        n += 1
    return n


def irgb(ir1, ir2, ir3):
    def field(v):
        v = s16(v)
        if v <= 0:
            return 0
        return min(31, v >> 7)
    return field(ir1) | field(ir2) << 5 | field(ir3) << 10


def unr(i):
    return max(0, (0x40000 // (i + 0x100) + 1) // 2 - 0x101)


UNR = [unr(i) for i in range(256)] + [unr(255)]


def reduce_ratio(a, b):
    from math import gcd
    g = gcd(a, b)
    return (a // g, b // g)


class Model:
    def __init__(self):
        self.d = [0] * 32
        self.c = [0] * 32
        self.squash = (1, 1)
        self.fov = (1, 1)

    # ---- settings ----
    def set_squash(self, num, den):
        if num <= 0 or den <= 0:
            self.squash = (1, 1)
        else:
            self.squash = reduce_ratio(4 * den, 3 * num)

    def set_fov(self, num, den):
        self.fov = (1, 1) if num <= 0 or den <= 0 else (num, den)

    # ---- stored form ----
    def sync(self):
        d, c = self.d, self.c
        d[7] &= 0xFFFF
        for r in range(16, 20):
            d[r] &= 0xFFFF
        for r in (1, 3, 5, 8, 9, 10, 11):
            d[r] = ext16(d[r])
        d[15] = d[14]
        d[28] = d[29] = irgb(d[9], d[10], d[11])
        d[31] = leading(d[30])
        for r in range(32):
            if CTRL16 >> r & 1:
                c[r] = ext16(c[r])

    def read_data(self, r):
        r &= 0xFF
        if r >= 32:
            return 0
        d = self.d
        if r in (1, 3, 5, 8, 9, 10, 11):
            return ext16(d[r])
        if r == 7 or 16 <= r <= 19:
            return d[r] & 0xFFFF
        if r == 15:
            return d[14]
        if r in (28, 29):
            return irgb(d[9], d[10], d[11])
        if r == 31:
            return leading(d[30])
        return d[r]

    def read_control(self, r):
        r &= 0xFF
        if r >= 32:
            return 0
        return ext16(self.c[r]) if CTRL16 >> r & 1 else self.c[r]

    def write_data(self, r, v):
        r &= 0xFF
        if r >= 32:
            return
        self.sync()
        d = self.d
        v = u32(v)
        if r in (1, 3, 5, 8):
            d[r] = ext16(v)
        elif r in (9, 10, 11):
            d[r] = ext16(v)
            d[28] = d[29] = irgb(d[9], d[10], d[11])
        elif r == 7 or 16 <= r <= 19:
            d[r] = v & 0xFFFF
        elif r in (12, 13):
            d[r] = v
        elif r == 14:
            d[14] = d[15] = v
        elif r == 15:
            d[12], d[13], d[14], d[15] = d[13], d[14], v, v
        elif r == 28:
            d[9] = (v & 0x1F) << 7
            d[10] = (v << 2) & 0xF80
            d[11] = (v >> 3) & 0xF80
            d[28] = d[29] = v & 0x7FFF
        elif r == 29:
            d[28] = d[29] = irgb(d[9], d[10], d[11])
        elif r == 30:
            d[30] = v
            d[31] = leading(v)
        elif r == 31:
            d[31] = leading(d[30])
        else:
            d[r] = v

    def write_control(self, r, v):
        r &= 0xFF
        if r >= 32:
            return
        self.sync()
        v = u32(v)
        if CTRL16 >> r & 1:
            self.c[r] = ext16(v)
        elif r == 31:
            self.c[r] = (v & 0x7FFFF000) | (0x80000000 if v & 0x7F87E000 else 0)
        else:
            self.c[r] = v

    def dump(self):
        return [self.read_data(r) for r in range(32)] + [self.read_control(r) for r in range(32)]

    # ---- one command ----
    def command(self, word):
        d, c = self.d, self.c
        num = word & 0x3F
        sf = 12 if word >> 19 & 1 else 0
        lm = bool(word >> 10 & 1)

        def mat(base):
            w = [c[base], c[base + 1], c[base + 2], c[base + 3], c[base + 4]]
            e = []
            for k in range(4):
                e += [s16(w[k]), s16(w[k] >> 16)]
            e.append(s16(w[4]))
            return [e[0:3], e[3:6], e[6:9]]

        st = {}
        V = [[s16(d[2 * i]), s16(d[2 * i] >> 16), s16(d[2 * i + 1])] for i in range(3)]
        SXY = [[s16(d[12 + i]), s16(d[12 + i] >> 16)] for i in range(3)]
        SZ = [d[16 + i] & 0xFFFF for i in range(4)]
        RGBC = [(d[6] >> (8 * i)) & 0xFF for i in range(4)]
        RGB = [d[20], d[21], d[22]]
        RT, LLM, LCM = mat(0), mat(8), mat(16)
        TR = [s32(c[5]), s32(c[6]), s32(c[7])]
        BK = [s32(c[13]), s32(c[14]), s32(c[15])]
        FC = [s32(c[21]), s32(c[22]), s32(c[23])]
        OFX, OFY = s32(c[24]), s32(c[25])
        H = c[26] & 0xFFFF
        DQA, DQB = s16(c[27]), s32(c[28])
        ZSF3, ZSF4 = s16(c[29]), s16(c[30])
        IR = [s16(d[8]), s16(d[9]), s16(d[10]), s16(d[11])]
        MAC = [s32(d[24]), s32(d[25]), s32(d[26]), s32(d[27])]
        OTZ = d[7] & 0xFFFF
        st["flag"] = 0

        def setf(bit):
            st["flag"] |= 1 << bit

        def check(i, x):  # i = 1..3
            if x > (1 << 43) - 1:
                setf(31 - i)
            elif x < -(1 << 43):
                setf(28 - i)
            return wrap44(x)

        def sat(i, x, lm_):
            lo = 0 if lm_ else -0x8000
            if x < lo or x > 0x7FFF:
                setf(25 - i)
            return clamp(x, lo, 0x7FFF)

        def mac_ir(i, total, lm_=None):
            """The matrix stages' last step for row i."""
            m = s32(check(i, total) >> sf)
            MAC[i] = m
            IR[i] = sat(i, m, lm if lm_ is None else lm_)

        def plain(i, value):
            MAC[i] = s32(value)
            IR[i] = sat(i, MAC[i], lm)

        def push():
            out = 0
            for k, bit in ((0, 21), (1, 20), (2, 19)):
                ch = MAC[k + 1] >> 4
                if ch < 0 or ch > 255:
                    setf(bit)
                out |= clamp(ch, 0, 255) << (8 * k)
            out |= RGBC[3] << 24
            RGB[0], RGB[1], RGB[2] = RGB[1], RGB[2], out

        def light(vec):
            for i in range(1, 4):
                row = LLM[i - 1]
                mac_ir(i, row[0] * vec[0] + row[1] * vec[1] + row[2] * vec[2])

        def matvec(M, vec, T):
            for i in range(1, 4):
                row = M[i - 1]
                acc = T[i - 1] * 0x1000 + row[0] * vec[0]
                acc = check(i, acc) + row[1] * vec[1]
                acc = check(i, acc) + row[2] * vec[2]
                mac_ir(i, acc)

        def colour_matrix():
            matvec(LCM, [IR[1], IR[2], IR[3]], BK)

        def colour_mul():
            for i in range(1, 4):
                plain(i, ((RGBC[i - 1] * IR[i]) << 4) >> sf)
            push()

        def cue(inputs):
            for i in range(1, 4):
                # A MAC/IR step with lm 0: the clamp sees the low 32 bits.
                t = s32(check(i, FC[i - 1] * 0x1000 - inputs[i - 1]) >> sf)
                IR[i] = sat(i, t, False)
            for i in range(1, 4):
                plain(i, wrap44(inputs[i - 1] + IR[i] * IR[0]) >> sf)
            push()

        def col_ir():
            return [(RGBC[k] * IR[k + 1]) << 4 for k in range(3)]

        def mac0(p):
            if p > 0x7FFFFFFF:
                setf(16)
            elif p < -0x80000000:
                setf(15)
            MAC[0] = s32(p)

        def rtp(vi, last):
            vx, vy, vz = V[vi]
            S = []
            for i in range(1, 4):
                row = RT[i - 1]
                acc = TR[i - 1] * 0x1000 + row[0] * vx
                acc = check(i, acc) + row[1] * vy
                acc = check(i, acc) + row[2] * vz
                S.append(check(i, acc))
            for i in range(1, 4):
                MAC[i] = s32(S[i - 1] >> sf)
            IR[1] = sat(1, MAC[1], lm)
            IR[2] = sat(2, MAC[2], lm)
            IR[3] = clamp(MAC[3], 0 if lm else -0x8000, 0x7FFF)
            if not -0x8000 <= (S[2] >> 12) <= 0x7FFF:
                setf(22)
            z = S[2] >> 12
            if z < 0 or z > 0xFFFF:
                setf(18)
            SZ[0], SZ[1], SZ[2], SZ[3] = SZ[1], SZ[2], SZ[3], clamp(z, 0, 0xFFFF)
            sz3 = SZ[3]
            hp = H
            if self.fov[0] != self.fov[1] and H != 0:
                hp = clamp(H * self.fov[0] // self.fov[1], 1, 0xFFFF)
            if hp < 2 * sz3:
                zc = 16 - sz3.bit_length()
                dd = sz3 << zc
                u = UNR[(dd - 0x7FC0) >> 7] + 0x101
                dd = (0x2000080 - dd * u) >> 8
                dd = (0x80 + dd * u) >> 8
                q = min(((hp << zc) * dd + 0x8000) >> 16, 0x1FFFF)
            else:
                q = 0x1FFFF
                setf(17)
            k, j = self.squash
            px = tdiv(IR[1] * q * k, j) + OFX
            py = IR[2] * q + OFY
            if px > 0x7FFFFFFF or py > 0x7FFFFFFF:
                setf(16)
            if px < -0x80000000 or py < -0x80000000:
                setf(15)
            sx, sy = px >> 16, py >> 16
            if not -0x400 <= sx <= 0x3FF:
                setf(14)
            if not -0x400 <= sy <= 0x3FF:
                setf(13)
            SXY[0], SXY[1] = SXY[1], SXY[2]
            SXY[2] = [clamp(sx, -0x400, 0x3FF), clamp(sy, -0x400, 0x3FF)]
            if last:
                p = q * DQA + DQB
                mac0(p)
                i0 = p >> 12
                if i0 < 0 or i0 > 0x1000:
                    setf(12)
                IR[0] = clamp(i0, 0, 0x1000)

        if num == 0x01:
            rtp(0, True)
        elif num == 0x30:
            rtp(0, False)
            rtp(1, False)
            rtp(2, True)
        elif num == 0x06:
            (x0, y0), (x1, y1), (x2, y2) = SXY
            mac0(x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1))
        elif num == 0x0C:
            i1, i2, i3 = IR[1], IR[2], IR[3]
            d1, d2, d3 = RT[0][0], RT[1][1], RT[2][2]
            plain(1, (i3 * d2 - i2 * d3) >> sf)
            plain(2, (i1 * d3 - i3 * d1) >> sf)
            plain(3, (i2 * d1 - i1 * d2) >> sf)
        elif num == 0x10:
            cue([RGBC[k] << 16 for k in range(3)])
        elif num == 0x2A:
            for _ in range(3):
                cue([((RGB[0] >> (8 * k)) & 0xFF) << 16 for k in range(3)])
        elif num == 0x11:
            cue([IR[k + 1] << 12 for k in range(3)])
        elif num == 0x29:
            cue(col_ir())
        elif num == 0x12:
            mx, vx, tx = word >> 17 & 3, word >> 15 & 3, word >> 13 & 3
            if mx == 3:
                r = RGBC[0]
                M = [[-(r << 4), r << 4, IR[0]], [RT[0][2]] * 3, [RT[1][1]] * 3]
            else:
                M = [RT, LLM, LCM][mx]
            vec = [IR[1], IR[2], IR[3]] if vx == 3 else list(V[vx])
            T = [TR, BK, FC, [0, 0, 0]][tx]
            if tx != 2:
                matvec(M, vec, T)
            else:
                for i in range(1, 4):
                    row = M[i - 1]
                    part = check(i, T[i - 1] * 0x1000 + row[0] * vec[0]) >> sf
                    if not -0x8000 <= part <= 0x7FFF:
                        setf(25 - i)
                    plain(i, wrap44(row[1] * vec[1] + row[2] * vec[2]) >> sf)
        elif num in (0x13, 0x16):
            for vi in range(3 if num == 0x16 else 1):
                light(V[vi])
                colour_matrix()
                cue(col_ir())
        elif num == 0x14:
            colour_matrix()
            cue(col_ir())
        elif num in (0x1B, 0x3F):
            for vi in range(3 if num == 0x3F else 1):
                light(V[vi])
                colour_matrix()
                colour_mul()
        elif num == 0x1C:
            colour_matrix()
            colour_mul()
        elif num in (0x1E, 0x20):
            for vi in range(3 if num == 0x20 else 1):
                light(V[vi])
                colour_matrix()
                push()
        elif num == 0x28:
            for i in range(1, 4):
                plain(i, (IR[i] * IR[i]) >> sf)
        elif num in (0x2D, 0x2E):
            p = ZSF3 * (SZ[1] + SZ[2] + SZ[3]) if num == 0x2D else ZSF4 * sum(SZ)
            mac0(p)
            if p >> 12 < 0 or p >> 12 > 0xFFFF:
                setf(18)
            OTZ = clamp(p >> 12, 0, 0xFFFF)
        elif num == 0x3D:
            for i in range(1, 4):
                plain(i, (IR[i] * IR[0]) >> sf)
            push()
        elif num == 0x3E:
            for i in range(1, 4):
                plain(i, ((MAC[i] << sf) + IR[i] * IR[0]) >> sf)
            push()
        else:
            raise ValueError("no command 0x%02X" % num)
        if st["flag"] & 0x7F87E000:
            setf(31)

        for i in range(3):
            d[2 * i] = u32((V[i][0] & 0xFFFF) | (V[i][1] & 0xFFFF) << 16)
            d[2 * i + 1] = ext16(V[i][2])
            d[12 + i] = u32((SXY[i][0] & 0xFFFF) | (SXY[i][1] & 0xFFFF) << 16)
            d[20 + i] = RGB[i]
        d[15] = d[14]
        for i in range(4):
            d[16 + i] = SZ[i]
            d[8 + i] = ext16(IR[i])
            d[24 + i] = u32(MAC[i])
        d[7] = OTZ
        d[28] = d[29] = irgb(d[9], d[10], d[11])
        c[31] = st["flag"]


# ---- random states ----

EDGES = [0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x1000, 0xF000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
         0xFFFF8000, 0x00010000, 0x0FFF]


def half(rng):
    k = rng.random()
    if k < 0.3:
        return rng.randint(-0x1000, 0x1000) & 0xFFFF
    if k < 0.5:
        return rng.randint(-0x100, 0x100) & 0xFFFF
    if k < 0.65:
        return rng.choice([0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x1000, 0xF000])
    return rng.getrandbits(16)


def word(rng):
    k = rng.random()
    if k < 0.35:
        return rng.getrandbits(32)
    if k < 0.5:
        return rng.choice(EDGES)
    if k < 0.65:
        return u32(rng.randint(-0x100000, 0x100000))
    return half(rng) | half(rng) << 16


def scene(rng, data, ctrl):
    """A plausible 3D setup: a rotation near 1.0, a depth in front, small
    vertices, a usual H and offsets, light and colour matrices in range."""
    for base in (0, 8, 16):
        for k in range(4):
            ctrl[base + k] = half_pair(rng)
        ctrl[base + 4] = rng.randint(-0x1800, 0x1800) & 0xFFFF
    ctrl[0] = (0x1000 + rng.randint(-0x400, 0x400)) & 0xFFFF | (rng.randint(-0x400, 0x400) & 0xFFFF) << 16
    ctrl[5] = u32(rng.randint(-0x800, 0x800))
    ctrl[6] = u32(rng.randint(-0x800, 0x800))
    ctrl[7] = u32(rng.randint(-0x100, 0x4000))
    ctrl[24] = u32(rng.randint(-0x200, 0x200) << 16 | rng.getrandbits(16))
    ctrl[25] = u32(rng.randint(-0x200, 0x200) << 16 | rng.getrandbits(16))
    ctrl[26] = rng.randint(0, 0x400)
    ctrl[27] = u32(rng.randint(-0x200, 0x200))
    ctrl[28] = u32(rng.randint(0, 0x1000000))
    for i in range(3):
        data[2 * i] = half_small(rng) | half_small(rng) << 16
        data[2 * i + 1] = half_small(rng)
        ctrl[13 + i] = u32(rng.randint(-0x100, 0x1000))
        ctrl[21 + i] = u32(rng.randint(0, 0x1000))
        data[9 + i] = rng.randint(-0x100, 0x1000)
        data[24 + i] = u32(rng.randint(-0x10000, 0x100000))
    data[6] = rng.getrandbits(32)
    data[8] = rng.randint(0, 0x1000)
    return True


def place_vertices(rng, data, x0, full):
    """Vertex 0 at x0, the others close to it or anywhere (full-range)."""
    clamp16 = lambda v: max(-0x8000, min(0x7FFF, v))
    for i in range(3):
        v = list(x0)
        if i:
            if rng.random() < 0.7:
                v = [clamp16(x + rng.randint(-8, 8)) for x in x0]
            else:
                v = [full(), full(), full()]
        data[2 * i] = (v[0] & 0xFFFF) | (v[1] & 0xFFFF) << 16
        data[2 * i + 1] = u32(v[2])


def wrap_scene(rng, data, ctrl):
    """Sums at the edge of 32 bits: full-range vertices, rotation rows whose
    products reach +-2^30 but cancel, and TR near +-0x10000 (the largest
    translation whose sums the transform may take on 32-bit lanes), aimed so
    that the sums of vertex 0 land in the accepted window or just beyond 32
    bits; the other vertices lie close to vertex 0 or anywhere."""
    full = lambda: rng.choice([-0x8000, 0x7FFF, -0x7FFF, rng.randint(-0x8000, 0x7FFF)])
    clamp16 = lambda v: max(-0x8000, min(0x7FFF, v))
    x0 = [full(), full(), full()]
    for k in range(3):
        if x0[k] == 0:
            x0[k] = 1
    m = []
    tr = []
    for row in range(3):
        if rng.random() < 0.25:  # just beyond 32 bits
            target = rng.choice([-1, 1]) * (rng.randint(0, 0x100) + (1 << 31))
        elif row == 2:  # a depth in front
            target = rng.randint(0x400, 0x7FFF) << 12 | rng.getrandbits(12)
        else:
            target = rng.randint(-0x400, 0x400) << 12 | rng.getrandbits(12)
        base = rng.choice([-1, 1]) * rng.randint(0xF000, 0x10000) << 12
        a = full()
        b = clamp16(-(a * x0[0]) // x0[1])
        r = a * x0[0] + b * x0[1]
        c = clamp16((target - base - r) // x0[2])
        t = (target - r - c * x0[2]) >> 12
        m += [a, b, c]
        tr.append(max(-0x10000, min(0xFFFF, t)) if rng.random() < 0.9 else
                  rng.choice([-0x10000, 0xFFFF, -0x10001, 0x10000]))
    h16 = lambda v: v & 0xFFFF
    ctrl[0] = h16(m[0]) | h16(m[1]) << 16
    ctrl[1] = h16(m[2]) | h16(m[3]) << 16
    ctrl[2] = h16(m[4]) | h16(m[5]) << 16
    ctrl[3] = h16(m[6]) | h16(m[7]) << 16
    ctrl[4] = u32(m[8])
    for row in range(3):
        ctrl[5 + row] = u32(tr[row])
    place_vertices(rng, data, x0, full)
    ctrl[24] = u32(rng.randint(-0x400, 0x400) << 16)
    ctrl[25] = u32(rng.randint(-0x400, 0x400) << 16)
    ctrl[26] = rng.choice([rng.randint(0, 0x40), rng.randint(0, 0x400)])
    ctrl[27] = u32(rng.randint(-0x200, 0x200))
    ctrl[28] = u32(rng.randint(0, 0x1000000))
    return True


def lit_wrap_scene(rng, data, ctrl):
    """The lit commands' sums at the edge of 32 bits: full-range light and
    light colour matrices whose products reach +-2^30 but cancel, aimed
    (with sf) so that the light stage of vertex 0 and then its colour matrix
    stage land in the accepted window or just beyond 32 bits, and BK and FC
    at the edges of the range whose products by 0x1000 stay within +-2^28,
    or just beyond it; the other vertices lie close to vertex 0 or anywhere."""
    full = lambda: rng.choice([-0x8000, 0x7FFF, -0x7FFF, rng.randint(-0x8000, 0x7FFF)])
    clamp16 = lambda v: max(-0x8000, min(0x7FFF, v))
    h16 = lambda v: v & 0xFFFF
    edge = lambda: rng.choice([-0x10000, 0xFFFF, -0xFFFF, rng.randint(-0x10000, 0xFFFF)]
                              if rng.random() < 0.9 else
                              [-0x10001, 0x10000, 0x7FFFF, rng.randint(-0x100000, 0x100000)])

    def target():
        k = rng.random()
        if k < 0.25:  # just beyond 32 bits
            return rng.choice([-1, 1]) * (rng.randint(0, 0x100) + (1 << 31))
        window = rng.randint(-0x8000, 0x7FFF) << 12 | rng.getrandbits(12)
        if k < 0.4:  # a whole 2^32 away from the window
            return window + rng.choice([-1, 1]) * (1 << 32)
        return window

    def aimed_rows(x, base):
        nz = [v if v != 0 else 1 for v in x]
        m = []
        for row in range(3):
            a = full()
            b = clamp16(-(a * nz[0]) // nz[1])
            r = a * nz[0] + b * nz[1]
            c = clamp16((target() - base[row] - r) // nz[2])
            m += [a, b, c]
        return m

    def put(first, m):
        ctrl[first] = h16(m[0]) | h16(m[1]) << 16
        ctrl[first + 1] = h16(m[2]) | h16(m[3]) << 16
        ctrl[first + 2] = h16(m[4]) | h16(m[5]) << 16
        ctrl[first + 3] = h16(m[6]) | h16(m[7]) << 16
        ctrl[first + 4] = u32(m[8])

    x0 = [full(), full(), full()]
    llm = aimed_rows(x0, [0, 0, 0])
    put(8, llm)
    ir = [clamp16((llm[3 * r] * x0[0] + llm[3 * r + 1] * x0[1] + llm[3 * r + 2] * x0[2]) >> 12)
          for r in range(3)]
    bk = [edge() for _ in range(3)]
    put(16, aimed_rows(ir, [b << 12 for b in bk]))
    for i in range(3):
        ctrl[13 + i] = u32(bk[i])
        ctrl[21 + i] = u32(edge())
    place_vertices(rng, data, x0, full)
    data[6] = rng.getrandbits(32)
    data[8] = u32(full())
    return True


def half_small(rng):
    return rng.randint(-0x400, 0x400) & 0xFFFF


def half_pair(rng):
    return half_small(rng) | half_small(rng) << 16


def random_command(rng, name, plausible):
    w = CMD[name] | (rng.getrandbits(25) & ~0x3F & 0x1FFFFFF)
    if plausible and rng.random() < 0.8:
        w |= 1 << 19  # sf, as games use it
    return w


def state(rng, name, scenes=False):
    data = [word(rng) for _ in range(32)]
    ctrl = [word(rng) for _ in range(32)]
    if scenes == "wrap":
        return data, ctrl, wrap_scene(rng, data, ctrl)
    if scenes == "litwrap":
        return data, ctrl, lit_wrap_scene(rng, data, ctrl)
    plausible = (rng.random() < 0.5 or scenes) and scene(rng, data, ctrl)
    return data, ctrl, plausible


RATIOS = [(16, 9), (21, 9), (4, 3), (5, 4), (1, 1), (0, 3)]


def make_cases(name, count, seed, scenes=False):
    rng = random.Random("%s:%d" % (name, seed))
    lines, model_out = [], []
    m = Model()
    for _ in range(count):
        if name == "transfers":
            data, ctrl, _ = state(rng, name)
            m.d, m.c = list(data), list(ctrl)
            m.sync()
            toks = ["S"] + ["%x" % v for v in data + ctrl]
            for _ in range(rng.randint(1, 12)):
                reg = rng.choice([rng.randint(0, 31)] * 6 + [rng.randint(32, 0x1FF)])
                v = word(rng)
                if rng.random() < 0.5:
                    m.write_data(reg, v)
                    toks += ["WD", "%x" % reg, "%x" % v]
                else:
                    m.write_control(reg, v)
                    toks += ["WC", "%x" % reg, "%x" % v]
            toks.append("D")
            lines.append(" ".join(toks))
            model_out.append(m.dump())
            continue
        data, ctrl, plausible = state(rng, name, scenes)
        m.d, m.c = list(data), list(ctrl)
        m.sync()
        toks = ["S"] + ["%x" % v for v in data + ctrl]
        if name in ("rtps", "rtpt"):
            sq = rng.choice(RATIOS) if rng.random() < 0.5 else (1, 1)
            if rng.random() < 0.1:
                sq = (rng.randint(1, 50), rng.randint(1, 50))
            fv = (1, 1) if rng.random() < 0.5 else (rng.randint(1, 8), rng.randint(1, 8))
            if scenes:
                sq, fv = (0, 3), (1, 1)  # no squash (an aspect of 0), no field of view
            m.set_squash(*sq)
            m.set_fov(*fv)
            toks += ["A", "%x" % sq[0], "%x" % sq[1], "F", "%x" % fv[0], "%x" % fv[1]]
        w = random_command(rng, name, plausible)
        m.command(w)
        toks += ["C", "%x" % w, "D"]
        lines.append(" ".join(toks))
        model_out.append(m.dump())
    return lines, model_out


NAMES_D = ["VXY0", "VZ0", "VXY1", "VZ1", "VXY2", "VZ2", "RGBC", "OTZ", "IR0", "IR1", "IR2",
           "IR3", "SXY0", "SXY1", "SXY2", "SXYP", "SZ0", "SZ1", "SZ2", "SZ3", "RGB0", "RGB1",
           "RGB2", "RES1", "MAC0", "MAC1", "MAC2", "MAC3", "IRGB", "ORGB", "LZCS", "LZCR"]


def main():
    runner, name = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    scenes = sys.argv[5] if len(sys.argv) > 5 and sys.argv[5] in ("scenes", "wrap", "litwrap") else False
    lines, expected = make_cases(name, count, seed, scenes)
    out = subprocess.run([runner], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=False)
    if out.returncode != 0:
        print("runner failed:", out.returncode, out.stderr)
        return 1
    got = [[int(t, 16) for t in line.split()] for line in out.stdout.splitlines()]
    if len(got) != len(expected):
        print("runner printed %d states, expected %d" % (len(got), len(expected)))
        return 1
    bad = 0
    for i, (g, e) in enumerate(zip(got, expected)):
        if g != e:
            bad += 1
            if bad <= 3:
                diffs = ["%s model %08x gte %08x" % (
                    NAMES_D[r] if r < 32 else "C%d" % (r - 32), e[r], g[r])
                    for r in range(64) if g[r] != e[r]]
                print("case %d: %s\n  input: %s" % (i, "; ".join(diffs), lines[i]))
    if bad:
        print("%s: %d of %d states differ" % (name, bad, len(expected)))
        return 1
    print("%s: %d states agree" % (name, len(expected)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
