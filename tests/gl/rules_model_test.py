#!/usr/bin/env python3
"""The OpenGL renderer's pure rules against a model written from their
description: the internal-scale choice, the memory-budget switch, the VRAM
tile mask, the pending-upload list, the rescaling copy's texel and the
native-wide rules (backdrop-stretch class, copy parameters and the dirty
rectangle of a stretched batch, in the shader's single precision), the render
ring's record size, the frame-generation planner's flip detection and frame
count, the run-on of a native-wide frame's solved views into its margins
and the reprojection warp's corner motion inside a native-wide picture.
Tables of
edge cases plus seeded random cases go through the probe program; every
answer must match the model."""
import argparse
import math
import random
import struct
import subprocess
import sys

MIB = 1 << 20
DEFAULT_BUDGET = 0x80000000
FORBID, FORCE, ALLOW = 0, 1, 2


def model_scale(requested, max_dim, budget, mode):
    requested = max(1, min(32, requested))
    reason = 0
    n = 1
    for cand in range(requested, 1, -1):
        over_limit = max_dim > 0 and 1024 * cand > max_dim
        over_budget = budget != 0 and cand * cand * 4 * MIB > budget
        if not over_limit and not over_budget:
            n = cand
            break
        if over_limit:
            reason |= 1
        if over_budget:
            reason |= 2
    w = 0
    for cand in range(requested, 1, -1):
        if (max_dim <= 0 or 512 * cand <= max_dim) and (budget == 0 or cand * cand * 1310720 <= budget):
            w = cand
            break
    if w >= 2 and mode != FORBID and (mode == FORCE or w > n):
        return (n, w, 1, w, 1, 1 if w < requested else 0)
    return (n, w, 0, n, n, reason)


def f32(x):
    """x rounded to single precision, as the renderer's float arithmetic."""
    return struct.unpack("f", struct.pack("f", x))[0]


def model_wide_class(w, m, origin, thresh, on, flat, ignore, xs):
    if w <= 0 or not on:
        return 0
    if not ignore and flat:
        return 1
    if 2 * m >= w:
        return 0
    lo, hi = min(xs), max(xs)
    return 1 if lo >= origin - thresh and hi <= origin + (w - 2 * m) + thresh else 0


def model_wide_params(w, m, origin, shift, on, pct, edge, cls):
    off = float(m + shift - origin)
    if w <= 0 or not on or cls == 0 or 2 * m >= w:
        return (off, 1.0, 0.0)
    s = f32(pct / 100.0) if pct > 0 else f32(f32(w) / f32(w - 2 * m))
    if cls == 2:
        if edge > 0:
            s = f32(edge / 100.0)
        s = -s
    centre = f32(f32(f32(w - 2 * m) / 2.0) + origin)
    return (off, s, centre)


def model_stretch(x, s, c, w):
    if s < 0:
        k = -s
        h = f32(f32(w / 2.0) / k)
        hi, lo = f32(c + h), f32(c - h)
        if x > hi:
            return f32(hi + f32(f32(x - hi) * k))
        if x < lo:
            return f32(lo - f32(f32(lo - x) * k))
        return x
    return f32(f32(f32(x - c) * s) + c)


def model_wide_dirty(w, off, s, c, pts):
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    x0, x1 = min(xs), max(xs)
    if s != 1.0:
        x0, x1 = model_stretch(x0, s, c, w), model_stretch(x1, s, c, w)
    r = [math.floor(f32(x0 + off)), math.floor(min(ys)), math.ceil(f32(x1 + off)), math.ceil(max(ys))]
    r = [max(0, min(w, r[0])), max(0, min(512, r[1])), max(0, min(w, r[2])), max(0, min(512, r[3]))]
    if r[0] >= r[2] or r[1] >= r[3]:
        return [0, 0, 0, 0]
    return r


def model_budget(text):
    if text is None or text == "":
        return DEFAULT_BUDGET
    value = 0
    for ch in text:
        if not ch.isdigit() or not ch.isascii():
            return DEFAULT_BUDGET
        if value >= 16777217:  # a further character after the value reached it
            return DEFAULT_BUDGET
        value = value * 10 + int(ch)
    return value << 20


def model_tiles(x0, y0, x1, y1):
    rows = [0] * 32
    if x1 < x0 or y1 < y0:
        return rows
    clamp = lambda v, hi: max(0, min(hi, v))
    x0, x1, y0, y1 = clamp(x0, 1023), clamp(x1, 1023), clamp(y0, 511), clamp(y1, 511)
    for r in range(y0 >> 4, (y1 >> 4) + 1):
        for c in range(x0 >> 4, (x1 >> 4) + 1):
            rows[r] |= 1 << c
    return rows


def model_dirty(rects):
    entries = []
    for (x0, y0, x1, y1) in rects:
        x1, y1 = min(x1, 1023), min(y1, 511)
        if x1 < x0 or y1 < y0:
            continue
        absorbed = False
        for e in entries:
            if x0 >= e[0] and y0 >= e[1] and x1 <= e[2] and y1 <= e[3]:
                absorbed = True
                break
            if e[0] >= x0 and e[1] >= y0 and e[2] <= x1 and e[3] <= y1:
                e[:] = [x0, y0, x1, y1]
                absorbed = True
                break
            if e[1] == y0 and e[3] == y1 and x1 + 1 >= e[0] and e[2] >= x0 - 1:
                e[0], e[2] = min(e[0], x0), max(e[2], x1)
                absorbed = True
                break
            if e[0] == x0 and e[2] == x1 and e[3] >= y0 - 1 and y1 + 1 >= e[1]:
                e[1], e[3] = min(e[1], y0), max(e[3], y1)
                absorbed = True
                break
        if absorbed:
            continue
        if len(entries) < 16:
            entries.append([x0, y0, x1, y1])
        else:  # renderer not active: one bounding box of all and the new one
            box = [x0, y0, x1, y1]
            for e in entries:
                box = [min(box[0], e[0]), min(box[1], e[1]), max(box[2], e[2]), max(box[3], e[3])]
            entries = [box]
    return entries


def model_texel(d, off, src, old, new):
    b = (d - off) // new
    r = (d - off) - b * new
    return src + b * old + (r * old) // new


def model_limits(start, end):
    lo, hi = min(start, end), max(start, end)
    last = hi - 1 if end > start else hi
    first = lo + 1 if end < start and lo < last else lo
    if (first >> 8) != (last >> 8):
        return [0, 255]
    return [first & 255, last & 255]


def model_stats(ids):
    slots = [None] * 128  # [id, count]
    for i in ids:
        for k in range(128):
            s = (i + k) & 127
            if slots[s] is None:
                slots[s] = [i, 1]
                break
            if slots[s][0] == i:
                slots[s][1] += 1
                break
    out = []
    for k, s in enumerate(slots):
        if s is not None:
            out += [k, s[0], s[1]]
    return out


class Probe:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        return self.p.stdout.readline().split()

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def model_record_size(payload):
    # The header (16 bytes) and the payload rounded up to 16.
    return 16 + (payload + 15) // 16 * 16


def model_flips(ys, plan_from):
    """Kind (0 flip, 1 same buffer, 2 same buffer during a plan), flush flag
    and flip_vblanks per display frame."""
    out = []
    last = None
    since = 0
    vblanks = 1
    pending = False
    for i, y in enumerate(ys):
        if i == plan_from:
            pending = True
        since += 1
        if last is not None and y == last:
            out += [2 if pending else 1, 0, vblanks]
            continue
        flush = 1 if pending else 0
        pending = False
        vblanks = min(since, 4) if last is not None else 1
        since = 0
        last = y
        out += [0, flush, vblanks]
    return out


def model_fgcount(forced, slots, hold, stale, backoff, ceiling):
    np = [0, 0, 0, 0]  # back-off, stale, held, no budget
    if forced:
        n, why = (1 if slots < 3 else slots - 1), 3
    elif not hold:
        n, why = 0, 2
    elif stale:
        n, why = 0, 1
    elif not backoff:
        n, why = 0, 0
    else:
        n, why = min(2, ceiling), 3
    if n <= 0:
        n = 0
        np[why] += 1
    return [n] + np


def model_wideviews(w, m, rect):
    """A view reaching the display's right edge (right >= w - 1) reaches
    the native-wide picture's, m further; one reaching the left edge
    (left <= 0) the picture's left edge."""
    r = list(rect)
    if m <= 0 or w < 1:
        return r + [0]
    right, left = r[2] >= w - 1, r[0] <= 0
    if right:
        r[2] = f32(r[2] + m)
    if left:
        r[0] = f32(r[0] - m)
    return r + [1 if right or left else 0]


def model_warp(px, py, iz, cx, cy, f, m, ox):
    """A good cell's corner: the view-space point of the pixel (the view's
    centre ox further right in a native-wide picture), moved by the rigid
    motion, its depth raised to max(16, Z / 4), projected back."""
    z = 1.0 / iz
    p = ((px - ox - cx) * z / f, (py - cy) * z / f, z)
    q = [m[4 * k] * p[0] + m[4 * k + 1] * p[1] + m[4 * k + 2] * p[2] + m[4 * k + 3] for k in range(3)]
    q[2] = max(q[2], max(16.0, 0.25 * z))
    return [f * q[0] / q[2] + cx + ox, f * q[1] / q[2] + cy, min(max(q[2] / 262144.0, 0.0), 1.0)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()
    probe = Probe(args.probe)
    rng = random.Random(20261227)
    failures = 0
    checks = 0

    def check(what, got, want):
        nonlocal failures, checks
        checks += 1
        if got != want:
            failures += 1
            if failures <= 20:
                print(f"MISMATCH {what}: probe {got}, model {want}")

    # Scale choice: the edge table, then random limits and budgets.
    scale_cases = [(1, 16384, DEFAULT_BUDGET, ALLOW), (16, 16384, DEFAULT_BUDGET, ALLOW),
                   (32, 16384, DEFAULT_BUDGET, FORBID), (32, 16384, DEFAULT_BUDGET, ALLOW),
                   (2, 16384, DEFAULT_BUDGET, FORCE), (32, 0, 0, ALLOW), (4, 1024, 0, ALLOW),
                   (4, 1000, 0, ALLOW), (8, 4096, 32 * MIB, FORBID)]
    for _ in range(400):
        scale_cases.append((rng.randint(1, 32), rng.choice([0, 1000, 2048, 4096, 8192, 16384, rng.randint(0, 40000)]),
                            rng.choice([0, DEFAULT_BUDGET, rng.randint(0, 4096) * MIB, rng.randint(0, 1 << 34)]),
                            rng.choice([FORBID, FORCE, ALLOW])))
    for c in scale_cases:
        got = tuple(int(v) for v in probe.ask("scale %d %d %d %d" % c))
        check("scale %s" % (c,), got, model_scale(*c))

    # Budget switch.
    texts = [None, "0", "128", "64k", "16777217", "99999999", "167772170", "0001", "12 "]
    for _ in range(200):
        t = "".join(rng.choice("0123456789" if rng.random() < 0.95 else "0123456789x-")
                    for _ in range(rng.randint(1, 12)))
        texts.append(t)
    for t in texts:
        if t is not None and " " in t:
            continue  # the probe reads one word
        got = int(probe.ask("budget %s" % ("-" if t is None else t))[0])
        check("budget %r" % t, got, model_budget(t))

    # Tile mask.
    tile_cases = [(0, 0, 15, 15), (16, 0, 16, 0), (1023, 511, 2000, 900), (-5, -5, 3, 3), (10, 10, 9, 9)]
    for _ in range(300):
        x0, y0 = rng.randint(-100, 1100), rng.randint(-100, 600)
        tile_cases.append((x0, y0, x0 + rng.randint(-10, 400), y0 + rng.randint(-10, 300)))
    for c in tile_cases:
        got = [int(v, 16) for v in probe.ask("tile %d %d %d %d" % c)]
        check("tile %s" % (c,), got, model_tiles(*c))

    # Upload list: sequences built to merge, nest and overflow.
    dirty_cases = [[(10, 10, 20, 20), (21, 10, 30, 20)], [(10, 10, 20, 20), (22, 10, 30, 20)],
                   [(i * 10, i * 10, i * 10 + 2, i * 10 + 2) for i in range(17)]]
    for _ in range(300):
        seq = []
        for _ in range(rng.randint(1, 24)):
            if seq and rng.random() < 0.4:  # a neighbour of an earlier rectangle
                x0, y0, x1, y1 = rng.choice(seq)
                if rng.random() < 0.5:
                    w = rng.randint(0, 20)
                    seq.append((x1 + rng.randint(0, 2), y0, x1 + 2 + w, y1))
                else:
                    seq.append((x0, y1 + rng.randint(0, 2), x1, y1 + 2 + rng.randint(0, 20)))
            else:
                x0, y0 = rng.randint(-5, 1030), rng.randint(-5, 520)
                seq.append((x0, y0, x0 + rng.randint(-2, 60), y0 + rng.randint(-2, 60)))
        dirty_cases.append(seq)
    for seq in dirty_cases:
        line = "dirty %d " % len(seq) + " ".join("%d %d %d %d" % r for r in seq)
        got = [int(v) for v in probe.ask(line)]
        want_entries = model_dirty(seq)
        want = [len(want_entries)] + [v for e in want_entries for v in e]
        check("dirty %s" % (seq,), got, want)

    # Rescaling texel.
    texel_cases = [(5, 0, 0, 3, 2)]
    for _ in range(500):
        new = rng.randint(1, 8)
        off = rng.randint(0, 50) * new
        texel_cases.append((off + rng.randint(0, 200), off, rng.randint(0, 100), rng.randint(1, 8), new))
    for c in texel_cases:
        got = int(probe.ask("texel %d %d %d %d %d" % c)[0])
        check("texel %s" % (c,), got, model_texel(*c))

    # Native-wide: backdrop-stretch class.
    for _ in range(400):
        w = rng.choice([0, 320, 426, 480, 512, 640])
        m = rng.choice([0, 10, 53, w // 2 if w else 0, w])
        origin, thresh = rng.choice([0, 64, 320, 700]), rng.choice([0, 0, 3, 16])
        on, flat, ignore = rng.random() < 0.9, rng.random() < 0.15, rng.random() < 0.5
        inner = max(w - 2 * m, 0)
        xs = [f32(origin + rng.uniform(-30, inner + 30)) for _ in range(3)]
        if rng.random() < 0.3:  # on an edge of the 4:3 part
            xs[0] = float(origin - thresh)
            xs[1] = float(origin + inner + thresh + rng.choice([0, 1]))
        line = "wclass %d %d %d %d %d %d %d %.9g %.9g %.9g" % (w, m, origin, thresh, on, flat, ignore, *xs)
        got = int(probe.ask(line)[0])
        check(line, got, model_wide_class(w, m, origin, thresh, on, flat, ignore, xs))

    # Native-wide: copy parameters.
    for _ in range(400):
        w = rng.choice([0, 320, 426, 480, 512, 640, 853])
        m = rng.choice([0, 1, 53, 80, 213, w // 2 if w else 0])
        args = (w, m, rng.randint(0, 1023), rng.randint(-8, 8), int(rng.random() < 0.9),
                rng.choice([0, 0, 110, 133]), rng.choice([0, 0, 100, 150, 400]), rng.randint(0, 2))
        got = [f32(float(v)) for v in probe.ask("wparams %d %d %d %d %d %d %d %d" % args)]
        check("wparams %s" % (args,), got, list(model_wide_params(*args)))

    # Native-wide: dirty rectangle of a stretched batch.
    for _ in range(600):
        w = rng.choice([320, 426, 640])
        s = rng.choice([1.0, f32(4.0 / 3.0), f32(1.25), f32(-1.5), f32(-2.0), f32(0.5)])
        c = float(rng.randint(100, 400))
        off = float(rng.randint(-300, 120))
        pts = [(f32(rng.uniform(-50, 700)), f32(rng.uniform(-20, 540))) for _ in range(3)]
        line = "wdirty %d %.9g %.9g %.9g " % (w, off, s, c) + " ".join("%.9g %.9g" % p for p in pts)
        got = [int(v) for v in probe.ask(line)]
        check(line, got, model_wide_dirty(w, off, s, c, pts))
    # Sampling limits of textured rectangles: forward, flipped, crossing 256.
    limit_cases = [(10, 20), (20, 10), (250, 260), (260, 250), (5, 5), (0, 1), (1, 0), (255, 256),
                   (256, 512), (511, 256)]
    for _ in range(500):
        a = rng.randint(0, 600)
        limit_cases.append((a, max(0, a + rng.randint(-300, 300))))
    for c in limit_cases:
        got = [int(v) for v in probe.ask("limits %d %d" % c)]
        check("limits %s" % (c,), got, model_limits(*c))

    # Flush statistics: colliding ids, repeats, and more ids than slots.
    stats_cases = [[5, 133, 5, 261], list(range(1000, 1200)), [4536] * 3 + [4560, 4562]]
    for _ in range(100):
        stats_cases.append([rng.choice([rng.randint(0, 9000), rng.randint(0, 3) * 128 + 7])
                            for _ in range(rng.randint(1, 300))])
    for ids in stats_cases:
        got = [int(v) for v in probe.ask("stats %d " % len(ids) + " ".join(map(str, ids)))]
        check("stats %s" % ids[:8], got, model_stats(ids))

    # Ring record sizes: the edges around each multiple of 16, and random sizes.
    for p in list(range(0, 70)) + [rng.randint(0, 1 << 24) for _ in range(200)]:
        check("recsize %d" % p, int(probe.ask("recsize %d" % p)[0]), model_record_size(p))

    # Flip detection: regular flips every k frames, and random buffer choices
    # with and without a plan pending part-way.
    flip_cases = [([0, 256] * 6, -1), ([0, 0, 256, 256] * 3, -1), ([0] * 6 + [256] * 6 + [0], -1),
                  ([0, 0, 0, 256, 256, 256], 1)]
    for _ in range(300):
        ys = [rng.choice([0, 256, 0, 0]) for _ in range(rng.randint(1, 30))]
        flip_cases.append((ys, rng.choice([-1, rng.randint(0, len(ys))])))
    for ys, plan_from in flip_cases:
        line = "flips %d %d " % (len(ys), plan_from) + " ".join(map(str, ys))
        got = [int(v) for v in probe.ask(line)]
        check(line[:60], got, model_flips(ys, plan_from))

    # The frame count and the classification of refusals.
    for f in (0, 1):
        for slots in (0, 1, 2, 3, 4, 7):
            for hold in (0, 1):
                for stale in (0, 1):
                    for backoff in (0, 1):
                        for ceiling in (0, 1, 15):
                            a = (f, slots, hold, stale, backoff, ceiling)
                            got = [int(v) for v in probe.ask("fgcount %d %d %d %d %d %d" % a)]
                            check("fgcount %s" % (a,), got, model_fgcount(*a))

    # Native-wide views: the edges of the display and around them, then
    # random rectangles, widths and margins.
    view_cases = [(320, 52, (0, 0, 319, 239)), (320, 52, (1, 0, 318, 239)), (320, 52, (-3, 5, 400, 200)),
                  (320, 0, (0, 0, 319, 239)), (320, -4, (0, 0, 319, 239)), (256, 86, (0, 0, 255, 223)),
                  (320, 52, (160, 0, 318.5, 239)), (320, 52, (0.5, 0, 100, 239)), (0, 52, (0, 0, 319, 239))]
    for _ in range(300):
        w = rng.choice([256, 320, 368, 512, 640])
        x0 = rng.choice([rng.uniform(-20, 8), 0.0, float(rng.randint(0, w))])
        x1 = rng.choice([float(w - 1), float(w - 2), float(w), rng.uniform(x0, w + 20)])
        view_cases.append((w, rng.choice([0, 26, 52, 53, 107]), (f32(x0), 0.0, f32(x1), 239.0)))
    for w, m, rect in view_cases:
        got = [f32(float(v)) for v in probe.ask("wideviews %d %d " % (w, m) + " ".join("%.9g" % v for v in rect))]
        want = model_wideviews(w, m, [f32(v) for v in rect])
        check("wideviews %d %d %s" % (w, m, rect), got[:4] + [int(got[4])], want)

    # The warp's corner motion: identity, translations, a move towards the
    # camera and random small turns, at offsets 0 and of native-wide margins.
    def close(a, b):
        return all(abs(x - y) <= 1e-3 + 1e-4 * abs(y) for x, y in zip(a[:2], b[:2])) and abs(a[2] - b[2]) <= 1e-7

    ident = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0]
    warp_cases = [(170, 120, 0.01, 160, 120, 256, ident, 0), (222, 120, 0.01, 160, 120, 256, ident, 52),
                  (222, 120, 0.01, 160, 120, 256, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -50], 52),
                  (222, 120, 0.01, 160, 120, 256, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -95], 52),
                  (10, 20, 0.005, 160, 120, 300, [1, 0, 0, 3.125, 0, 1, 0, 0, 0, 0, 1, 0], 40)]
    for _ in range(300):
        a = rng.uniform(-0.2, 0.2)
        c, s_ = math.cos(a), math.sin(a)
        m = [c, 0, s_, rng.uniform(-20, 20), 0, 1, 0, rng.uniform(-10, 10), -s_, 0, c, rng.uniform(-80, 80)]
        warp_cases.append((rng.uniform(-60, 480), rng.uniform(0, 240), 1.0 / rng.uniform(20, 2000),
                           rng.uniform(100, 220), rng.uniform(80, 160), rng.choice([180, 256, 300]), m,
                           rng.choice([0, 26, 52, 107])))
    for px, py, iz, cx, cy, f, m, ox in warp_cases:
        vals = [f32(v) for v in (px, py, iz, cx, cy, f)] + [f32(v) for v in m] + [f32(ox)]
        got = [float(v) for v in probe.ask("warp " + " ".join("%.9g" % v for v in vals))]
        want = model_warp(*vals[:6], vals[6:18], vals[18])
        checks += 1
        if not close(got, want):
            failures += 1
            if failures <= 20:
                print(f"MISMATCH warp {vals}: probe {got}, model {want}")

    probe.close()
    print(f"{checks - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
