#!/usr/bin/env python3
"""Fits the rasteriser's Gouraud shading and texel-coordinate rules to the
console's own pictures of whole primitives.

Each candidate rule FORM below computes every pixel of the four recorded
shaded primitives (an untextured shaded triangle, a shaded 304 x 24 bar
drawn as two triangles, a textured shaded triangle and a textured shaded
quad; dither off) and the tool prints, per file, how many pixels the form
reproduces. The texel forms are checked against the console's texel
figures (the affine triangle that takes texel x + 24 everywhere, the quad
that takes texel 80 first at x = 51 on the rows of both its triangles with v
one low every third row, the textured bar's steps on the rows of its first
triangle and on row 31 of its second), against the texels the textured
pictures name, against the texel column of every pixel of the textured bar
(textured_bar.csv) and against the first pixel of each row along the two
slanted left edges of a textured cube's face (cube_face_edges.csv: its
vertices are known to about a pixel, so a row counts when its first pixel's
texel has a colour that the edge's own texel line holds near that row, as
the console's does).

Every form shares the rasteriser's edge walk: edges in fixed point from
their upper vertex with the slope truncated toward zero to EDGE_BITS
fraction bits (positions held in 32.32), a row's x the floor, rows yt ..
yb - 1, pixels xl .. xr - 1. The plane forms at the end also try other
edge precisions, each for the coverage and the texel start alike, with and
without the row's start kept within the values at its left edge's ends.
Several forms reproduce every console figure; the rule kept is the one of
them that also starts every row of a left edge holding one texel
coordinate on it (the 'holds' column).

usage: tools/raster_rule_search.py [--data DIR] [--misses]
DIR holds shaded_triangle.csv, shaded_bar.txt, textured_shaded_triangle.csv,
textured_shaded_quad.csv, textured_bar.csv and cube_face_edges.csv
(default: tests/gpu/console_data)."""
import argparse
import csv
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_DATA = os.path.join(HERE, '..', 'tests', 'gpu', 'console_data')

_F = struct.Struct('<f')


def f32(x):
    return _F.unpack(_F.pack(x))[0]


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def rdiv(a, b, mode):
    """a / b (b > 0) taken to an integer by mode."""
    if mode == 'trunc':
        return tdiv(a, b)
    if mode == 'floor':
        return a // b
    if mode == 'round':
        return (2 * a + b) // (2 * b)
    raise ValueError(mode)


# ---- the console's pictures ----

def load(data):
    def rows(name):
        with open(os.path.join(data, name)) as f:
            for row in csv.reader(line for line in f if not line.startswith('#')):
                if row and row[0] != 'x':
                    yield [int(v) for v in row]
    files = {}
    files['shaded_triangle'] = {(r[0], r[1]): tuple(r[2:5]) for r in rows('shaded_triangle.csv')}
    bar = {}
    with open(os.path.join(data, 'shaded_bar.txt')) as f:
        for line in f:
            if line.startswith('#') or ':' not in line:
                continue
            y, rest = line.split(':')
            for i, v in enumerate(rest.split()):
                bar[(8 + i, int(y))] = int(v)
    files['shaded_bar'] = bar
    for name in ('textured_shaded_triangle', 'textured_shaded_quad'):
        files[name] = {(r[0], r[1]): ((r[2], r[3]), tuple(r[4:7]), tuple(r[7:10]))
                       for r in rows(name + '.csv')}
    files['textured_bar'] = load_textured_bar(os.path.join(data, 'textured_bar.csv'))
    files['cube_face_edges'] = load_cube_face_edges(os.path.join(data, 'cube_face_edges.csv'))
    return files


def load_textured_bar(path):
    """{(x, y): the console's texel column u} at every pixel of the bar."""
    out = {}
    with open(path) as f:
        for row in csv.reader(line for line in f if not line.startswith('#')):
            if row and row[0] != 'x':
                out[(int(row[0]), int(row[1]))] = int(row[2])
    return out


def load_cube_face_edges(path):
    """The cube face's edge rows and its texture's edge colours: a dict with
    'rows' [(y, edge 'u0' or 'v255', first x, (r, g, b) of the first pixel,
    (lo, hi) texel window)] and 'lines' {('column' | 'row', index): {texel
    index along the line: (r, g, b)}}."""
    lines, rows = {}, []
    line_re = re.compile(r'#\s+\(?(column|row) (\d+)[^:]*, by [uv]: (.*)')
    with open(path) as f:
        for line in f:
            m = line_re.match(line)
            if m:
                colours = {}
                for c in re.finditer(r'(\d+)(?:-(\d+))? \((\d+),(\d+),(\d+)\)', m.group(3)):
                    for i in range(int(c.group(1)), int(c.group(2) or c.group(1)) + 1):
                        colours[i] = tuple(int(c.group(k)) for k in (3, 4, 5))
                lines[(m.group(1), int(m.group(2)))] = colours
                continue
            if not line[:1].isdigit():
                continue
            r = line.strip().split(',')
            lo, hi = (int(v) for v in r[9].split('-'))
            rows.append((int(r[0]), r[1], int(r[2]), tuple(int(v) for v in r[3:6]), (lo, hi)))
    return {'rows': rows, 'lines': lines}


RGB = [0x0000FF, 0x00FF00, 0xFF0000]
# The primitives as triangles: vertices, 24-bit colours, texel coordinates.
PRIMS = {
    'shaded_triangle': [([(64, 148), (96, 196), (32, 196)], RGB, None)],
    'shaded_bar': [([(8, 8), (312, 8), (8, 32)], [0, 0xFF, 0], None),
                   ([(312, 8), (8, 32), (312, 32)], [0xFF, 0, 0xFF], None)],
    'textured_shaded_triangle': [([(64, 148), (96, 196), (32, 196)], RGB,
                                  [(88, 0), (120, 64), (56, 64)])],
    'textured_shaded_quad': [([(224, 148), (272, 148), (224, 196)], RGB, [(56, 0), (120, 0), (56, 64)]),
                             ([(272, 148), (224, 196), (272, 196)], [0x00FF00, 0xFF0000, 0xFF00FF],
                              [(120, 0), (56, 64), (120, 64)])],
}


# ---- the edge walk ----

# Fraction bits of the edges' slopes (truncated toward zero): the walk of
# the rule kept. The console's bar and cube need 11 or 12 (see the plane
# forms); the rule before kept 32.
EDGE_BITS = 12


class Row:
    __slots__ = ('y', 'xl', 'xr', 'long_left', 'upper', 'el', 'er')


def walk(V, bits=None):
    """The rows of triangle V: sorted vertex indices and Row records (el and
    er: the 32.32 positions of the left and right edge, whose slopes keep
    `bits` fraction bits, EDGE_BITS when None)."""
    bits = EDGE_BITS if bits is None else bits
    o = [0, 1, 2]
    if V[o[1]][1] < V[o[0]][1]:
        o[0], o[1] = o[1], o[0]
    if V[o[2]][1] < V[o[1]][1]:
        o[1], o[2] = o[2], o[1]
    if V[o[1]][1] < V[o[0]][1]:
        o[0], o[1] = o[1], o[0]
    (xt, yt), (xm, ym), (xb, yb) = [V[i] for i in o]

    def edge(xa, ya, xe, ye):
        slope = (tdiv((xe - xa) << bits, ye - ya) if ye > ya else 0) << (32 - bits)
        return lambda y: (xa << 32) + slope * (y - ya)
    lng, up, lo = edge(xt, yt, xb, yb), edge(xt, yt, xm, ym), edge(xm, ym, xb, yb)
    rows = []
    for y in range(yt, yb):
        r = Row()
        r.y, r.upper = y, y < ym
        pl, ps = lng(y), (up(y) if r.upper else lo(y))
        r.long_left = pl >> 32 <= ps >> 32
        r.el, r.er = (pl, ps) if r.long_left else (ps, pl)
        r.xl, r.xr = r.el >> 32, r.er >> 32
        if r.xr > r.xl:
            rows.append(r)
    return o, rows


def channels(c):
    return [(c >> (8 * k)) & 255 for k in range(3)]


def gradients(V, a, frac, mode):
    """The plane's change per pixel and per row of per-vertex values a, in
    units of 2^-frac, rounded by mode (0 without area)."""
    (x0, y0), (x1, y1), (x2, y2) = V
    ax, ay, bx, by = x1 - x0, y1 - y0, x2 - x0, y2 - y0
    area = ax * by - bx * ay
    if area == 0:
        return 0, 0
    nx = (a[1] - a[0]) * by - (a[2] - a[0]) * ay
    ny = ax * (a[2] - a[0]) - bx * (a[1] - a[0])
    if area < 0:
        area, nx, ny = -area, -nx, -ny
    return rdiv(nx << frac, area, mode), rdiv(ny << frac, area, mode)


def edge_value(a0, y0, a1, y1, y, frac, step_mode):
    """An edge's value at row y in units of 2^-frac: 'exact' takes the exact
    value's floor; otherwise the change per row is rounded by step_mode and
    accumulated from the upper vertex."""
    if y1 == y0:
        return a0 << frac
    if step_mode == 'exact':
        return ((a0 * (y1 - y0) + (a1 - a0) * (y - y0)) << frac) // (y1 - y0)
    return (a0 << frac) + rdiv((a1 - a0) << frac, y1 - y0, step_mode) * (y - y0)


def row_edge_values(V, o, r, a, frac, step_mode):
    """The values of the row's left and right edge."""
    t, m, b = o
    vlong = edge_value(a[t], V[t][1], a[b], V[b][1], r.y, frac, step_mode)
    if r.upper:
        vshort = edge_value(a[t], V[t][1], a[m], V[m][1], r.y, frac, step_mode)
    else:
        vshort = edge_value(a[m], V[m][1], a[b], V[b][1], r.y, frac, step_mode)
    return (vlong, vshort) if r.long_left else (vshort, vlong)


# ---- shading forms: (name, fn(V, colours) -> {(x, y): (r, g, b) 8-bit}) ----
# A form may also give untextured pixels its own 5-bit values (five=...).

def plane_form(ox16, oy16, five_bit=False):
    """Per-triangle 16.16 gradients (truncated toward zero) from the top
    vertex, evaluated at the pixel moved by (ox16, oy16)/16; five_bit: the
    untextured pixels interpolate the 5-bit channels instead."""
    def levels(V, cs, bits5):
        o, rows = walk(V)
        t = o[0]
        out = {}
        chs = [channels(c) for c in cs]
        planes = []
        for k in range(3):
            a = [chs[i][k] >> 3 if bits5 else chs[i][k] for i in range(3)]
            gx, gy = gradients(V, a, 16, 'trunc')
            planes.append(((a[t] << 16) + ((gx * ox16 + gy * oy16) >> 4), gx, gy))
        top = 31 if bits5 else 255
        for r in rows:
            for x in range(r.xl, r.xr):
                out[(x, r.y)] = tuple(
                    min(max((s + gx * (x - V[t][0]) + gy * (r.y - V[t][1])) >> 16, 0), top)
                    for s, gx, gy in planes)
        return out
    shade = lambda V, cs: levels(V, cs, False)  # noqa: E731
    if five_bit:
        return shade, lambda V, cs: levels(V, cs, True)
    return shade, None


def edge_gradient_form(correct):
    """The left edge's exact value at the row, stepped across it by the
    triangle's 16.16 x gradient; correct: less the gradient over the edge's
    fraction past xl (the plane at the pixel)."""
    def shade(V, cs):
        o, rows = walk(V)
        chs = [channels(c) for c in cs]
        out = {}
        g = [gradients(V, [chs[i][k] for i in range(3)], 16, 'trunc')[0] for k in range(3)]
        for r in rows:
            start = []
            for k in range(3):
                left, _ = row_edge_values(V, o, r, [chs[i][k] for i in range(3)], 16, 'exact')
                if correct:
                    left -= ((r.el & 0xFFFFFFFF) * g[k]) >> 32
                start.append(left)
            for x in range(r.xl, r.xr):
                out[(x, r.y)] = tuple(min(max((start[k] + g[k] * (x - r.xl)) >> 16, 0), 255) for k in range(3))
        return out
    return shade, None


def span_form(keep, edge_step, step_frac, step_mode, width, bias=False):
    """Each row from its left edge's value to its right edge's over the
    row's width ('pixels' xr - xl, 'pixels+1', or 'exact' the distance
    between the edges' positions). The edge values are stepped down the
    edges in 16.16 (edge_step: their change per row rounded so, or 'exact')
    and keep `keep` fraction bits (0: the integer part); the change per
    pixel has step_frac fraction bits rounded by step_mode; a pixel takes
    the floor (bias: half a unit added first)."""
    def shade(V, cs):
        o, rows = walk(V)
        chs = [channels(c) for c in cs]
        out = {}
        half = (1 << (step_frac - 1)) if bias else 0
        for r in rows:
            w = r.xr - r.xl
            st = []
            for k in range(3):
                cl, cr = row_edge_values(V, o, r, [chs[i][k] for i in range(3)], 16, edge_step)
                cl, cr = cl >> (16 - keep), cr >> (16 - keep)
                d = (cr - cl) << step_frac
                if width == 'pixels':
                    step = rdiv(d, w << keep, step_mode)
                elif width == 'pixels+1':
                    step = rdiv(d, (w + 1) << keep, step_mode)
                else:
                    step = rdiv(d << 32, (r.er - r.el) << keep, step_mode)
                st.append(((cl << step_frac) >> keep, step))
            for x in range(r.xl, r.xr):
                i = x - r.xl
                out[(x, r.y)] = tuple(min(max((s0 + d * i + half) >> step_frac, 0), 255) for s0, d in st)
        return out
    return shade, None


def binary32_row_params(V, o, r):
    """The first rule's binary32 parameters of row r along the long edge (p)
    and along its short edge (q)."""
    yt, ym, yb = (V[i][1] for i in o)
    p = f32((r.y - yt) / float(yb - yt))
    q = f32((r.y - yt) / float(max(ym - yt, 1))) if r.upper else f32((r.y - ym) / float(max(yb - ym, 1)))
    return p, q


def part_float_form():
    """The rasteriser's first binary32 rule: 5-bit
    channels interpolated along the edges (truncated per edge for untextured
    triangles) and across the row with t = (x - xl) / (xr - xl)."""
    def levels(V, cs, textured):
        o, rows = walk(V)
        t, m, b = o
        chs = [[(ch >> 3) for ch in channels(c)] for c in cs]
        out = {}
        for r in rows:
            p, q = binary32_row_params(V, o, r)
            vals = []
            for k in range(3):
                ct, cm, cb = chs[t][k], chs[m][k], chs[b][k]
                if textured:
                    vl = f32(ct + f32(p * (cb - ct)))
                    vs = f32(ct + f32(q * (cm - ct))) if r.upper else f32(cm + f32(q * (cb - cm)))
                else:
                    vl = ct + int(f32(p * (cb - ct)))
                    vs = ct + int(f32(q * (cm - ct))) if r.upper else cm + int(f32(q * (cb - cm)))
                vals.append((vl, vs) if r.long_left else (vs, vl))
            for x in range(r.xl, r.xr):
                tt = f32((x - r.xl) / float(r.xr - r.xl))
                c = []
                for cl, cr in vals:
                    if textured:
                        v = int(f32(cl + f32(tt * f32(cr - cl))))
                    else:
                        v = int(cl + int(f32(tt * (cr - cl))))
                    c.append(min(max(v, 0), 31))
                out[(x, r.y)] = tuple(c)
        return out
    # The textured form modulates with 5-bit colours: give them as 8-bit
    # levels whose (texel * level) >> 7 equals (texel * colour) >> 4.
    return (lambda V, cs: {p: tuple(c * 8 for c in v) for p, v in levels(V, cs, True).items()},
            lambda V, cs: levels(V, cs, False))


def modulate(texel, level, mode):
    if mode == 'floor':
        return min((texel * level) >> 7, 31)
    if mode == 'round':
        return min((texel * level + 64) >> 7, 31)
    if mode == '5-bit':
        return min((texel * (level >> 3)) >> 4, 31)
    raise ValueError(mode)


def score_shading(files, shade, five, mod='floor'):
    counts = {}
    for name, prims in PRIMS.items():
        got = {}
        for V, cs, uv in prims:
            if uv is None and five is not None:
                got.update({p: ('5', c) for p, c in five(V, cs).items()})
            else:
                got.update({p: ('8', c) for p, c in shade(V, cs).items()})
        want = files[name]
        ok = 0
        misses = []
        for p, w in want.items():
            if p not in got:
                misses.append(p)
                continue
            kind, c = got[p]
            five_bit = c if kind == '5' else tuple(v >> 3 for v in c)
            if name == 'shaded_bar':
                good = five_bit[0] == w
            elif name == 'shaded_triangle':
                good = five_bit == w
            else:
                _, texel, result = w
                good = tuple(modulate(texel[k], c[k] if kind == '8' else c[k] * 8, mod)
                             for k in range(3)) == result
            if good:
                ok += 1
            else:
                misses.append(p)
        counts[name] = (ok, len(want), misses)
    return counts


SHADING_FORMS = [
    ('plane, 5-bit channels at the pixel corner (the rule before 8-bit shades)', plane_form(0, 0, True)),
    ('plane, 8-bit, at the pixel corner', plane_form(0, 0)),
    ('plane, 8-bit, at the pixel centre', plane_form(8, 8)),
    ('plane, 8-bit, 6/16 left and 11/16 down (the sample-point rule)', plane_form(-6, 11)),
    ('binary32 span of 5-bit channels (the first rule)', part_float_form()),
    ('left edge value + x gradient per pixel', edge_gradient_form(False)),
    ('left edge value corrected to the pixel + x gradient', edge_gradient_form(True)),
]
for keep in (0, 8, 16):
    for es in ('exact', 'trunc', 'floor'):
        for sf in (8, 12, 16):
            for sm in ('trunc', 'floor', 'round'):
                for wd in ('pixels', 'pixels+1', 'exact'):
                    SHADING_FORMS.append(('span: edges %s, %s, %d-bit %s step over %s' % (
                        'integer' if keep == 0 else '%d fraction bits' % keep,
                        {'exact': 'exact', 'trunc': '16.16 steps truncated', 'floor': '16.16 steps floored'}[es],
                        sf, sm, wd), span_form(keep, es, sf, sm, wd)))
SHADING_FORMS.append(('span: integer edges, 8-bit trunc step over pixels, +half before the floor',
                      span_form(0, 'trunc', 8, 'trunc', 'pixels', True)))


# ---- texel-coordinate forms: fn(V, uv) -> {(x, y): (u, v)} ----

def texel_part_float(V, uv):
    """The first rule: binary32 along the edges and the row."""
    o, rows = walk(V)
    t, m, b = o
    out = {}
    for r in rows:
        p, q = binary32_row_params(V, o, r)
        vals = []
        for k in range(2):
            at, am, ab = uv[t][k], uv[m][k], uv[b][k]
            vl = f32(at + f32(p * (ab - at)))
            vs = f32(at + f32(q * (am - at))) if r.upper else f32(am + f32(q * (ab - am)))
            vals.append((vl, vs) if r.long_left else (vs, vl))
        for x in range(r.xl, r.xr):
            tt = f32((x - r.xl) / float(r.xr - r.xl))
            out[(x, r.y)] = tuple(int(f32(a + f32(tt * f32(c - a)))) for a, c in vals)
    return out


def texel_corrected_binary32(V, uv):
    """The rule the console's pictures replaced: edges stepped by their
    floored change per row, the start corrected by the left edge's fraction
    with the floored x gradient, the row's two ends through the binary32 row
    formula."""
    o, rows = walk(V)
    out = {}
    g = [gradients(V, [uv[i][k] for i in range(3)], 16, 'floor')[0] for k in range(2)]
    for r in rows:
        vals = []
        for k in range(2):
            left, _ = row_edge_values(V, o, r, [uv[i][k] for i in range(3)], 16, 'floor')
            left -= ((r.el & 0xFFFFFFFF) * g[k]) >> 32
            lv = f32(left / 65536.0)
            vals.append((lv, f32(lv + f32(g[k] * (r.xr - r.xl) / 65536.0))))
        for x in range(r.xl, r.xr):
            tt = f32((x - r.xl) / float(r.xr - r.xl))
            out[(x, r.y)] = tuple(int(f32(a + f32(tt * f32(c - a)))) for a, c in vals)
    return out


def texel_edge_form(edge_step, grad_mode, correct):
    """The left edge's 16.16 value at the row (its change per row rounded by
    edge_step) at xl, stepped per pixel by the triangle's 16.16 x gradient
    (grad_mode); correct: less the gradient over the edge's fraction."""
    def fn(V, uv):
        o, rows = walk(V)
        out = {}
        g = [gradients(V, [uv[i][k] for i in range(3)], 16, grad_mode)[0] for k in range(2)]
        for r in rows:
            start = []
            for k in range(2):
                left, _ = row_edge_values(V, o, r, [uv[i][k] for i in range(3)], 16, edge_step)
                if correct:
                    left -= ((r.el & 0xFFFFFFFF) * g[k]) >> 32
                start.append(left)
            for x in range(r.xl, r.xr):
                out[(x, r.y)] = tuple((start[k] + g[k] * (x - r.xl)) >> 16 for k in range(2))
        return out
    return fn


def texel_span_form(edge_step):
    """Each row from its left edge's 16.16 value to its right edge's over
    the row's pixels (16.16 step truncated)."""
    def fn(V, uv):
        o, rows = walk(V)
        out = {}
        for r in rows:
            w = r.xr - r.xl
            st = []
            for k in range(2):
                cl, cr = row_edge_values(V, o, r, [uv[i][k] for i in range(3)], 16, edge_step)
                st.append((cl, tdiv(cr - cl, w)))
            for x in range(r.xl, r.xr):
                out[(x, r.y)] = tuple((s + d * (x - r.xl)) >> 16 for s, d in st)
        return out
    return fn


def texel_plane_form(vertex, at_edge):
    """The plane from vertex `vertex` (command order) with 16.16 gradients
    truncated toward zero, at xl or at the left edge's position, stepped by
    the x gradient."""
    def fn(V, uv):
        o, rows = walk(V)
        out = {}
        G = [gradients(V, [uv[i][k] for i in range(3)], 16, 'trunc') for k in range(2)]
        xv, yv = V[vertex]
        for r in rows:
            start = []
            for k in range(2):
                gx, gy = G[k]
                dx = ((gx * (r.el - (xv << 32))) >> 32) if at_edge else gx * (r.xl - xv)
                start.append((uv[vertex][k] << 16) + dx + gy * (r.y - yv))
            for x in range(r.xl, r.xr):
                out[(x, r.y)] = tuple((start[k] + G[k][0] * (x - r.xl)) >> 16 for k in range(2))
        return out
    return fn


def plane_at(V, a, xc, yc, frac):
    """The plane through the three vertices' values a at the integer point
    (xc, yc), exactly, rounded down to units of 2^-frac."""
    (x0, y0), (x1, y1), (x2, y2) = V
    ax, ay, bx, by = x1 - x0, y1 - y0, x2 - x0, y2 - y0
    area = ax * by - bx * ay
    nx = (a[1] - a[0]) * by - (a[2] - a[0]) * ay
    ny = ax * (a[2] - a[0]) - bx * (a[1] - a[0])
    if area < 0:
        area, nx, ny = -area, -nx, -ny
    return ((a[0] * area + nx * (xc - x0) + ny * (yc - y0)) << frac) // area


def texel_corner_form(corner, at_edge, frac=16, bits=None, clamp=False):
    """The plane evaluated exactly at a corner point and rounded down to
    2^-frac (corner 'bbox': the triangle's bounding box's top-left corner,
    min x and min y of its vertices; 'top': the top vertex), stepped from
    there by its gradients in 2^-frac (truncated toward zero): a row's start
    is the corner's value plus gy per row and gx times the distance to the
    left edge's position (at_edge, the product floored in 2^-32; the edge
    walked with `bits` fraction bits) or to xl, floored to 16.16 (clamp:
    and kept within the values at the left edge's two ends) and assigned to
    xl; then the 16.16 gx (truncated toward zero) per pixel."""
    def fn(V, uv):
        o, rows = walk(V, bits)
        t, m, b = o
        if corner == 'bbox':
            xc, yc = min(p[0] for p in V), min(p[1] for p in V)
        else:
            xc, yc = V[o[0]]
        out = {}
        planes = []
        for k in range(2):
            a = [uv[i][k] for i in range(3)]
            planes.append((plane_at(V, a, xc, yc, frac),) + gradients(V, a, frac, 'trunc') +
                          (gradients(V, a, 16, 'trunc')[0], a))
        for r in rows:
            start = []
            ends = (t, b) if r.long_left else ((t, m) if r.upper else (m, b))
            for c, gx, gy, _, a in planes:
                dx = (gx * (r.el - (xc << 32))) >> 32 if at_edge else gx * (r.xl - xc)
                s = (c + dx + gy * (r.y - yc)) >> (frac - 16)
                if clamp:
                    s = min(max(s, min(a[e] for e in ends) << 16), max(a[e] for e in ends) << 16)
                start.append(s)
            for x in range(r.xl, r.xr):
                out[(x, r.y)] = tuple((start[k] + planes[k][3] * (x - r.xl)) >> 16 for k in range(2))
        return out
    return fn


# The plane's units of the rule kept.
KEPT_FRAC = 32

TEXEL_FORMS = [
    ('binary32 span (the first rule)', texel_part_float),
    ('floored edges corrected to the pixel, binary32 row (the rule replaced)', texel_corrected_binary32),
]
for es in ('trunc', 'floor', 'exact'):
    for gm in ('trunc', 'floor'):
        for corr in (False, True):
            TEXEL_FORMS.append(('edge %s steps, %s x gradient, %s' % (es, gm, 'corrected to the pixel' if corr
                                                                      else 'left edge value at xl'),
                                texel_edge_form(es, gm, corr)))
for es in ('trunc', 'floor', 'exact'):
    TEXEL_FORMS.append(('span: edges %s steps, 16.16 step over the pixels' % es, texel_span_form(es)))
for vtx in (0, 1, 2):
    for ae in (False, True):
        TEXEL_FORMS.append(('plane from vertex %d at %s' % (vtx, 'the left edge' if ae else 'xl'),
                            texel_plane_form(vtx, ae)))
for corner, what in (('bbox', "the bounding box's top-left corner"), ('top', 'the top vertex')):
    for ae in (False, True):
        TEXEL_FORMS.append(('plane exact at %s, floored, at %s' % (what, 'the left edge' if ae else 'xl'),
                            texel_corner_form(corner, ae)))
# The plane at the corner in finer units, with the edges (coverage and the
# texel start alike) walked with slopes of fewer fraction bits.
for clamp in (False, True):
    for bits in (32, 16, 13, 12, 11, 10):
        for frac in (16, 24, 32, 40):
            TEXEL_FORMS.append(('plane at the corner in 2^-%d, edges %d-bit, at the left edge%s%s' % (
                frac, bits, ', kept within the edge\'s ends' if clamp else '',
                ' (the rule before)' if (bits, frac, clamp) == (32, 16, False) else
                ' (the rule kept)' if (bits, frac, clamp) == (EDGE_BITS, KEPT_FRAC, True) else ''),
                texel_corner_form('bbox', True, frac, bits, clamp)))


def quad(fn, x0, y0, x1, y1, u0, v0, u1, v1):
    """A quad as the console draws it: triangles (0, 1, 2) and (1, 2, 3)."""
    P = [(x0, y0), (x1, y0), (x0, y1), (x1, y1)]
    T = [(u0, v0), (u1, v0), (u0, v1), (u1, v1)]
    first = fn([P[0], P[1], P[2]], [T[0], T[1], T[2]])
    second = fn([P[1], P[2], P[3]], [T[1], T[2], T[3]])
    both = dict(first)
    both.update(second)
    return both, second


def texel_figures(fn):
    """The console's figures: (a) pixels of the affine triangle taking
    texel x + 24; (b) rows of the quad (32,88)-(80,136) spreading 56..120
    whose first texel >= 80 is at x = 51 (rows of its first and of its
    second triangle at x = 50) and rows where v at x = 40 is one low on the
    third rows; (c) rows 8..25 of the bar (8,8)-(312,32) spreading u 0..32
    (its first triangle there) stepping at 18 28 37 47 56 66 75 85; (d) the
    steps of its row 31 from its second triangle's left edge."""
    tri = fn([(64, 8), (96, 56), (32, 56)], [(88, 0), (120, 64), (56, 64)])
    a = sum(1 for (x, y), (u, v) in tri.items() if u == x + 24)
    q, second = quad(fn, 32, 88, 80, 136, 56, 56, 120, 120)
    first51 = {'first': 0, 'second': 0}
    vlow = 0
    for y in range(88, 136):
        first = next((x for x in range(32, 80) if q[(x, y)][0] >= 80), None)
        if first == 51:
            first51['second' if (50, y) in second else 'first'] += 1
        k = y - 88
        due = 56 + 4 * k // 3
        vlow += q[(40, y)][1] == (due - 1 if k > 0 and k % 3 == 0 else due)
    rows_first = sum(1 for y in range(88, 136) if (50, y) not in second)
    b, _ = quad(fn, 8, 8, 312, 32, 0, 0, 32, 0)
    steps = {y: [x for x in range(9, 312) if b[(x, y)][0] != b[(x - 1, y)][0]] for y in range(8, 32)}
    c = sum(1 for y in range(8, 26) if steps[y][:8] == [18, 28, 37, 47, 56, 66, 75, 85])
    d = [x for x in steps[31] if x > 20][:4]
    return {'a': (a, len(tri)), 'b51': (first51['first'], rows_first, first51['second'], 48 - rows_first),
            'bv': vlow, 'c': c, 'd': d}


def due_on_boundary(V, a, x, y):
    """Whether the plane of values a over triangle V is due exactly on an
    integer at pixel (x, y) while its change per pixel or per row is not a
    multiple of 2^-16: a value stepped there may land just below the
    boundary, which a picture's texel cannot tell."""
    (x0, y0), (x1, y1), (x2, y2) = V
    ax, ay, bx, by = x1 - x0, y1 - y0, x2 - x0, y2 - y0
    area = ax * by - bx * ay
    nx = (a[1] - a[0]) * by - (a[2] - a[0]) * ay
    ny = ax * (a[2] - a[0]) - bx * (a[1] - a[0])
    exact = (nx << 16) % area == 0 and (ny << 16) % area == 0
    return not exact and (nx * (x - x0) + ny * (y - y0)) % area == 0


def score_texels(files, fn):
    """Per textured picture: its pixels whose texel the form gives, of
    those not due on a boundary (the plane of its first triangle)."""
    out = []
    for name in ('textured_shaded_triangle', 'textured_shaded_quad'):
        got = {}
        for V, _, uv in PRIMS[name]:
            got.update(fn(V, uv))
        V, _, uv = PRIMS[name][0]
        ok = n = 0
        for (x, y), (texel, _, _) in files[name].items():
            if any(due_on_boundary(V, [uv[i][k] for i in range(3)], x, y) for k in range(2)):
                continue
            n += 1
            ok += got.get((x, y)) == texel
        out.append((ok, n))
    return out


def score_textured_bar(files, fn):
    """Pixels of the textured bar (8,8)-(312,32) spreading u 0..32, v 0..8
    whose texel column is the console's."""
    b, _ = quad(fn, 8, 8, 312, 32, 0, 0, 32, 8)
    want = files['textured_bar']
    return sum(1 for p, u in want.items() if p in b and b[p][0] & 255 == u), len(want)


# The cube face of cube_face_edges.csv: vertices (as fitted, to about a
# pixel) and texel coordinates; drawn as triangles (0, 1, 2) and (1, 2, 3).
CUBE_FACE = ([(134, 84), (166, 110), (118, 128), (146, 158)], [(0, 0), (255, 0), (0, 255), (255, 255)])


def cube_texel_colour(lines, u, v):
    """The colour of texel (u, v) where the file names it (its edge lines
    and column 1), else None."""
    u, v = u & 255, v & 255
    for key, i in ((('column', 0), v) if u == 0 else (None, 0), (('column', 255), v) if u == 255 else (None, 0),
                   (('row', 255), u) if v == 255 else (None, 0), (('row', 254), u) if v == 254 else (None, 0),
                   (('column', 1), v) if u == 1 else (None, 0)):
        if key in lines:
            return lines[key][i]
    return None


def first_pixels(fn, vertices, uvs):
    """{row: (x, (u, v))} of the leftmost pixel of each row of a quad given
    as its four vertices."""
    P, T = vertices, uvs
    both = dict(fn(P[:3], T[:3]))
    both.update(fn(P[1:], T[1:]))
    out = {}
    for (x, y), uv in both.items():
        if y not in out or x < out[y][0]:
            out[y] = (x, uv)
    return out


def score_cube(files, fn):
    """Rows of the cube face's slanted left edges whose first pixel's
    texel has a colour that the edge's own texel line (column 0 along the
    u = 0 edge, row 255 along the v = 255 edge) holds within the row's
    window, as the console's first pixel has."""
    data = files['cube_face_edges']
    first = first_pixels(fn, *CUBE_FACE)
    ok = 0
    for y, edge, _, _, (lo, hi) in data['rows']:
        line = data['lines'][('column', 0) if edge == 'u0' else ('row', 255)]
        own = {line[i] for i in range(max(lo, 0), min(hi, 255) + 1)}
        ok += y in first and cube_texel_colour(data['lines'], *first[y][1]) in own
    return ok, len(data['rows'])


# Triangles whose left edge from vertex 0 down to vertex 2 holds one texel
# coordinate, leaning either way, with slopes exact and not exact in 12
# fraction bits (the first is a face of the project's demo): vertices and
# the u held (0 growing inward, 200 falling inward).
EDGE_HOLDS = [((108, 53), (236, 73), (83, 73)), ((134, 84), (166, 110), (118, 128)),
              ((83, 53), (236, 60), (108, 73)), ((118, 84), (200, 90), (134, 128))]


def score_edge_holds(fn):
    """Rows of the EDGE_HOLDS triangles whose first pixel takes the texel
    their left edge holds, of all their rows (the console's cube keeps it
    on both of its slanted edges)."""
    ok = n = 0
    for V in EDGE_HOLDS:
        for u in (0, 200):
            first = {}
            for (x, y), uv in fn(list(V), [(u, 0), (200 - u, 40), (u, 90)]).items():
                if y not in first or x < first[y][0]:
                    first[y] = (x, uv)
            n += len(first)
            ok += sum(1 for _, (uu, _) in first.values() if uu & 255 == u)
    return ok, n


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--data', default=DEFAULT_DATA)
    ap.add_argument('--misses', action='store_true', help='list the pixels each form gets wrong')
    args = ap.parse_args()
    files = load(args.data)
    names = list(PRIMS)
    print('Shading forms: pixels reproduced per file (%s)' % ', '.join(
        '%s of %d' % (n, len(files[n])) for n in names))
    full = []
    for title, (shade, five) in SHADING_FORMS:
        counts = score_shading(files, shade, five)
        line = '  '.join('%5d' % counts[n][0] for n in names)
        everything = all(counts[n][0] == counts[n][1] for n in names)
        print('%s  %s%s' % (line, title, '   <- every pixel' if everything else ''))
        if everything:
            full.append((title, shade, five))
        if args.misses:
            for n in names:
                if counts[n][2]:
                    print('      %s misses: %s' % (n, ' '.join('%d,%d' % p for p in counts[n][2][:40])))
    for title, shade, five in full:
        print('\nModulation of textured pixels under "%s":' % title)
        for mod in ('floor', 'round', '5-bit'):
            counts = score_shading(files, shade, five, mod)
            print('  %-34s %s' % ({'floor': 'min((texel * shade) >> 7, 31)',
                                   'round': 'min((texel * shade + 64) >> 7, 31)',
                                   '5-bit': 'min((texel * (shade >> 3)) >> 4, 31)'}[mod],
                                  '  '.join('%d/%d' % counts[n][:2] for n in names[2:])))
    print('\nTexel forms against the console figures:')
    print('  a: pixels of (64,8)(96,56)(32,56) taking texel x + 24; b51: quad rows with its first'
          ' texel >= 80 at x = 51 (first triangle rows of, second triangle rows of); bv: quad rows'
          ' with v as the console (48); c: bar rows 8..25 stepping at 18..85 (18); d: bar row 31'
          ' steps (console 27 36 46 55); files: the textured triangle\'s and quad\'s texels at their'
          ' pixels not due on a boundary; bar: textured_bar.csv pixels with the console\'s texel column;'
          ' cube: cube_face_edges.csv rows whose first pixel takes a texel of the edge\'s own line;'
          ' holds: rows of triangles whose left edge holds one u that start on it (not console data:'
          ' the rule its cube shows, over exact slopes and edges leaning right too)')
    for title, fn in TEXEL_FORMS:
        f = texel_figures(fn)
        t = score_texels(files, fn)
        bar, cube, holds = score_textured_bar(files, fn), score_cube(files, fn), score_edge_holds(fn)
        kept = f['a'][0] == f['a'][1] and f['b51'][0] == f['b51'][1] and f['b51'][2] == f['b51'][3] and \
            f['bv'] == 48 and f['c'] == 18 and f['d'] == [27, 36, 46, 55] and all(ok == n for ok, n in t) and \
            bar[0] == bar[1] and cube[0] == cube[1]
        print('  a %4d/%d  b51 %2d/%2d %2d/%2d  bv %2d  c %2d  d %-12s files %3d/%d %3d/%d  bar %4d/%d'
              '  cube %2d/%d  holds %3d/%d  %s%s' % (
                  f['a'][0], f['a'][1], f['b51'][0], f['b51'][1], f['b51'][2], f['b51'][3], f['bv'], f['c'],
                  ' '.join(map(str, f['d'])), t[0][0], t[0][1], t[1][0], t[1][1], bar[0], bar[1], cube[0],
                  cube[1], holds[0], holds[1], title,
                  '   <- every console figure' + (', every edge held' if holds[0] == holds[1] else '')
                  if kept else ''))
    return 0


if __name__ == '__main__':
    sys.exit(main())
