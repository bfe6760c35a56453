#!/usr/bin/env python3
"""DICR and the channel word count against a model written from the DMA
controller's description alone.

Seeded random sequences of masked DICR, DPCR and MADR writes, channel
completions and word-count queries run through the C++ controller (the
dma_trace program) and through the model below; every answer must agree.
Usage: dma_model_test.py <dma_trace program>
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model_compare  # noqa: E402

DICR = 0x1F8010F4
DPCR = 0x1F8010F0
CD_SECTOR_WORDS = 0x249


def line_up(d):
    return bool(d & 0x8000) or (bool(d & 0x800000) and bool(d & 0x7F000000))


class Dicr:
    def __init__(self):
        self.dicr = 0
        self.istat = 0

    def read(self):
        d = self.dicr & 0x7FFFFFFF
        return d | 0x80000000 if line_up(d) else d

    def write(self, value, mask):
        old = self.dicr
        w = mask & 0x00FF807F
        merged = (old & ~w) | (value & w)
        new = merged & ((~(value & mask)) | 0x80FFFFFF) & 0xFFFFFFFF
        self.dicr = new
        if not line_up(old):
            if (value & w & 0x8000) or ((merged & 0x800000) and (new & 0x7F000000)):
                self.istat |= 1 << 3

    def complete(self, n):
        old = self.dicr
        if old & (1 << (16 + n)) and old & 0x800000:
            self.dicr = old | (1 << (24 + n))
            if not line_up(old) and line_up(self.dicr):
                self.istat |= 1 << 3

    def answer(self):
        s = "%x %x" % (self.read(), self.istat)
        self.istat = 0
        return s


def word_count(n, bcr, chcr):
    bs = bcr & 0xFFFF
    if n == 3 and bs == 0:
        return CD_SECTOR_WORDS
    bs = bs or 0x10000
    if (chcr >> 9) & 3 == 1:
        return bs * ((bcr >> 16) or 1)
    return bs


def script(seed):
    rnd = random.Random(seed)
    ops = []
    lanes = [0xFFFFFFFF, 0xFFFF, 0xFFFF0000, 0xFF, 0xFF00, 0xFF0000, 0xFF000000]
    for _ in range(400):
        k = rnd.random()
        if k < 0.45:
            v = rnd.choice([0, 0x8000, 0x00FF0000, 0x7F000000, 0x00800000, 0xFFFFFFFF,
                            rnd.getrandbits(32), rnd.getrandbits(32) & 0x00FF807F])
            ops.append(("w", DICR, v, rnd.choice(lanes)))
        elif k < 0.75:
            ops.append(("c", rnd.randrange(7)))
        elif k < 0.8:
            ops.append(("w", DPCR, rnd.getrandbits(32), rnd.choice(lanes)))
        else:
            bcr = rnd.choice([0, 1, 0x10, 0x10000, 0x00010000, rnd.getrandbits(32)])
            chcr = rnd.choice([0, 0x200, 0x400, 0x600, 0x201, rnd.getrandbits(32)])
            ops.append(("k", rnd.randrange(7), bcr, chcr))
    return ops


def model_answers(ops):
    m = Dicr()
    out = []
    for op in ops:
        if op[0] == "w":
            if op[1] == DICR:
                m.write(op[2], op[3])
            out.append(m.answer())
        elif op[0] == "c":
            m.complete(op[1])
            out.append(m.answer())
        else:
            out.append("%x" % word_count(op[1], op[2], op[3]))
    return out


def main():
    return model_compare.compare(sys.argv[1], 30, script, model_answers)


if __name__ == "__main__":
    sys.exit(main())
