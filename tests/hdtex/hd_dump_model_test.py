#!/usr/bin/env python3
"""A model of the dump engine's formulas, written from their description and
fed the same seeded cases as the C++ code through hd_dump_model_probe:
the wrapped pieces of a VRAM write, the VRAM box of a draw, how writes cut
upload regions (split depth, remainders) and how adjacent uploads join, and
the colours, alpha and palette range of a dumped picture."""
import argparse
import random
import subprocess
import sys
import zlib


def seeded_words(n, seed):
    out = []
    s = seed & 0xFFFFFFFF
    for _ in range(n):
        s = (s * 1664525 + 1013904223) & 0xFFFFFFFF
        out.append(s >> 16)
    return out


def pieces(x, y, w, h):
    if w > 1024 or h > 512:
        return None
    x &= 0x3FF
    y &= 0x1FF
    w1 = min(1024 - x, w)
    h1 = min(512 - y, h)
    cand = [(x, y, w1, h1), (0, y, w - w1, h1), (x, 0, w1, h - h1), (0, 0, w - w1, h - h1)]
    return [p for p in cand if p[2] and p[3]]


def box(px, py, depth, u0, u1, v0, v1):
    if depth > 2 or u1 < u0 or v1 < v0 or px & ~0x3C0 or py not in (0, 256):
        return None
    pw = (64, 128, 256)[depth]
    if px + pw > 1024:
        return None
    s = (2, 1, 0)[depth]
    b = (px + (u0 >> s), py + v0, (u1 >> s) - (u0 >> s) + 1, v1 - v0 + 1)
    if px + (u1 >> s) >= 1024 or b[1] + b[3] > 512:
        return None
    return b


def meets(a, b):
    if not (a[2] and a[3] and b[2] and b[3]):
        return False
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def covers(outer, inner):
    return (inner[0] >= outer[0] and inner[1] >= outer[1] and
            inner[0] + inner[2] <= outer[0] + outer[2] and inner[1] + inner[3] <= outer[1] + outer[3])


class Tracker:
    """Regions are (rect, depth, source rect)."""

    def __init__(self, splits, cw, ch):
        self.splits, self.cw, self.ch = splits, cw, ch
        self.regions = []

    def write(self, x, y, w, h):
        if w == 0 or h == 0:
            return
        ps = pieces(x, y, w, h)
        if ps is None:
            self.regions = []
            return
        for p in ps:
            out = []
            for rect, depth, src in self.regions:
                if not meets(rect, p):
                    if len(out) < 8192:
                        out.append((rect, depth, src))
                    continue
                if depth >= self.splits or covers(p, rect) or len(out) > 8188:
                    continue
                rx, ry, rw, rh = rect
                ox0, ox1 = max(rx, p[0]), min(rx + rw, p[0] + p[2])
                oy0, oy1 = max(ry, p[1]), min(ry + rh, p[1] + p[3])
                for part in ((rx, ry, rw, oy0 - ry), (rx, oy1, rw, ry + rh - oy1),
                             (rx, oy0, ox0 - rx, oy1 - oy0), (ox1, oy0, rx + rw - ox1, oy1 - oy0)):
                    if part[2] and part[3]:
                        out.append((part, depth + 1, src))
            self.regions = out

    def upload(self, x, y, w, h):
        self.write(x, y, w, h)
        if x + w > 1024 or y + h > 512 or w == 0 or h == 0:
            return 0
        if self.regions:
            rect, depth, s = self.regions[-1]
            sx, sy, sw, sh = s
            joins = depth == 0 and (
                (y == sy and h == sh and w <= self.cw and x == sx + sw) or
                (x == sx and w == sw and h <= self.ch and y == sy + sh))
            if joins:
                self.regions.pop()
                bx, by = min(sx, x), min(sy, y)
                b = (bx, by, max(sx + sw, x + w) - bx, max(sy + sh, y + h) - by)
                self.regions.append((b, 0, b))
                return 1
        r = (x, y, w, h)
        self.regions.append((r, 0, r))
        return 1

    def text(self):
        if not self.regions:
            return "-"
        return " ".join("%d,%d,%d,%d,%d,%d,%d,%d,%d" % (r + (d,) + s) for r, d, s in self.regions)


def channel(c, shift):
    return (((c >> shift) & 31) * 255 + 15) // 31


def image(depth, w, h, st, force, reduce, seed):
    words = seeded_words(w * h, seed)
    count = (16, 256, 0)[depth]
    pal = seeded_words(count, seed ^ 0x5A5A5A5A) + [0] * (256 - count)
    s = (2, 1, 0)[depth]
    z = 1 << s
    bits, mask = (4, 15) if depth == 0 else (8, 255)
    semi = 0 if force else st
    tw = w << s
    if depth == 2:
        pmin = pmax = 0
    elif not reduce:
        pmin, pmax = 0, mask
    else:
        idx = [(words[j * w + (t >> s)] >> ((t % z) * bits)) & mask for j in range(h) for t in range(tw)]
        pmin, pmax = min(min(idx), count - 1), min(max(idx), count - 1)
    out = bytearray()
    for j in range(h):
        for t in range(tw):
            word = words[j * w + (t >> s)]
            c = word if depth == 2 else pal[(word >> ((t % z) * bits)) & mask]
            a = 255 if force else (0 if c == 0 else (143 if (c & 0x8000) and semi == 1 else 255))
            out += bytes((channel(c, 0), channel(c, 5), channel(c, 10), a))
    return "%d %d %d" % (pmin, pmax, zlib.crc32(bytes(out)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()
    rng = random.Random(80)
    cmds, expect = [], []

    fixed = [(1000, 500, 40, 20), (2000, 3, 5, 5), (5, 5, 2000, 10), (0, 0, 1024, 512),
             (1023, 511, 2, 2), (0, 0, 1025, 1), (7, 600, 3, 3)]
    for x, y, w, h in fixed + [(rng.randrange(65536), rng.randrange(65536), rng.randrange(1100),
                                rng.randrange(560)) for _ in range(400)]:
        cmds.append("pieces %d %d %d %d" % (x, y, w, h))
        p = pieces(x, y, w, h)
        expect.append("reset" if p is None else " ".join("%d,%d,%d,%d" % q for q in p))

    for _ in range(400):
        a = (rng.choice([0, 64, 100, 128, 896, 960, 1024]), rng.choice([0, 128, 256]),
             rng.randrange(4), rng.randrange(256), rng.randrange(256), rng.randrange(256),
             rng.randrange(256))
        cmds.append("box %d %d %d %d %d %d %d" % a)
        b = box(*a)
        expect.append("-" if b is None else "%d %d %d %d" % b)

    for case in range(60):
        splits, cw, ch = rng.choice([0, 1, 2, 3]), rng.choice([0, 16, 64]), rng.choice([0, 16, 64])
        cmds.append("open %d %d %d" % (splits, cw, ch))
        t = Tracker(splits, cw, ch)
        last = None
        for step in range(rng.randrange(4, 30)):
            kind = rng.random()
            if kind < 0.5:
                if last is not None and rng.random() < 0.4:  # an adjacent upload
                    lx, ly, lw, lh = last
                    if rng.random() < 0.5:
                        x, y, w, h = lx + lw, ly, rng.choice([8, 16, 64]), lh
                    else:
                        x, y, w, h = lx, ly + lh, lw, rng.choice([8, 16, 64])
                else:
                    x, y = rng.randrange(1024), rng.randrange(512)
                    w, h = rng.randrange(1, 120), rng.randrange(1, 120)
                cmds.append("upload %d %d %d %d %d" % (x, y, w, h, rng.randrange(1 << 32)))
                expect.append(str(t.upload(x, y, w, h)))
                last = (x, y, w, h)
            else:
                x, y = rng.randrange(1100), rng.randrange(600)
                w, h = rng.randrange(0, 90), rng.randrange(0, 90)
                cmds.append("write %d %d %d %d" % (x, y, w, h))
                t.write(x, y, w, h)
            cmds.append("regions")
            expect.append(t.text())

    cmds.append("open 0 0 0")
    for _ in range(150):
        depth = rng.randrange(3)
        w, h = rng.randrange(1, 40), rng.randrange(1, 40)
        a = (depth, w, h, rng.randrange(2), rng.randrange(2), rng.randrange(2), rng.randrange(1 << 32))
        cmds.append("image %d %d %d %d %d %d %d" % a)
        expect.append(image(*a))

    run = subprocess.run([args.probe], input="\n".join(cmds) + "\n", capture_output=True,
                         text=True)
    if run.returncode != 0:
        print(run.stderr)
        print("0 passed, 1 failed")
        return 1
    got = run.stdout.splitlines()
    bad = 0
    if len(got) != len(expect):
        print("probe printed %d lines, model %d" % (len(got), len(expect)))
        bad += 1
    asked = [c for c in cmds if not c.startswith(("open", "write"))]
    for c, e, g in zip(asked, expect, got):
        if e != g:
            bad += 1
            if bad < 10:
                print("%s\n  model: %s\n  code:  %s" % (c, e, g))
    print("%d passed, %d failed" % (len(expect) - bad, bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
