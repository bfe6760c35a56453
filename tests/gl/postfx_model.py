#!/usr/bin/env python3
"""The two-pass post-effect chain of the post-effect tests, computed from the
pass rules alone: pass 0 renders at half size (target int(0.5 * w) x
int(0.5 * h), RGBA8) the 2x2 box average of the source copy times u_gain;
pass 1 draws the output rectangle as an unsharp mask, source + (source -
half) * u_amount, with the half-size texel (x // 2, y // 2). RGBA8 stores
round(clamp(v, 0, 1) * 255).

postfx_model.py source.rgb expected.rgb width height gain amount
(rows in the framebuffer's order, 3 bytes a pixel)."""
import sys


def unorm8(v):
    v = min(max(v, 0.0), 1.0)
    return int(v * 255.0 + 0.5)


def main():
    src_path, out_path = sys.argv[1], sys.argv[2]
    w, h = int(sys.argv[3]), int(sys.argv[4])
    gain, amount = float(sys.argv[5]), float(sys.argv[6])
    src = open(src_path, "rb").read()
    assert len(src) == w * h * 3, (len(src), w, h)
    hw, hh = max(1, int(0.5 * w)), max(1, int(0.5 * h))

    def s(x, y, c):
        # Texel fetches clamp nothing: the chain reads inside the picture.
        return src[(y * w + x) * 3 + c] / 255.0

    half = [[[0] * 3 for _ in range(hw)] for _ in range(hh)]
    for y in range(hh):
        for x in range(hw):
            for c in range(3):
                avg = (s(2 * x, 2 * y, c) + s(2 * x + 1, 2 * y, c) + s(2 * x, 2 * y + 1, c) +
                       s(2 * x + 1, 2 * y + 1, c)) * 0.25
                half[y][x][c] = unorm8(avg * gain)
    out = bytearray(w * h * 3)
    for y in range(h):
        for x in range(w):
            for c in range(3):
                a = s(x, y, c)
                b = half[min(y // 2, hh - 1)][min(x // 2, hw - 1)][c] / 255.0
                out[(y * w + x) * 3 + c] = unorm8(a + (a - b) * amount)
    open(out_path, "wb").write(bytes(out))


if __name__ == "__main__":
    main()
