#!/usr/bin/env python3
"""Model of the screen-preset colour tables, written from their rules alone:
linear = min(1, gain * (c / 31) ** gamma), the source-to-output primaries
matrix (both with a D65 white), clamp, black lift, sRGB encoding.
Prints the table of one preset as hex (three bytes per colour), the
identity byte last. Usage: crt_lut_model.py PRESET [STRENGTH [GAMUT]]"""
import sys

PRESETS = {
    1: (0.92, 0.004, lambda s: 2.4 + 0.4 * min(1.0, s), 0.0,
        ((0.63, 0.34), (0.31, 0.595), (0.155, 0.07))),
    2: (0.90, 0.012, lambda s: 2.4 + 0.4 * min(1.0, s), 0.25,
        ((0.63, 0.34), (0.31, 0.595), (0.155, 0.07))),
    3: (0.95, 0.002, lambda s: 2.35, 0.0,
        ((0.625, 0.34), (0.28, 0.595), (0.155, 0.07))),
}
SRGB = ((0.64, 0.33), (0.30, 0.60), (0.15, 0.06))
P3 = ((0.68, 0.32), (0.265, 0.69), (0.15, 0.06))
WHITE = (0.3127, 0.3290)


def inverse(m):
    a, b, c = m[0]
    d, e, f = m[1]
    g, h, i = m[2]
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    return [[(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det],
            [(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det],
            [(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det]]


def mul(m, v):
    return [sum(m[r][k] * v[k] for k in range(3)) for r in range(3)]


def matmul(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(3)) for c in range(3)] for r in range(3)]


def rgb_to_xyz(prims):
    m = [[p[0] / p[1] for p in prims], [1.0, 1.0, 1.0],
         [(1 - p[0] - p[1]) / p[1] for p in prims]]
    w = [WHITE[0] / WHITE[1], 1.0, (1 - WHITE[0] - WHITE[1]) / WHITE[1]]
    s = mul(inverse(m), w)
    return [[m[r][c] * s[c] for c in range(3)] for r in range(3)]


def encode(v, lift):
    v = min(max(v, 0.0), 1.0)
    v = v * (1 - lift) + lift
    v = 12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
    if v < 0:
        return 0
    return int(min(v, 1.0) * 255 + 0.5)


def table(preset, strength=-1.0, gamut=0):
    out = bytearray()
    if preset not in PRESETS:
        for i in range(32768):
            for c in range(3):
                v = (i >> (5 * c)) & 31
                out.append((v << 3) | (v >> 2))
        out.append(1)
        return out
    gain, lift, gamma_of, default_s, prims = PRESETS[preset]
    s = default_s if strength < 0 else strength
    gamma = gamma_of(s)
    m = matmul(inverse(rgb_to_xyz(P3 if gamut == 1 else SRGB)), rgb_to_xyz(prims))
    lin = [min(1.0, gain * (c / 31) ** gamma) for c in range(32)]
    for i in range(32768):
        rgb = mul(m, [lin[i & 31], lin[(i >> 5) & 31], lin[(i >> 10) & 31]])
        out.extend(encode(v, lift) for v in rgb)
    out.append(0)
    return out


if __name__ == "__main__":
    preset = int(sys.argv[1])
    strength = float(sys.argv[2]) if len(sys.argv) > 2 else -1.0
    gamut = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    sys.stdout.write(table(preset, strength, gamut).hex())
