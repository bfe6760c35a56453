#!/usr/bin/env python3
"""A model of the SPU's per-frame mixing arithmetic, written from the sample
engine's description: volume sweeps, ADPCM blocks, Gaussian interpolation,
noise, envelope, pitch, capture buffers, the half-rate reverb and the main
volume. It renders the fixture of adpcm_encode.py and writes the frames as
little-endian i16 pairs.

usage: spu_model.py <gauss table source> <fixture dir> <frames> <out file>
"""
import re
import struct
import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])
import adpcm_encode  # noqa: E402

POS = [0, 60, 115, 98, 122]
NEG = [0, 0, -52, -55, -60]


def clamp16(x):
    return -0x8000 if x < -0x8000 else (0x7FFF if x > 0x7FFF else x)


def s16(x):
    x &= 0xFFFF
    return x - 0x10000 if x & 0x8000 else x


def load_gauss(path):
    text = open(path).read()
    body = text[text.index("{") + 1:text.index("}")]
    vals = [int(v, 16) if not v.startswith("-") else -int(v[1:], 16)
            for v in re.findall(r"-?0x[0-9A-Fa-f]+", body)]
    assert len(vals) == 512
    return vals


class Voice:
    def __init__(self):
        self.active = 0
        self.cur = 0
        self.rep = 0
        self.samples = [0] * 28
        self.hist = [0, 0, 0]
        self.idx = 28
        self.phase = 0
        self.s1 = 0
        self.s2 = 0
        self.flags = 0
        self.env = 0
        self.ctr = 0
        self.ephase = 0


class Sweep:
    def __init__(self):
        self.level = 0
        self.ctr = 0


def rate(r, b, expo, dec, slowest, level, ctr):
    """(new level, new counter) of the shared rate rule."""
    shift = r >> 2
    step = b * (1 << (11 - shift)) if r < 44 else b
    inc = 0x8000 if r < 48 else (0x8000 >> (shift - 11))
    if expo and dec:
        step = (step * level) >> 15
    if expo and not dec and level >= 0x6000:
        if r < 40:
            step >>= 2
        elif r < 44:
            step >>= 1
            inc = 0x4000
        else:
            inc >>= 2
    if inc == 0 and r != slowest:
        inc = 1
    ctr += inc
    if ctr & 0x8000:
        ctr = 0
        level += step
    return level, ctr


def sweep_step(sw, v):
    if not v & 0x8000:
        return
    r = v & 0x7F
    dec = bool(v & 0x2000)
    expo = bool(v & 0x4000)
    neg = bool(v & 0x1000)
    b = -8 + (v & 3) if dec else 7 - (v & 3)
    lvl = -sw.level if neg else sw.level
    lvl = max(0, min(0x7FFF, lvl))
    lvl, sw.ctr = rate(r, b, expo, dec, 127, lvl, sw.ctr)
    lvl = max(0, min(0x7FFF, lvl))
    sw.level = -lvl if neg else lvl


def vol_now(sw, reg):
    return sw.level if reg & 0x8000 else s16(reg << 1)


class Spu:
    def __init__(self, gauss):
        self.g = gauss
        self.ram = bytearray(0x80000)
        self.regs = [0] * 256
        self.v = [Voice() for _ in range(24)]
        self.vol = [[Sweep(), Sweep()] for _ in range(24)]
        self.main = [Sweep(), Sweep()]
        self.noise = 0
        self.ntimer = 0
        self.cap = 0
        self.rcur = 0
        self.rphase = 0
        self.hold = [0, 0]
        self.rout = [0, 0]
        self.endx = 0

    def reg(self, off):
        return self.regs[off >> 1]

    def rd16(self, a):
        return s16(self.ram[a] | (self.ram[a + 1] << 8))

    def wr16(self, a, val):
        self.ram[a] = val & 0xFF
        self.ram[a + 1] = (val >> 8) & 0xFF

    # -- register writes (the effects the fixture uses) --
    def write(self, off, val):
        self.regs[off >> 1] = val
        if off < 0x180:
            v, sub = off >> 4, off & 0xF
            if sub in (0, 2):
                sw = self.vol[v][sub >> 1]
                if not val & 0x8000:
                    sw.level = s16(val << 1)
                sw.ctr = 0
            elif sub == 0xE:
                self.v[v].rep = (val * 8) & 0x7FFF0
            return
        if off in (0x180, 0x182):
            sw = self.main[(off - 0x180) >> 1]
            if not val & 0x8000:
                sw.level = s16(val << 1)
            sw.ctr = 0
        elif off in (0x188, 0x18A):
            first = 0 if off == 0x188 else 16
            for i in range(16 if off == 0x188 else 8):
                if val >> i & 1:
                    self.key_on(first + i)
        elif off in (0x18C, 0x18E):
            first = 0 if off == 0x18C else 16
            for i in range(16 if off == 0x18C else 8):
                vc = self.v[first + i] if first + i < 24 else None
                if val >> i & 1 and vc and vc.active:
                    vc.ephase = 3
                    vc.ctr = 0
        elif off == 0x1A2:
            self.rcur = val * 8

    def key_on(self, v):
        vc = Voice()
        vc.active = 1
        vc.cur = (self.regs[v * 8 + 3] & 0xFFFE) * 8
        vc.rep = (self.regs[v * 8 + 7] & 0xFFFE) * 8
        self.v[v] = vc
        self.endx &= ~(1 << v)

    # -- voice stage --
    def fetch(self, v, vc):
        if vc.flags & 1:
            a = vc.rep & 0x7FFFF
            if not vc.flags & 2:
                vc.ephase = 3
                vc.ctr = 0
                vc.env = 0
        else:
            a = vc.cur & 0x7FFFF
        if a >= 0x7FFF1:
            a = 0
        blk = self.ram[a:a + 16]
        vc.hist = vc.samples[25:28]
        h = blk[0]
        shift = min(h & 0xF, 12)
        filt = 0 if h >= 0x50 else h >> 4
        fl = blk[1]
        out = []
        for i in range(28):
            nib = (blk[2 + i // 2] >> ((i & 1) * 4)) & 0xF
            t = nib << 12
            if nib >= 8:
                t -= 0x10000
            t >>= shift
            s = clamp16(t + ((POS[filt] * vc.s1 + NEG[filt] * vc.s2 + 32) >> 6))
            vc.s2, vc.s1 = vc.s1, s
            out.append(s)
        vc.samples = out
        if fl & 4:
            vc.rep = a
            self.regs[v * 8 + 7] = a >> 3
        vc.flags = fl
        vc.idx = 0
        vc.cur = (a + 16) & 0x7FFFF
        if fl & 1:
            self.endx |= 1 << v

    def envelope(self, vc, lo, hi):
        lvl = vc.env
        if vc.ephase == 0:
            if lvl == 0x7FFF:
                vc.ephase = 1
            else:
                r = (lo >> 8) & 0x7F
                lvl, vc.ctr = rate(r, 7 - ((lo >> 8) & 3), bool(lo & 0x8000), False, 127, lvl, vc.ctr)
                vc.env = min(lvl, 0x7FFF)
                return
        if vc.ephase == 1:
            lvl, vc.ctr = rate(((lo >> 4) & 0xF) * 4, -8, True, True, 127, lvl, vc.ctr)
            lvl = max(lvl, 0)
            if lvl < ((lo & 0xF) + 1) * 0x800:
                vc.ephase = 2
        elif vc.ephase == 2:
            r = (hi >> 6) & 0x7F
            dec = bool(hi & 0x4000)
            b = -8 + (r & 3) if dec else 7 - (r & 3)
            lvl, vc.ctr = rate(r, b, bool(hi & 0x8000), dec, 127, lvl, vc.ctr)
            if dec and lvl < 0:
                lvl = 0
            if not dec and lvl > 0x7FFF:
                lvl = 0x7FFF
        else:
            lvl, vc.ctr = rate((hi & 0x1F) * 4, -8, bool(hi & 0x20), True, 124, lvl, vc.ctr)
            lvl = max(lvl, 0)
        vc.env = lvl

    def voice(self, v, vc, noise):
        regs = self.regs[v * 8:v * 8 + 8]
        if vc.idx >= 28:
            self.fetch(v, vc)
        if noise:
            smp = s16(self.noise)
        else:
            i = (vc.phase >> 4) & 0xFF
            k = vc.idx
            s = [vc.hist[k + j + 3] if k + j < 0 else vc.samples[k + j] for j in (-3, -2, -1, 0)]
            g = self.g
            smp = s16((g[255 - i] * s[0] + g[511 - i] * s[1] + g[256 + i] * s[2] + g[i] * s[3]) >> 15)
        e = clamp16((smp * vc.env) >> 15)
        self.envelope(vc, regs[4], regs[5])
        if vc.ephase == 3 and vc.env == 0:
            vc.active = 0
        vc.phase += regs[2] & 0x3FFF
        while vc.phase >= 0x1000 and vc.idx < 28:
            vc.phase -= 0x1000
            vc.idx += 1
        return e

    # -- reverb --
    def reverb(self, in_l, in_r, en):
        base = self.reg(0x1A2) * 8
        size = 0x80000 - base
        cur = self.rcur

        def A(o):
            return (base + ((cur - base + o) % size)) & 0x7FFFE

        def rd(o):
            return self.rd16(A(o))

        def wr(o, val):
            self.wr16(A(o), val)

        def ad(off):
            return self.reg(off) * 8

        def vo(off):
            return s16(self.reg(off))

        def m(f, y):
            return (f * y) >> 15

        iir, wall = vo(0x1C4), vo(0x1CE)
        apf1, apf2 = vo(0x1D0), vo(0x1D2)
        d1, d2 = ad(0x1C0), ad(0x1C2)
        lin = m(vo(0x1FC), in_l)
        rin = m(vo(0x1FE), in_r)
        for wreg, rreg, x in ((0x1D4, 0x1E0, lin), (0x1D6, 0x1E2, rin), (0x1E4, 0x1F2, lin),
                              (0x1E6, 0x1F0, rin)):
            p = rd(ad(wreg) - 2)
            src = rd(ad(rreg))
            if en:
                wr(ad(wreg), clamp16(p + m(iir, x + m(wall, src) - p)))
        L = sum(m(vo(f), rd(ad(a))) for f, a in ((0x1C6, 0x1D8), (0x1C8, 0x1DC), (0x1CA, 0x1E8), (0x1CC, 0x1EC)))
        R = sum(m(vo(f), rd(ad(a))) for f, a in ((0x1C6, 0x1DA), (0x1C8, 0x1DE), (0x1CA, 0x1EA), (0x1CC, 0x1EE)))
        L = clamp16(L - m(apf1, rd(ad(0x1F4) - d1)))
        if en:
            wr(ad(0x1F4), L)
        a = rd(ad(0x1F4) - d1)
        R = clamp16(R - m(apf1, rd(ad(0x1F6) - d1)))
        if en:
            wr(ad(0x1F6), R)
        b = rd(ad(0x1F6) - d1)
        L = m(apf1, L) + a
        L = clamp16(L - m(apf2, rd(ad(0x1F8) - d2)))
        if en:
            wr(ad(0x1F8), L)
        c = rd(ad(0x1F8) - d2)
        R = m(apf1, R) + b
        R = clamp16(R - m(apf2, rd(ad(0x1FA) - d2)))
        if en:
            wr(ad(0x1FA), R)
        d = rd(ad(0x1FA) - d2)
        self.rout = [m(vo(0x184), clamp16(c + m(apf2, L))), m(vo(0x186), clamp16(d + m(apf2, R)))]
        cur = (cur + 2) & 0x7FFFE
        self.rcur = base if cur <= base else cur

    # -- one frame --
    def frame(self):
        ctrl = self.reg(0x1AA)
        if not ctrl & 0x8000:
            return (0, 0)
        mv = [vol_now(self.main[0], self.reg(0x180)), vol_now(self.main[1], self.reg(0x182))]
        sweep_step(self.main[0], self.reg(0x180))
        sweep_step(self.main[1], self.reg(0x182))
        for v in range(24):
            sweep_step(self.vol[v][0], self.regs[v * 8])
            sweep_step(self.vol[v][1], self.regs[v * 8 + 1])
        eon = self.reg(0x198) | (self.reg(0x19A) << 16)
        non = self.reg(0x194) | (self.reg(0x196) << 16)
        dry = [0, 0]
        wet = [0, 0]
        e1 = e3 = 0
        for v in range(24):
            vc = self.v[v]
            if not vc.active:
                continue
            vl = vol_now(self.vol[v][0], self.regs[v * 8])
            vr = vol_now(self.vol[v][1], self.regs[v * 8 + 1])
            e = self.voice(v, vc, non >> v & 1)
            if v == 1:
                e1 = e
            if v == 3:
                e3 = e
            if e:
                al, ar = (vl * e) >> 15, (vr * e) >> 15
                dry[0] += al
                dry[1] += ar
                if eon >> v & 1:
                    wet[0] += al
                    wet[1] += ar
        # No CD audio in the fixture: the capture buffers get 0 for CD.
        p = self.cap
        for a, val in ((p, 0), (p + 0x400, 0), (p + 0x800, e1), (p + 0xC00, e3)):
            self.wr16(a & 0x7FFFF, val)
        self.cap = (p + 2) & 0x3FF
        self.ntimer -= 4 + ((ctrl >> 8) & 3)
        if self.ntimer < 0:
            n = self.noise
            bit = 1 ^ (n >> 15 & 1) ^ (n >> 12 & 1) ^ (n >> 11 & 1) ^ (n >> 10 & 1)
            self.noise = ((n << 1) | bit) & 0xFFFF
            self.ntimer += 0x20000 >> ((ctrl >> 10) & 0xF)
            if self.ntimer < 0:
                self.ntimer += 0x20000 >> ((ctrl >> 10) & 0xF)
        if not self.rphase:
            self.hold = list(wet)
            r = list(self.rout)
        else:
            ins = [clamp16((wet[i] + self.hold[i]) >> 1) for i in (0, 1)]
            old = list(self.rout)
            self.reverb(ins[0], ins[1], ctrl & 0x80)
            r = [(old[i] + self.rout[i]) >> 1 for i in (0, 1)]
        self.rphase ^= 1
        out = []
        for i in (0, 1):
            o = (clamp16(dry[i] + r[i]) * mv[i]) >> 15
            out.append(min(o, 0x7FFF))
        return tuple(out)


def render(gauss_path, fixture_dir, frames):
    spu = Spu(load_gauss(gauss_path))
    ram = open(fixture_dir + "/spu_fixture_ram.bin", "rb").read()
    spu.ram[adpcm_encode.RAM_BASE:adpcm_encode.RAM_BASE + len(ram)] = ram
    script = []
    for line in open(fixture_dir + "/spu_fixture_script.txt"):
        f, off, val = line.split()
        script.append((int(f), int(off, 16), int(val, 16)))
    out = []
    si = 0
    for k in range(frames):
        while si < len(script) and script[si][0] == k:
            spu.write(script[si][1], script[si][2])
            si += 1
        out.append(spu.frame())
    return out


def main():
    gauss, fixture_dir, frames, out_path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    frames_out = render(gauss, fixture_dir, frames)
    with open(out_path, "wb") as f:
        for l, r in frames_out:
            f.write(struct.pack("<hh", l, r))


if __name__ == "__main__":
    main()
