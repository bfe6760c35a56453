#!/usr/bin/env python3
"""Model of two rules written from their descriptions alone, printed as
cases for the C++ test to replay:
  L x0 y0 x1 y1 x2 y2 u0 u1 u2 v0 v1 v2 persp  umin vmin umax vmax  u0' u1' u2' v0' v1' v2'
    the texel box of a triangle without limits of its own (and the texel
    coordinates after the one-texel move of a falling gradient);
  F width max_dim scale num den  changed num' den'
    the fit of a widened display aspect to the GPU size limit.
Usage: textured_rules_model.py SEED COUNT"""
import math
import random
import sys


def limits(x, y, c, persp):
    lo, hi = min(c), max(c)
    c = list(c)
    a = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0])
    if not persp and a != 0:
        gx = c[0] * (y[1] - y[2]) + c[1] * (y[2] - y[0]) + c[2] * (y[0] - y[1])
        gy = c[0] * (x[2] - x[1]) + c[1] * (x[0] - x[2]) + c[2] * (x[1] - x[0])
        s = gy if gx == 0 else (gx if gy == 0 else 0)
        if a < 0:
            s = -s
        if s > 0 and lo < hi:
            hi -= 1
        if s < 0 and lo < hi:
            lo += 1
        if s < 0:
            c = [k + 1 for k in c]
    if (lo ^ hi) > 255:
        lo, hi = 0, 255
    else:
        lo, hi = lo & 255, hi & 255
    return lo, hi, c


def fit(width, max_dim, scale, num, den):
    s = max(scale, 1)
    widest = 1 if 512 * s > max_dim else max(1, max_dim // s)
    if num * 3 > den * 4:
        margin = (width * (3 * num - 4 * den) + 4 * den) // (8 * den)
    else:
        margin = width
    if widest >= width + 2 * margin:
        return 0, num, den
    f = widest - 1
    if f <= width:
        return 1, 4, 3
    a, b = 4 * f, 3 * width
    g = math.gcd(a, b)
    return 1, a // g, b // g


def main():
    rnd = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    for _ in range(count):
        if rnd.random() < 0.5:
            # Axis-aligned right triangles make the one-axis gradients common.
            x0, y0 = rnd.randint(-50, 50), rnd.randint(-50, 50)
            w, h = rnd.choice([-1, 1]) * rnd.randint(1, 40), rnd.choice([-1, 1]) * rnd.randint(1, 40)
            pts = [(x0, y0), (x0 + w, y0), (x0, y0 + h)]
            rnd.shuffle(pts)
            x = [p[0] for p in pts]
            y = [p[1] for p in pts]
        else:
            x = [rnd.randint(-60, 60) for _ in range(3)]
            y = [rnd.randint(-60, 60) for _ in range(3)]
        base_u, base_v = rnd.randint(0, 300), rnd.randint(0, 300)
        u = [base_u + rnd.randint(0, 40) for _ in range(3)]
        v = [base_v + rnd.randint(0, 40) for _ in range(3)]
        if rnd.random() < 0.3:
            u[rnd.randint(0, 2)] = u[rnd.randint(0, 2)]
        persp = 1 if rnd.random() < 0.2 else 0
        ulo, uhi, u2 = limits(x, y, u, persp)
        vlo, vhi, v2 = limits(x, y, v, persp)
        print("L", *x[:1], y[0], x[1], y[1], x[2], y[2], *u, *v, persp,
              ulo, vlo, uhi, vhi, *u2, *v2)
        width = rnd.choice([256, 320, 368, 512, 640]) + rnd.randint(0, 200)
        max_dim = rnd.choice([2048, 4096, 8192, 16384, rnd.randint(600, 20000)])
        scale = rnd.randint(0, 16)
        num, den = rnd.choice([(16, 9), (21, 9), (32, 9), (4, 3), (5, 4)])
        if rnd.random() < 0.3:
            num, den = rnd.randint(1, 64), rnd.randint(1, 27)
        print("F", width, max_dim, scale, num, den, *fit(width, max_dim, scale, num, den))


if __name__ == "__main__":
    main()
