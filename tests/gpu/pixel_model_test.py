#!/usr/bin/env python3
"""Cross-checks the software rasteriser's pixel rules against a model
written from the rules alone: blending, mask bits, texture window, 4/8/15-bit
palette fetch, modulation, the texel plot and filtered sampling.

A table covers every blend mode x semi-transparency x set-mask x check-mask
x texel depth x raw flag; seeded random states fill each cell."""
import argparse
import random
import struct
import subprocess
import sys


def hash_pixel(x, y, seed):
    m = 0xFFFFFFFF
    h = ((x * 0x9E3779B1) ^ (y * 0x85EBCA77) ^ (seed * 0xC2B2AE3D)) & m
    h ^= h >> 15
    h = (h * 0x2C1B3C6D) & m
    h ^= h >> 12
    if (h >> 16) & 7 == 0:
        return 0
    return h & 0xFFFF


class Vram:
    def __init__(self, seed):
        self.seed = seed
        self.over = {}

    def get(self, x, y):
        x &= 1023
        y &= 511
        if (x, y) in self.over:
            return self.over[(x, y)]
        return hash_pixel(x, y, self.seed)


def ch(p, i):
    return (p >> (5 * i)) & 31


def pack(c):
    return c[0] | (c[1] << 5) | (c[2] << 10)


def blend(back, front, mode):
    out = []
    for i in range(3):
        b, f = ch(back, i), ch(front, i)
        if mode == 0:
            out.append((b + f) >> 1)
        elif mode == 1:
            out.append(min(b + f, 31))
        elif mode == 2:
            out.append(max(b - f, 0))
        else:
            out.append(min(b + (f >> 2), 31))
    return pack(out)


def fetch(vram, u, v, texpage, clut_x, clut_y, win):
    mx, my, ox, oy = win & 31, (win >> 5) & 31, (win >> 10) & 31, (win >> 15) & 31
    if mx or my:
        u = (u & ~(mx * 8)) | ((ox & mx) * 8)
        v = (v & ~(my * 8)) | ((oy & my) * 8)
    px = (texpage & 15) * 64
    py = 256 if texpage & 16 else 0
    row = (py + v) & 511
    depth = (texpage >> 7) & 3
    if depth >= 2:
        return vram.get(px + u, row)
    if depth == 1:
        index = (vram.get(px + u // 2, row) >> ((u & 1) * 8)) & 255
    else:
        index = (vram.get(px + u // 4, row) >> ((u & 3) * 4)) & 15
    return vram.get(clut_x + index, clut_y)


def plot_texel(back, texel, semi, mode, setm, checkm, mod, raw):
    if texel == 0:
        return back
    if checkm and back & 0x8000:
        return back
    if raw:
        c = texel & 0x7FFF
    else:
        c = pack([min((ch(texel, i) * mod[i]) >> 4, 31) for i in range(3)])
    if texel & 0x8000 and semi:
        c = blend(back, c, mode)
    c |= texel & 0x8000
    if setm:
        c |= 0x8000
    return c


def plot_flat(back, c, semi, mode, setm, checkm):
    if checkm and back & 0x8000:
        return back
    if semi:
        c = blend(back, c, mode)
    return c | 0x8000 if setm else c


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def clamp(v, lo, hi):
    return lo if v < lo else (hi if v > hi else v)


def sample(vram, u, v, texpage, clut_x, clut_y, win, bounds):
    import math
    fu, fv = math.floor(u), math.floor(v)
    iu, iv = int(fu) & 255, int(fv) & 255
    au, av = int(f32(f32(u - fu) * 256.0)), int(f32(f32(v - fv) * 256.0))
    window = (win & 31) or ((win >> 5) & 31)
    umin, umax, vmin, vmax = bounds
    bu = iu if window else clamp(iu, umin, umax)
    bv = iv if window else clamp(iv, vmin, vmax)
    base = fetch(vram, bu, bv, texpage, clut_x, clut_y, win)
    if base == 0:
        return 0
    nu = (iu - 1 if au < 128 else iu + 1) & 255
    nv = (iv - 1 if av < 128 else iv + 1) & 255
    if not window:
        nu, nv = clamp(nu, umin, umax), clamp(nv, vmin, vmax)
    t = [base, fetch(vram, nu, bv, texpage, clut_x, clut_y, win),
         fetch(vram, bu, nv, texpage, clut_x, clut_y, win),
         fetch(vram, nu, nv, texpage, clut_x, clut_y, win)]
    gu, gv = abs(au - 128), abs(av - 128)
    w = [(256 - gu) * (256 - gv), (256 - gv) * gu, (256 - gu) * gv, gu * gv]
    w = [0 if t[i] == 0 else w[i] for i in range(4)]
    total = sum(w)
    out = pack([sum(w[i] * ch(t[i], k) for i in range(4)) // total for k in range(3)])
    if 2 * sum(w[i] for i in range(4) if t[i] & 0x8000) >= total:
        out |= 0x8000
    return out


def f32_bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def build_cases(rng):
    cases = []  # (line, expected)
    # Blending on its own: every mode over random pairs.
    for _ in range(400):
        back, front, mode = rng.randrange(65536), rng.randrange(32768), rng.randrange(4)
        cases.append((f"B {back:x} {front:x} {mode}", blend(back, front, mode)))
    for seed in (1, 2, 3):
        vram = Vram(seed)
        cases.append((f"V {seed}", None))
        for mode in range(4):
            for semi in (0, 1):
                for setm in (0, 1):
                    for checkm in (0, 1):
                        for depth in (0, 1, 2):
                            for raw in (0, 1):
                                for _ in range(3):
                                    px, py = rng.randrange(1024), rng.randrange(512)
                                    back = rng.randrange(65536)
                                    texpage = rng.randrange(32) | (depth << 7) | (rng.randrange(4) << 5)
                                    clut_x, clut_y = rng.randrange(64) * 16, rng.randrange(512)
                                    u, v = rng.randrange(256), rng.randrange(256)
                                    win = rng.randrange(1 << 20) if rng.random() < 0.4 else 0
                                    mod = [rng.randrange(256) for _ in range(3)]
                                    vram.over = {(px, py): back}
                                    texel = fetch(vram, u, v, texpage, clut_x, clut_y, win)
                                    want = plot_texel(back, texel, semi, mode, setm, checkm,
                                                      [m >> 3 for m in mod], raw)
                                    cases.append((
                                        f"T {px} {py} {back:x} {texpage:x} {clut_x} {clut_y} {u} {v} "
                                        f"{win:x} {semi} {mode} {setm} {checkm} "
                                        f"{mod[0]} {mod[1]} {mod[2]} {raw}", want))
                                    c = rng.randrange(32768)
                                    cases.append((
                                        f"F {px} {py} {back:x} {c:x} {semi} {mode} {setm} {checkm}",
                                        plot_flat(back, c, semi, mode, setm, checkm)))
        vram.over = {}
        for _ in range(200):
            depth = rng.randrange(3)
            texpage = rng.randrange(32) | (depth << 7)
            clut_x, clut_y = rng.randrange(64) * 16, rng.randrange(512)
            win = rng.randrange(1 << 20) if rng.random() < 0.3 else 0
            u = f32(rng.uniform(-20.0, 300.0))
            v = f32(rng.uniform(-20.0, 300.0))
            lo_u, lo_v = rng.randrange(256), rng.randrange(256)
            bounds = (lo_u, rng.randrange(lo_u, 256), lo_v, rng.randrange(lo_v, 256))
            want = sample(vram, u, v, texpage, clut_x, clut_y, win, bounds)
            cases.append((f"S {texpage:x} {clut_x} {clut_y} {win:x} {f32_bits(u):x} {f32_bits(v):x} "
                          f"{bounds[0]} {bounds[1]} {bounds[2]} {bounds[3]}", want))
    return cases


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--probe', required=True)
    args = ap.parse_args()
    rng = random.Random(0x7A51)
    cases = build_cases(rng)
    text = ''.join(line + '\n' for line, _ in cases)
    out = subprocess.run([args.probe], input=text, capture_output=True, text=True, check=True)
    results = out.stdout.split()
    checked = [(line, want) for line, want in cases if want is not None]
    if len(results) != len(checked):
        print(f"probe gave {len(results)} results for {len(checked)} cases")
        return 1
    bad = 0
    for (line, want), got in zip(checked, results):
        if int(got, 16) != want:
            bad += 1
            if bad <= 10:
                print(f"mismatch: {line}: model {want:04x}, rasteriser {got}")
    if bad:
        print(f"{bad} of {len(checked)} cases differ")
        return 1
    print(f"{len(checked)} cases agree")
    return 0


if __name__ == '__main__':
    sys.exit(main())
