#!/usr/bin/env python3
"""Reference model of the precision hooks' shadow rules (loads, stores and
ALU results, with and without CPU mode and preserve projection), written
from the rules alone, against pgxp_hook_runner on seeded random states.

usage: pgxp_model_test.py <runner> [count] [seed]
"""
import random
import subprocess
import sys

M32 = 0xFFFFFFFF
XV, YV, ZV, PP, XF, YF = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20


def s16(h):
    h &= 0xFFFF
    return h - 0x10000 if h & 0x8000 else h


def s32(v):
    v &= M32
    return v - (1 << 32) if v & 0x80000000 else v


def fixed(h):
    return s32(s16(h) << 16)


def half(v, k):
    return (v >> 16) & 0xFFFF if k else v & 0xFFFF


class Sh:
    def __init__(self, cur=0, value=0, x=0, y=0, z=0, flags=0):
        self.cur, self.value, self.x, self.y, self.z, self.flags = cur, value & M32, s32(x), s32(y), s16(z), flags

    def copy(self):
        return Sh(self.cur, self.value, self.x, self.y, self.z, self.flags)

    def out(self):
        return "%x %x %x %x %x %x" % (self.cur, self.value, self.x & M32, self.y & M32, self.z & 0xFFFF, self.flags)


def plain(v):
    return Sh(1, v)


def revalidate(s, v):
    if v != s.value:
        s.flags &= ~PP
    if (v ^ s.value) & 0xFFFF and s.flags & XV:
        s.flags &= ~(XV | ZV | XF)
    if (v ^ s.value) >> 16 and s.flags & YV:
        s.flags &= ~(YV | ZV | YF)
    s.value = v & M32


def copy_or_plain(src, v):
    if not src.cur:
        return plain(v)
    d = src.copy()
    revalidate(d, v)
    return d


def hval(s, k):
    return s.y if k else s.x


def usable(s, v, k):
    return s is not None and s.cur and s.flags & (YV if k else XV) and half(s.value, k) == half(v, k)


def z_usable(s, v):
    return s is not None and s.cur and s.flags & ZV and s.z != 0 and s.value == v


def agrees(p, h, frac, pp):
    c = s16(h)
    if frac:
        return (c - 1) * 65536 < p < (c + 2) * 65536
    if p >> 16 == c:
        return True
    if not pp:
        return False
    low11 = ((h & 0x7FF) ^ 0x400) - 0x400
    b10 = (h >> 10) & 1
    if not (-1023 <= low11 <= 1022) or (h >> 11) & 1 != b10 or (h >> 12) & 1 != b10:
        return False
    return -0x3FFFF <= p - c * 65536 <= 0x4FFFF


def logical(r, A, a, B, b, pp):
    d = plain(r)
    ops = [(A, a), (B, b)]
    if z_usable(B, b) and not z_usable(A, a):
        ops.reverse()
    src = [None, None]
    for k in (0, 1):
        rh = half(r, k)
        for i, (o, ov) in enumerate(ops):
            if not usable(o, ov, k):
                continue
            oh = half(ov, k)
            p = hval(o, k)
            if not agrees(p, oh, o.flags & (YF if k else XF), pp) or (oh & 0x7FF) != (rh & 0x7FF):
                continue
            moved = s32(p + ((s16(rh) - s16(oh)) << 16))
            if k:
                d.y = moved
            else:
                d.x = moved
            d.flags |= (YV if k else XV) | (o.flags & (YF if k else XF))
            src[k] = i
            break
        if src[k] is None and rh == 0:
            if k:
                d.y = 0
            else:
                d.x = 0
            d.flags |= YV if k else XV
    if src[0] is not None and src[0] == src[1]:
        o, ov = ops[src[0]]
        q, qv = ops[1 - src[0]]
        if z_usable(o, ov) and not z_usable(q, qv):
            d.z = o.z
            d.flags |= ZV
    return d


def add_imm(r, s, a, imm):
    low = (a & 0xFFFF) + imm
    xo, yo = usable(s, a, 0), usable(s, a, 1)
    if not s.cur or r != (a + imm) & M32 or not 0 <= low <= 0xFFFF or not (xo or yo):
        return plain(r)
    d = plain(r)
    d.x = s32((s.x if xo else fixed(a)) + (imm << 16))
    d.y = s.y if yo else fixed(a >> 16)
    d.flags = XV | YV | (s.flags & XF if xo else 0) | (s.flags & YF if yo else 0)
    if xo and yo and z_usable(s, a):
        d.z = s.z
        d.flags |= ZV
    return d


def add_regs(r, A, a, B, b, add, plain_add):
    la, lb = a & 0xFFFF, b & 0xFFFF
    low = la + lb if add else la - lb
    if not 0 <= low <= 0xFFFF or r != ((a + b) if add else (a - b)) & M32 or not (A.cur or B.cur):
        return plain(r)
    d = plain(r)
    d.flags = XV | YV
    parts = []
    for k in (0, 1):
        pk = []
        for o, ov in ((A, a), (B, b)):
            if usable(o, ov, k):
                pk.append(hval(o, k))
                d.flags |= o.flags & (YF if k else XF)
            else:
                pk.append(fixed(half(ov, k)))
        parts.append(pk)
    d.x = s32(parts[0][0] + parts[0][1] if add else parts[0][0] - parts[0][1])
    d.y = s32(parts[1][0] + parts[1][1] if add else parts[1][0] - parts[1][1])
    both = lambda s, v: usable(s, v, 0) and usable(s, v, 1)
    if both(A, a) and z_usable(A, a) and not z_usable(B, b):
        d.z, d.flags = A.z, d.flags | ZV
    elif plain_add and both(B, b) and z_usable(B, b) and not z_usable(A, a):
        d.z, d.flags = B.z, d.flags | ZV
    return d


def shift16(r, s, a, right):
    d = plain(r)
    if right:
        if usable(s, a, 1):
            d.x, d.flags = s.y, XV | YV | (XF if s.flags & YF else 0)
        else:
            d.flags = YV
        d.y = fixed(r >> 16)
    else:
        if usable(s, a, 0):
            d.y, d.flags = s.x, XV | YV | (YF if s.flags & XF else 0)
        else:
            d.flags = XV
        d.x = 0
    return d


class Model:
    def __init__(self, cpu, pp):
        self.cpu, self.pp = cpu, pp
        self.gpr = [Sh() for _ in range(32)]
        self.mem = {}

    def m(self, addr):
        return self.mem.setdefault(addr & ~3 & 0x1FFFFFFF, Sh())

    def load(self, word, addr, value):
        op, rt = word >> 26, (word >> 16) & 31
        if rt == 0:
            return
        lo2 = addr & 3
        if op == 0x23 or (op == 0x22 and lo2 == 3) or (op == 0x26 and lo2 == 0):
            m = self.m(addr)
            if not m.cur:
                self.gpr[rt] = plain(value)
            else:
                revalidate(m, value)
                self.gpr[rt] = m.copy()
        elif op in (0x21, 0x25):
            d = plain(value)
            d.y, d.flags = fixed(value >> 16), YV
            k = (addr >> 1) & 1
            m = self.m(addr)
            if m.cur and m.flags & (YV if k else XV) and half(m.value, k) == value & 0xFFFF:
                d.x = hval(m, k)
                d.flags = XV | YV | (XF if m.flags & (YF if k else XF) else 0)
            self.gpr[rt] = d
        else:
            self.gpr[rt] = plain(value)

    def store(self, word, addr, value):
        op, rt = word >> 26, (word >> 16) & 31
        lo2 = addr & 3
        m = self.m(addr)
        src = self.gpr[rt]
        if op == 0x2B or (op == 0x2A and lo2 == 3) or (op == 0x2E and lo2 == 0):
            if rt != 0 and src.cur:
                d = src.copy()
                revalidate(d, value)
            else:
                d = plain(value)
        elif op == 0x29:
            h, k = value & 0xFFFF, (addr >> 1) & 1
            d = m.copy() if m.cur else plain(h << (16 * k))
            d.value = (d.value & 0xFFFF) | (h << 16) if k else (d.value & 0xFFFF0000) | h
            d.flags &= ~((YV | YF) if k else (XV | XF)) & ~(ZV | PP)
            d.z = 0
            if rt != 0 and src.cur and src.flags & XV and src.value & 0xFFFF == h:
                p = src.x
                d.flags |= (YV if k else XV) | (((YF if k else XF)) if src.flags & XF else 0)
            else:
                p = 0
            if k:
                d.y = p
            else:
                d.x = p
        elif op == 0x28:
            if not m.cur:
                return
            d = m.copy()
            sh = (addr & 3) * 8
            d.value = (d.value & ~(0xFF << sh) & M32) | ((value & 0xFF) << sh)
            k = (addr >> 1) & 1
            d.flags &= ~((YV | YF) if k else (XV | XF)) & ~(ZV | PP)
            d.z = 0
        else:
            d = m.copy()
            d.cur = 0
        self.mem[addr & ~3 & 0x1FFFFFFF] = d

    def alu(self, word, r, a, b):
        op, rs, rt, rd, fn = word >> 26, (word >> 21) & 31, (word >> 16) & 31, (word >> 11) & 31, word & 63
        dest = rd if op == 0 else rt
        if dest == 0:
            return
        imm = word & 0xFFFF
        g = self.gpr
        if op == 0x0F:
            d = plain(r)
            d.y, d.flags = s32(imm << 16), XV | YV
        elif op in (0x08, 0x09):
            if imm == 0:
                d = copy_or_plain(g[rs], r)
            elif self.cpu:
                d = add_imm(r, g[rs], a, s16(imm))
            else:
                d = plain(r)
        elif op in (0x0C, 0x0D, 0x0E):
            d = logical(r, g[rs], a, None, imm, self.pp)
            if op == 0x0D and a & 0xFFFF == 0 and not d.flags & XV:
                d.x = s32(imm << 16)
                d.flags |= XV
        elif op == 0:
            if fn in (0, 2, 3, 4, 6, 7):
                sh = ((word >> 6) if fn <= 3 else b) & 31
                if self.cpu and sh == 16 and g[rt].cur:
                    d = shift16(r, g[rt], a, fn not in (0, 4))
                else:
                    d = plain(r)
            elif fn in (0x20, 0x21, 0x22, 0x23):
                add = fn <= 0x21
                if rt == 0:
                    d = copy_or_plain(g[rs], r)
                elif add and rs == 0:
                    d = copy_or_plain(g[rt], r)
                elif self.cpu:
                    d = add_regs(r, g[rs], a, g[rt], b, add, add)
                else:
                    d = plain(r)
            elif fn == 0x25 and (rs == 0 or rt == 0):
                d = copy_or_plain(g[rt] if rs == 0 else g[rs], r)
            elif fn in (0x24, 0x25, 0x26, 0x27):
                d = logical(r, g[rs], a, g[rt], b, self.pp)
            else:
                d = plain(r)
        else:
            d = plain(r)
        g[dest] = d


def rnd_value(rng):
    h = lambda: rng.choice([0, 1, 0x7FF, 0x800, 0x3FF, 0xFC00, 0xFFFF, 0x8000, 0x1234, rng.randrange(0x10000)])
    return h() | h() << 16


def rnd_shadow(rng, value):
    v = value if rng.random() < 0.6 else value ^ (rng.choice([1, 0x10000, 0x10001, 0x400]))
    def prec(h):
        base = fixed(h)
        return s32(base + rng.choice([0, rng.randrange(0x10000), -rng.randrange(0x20000), rng.randrange(0x40000)]))
    return (v, prec(v) & M32, prec(v >> 16) & M32, rng.choice([0, 0, 100, 0x7FFF]), rng.randrange(0x40))


def gen_case(rng):
    cpu, pp = rng.randrange(2), rng.randrange(2)
    lines = ["R %x %x" % (cpu, pp)]
    model = Model(cpu, pp)
    regs = {}
    for reg in (4, 5, 6):
        regs[reg] = rnd_value(rng)
        if rng.random() < 0.8:
            v, x, y, z, f = rnd_shadow(rng, regs[reg])
            lines.append("G %x %x %x %x %x %x" % (reg, v, x, y, z, f))
            model.gpr[reg] = Sh(1, v, x, y, z, f)
    regs[0] = 0
    addr = 0x80001000 + 4 * rng.randrange(4)
    mval = rnd_value(rng)
    if rng.random() < 0.8:
        v, x, y, z, f = rnd_shadow(rng, mval)
        lines.append("M %x %x %x %x %x %x" % (addr, v, x, y, z, f))
        model.mem[addr & 0x1FFFFFFF] = Sh(1, v, x, y, z, f)
    kind = rng.randrange(3)
    rs, rt = rng.choice([4, 5, 6, 0]), rng.choice([4, 5, 6, 0])
    a, b = regs[rs], regs[rt]
    if kind == 0:
        op = rng.choice([0x23, 0x21, 0x25, 0x20, 0x24, 0x22, 0x26])
        dst = rng.choice([7, 8, 0])
        off = rng.choice([0, 1, 2, 3]) if op in (0x20, 0x24, 0x22, 0x26) else rng.choice([0, 2]) if op in (0x21, 0x25) else 0
        word = op << 26 | 4 << 21 | dst << 16
        ea = addr + off
        w = mval if ea & ~3 == addr else 0
        if op == 0x23:
            val = mval
        elif op == 0x21:
            val = s16(half(mval, (ea >> 1) & 1)) & M32
        elif op == 0x25:
            val = half(mval, (ea >> 1) & 1)
        elif op in (0x20, 0x24):
            byte = (mval >> (8 * (ea & 3))) & 0xFF
            val = ((byte - 0x100) & M32 if byte & 0x80 and op == 0x20 else byte)
        else:
            val = rnd_value(rng) if (ea & 3) not in ((3,) if op == 0x22 else (0,)) else mval
        lines.append("L %x %x %x" % (word, ea, val))
        model.load(word, ea, val)
        lines.append("PG %x" % dst)
        return lines, [model.gpr[dst].out() if dst else None]
    if kind == 1:
        op = rng.choice([0x2B, 0x29, 0x28, 0x2A, 0x2E])
        off = rng.choice([0, 2]) if op == 0x29 else rng.randrange(4) if op != 0x2B else 0
        word = op << 26 | 4 << 21 | rt << 16
        lines.append("S %x %x %x" % (word, addr + off, b))
        model.store(word, addr + off, b)
        lines.append("PM %x" % addr)
        return lines, [model.mem.get(addr & 0x1FFFFFFF, Sh()).out()]
    dst = rng.choice([7, 8])
    choice = rng.randrange(12)
    if choice < 5:
        op = [0x0F, 0x09, 0x0C, 0x0D, 0x0E][choice]
        imm = rng.choice([0, 1, 0xFFFF, 0x10, 0x7FF, 0xFFF0, rng.randrange(0x10000)])
        word = op << 26 | rs << 21 | dst << 16 | imm
        r = {0x0F: imm << 16, 0x09: (a + s16(imm)) & M32, 0x0C: a & imm, 0x0D: a | imm, 0x0E: a ^ imm}[op]
        lines.append("A %x %x %x %x" % (word, r, a, imm if op != 0x09 else s16(imm) & M32))
    elif choice < 7:
        fn = rng.choice([0x00, 0x02, 0x03])
        sa = rng.choice([16, 16, 4])
        word = rt << 16 | dst << 11 | sa << 6 | fn
        r = {0: (b << sa) & M32, 2: b >> sa, 3: (s32(b) >> sa) & M32}[fn]
        lines.append("A %x %x %x %x" % (word, r, b, sa))
    else:
        fn = rng.choice([0x21, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A])
        word = rs << 21 | rt << 16 | dst << 11 | fn
        r = {0x21: a + b, 0x23: a - b, 0x24: a & b, 0x25: a | b, 0x26: a ^ b, 0x27: ~(a | b),
             0x2A: int(s32(a) < s32(b))}[fn] & M32
        lines.append("A %x %x %x %x" % (word, r, a, b))
    toks = lines[-1].split()
    model.alu(int(toks[1], 16), int(toks[2], 16), int(toks[3], 16), int(toks[4], 16))
    lines.append("PG %x" % dst)
    return lines, [model.gpr[dst].out()]


def main():
    runner = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 4000
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    cases = [gen_case(rng) for _ in range(count)]
    text = "\n".join(l for c in cases for l in c[0]) + "\n"
    out = subprocess.run([runner], input=text, capture_output=True, text=True, check=False)
    if out.returncode != 0:
        print(out.stderr)
        return 1
    got = out.stdout.splitlines()
    bad = 0
    for (lines, want), line in zip(cases, got):
        w = want[0]
        if w is not None and line != w:
            bad += 1
            if bad <= 10:
                print("mismatch:\n  " + "\n  ".join(lines) + "\n  model  " + w + "\n  runner " + line)
    if len(got) != len(cases):
        print("runner printed %d lines for %d cases" % (len(got), len(cases)))
        return 1
    print("%d cases, %d mismatches" % (count, bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
