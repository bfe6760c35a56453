#!/usr/bin/env python3
"""Model of the stick shaping, written from its description alone; prints
the C++ table of tests/frontend/stick_shape_test.cpp (fixed edge cases, then
seeded random states)."""
import math
import random


def rnd(v):
    # half away from zero
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


def shape(x, y, dz, anti):
    anti = min(max(anti, 0), 32767)
    if dz >= 32767:
        return 0x80, 0x80
    dz = max(dz, 0)
    m = math.sqrt(x * x + y * y)
    if m == 0 or m <= dz:
        return 0x80, 0x80
    t = min(max((min(m, 32767) - dz) / (32767 - dz), 0.0), 1.0)
    s = ((32767 - anti) * t + anti) / m
    out = []
    for v in (x, y):
        r = min(max(rnd(v * s), -32768), 32767)
        out.append(((r >> 8) + 128) % 256)
    return tuple(out)


cases = [(32767, 32767, 3277, 0), (3000, 0, 3277, 0), (0, -32768, 3277, 0), (3278, 0, 3277, 8000),
         (5000, 0, 32767, 0), (5000, 0, 40000, 0), (-32768, -32768, 0, 0), (100, -100, -5, 0),
         (3277, 0, 3277, 0), (0, 0, 0, 0), (20000, -10000, 3277, 40000), (1, 0, 0, 32767)]
rng = random.Random(1234)
for _ in range(40):
    cases.append((rng.randint(-32768, 32767), rng.randint(-32768, 32767), rng.choice([0, 3277, 8000, 20000]),
                  rng.choice([0, 0, 4000, 8000])))
for x, y, dz, anti in cases:
    bx, by = shape(x, y, dz, anti)
    print(f"      {{{x}, {y}, {dz}, {anti}, 0x{bx:02X}, 0x{by:02X}}},")
