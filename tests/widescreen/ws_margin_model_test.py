#!/usr/bin/env python3
"""Cross-checks the widescreen margin model (squash ratio, cull margin,
native-wide margin, widened width, local viewport) and the angle widening
against a model written from their rules, on a table of cases and seeded
random ones."""
import math
import random
import subprocess
import sys

WIDTHS = [256, 320, 512, 640]


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def view(num, den, mode, hres, guard, lv, side):
    num = 4 if num <= 0 else num
    den = 3 if den <= 0 else den
    if mode == 1:
        a, b = 3 * num, 4 * den
        g = math.gcd(a, b)
        n, d = a // g, b // g
    else:
        n, d = 1, 1
    w = WIDTHS[hres]
    wider = 4 * den < 3 * num
    lv_ok, x, half, present, s = 0, 0, 0, 0, 0
    lv_cond = lv and mode == 2 and wider
    if lv_cond:
        h = w // 2
        e = (w * 3 * num + 2 * den) // (4 * den)
        e = max(e, h) - h
        x, half, present, s = (h if side == 1 else 0), h, h + 2 * (e // 2), e // 2
        lv_ok = 1 if e >= 2 else 0
    if mode == 2 and wider:
        nw = s if lv_ok else ((3 * num - 4 * den) * w + 4 * den) // (8 * den)
    else:
        nw = 0
    if mode == 2 and wider:
        cull = nw + guard
    elif n <= d:
        cull = 0  # narrower than 4:3: nothing to widen
    else:
        cull = tdiv((n - d) * 160 + d // 2, d) + guard
    in_effect = mode == 2
    if lv_ok:
        widened = present
    else:
        widened = w + 2 * nw if in_effect else w
    extra = 2 * nw if in_effect else 0
    return [n, d, cull, nw, widened, extra, lv_ok, x, half, present, s]


def angle(a, w):
    if w <= 0:
        return a
    if a == 0:
        return 0
    if a & 0xFFFFFFFF > 1023:
        return 1023
    turn = 2 * math.pi
    t = math.tan(a * turn / 4096) * (w + 160) / 160
    r = math.atan(t) * 4096 / turn
    r = math.floor(r + 0.5)  # lround: half away from zero (r > 0 here)
    return min(max(r, 1), 1023)


def main():
    runner = sys.argv[1]
    rng = random.Random(20261227)
    queries, expect = [], []
    table = [(16, 9, 1, 1, 0, 0, 0), (21, 9, 1, 1, 0, 0, 0), (16, 9, 2, 1, 0, 0, 0),
             (16, 9, 2, 1, 0, 1, 1), (0, 0, 1, 1, 0, 0, 0), (4, 3, 2, 1, 16, 0, 0)]
    for t in table:
        queries.append("view " + " ".join(map(str, t)))
        expect.append(" ".join(map(str, view(*t))))
    for _ in range(3000):
        t = (rng.randint(-2, 64), rng.randint(-2, 40), rng.randint(0, 2), rng.randint(0, 3),
             rng.choice([0, 0, 8, 256]), rng.randint(0, 1), rng.randint(0, 1))
        queries.append("view " + " ".join(map(str, t)))
        expect.append(" ".join(map(str, view(*t))))
    for a, w in [(512, 106), (0, 50), (1024, 5), (-1, 5), (1023, 300), (300, 0), (1, 53)]:
        queries.append(f"angle {a} {w}")
        expect.append(str(angle(a, w)))
    for _ in range(3000):
        a, w = rng.randint(-50, 1100), rng.randint(-5, 600)
        queries.append(f"angle {a} {w}")
        expect.append(str(angle(a, w)))
    out = subprocess.run([runner], input="\n".join(queries) + "\n", capture_output=True, text=True,
                         check=True).stdout.split("\n")
    bad = [(q, e, o) for q, e, o in zip(queries, expect, out) if e != o]
    for q, e, o in bad[:20]:
        print(f"{q}: model {e}, engine {o}")
    if bad or len(out) < len(queries):
        print(f"{len(bad)} of {len(queries)} differ")
        sys.exit(1)
    print(f"{len(queries)} queries agree")


main()
