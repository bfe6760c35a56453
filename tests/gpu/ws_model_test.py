#!/usr/bin/env python3
"""Cross-checks the squash arithmetic and the UI-group layout against a
model written from their rules, on tables of cases and seeded random ones."""
import argparse
import math
import random
import subprocess
import sys


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def squash(n, d, v, a):
    s = d // 2 if v >= a else -(d // 2)
    return a + tdiv(s + (v - a) * n, d)


def width(n, d, w):
    r = tdiv(d // 2 + w * n, d)
    return 1 if r < 2 else r


def lround(x):
    import math
    return int(math.floor(x + 0.5)) if x >= 0 else -int(math.floor(-x + 0.5))


def coord(n, d, v, a, f):
    if f >= 1:
        return squash(n, d, v, a)
    return a + lround(f * (n * (v - a) / d))


def gap(a0, a1, b0, b1):
    if a1 < b0:
        return b0 - a1
    if b1 < a0:
        return a0 - b1
    return 0


def layout(W, dense, inplace, recs):
    k = len(recs)
    if dense:
        return [(W // 2, i) for i in range(k)]
    parent = list(range(k))

    def find(i):
        while parent[i] != i:
            i = parent[i]
        return i
    for j in range(k):
        for l in range(j + 1, k):
            kj, xj, wj, yj, hj = recs[j]
            kl, xl, wl, yl, hl = recs[l]
            hg = gap(xj, xj + wj, xl, xl + wl)
            vg = gap(yj, yj + hj, yl, yl + hl)
            over = xj < xl + wl and xl < xj + wj
            if (over and vg < 5) or (kj == kl and hg < 25) or (l == j + 1 and hg <= 24 and vg <= 4):
                rj, rl = find(j), find(l)
                if rj != rl:
                    parent[rl] = rj
    g0, g1 = {}, {}
    for i, (_, x, w, _, _) in enumerate(recs):
        r = find(i)
        g0[r] = min(g0.get(r, x), x)
        g1[r] = max(g1.get(r, x + w), x + w)
    out = []
    for i in range(k):
        r = find(i)
        a0, a1 = g0[r], g1[r]
        if inplace:
            anchor = a0 + tdiv(a1 - a0, 2)
        else:
            s = 3 * (a0 + a1)
            anchor = 0 if s < 2 * W else (W // 2 if s <= 4 * W else W)
        out.append((anchor, r))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()
    rng = random.Random(20261219)
    queries, expect = [], []
    table = [("squash", 3, 4, 10, 0), ("squash", 3, 4, -10, 0), ("width", 3, 4, 16),
             ("width", 3, 4, 1), ("squash", 9, 16, 0, 160), ("squash", 4, 7, -300, 320)]
    for t in table:
        queries.append(" ".join(map(str, t)))
        expect.append(str(squash(*t[1:]) if t[0] == "squash" else width(*t[1:])))
    for _ in range(3000):
        n, d = rng.randint(1, 20), rng.randint(1, 24)
        g = math.gcd(n, d)  # the engine keeps its squash ratio reduced
        n, d = n // g, d // g
        v, a = rng.randint(-2000, 2000), rng.choice([0, 160, 320, rng.randint(-500, 900)])
        queries.append(f"squash {n} {d} {v} {a}")
        expect.append(str(squash(n, d, v, a)))
        w = rng.randint(-5, 1100)
        queries.append(f"width {n} {d} {w}")
        expect.append(str(width(n, d, w)))
        f = rng.choice([1.0, 0.5, 0.8728715609439696, rng.random()])
        queries.append(f"coord {n} {d} {v} {a} {f!r}")
        expect.append(str(coord(n, d, v, a, f)))
    for _ in range(300):
        W = rng.choice([256, 320, 368, 512, 640])
        k = rng.randint(1, 12)
        recs = [(rng.randint(1, 4), rng.randint(-20, W), rng.randint(0, 60), rng.randint(0, 240),
                 rng.randint(0, 40)) for _ in range(k)]
        dense, inplace = rng.random() < 0.1, rng.random() < 0.3
        queries.append(f"layout {W} {int(dense)} {int(inplace)} {k} " +
                       " ".join(" ".join(map(str, r)) for r in recs))
        expect.append(" ".join(f"{a} {r}" for a, r in layout(W, dense, inplace, recs)))
    out = subprocess.run([args.probe], input="\n".join(queries) + "\n", capture_output=True,
                         text=True, check=True).stdout.splitlines()
    bad = [(q, e, o) for q, e, o in zip(queries, expect, out) if e != o]
    if len(out) != len(queries):
        print(f"probe answered {len(out)} of {len(queries)} queries")
        return 1
    for q, e, o in bad[:10]:
        print(f"MISMATCH {q}: model {e}, probe {o}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
