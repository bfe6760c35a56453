#!/usr/bin/env python3
"""The GP0 model of the pixel rules (gp0_model.py) against the console's own
pictures of four shaded primitives (console_data/, read by the loader of
tools/raster_rule_search.py): each primitive is drawn through the model's
GP0 from a reset GPU and every pixel the console recorded is compared. A
textured picture names each pixel's texel (channels 0 or 31); it is drawn
over white texels, so a channel whose texel is 31 shows the modulation of 31
by the shade, as the console's does."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
import gp0_model  # noqa: E402
import raster_rule_search  # noqa: E402

DATA = os.path.join(HERE, 'console_data')
PAGE = 8 | (2 << 7)


def vtx(x, y):
    return (y << 16) | x


def command(vertices, colours, uvs):
    textured = uvs is not None
    op = (0x34 if textured else 0x30) | (0x08 if len(vertices) == 4 else 0)
    words = []
    for i, ((x, y), c) in enumerate(zip(vertices, colours)):
        words.append((op << 24) | c if i == 0 else c)
        words.append(vtx(x, y))
        if textured:
            u, v = uvs[i]
            words.append(((PAGE << 16) if i == 1 else 0) | (v << 8) | u)
    return words


def draw(vertices, colours, uvs):
    g = gp0_model.Gpu()
    words = [0xE3000000, 0xE4000000 | (511 << 10) | 1023, 0xE5000000]
    if uvs is not None:
        words += [0xA0000000, 512, (128 << 16) | 128] + [0x7FFF7FFF] * (128 * 128 // 2)
    for w in words + command(vertices, colours, uvs):
        g.write(w)
    return g


def channel(p, k):
    return (p >> (5 * k)) & 31


def main():
    files = raster_rule_search.load(DATA)
    rgb = [0x0000FF, 0x00FF00, 0xFF0000]
    cases = [
        ('shaded_triangle', [(64, 148), (96, 196), (32, 196)], rgb, None),
        ('shaded_bar', [(8, 8), (312, 8), (8, 32), (312, 32)], [0, 0xFF, 0, 0xFF], None),
        ('textured_shaded_triangle', [(64, 148), (96, 196), (32, 196)], rgb, [(88, 0), (120, 64), (56, 64)]),
        ('textured_shaded_quad', [(224, 148), (272, 148), (224, 196), (272, 196)], rgb + [0xFF00FF],
         [(56, 0), (120, 0), (56, 64), (120, 64)]),
    ]
    failed = 0
    for name, vertices, colours, uvs in cases:
        g = draw(vertices, colours, uvs)
        want = files[name]
        bad = []
        for p, w in want.items():
            got = [channel(g.px(*p), k) for k in range(3)]
            if name == 'shaded_bar':
                ok = got[0] == w
            elif uvs is None:
                ok = tuple(got) == w
            else:
                _, texel, result = w
                ok = all((got[k] if texel[k] == 31 else 0) == result[k] for k in range(3))
            if not ok:
                bad.append(p)
        print('%s: %d of %d pixels differ %s' % (name, len(bad), len(want), bad[:8]))
        failed += bool(bad)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
