#!/usr/bin/env python3
"""A model of the window's default size and of the internal scale for a
line count, written from their descriptions alone. Prints seeded random
cases with the model's answers, one a line:
  size OK W H CONFIGURED AW AH WIDTH HEIGHT
  scale LINES REF WINDOW_H MAX SUPERSAMPLE SCALE
usage: window_model.py SEED COUNT"""
import random
import sys


def div(a, b):
    # C's integer division truncates toward zero.
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def ceil_div(a, b):
    # For a >= 0 and b > 0.
    return (a + b - 1) // b


def default_size(ok, uw, uh, configured, aw, ah):
    if aw <= 0 or ah <= 0:
        aw, ah = 4, 3
    if ok and uw > 0:
        stop = False
        if configured <= 0:
            if uh <= 0:
                width, stop = max(640, div(aw * 480, ah)), True
            else:
                k = max(2, div(uh, 360))
                width = max(640, div(aw * k * 240, ah))
        else:
            width = max(640, configured)
            stop = uh <= 0
        if not stop:
            width = min(width, uw)
            if div(ah * width, aw) > uh:
                width = div(aw * uh, ah)
    else:
        width = max(640, div(aw * 480, ah)) if configured <= 0 else max(640, configured)
    return width, div(ah * width, aw)


def scale_for_lines(lines, ref, wh, mx, ss):
    if ss > 1000:
        ss = min(ss, 4000)
        if lines == -1:
            target = ceil_div(wh * ss, 1000) if wh > 0 else wh
        elif lines * ss > 34560000:
            target = 34560
        else:
            target = ceil_div(lines * ss, 1000) if lines >= 0 else div(lines * ss + 999, 1000)
    else:
        target = wh if lines == -1 else lines
    if target < 2:
        target = 1
    reference = ref if ref > 0 else 240
    if reference >= target:
        return 1
    s = min(ceil_div(target, reference), mx)
    return 1 if s < 2 else s


seed, count = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(seed)
aspects = [(4, 3), (16, 9), (21, 9), (5, 3), (0, 0), (3, 2), (99, 1)]
for i in range(count):
    if i % 2 == 0:
        ok = rng.random() < 0.9
        uw = rng.choice([0, rng.randint(1, 8000)])
        uh = rng.choice([0, rng.randint(1, 5000), 1080, 1040, 1440, 2160])
        configured = rng.choice([0, -5, rng.randint(1, 9000)])
        aw, ah = rng.choice(aspects)
        w, h = default_size(ok, uw, uh, configured, aw, ah)
        print(f"size {int(ok)} {uw} {uh} {configured} {aw} {ah} {w} {h}")
    else:
        lines = rng.choice([-1, 0, 1, rng.randint(2, 5000), rng.randint(10000, 100000)])
        ref = rng.choice([0, -1, 240, 224, rng.randint(1, 600)])
        wh = rng.choice([0, rng.randint(1, 4320)])
        mx = rng.randint(1, 32)
        ss = rng.choice([1000, 0, rng.randint(1001, 5000)])
        print(f"scale {lines} {ref} {wh} {mx} {ss} {scale_for_lines(lines, ref, wh, mx, ss)}")
