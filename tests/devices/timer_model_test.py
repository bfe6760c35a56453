#!/usr/bin/env python3
"""Root counters against a model written from their description alone.

Seeded random sequences of register writes and reads, advances and
next-interrupt queries run through the C++ counters (the timer_trace
program) and through the model below; every answer must agree.
Usage: timer_model_test.py <timer_trace program>
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model_compare  # noqa: E402

HBLANK = 2146  # NTSC scan line
BASE = 0x1F801100


class Counters:
    def __init__(self):
        self.counter = [0, 0, 0]
        self.mode = [0, 0, 0]
        self.target = [0, 0, 0]
        self.line = [0, 0, 0]
        self.frac = [0, 0, 0]
        self.istat = 0

    def prescaler(self, n):
        m = self.mode[n]
        if n == 0:
            return 5 if m & 0x100 else 1
        if n == 1:
            return max(HBLANK, 1) if m & 0x100 else 1
        return 8 if m & 0x200 else 1

    def holds(self, n):
        """Reset on target: the target value is held for one tick, then 0."""
        c, t = self.counter[n], self.target[n]
        return bool(self.mode[n] & 0x08) and c == t and t != 0

    def stopped(self, n):
        """Timer 2 with sync on in sync mode 0 or 3 does not count."""
        m = self.mode[n]
        return n == 2 and bool(m & 1) and ((m >> 1) & 3) in (0, 3)

    def distance(self, n):
        c, t = self.counter[n], self.target[n]
        if self.holds(n):
            return t + 1
        return 0x10000 if c == t else (t - c) & 0xFFFF

    # A one-shot counter (repeat bit 6 clear) raises once, keeps its mode
    # bits and marks bit 1 of its line word; a mode write clears the mark.
    def spent(self, n):
        return not self.mode[n] & 0x40 and bool(self.line[n] & 2)

    def irq_event(self, n):
        if self.spent(n):
            return
        m = self.mode[n]
        if not m & 0x80:  # pulse
            self.istat |= 1 << (4 + n)
        else:
            self.line[n] ^= 1
            if self.line[n] & 1:
                m &= ~0x400
                self.istat |= 1 << (4 + n)
            else:
                m |= 0x400
        if not m & 0x40:
            self.line[n] |= 2
        self.mode[n] = m

    def wrap(self, n):
        self.mode[n] |= 1 << 12
        if self.mode[n] & 0x20:
            self.irq_event(n)

    def advance(self, cycles):
        for n in range(3):
            if self.stopped(n):
                continue
            p = self.prescaler(n)
            if p == 1:
                ticks = cycles
            else:
                t = self.frac[n] + cycles
                self.frac[n] = t % p
                ticks = t // p
            while ticks:
                c = self.counter[n]
                if self.holds(n):
                    self.counter[n] = 0
                    if c == 0xFFFF:
                        self.wrap(n)
                    ticks -= 1
                    continue
                d = self.distance(n)
                f = min(ticks, d, 0x10000 - c)
                self.counter[n] = (c + f) & 0xFFFF
                if f == d:
                    self.mode[n] |= 1 << 11
                    if self.mode[n] & 0x10:
                        self.irq_event(n)
                if c + f == 0x10000:
                    self.wrap(n)
                ticks -= f
        s = self.istat
        self.istat = 0
        return s

    def query(self, mask):
        best = 0xFFFFFFFF
        for n in range(3):
            m = self.mode[n]
            if not mask & (1 << (4 + n)) or not m & 0x30 or self.stopped(n) or self.spent(n):
                continue
            wrap = 0x10000 - self.counter[n]
            if m & 0x10:
                a = self.distance(n)
                if m & 0x20:
                    a = min(a, wrap)
            else:
                a = wrap
            span = a * self.prescaler(n)
            cyc = 0 if self.frac[n] >= span else span - self.frac[n]
            best = min(best, min(cyc, 0xFFFFFFFF))
        return best

    def read(self, addr):
        if not BASE <= addr <= BASE + 0x2F:
            return 0
        n, off = (addr - BASE) // 16, addr & 0xF
        if off == 0:
            return self.counter[n]
        if off == 4:
            m = self.mode[n]
            self.mode[n] &= ~0x1800
            return m
        if off == 8:
            return self.target[n]
        return 0

    def write(self, addr, value):
        if not BASE <= addr <= BASE + 0x2F:
            return
        n, off = (addr - BASE) // 16, addr & 0xF
        if off == 0:
            self.counter[n] = value & 0xFFFF
        elif off == 4:
            self.mode[n] = (value & 0x3FF) | 0x400
            self.counter[n] = 0
            self.line[n] = 0
            self.frac[n] = 0
        elif off == 8:
            self.target[n] = value & 0xFFFF


def script(seed):
    rnd = random.Random(seed)
    ops = []
    for _ in range(200):
        n = rnd.randrange(3)
        k = rnd.random()
        if k < 0.15:
            mode = rnd.choice([0, 0x08, 0x10, 0x18, 0x20, 0x30, 0x38, 0x58, 0x78, 0xD8, 0xF8])
            mode |= rnd.choice([0, 0x100, 0x200, 0x300]) | rnd.randrange(8)
            ops.append(("w", BASE + 16 * n + 4, mode | (rnd.randrange(64) << 10)))
        elif k < 0.25:
            ops.append(("w", BASE + 16 * n + 8, rnd.choice([0, 1, 2, 0xFFFF, rnd.randrange(0x10000)])))
        elif k < 0.32:
            ops.append(("w", BASE + 16 * n, rnd.choice([0, 0xFFFF, 0xFFFE, rnd.randrange(0x10000)])))
        elif k < 0.45:
            ops.append(("r", BASE + 16 * n + rnd.choice([0, 4, 8, 0xC])))
        elif k < 0.55:
            ops.append(("q", rnd.choice([0xFF, 0x10, 0x20, 0x40, 0, 0x7FF])))
        else:
            ops.append(("a", rnd.choice([0, 1, 2, 5, 7, 8, 100, 2146, 5000, 0x10001, rnd.randrange(1 << 14)])))
    ops.append(("s",))
    return ops


def model_answers(ops):
    m = Counters()
    out = []
    for op in ops:
        if op[0] == "w":
            m.write(op[1], op[2])
        elif op[0] == "r":
            out.append("%x" % m.read(op[1]))
        elif op[0] == "a":
            out.append("%x" % m.advance(op[1]))
        elif op[0] == "q":
            out.append("%x" % m.query(op[1]))
        else:
            for n in range(3):
                out.append("%x %x %x %x %x" % (m.counter[n], m.mode[n], m.target[n], m.line[n], m.frac[n]))
    return out


def main():
    return model_compare.compare(sys.argv[1], 24, script, model_answers)


if __name__ == "__main__":
    sys.exit(main())
