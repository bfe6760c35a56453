#!/usr/bin/env python3
"""The GP0 model of the pixel rules (gp0_model.py) against the console's own
pictures of four shaded primitives (console_data/, read by the loader of
tools/raster_rule_search.py): each primitive is drawn through the model's
GP0 from a reset GPU and every pixel the console recorded is compared. A
textured picture names each pixel's texel (channels 0 or 31); it is drawn
over white texels, so a channel whose texel is 31 shows the modulation of 31
by the shade, as the console's does. Two more pictures give texels alone:
the textured bar's texel column at every pixel (drawn raw over texels that
hold their own u), and the first pixel of each row along the slanted left
edges of a textured cube's face, whose colour must be one that the edge's
own texel line holds near that row (its vertices are known to about a
pixel), drawn over a texture of the file's edge colours."""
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


def upload(g, w, h, texel):
    g.write(0xA0000000)
    g.write(512)
    g.write((h << 16) | w)
    for v in range(h):
        for u in range(0, w, 2):
            g.write(texel(u, v) | (texel(u + 1, v) << 16))


def area(g):
    for w in (0xE3000000, 0xE4000000 | (511 << 10) | 1023, 0xE5000000):
        g.write(w)


def textured_bar_misses(files):
    """Pixels of the bar whose texel column is not the console's."""
    g = gp0_model.Gpu()
    area(g)
    upload(g, 32, 8, lambda u, v: 0x8000 | u)
    words = command([(8, 8), (312, 8), (8, 32), (312, 32)], [0x80] * 4, [(0, 0), (32, 0), (0, 8), (32, 8)])
    words[0] |= 0x01 << 24  # raw
    for w in words:
        g.write(w)
    return [p for p, u in files['textured_bar'].items() if g.px(*p) & 31 != u]


def cube_misses(files):
    """Rows of the cube face's slanted edges whose first pixel's colour is
    not one of the edge's own texel line within the row's window."""
    data = files['cube_face_edges']
    lines = data['lines']

    def rgb15(c):
        return c[0] | (c[1] << 5) | (c[2] << 10)

    def texel(u, v):
        c = raster_rule_search.cube_texel_colour(lines, u, v)
        return 0x8000 | (rgb15(c) if c is not None else 31 << 5)
    g = gp0_model.Gpu()
    area(g)
    upload(g, 256, 256, texel)
    vertices, uvs = raster_rule_search.CUBE_FACE
    for w in command(vertices, [0x808080] * 4, uvs):
        g.write(w)
    bad = []
    for y, edge, _, _, (lo, hi) in data['rows']:
        line = lines[('column', 0) if edge == 'u0' else ('row', 255)]
        own = {rgb15(line[i]) for i in range(max(lo, 0), min(hi, 255) + 1)}
        x = next((x for x in range(1024) if g.px(x, y) & 0x8000), None)
        if x is None or g.px(x, y) & 0x7FFF not in own:
            bad.append(y)
    return bad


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
    bad = textured_bar_misses(files)
    print('textured_bar: %d of %d texels differ %s' % (len(bad), len(files['textured_bar']), bad[:8]))
    failed += bool(bad) or len(files['textured_bar']) != 7296
    bad = cube_misses(files)
    print('cube_face_edges: %d of %d rows differ %s' % (len(bad), len(files['cube_face_edges']['rows']), bad[:8]))
    failed += bool(bad) or len(files['cube_face_edges']['rows']) != 73
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
