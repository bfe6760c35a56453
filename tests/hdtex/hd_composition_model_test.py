#!/usr/bin/env python3
"""A model of compositions of partial replacements (base layer from VRAM
through the palette, overlays with their alpha classes, nearest and linear
sampling, the size rule and the VRAM-edge and size refusals), run on a table
of cases and seeded random ones and compared with hd_composition_probe."""
import argparse
import math
import random
import subprocess
import sys
import zlib

M32 = 0xFFFFFFFF


def vram_word(i, seed):
    return (((i * 40503 + seed * 2654435761) & M32) >> 7) & 0xFFFF


ALPHAS = [0, 100, 128, 242, 243, 255]


def image_byte(j, k):
    h = ((k // 4) * 2246822519 + j * 97 + 13) & M32
    if k % 4 == 3:
        return ALPHAS[(h >> 11) % 6]
    if (h >> 5) % 7 == 0:
        return 0
    return (h >> 9) & 0xFF


def texel_rgba(c):
    r = ((c & 31) * 255 + 15) // 31
    g = (((c >> 5) & 31) * 255 + 15) // 31
    b = (((c >> 10) & 31) * 255 + 15) // 31
    a = 0 if c == 0 else (128 if c & 0x8000 else 255)
    return [r, g, b, a]


def compose(case, cands):
    seed, depth, px, py, u0, u1, v0, v1, cx, cy, linear = case
    shift = 2 - depth
    if (u1 >> shift) + px > 1023 or py + v1 > 511:
        return None
    entries = 16 if depth == 0 else (256 if depth == 1 else 0)
    pal = [vram_word((cy & 0x1FF) * 1024 + ((cx + i) & 0x3FF), seed) for i in range(entries)]
    images = []
    mask = 0
    sx = sy = 1.0
    for j, c in enumerate(cands):
        iw, ih, ready = c["iw"], c["ih"], c["ready"]
        img = [image_byte(j, k) for k in range(iw * ih * 4)] if ready else None
        images.append(img)
        if ready:
            mask |= 1 << j
            sx = max(sx, iw / c["su"])
            sy = max(sy, ih / c["sv"])
    wt, ht = u1 - u0 + 1, v1 - v0 + 1
    W, H = math.ceil(sx * wt), math.ceil(sy * ht)
    if W > 8192 or H > 8192 or W * H * 4 > 0x4000000:
        return None
    out = bytearray(W * H * 4)
    for y in range(H):
        r = (2 * y + 1) * ht // (2 * H)
        for x in range(W):
            u = u0 + (2 * x + 1) * wt // (2 * W)
            word = vram_word((py + v0 + r) * 1024 + px + (u >> shift), seed)
            if depth == 0:
                c = pal[(word >> ((u & 3) * 4)) & 0xF]
            elif depth == 1:
                c = pal[(word >> ((u & 1) * 8)) & 0xFF]
            else:
                c = word
            out[(y * W + x) * 4:(y * W + x) * 4 + 4] = bytes(texel_rgba(c))
    for j, c in enumerate(cands):
        img = images[j]
        if img is None:
            continue
        iw, ih, semi = c["iw"], c["ih"], c["semi"] == 1

        def px_at(col, row):
            col = min(max(col, 0), iw - 1)
            row = min(max(row, 0), ih - 1)
            return img[(row * iw + col) * 4:(row * iw + col) * 4 + 4]

        def cls(p):
            if semi:
                if p == [0, 0, 0, 0]:
                    return -1
                if p[3] < 243:
                    return 128
                return 255 if (p[0] or p[1] or p[2]) else 0
            return 255 if p[3] >= 128 else 0

        x0 = min(max(math.floor((c["ru"] - u0) * W / wt), 0), W)
        x1 = min(max(math.ceil((c["ru"] - u0 + c["rw"]) * W / wt), 0), W)
        y0 = min(max(math.floor((c["rv"] - v0) * H / ht), 0), H)
        y1 = min(max(math.ceil((c["rv"] - v0 + c["rh"]) * H / ht), 0), H)
        for y in range(y0, y1):
            tv = v0 + (y + 0.5) * ht / H
            if not (c["rv"] <= tv < c["rv"] + c["rh"]):
                continue
            for x in range(x0, x1):
                tu = u0 + (x + 0.5) * wt / W
                if not (c["ru"] <= tu < c["ru"] + c["rw"]):
                    continue
                su = iw * (tu - c["ou"]) / c["su"]
                sv = ih * (tv - c["ov"]) / c["sv"]
                n = px_at(math.floor(su), math.floor(sv))
                o = (y * W + x) * 4
                if semi:
                    if n == [0, 0, 0, 0]:
                        out[o:o + 4] = bytes(4)
                        continue
                    if n[3] > 242:
                        if not (n[0] or n[1] or n[2]):
                            out[o:o + 4] = bytes(4)
                            continue
                        alpha, d = 255, 255
                    else:
                        alpha, d = 128, 128
                else:
                    if n[3] < 128:
                        out[o:o + 4] = bytes(4)
                        continue
                    alpha, d = 255, 255
                rgb = n[:3]
                if linear:
                    fu, fv = su - 0.5, sv - 0.5
                    c0, r0 = math.floor(fu), math.floor(fv)
                    a, b = fu - c0, fv - r0
                    nb = [((c0, r0), (1 - a) * (1 - b)), ((c0 + 1, r0), a * (1 - b)),
                          ((c0, r0 + 1), (1 - a) * b), ((c0 + 1, r0 + 1), a * b)]
                    total = 0.0
                    sums = [0.0, 0.0, 0.0]
                    for (cc, rr), w in nb:
                        p = px_at(cc, rr)
                        if cls(p) != d:
                            continue
                        total += w
                        for ch in range(3):
                            sums[ch] += w * p[ch]
                    if total > 0:
                        rgb = [min(max(math.floor(s / total + 0.5), 0), 255) for s in sums]
                out[o:o + 4] = bytes(rgb + [alpha])
    return W, H, zlib.crc32(bytes(out)), mask


def line_of(case, cands):
    head = "compose " + " ".join(str(v) for v in case) + f" {len(cands)}"
    rows = [" ".join(str(c[k]) for k in ("key", "ou", "ov", "su", "sv", "ru", "rv", "rw", "rh", "semi", "iw", "ih", "ready"))
            for c in cands]
    return [head] + rows


def cand(key, ou, ov, su, sv, ru, rv, rw, rh, semi, iw, ih, ready=1):
    return dict(key=key, ou=ou, ov=ov, su=su, sv=sv, ru=ru, rv=rv, rw=rw, rh=rh, semi=semi, iw=iw, ih=ih,
                ready=ready)


def table():
    return [
        # two halves of a 64 x 32 box at 4x
        ((1, 2, 64, 0, 0, 63, 0, 31, 0, 0, 0),
         [cand(1, 0, 0, 32, 32, 0, 0, 32, 32, 0, 128, 128), cand(2, 32, 0, 32, 32, 32, 0, 32, 32, 0, 128, 128)]),
        # one of them not ready
        ((1, 2, 64, 0, 0, 63, 0, 31, 0, 0, 0),
         [cand(1, 0, 0, 32, 32, 0, 0, 32, 32, 0, 128, 128), cand(2, 32, 0, 32, 32, 32, 0, 32, 32, 0, 128, 128, 0)]),
        # 4-bit and 8-bit pages through their palettes, semi-transparent, linear
        ((7, 0, 128, 256, 3, 60, 2, 40, 16, 480, 1),
         [cand(5, 0, 0, 64, 64, 0, 0, 40, 30, 1, 100, 90)]),
        ((9, 1, 320, 0, 10, 100, 5, 70, 0, 500, 1),
         [cand(6, 10, 5, 91, 66, 20, 10, 50, 40, 0, 273, 198), cand(7, 0, 0, 128, 128, 60, 0, 41, 71, 1, 256, 256)]),
        # the box past VRAM's right edge
        ((2, 2, 960, 0, 0, 64, 0, 3, 0, 0, 0), [cand(1, 0, 0, 65, 4, 0, 0, 65, 4, 0, 65, 4)]),
    ]


def random_case(rng):
    depth = rng.randrange(3)
    px = rng.randrange(16) * 64
    py = rng.choice([0, 256])
    u0 = rng.randrange(200)
    u1 = min(255, u0 + rng.randrange(1, 56))
    v0 = rng.randrange(200)
    v1 = min(255, v0 + rng.randrange(1, 56))
    case = (rng.randrange(1000), depth, px, py, u0, u1, v0, v1, rng.randrange(1024), rng.randrange(512),
            rng.randrange(2))
    cands = []
    for j in range(rng.randrange(1, 4)):
        su, sv = rng.randrange(4, 80), rng.randrange(4, 80)
        scale = rng.choice([1, 2, 3, 4])
        cands.append(cand(j + 1, rng.randrange(u0 - 20, u1 + 1), rng.randrange(v0 - 20, v1 + 1), su, sv,
                          rng.randrange(u0 - 10, u1 + 1), rng.randrange(v0 - 10, v1 + 1), rng.randrange(1, 60),
                          rng.randrange(1, 60), rng.randrange(2), su * scale + rng.randrange(3),
                          sv * scale + rng.randrange(3), int(rng.randrange(4) != 0)))
    return case, cands


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()
    rng = random.Random(81)
    cases = table() + [random_case(rng) for _ in range(40)]
    lines = []
    for case, cands in cases:
        lines += line_of(case, cands)
    run = subprocess.run([args.probe], input="\n".join(lines) + "\n", capture_output=True, text=True)
    got = run.stdout.split("\n")
    failures = 0
    for i, (case, cands) in enumerate(cases):
        want = compose(case, cands)
        want_text = "none" if want is None else f"{want[0]} {want[1]} {want[2]:08x} {want[3]:x}"
        if i >= len(got) or got[i] != want_text:
            failures += 1
            print(f"case {i} {case}: probe {got[i] if i < len(got) else '(nothing)'}, model {want_text}")
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
