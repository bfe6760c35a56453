"""A model of the GPU's GP0 command processing and software pixel rules,
written from the rules alone, for cross-checking the rasteriser on small
fixtures: the command FIFO with polylines and uploads, E1-E6, fills, copies,
the edge walk (positions in 32.32, slopes truncated toward zero to 12
fraction bits, x taken by floor, no bottom row, no right pixel), colours
stepped down the edges in 16.16 (the change per row truncated toward zero),
Gouraud rows stepping in 8.8 from the integer levels of their two edges
(untextured pixels take the top five bits), texel coordinates from the
triangle's plane taken exactly at its bounding box's top-left corner
(floored to 2^-32) and stepped by its gradients in 2^-32 to where each row's
left edge crosses the row, floored to 16.16 there and kept within the
values at that edge's two ends, then across the row by the 16.16 x
gradient, shaded lines
stepping their 8-bit colours per point in 8.8, textured quads drawn as
their two triangles (a one-to-one one as a rectangle, which they equal),
rectangles with the draw mode's flips, lines stepped along their major axis
from their upper end without the lower one, texel fetch through window and
palette, modulation, blending and mask bits.

Widescreen is off, scale 1, filtering off, so only the 1x VRAM is drawn."""
import struct

_F = struct.Struct('<f')


def f32(x):
    return _F.unpack(_F.pack(x))[0]


def sx11(v):
    v &= 0x7FF
    return v - 0x800 if v & 0x400 else v


def color15(c):
    return ((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00)


def color24(c):
    """A 15-bit colour as 24 bits with the low three bits of each channel clear."""
    return ((c & 0x1F) << 3) | ((c & 0x3E0) << 6) | ((c & 0x7C00) << 9)


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


WORDS = {}
for op in range(256):
    if op <= 0x01: n = 1
    elif op == 0x02: n = 3
    elif op <= 0x1F: n = 1
    elif op < 0x40: n = [4, 7, 5, 9, 6, 9, 8, 12][(op >> 2) & 7]
    elif op < 0x60: n = -1 if op & 0x08 else (4 if op & 0x10 else 3)
    elif op < 0x80: n = [3, 4, 2, 3, 2, 3, 2, 3][(op >> 2) & 7]
    elif op < 0xA0: n = 4
    elif op < 0xE0: n = 3
    elif op < 0xF0 or op == 0xFF: n = 1
    else: n = 0
    WORDS[op] = n


class Gpu:
    def __init__(self):
        self.vram = [0] * (1024 * 512)
        self.texpage = 0          # 9-bit page bits of the state
        self.flip = (0, 0)        # rectangle flips in X and Y (E1 bits 12, 13)
        self.area = [0, 0, 0, 0]  # left, top, right, bottom (GPU record)
        self.soft_area = [0, 0, 1023, 511]
        self.off = [0, 0]
        self.win = 0
        self.setm = self.checkm = 0
        self.semi = 0
        self.mode = 0
        self.mod = [16, 16, 16]
        self.raw = 0
        self.state = 0
        self.buf = []
        self.need = 0
        self.poly = None
        self.upload = None

    # ---- pixels ----
    def px(self, x, y):
        return self.vram[(y & 511) * 1024 + (x & 1023)]

    def put(self, x, y, v):
        self.vram[(y & 511) * 1024 + (x & 1023)] = v

    @staticmethod
    def blend(back, front, mode):
        out = 0
        for i in range(3):
            b, f = (back >> (5 * i)) & 31, (front >> (5 * i)) & 31
            if mode == 0: c = (b + f) >> 1
            elif mode == 1: c = min(b + f, 31)
            elif mode == 2: c = max(b - f, 0)
            else: c = min(b + (f >> 2), 31)
            out |= c << (5 * i)
        return out

    def inside(self, x, y):
        l, t, r, b = self.soft_area
        return 0 <= x < 1024 and 0 <= y < 512 and l <= x <= r and t <= y <= b

    def plot_flat(self, x, y, c):
        if not self.inside(x, y):
            return
        back = self.px(x, y)
        if self.checkm and back & 0x8000:
            return
        if self.semi:
            c = self.blend(back, c, self.mode)
        self.put(x, y, c | 0x8000 if self.setm else c)

    def plot_texel(self, x, y, t, mod, raw, shift=4):
        """mod: 5-bit channels (16 neutral, shift 4) or, for shaded textured
        triangles, the interpolated 8-bit shade (128 neutral, shift 7)."""
        if not self.inside(x, y) or t == 0:
            return
        back = self.px(x, y)
        if self.checkm and back & 0x8000:
            return
        if raw:
            c = t & 0x7FFF
        else:
            c = 0
            for i in range(3):
                c |= min((((t >> (5 * i)) & 31) * mod[i]) >> shift, 31) << (5 * i)
        if t & 0x8000 and self.semi:
            c = self.blend(back, c, self.mode)
        c |= t & 0x8000
        if self.setm:
            c |= 0x8000
        self.put(x, y, c)

    def fetch(self, u, v, texpage, cx, cy):
        w = self.win
        mx, my, ox, oy = w & 31, (w >> 5) & 31, (w >> 10) & 31, (w >> 15) & 31
        if mx or my:
            u = (u & ~(mx * 8)) | ((ox & mx) * 8)
            v = (v & ~(my * 8)) | ((oy & my) * 8)
        pxx = (texpage & 15) * 64
        row = ((256 if texpage & 16 else 0) + v) & 511
        depth = (texpage >> 7) & 3
        if depth >= 2:
            return self.px(pxx + u, row)
        if depth == 1:
            idx = (self.px(pxx + u // 2, row) >> ((u & 1) * 8)) & 255
        else:
            idx = (self.px(pxx + u // 4, row) >> ((u & 3) * 4)) & 15
        return self.px(cx + idx, cy)

    # ---- triangles ----
    def walk(self, xs, ys, row_fn):
        order = sorted(range(3), key=lambda i: ys[i])
        # The C++ sort is a fixed network; ties do not change pixels.
        (xt, yt), (xm, ym), (xb, yb) = [(xs[i], ys[i]) for i in order]
        if yt >= yb:
            return order

        def edge(xa, ya, xe, ye):
            """The edge's 32.32 position at row y: its slope truncated
            toward zero to 12 fraction bits."""
            dy, dx = ye - ya, xe - xa
            slope = (tdiv(dx * (1 << 12), dy) if dy > 0 else 0) << 20
            return lambda y: xa * (1 << 32) + slope * (y - ya)

        lng, up, lo = edge(xt, yt, xb, yb), edge(xt, yt, xm, ym), edge(xm, ym, xb, yb)
        l, t, r, b = self.soft_area
        lh, uh, lwh = float(yb - yt), float(max(ym - yt, 1)), float(max(yb - ym, 1))
        for y in range(max(yt, t, 0), min(yb - 1, b, 511) + 1):
            upper = y < ym
            el = lng(y)
            es = up(y) if upper else lo(y)
            long_left = el >> 32 <= es >> 32
            xl, xr = (el >> 32, es >> 32) if long_left else (es >> 32, el >> 32)
            x0, x1 = max(xl, l, 0), min(xr, r + 1, 1024)
            if x0 >= x1:
                continue
            p = f32((y - yt) / lh)
            q = f32((y - yt) / uh) if upper else f32((y - ym) / lwh)
            row_fn(y, xl, xr, x0, x1, long_left, upper, p, q, el if long_left else es)
        return order

    @staticmethod
    def edge_steps(xsort, ysort, at, am, ab):
        """A per-vertex value of a sorted triangle in 16.16: the top and
        middle vertex's values and the change per row along the long, upper
        and lower edge, each truncated toward zero."""
        yt, ym, yb = ysort
        one = 1 << 16
        return (at * one, am * one, tdiv((ab - at) * one, max(yb - yt, 1)),
                tdiv((am - at) * one, max(ym - yt, 1)), tdiv((ab - am) * one, max(yb - ym, 1)), yt, ym)

    @staticmethod
    def texel_plane(xs, ys, a):
        """An affine texel coordinate of a triangle with area: the plane
        through its vertices' values a exactly at the top-left corner (xc,
        yc) of its bounding box, floored to 2^-32, the plane's change per
        pixel and per row in 2^-32, truncated toward zero, and its change
        per pixel in 16.16, truncated toward zero (the row's step)."""
        ax, ay, bx, by = xs[1] - xs[0], ys[1] - ys[0], xs[2] - xs[0], ys[2] - ys[0]
        area = ax * by - bx * ay
        nx = (a[1] - a[0]) * by - (a[2] - a[0]) * ay
        ny = ax * (a[2] - a[0]) - bx * (a[1] - a[0])
        if area < 0:
            area, nx, ny = -area, -nx, -ny
        xc, yc = min(xs), min(ys)
        corner = ((a[0] * area + nx * (xc - xs[0]) + ny * (yc - ys[0])) << 32) // area
        return corner, tdiv(nx << 32, area), tdiv(ny << 32, area), xc, yc, tdiv(nx << 16, area)

    @staticmethod
    def texel_row_start(tp, y, el, ends):
        """The plane's 16.16 value of the row at its first pixel: the
        corner's value stepped by the row gradient to row y and by the pixel
        gradient over the distance from xc to the left edge's 32.32 position
        el (that product floored in 2^-32), floored to 16.16 and kept
        within the values `ends` at the left edge's two ends."""
        corner, gx, gy, xc, yc, _ = tp
        value = (corner + ((gx * (el - (xc << 32))) >> 32) + gy * (y - yc)) >> 16
        return min(max(value, min(ends) << 16), max(ends) << 16)

    @staticmethod
    def edge_ends(st, y, long_left, upper):
        """The values of the row's left and right edge."""
        top, mid, lng, up, lo, yt, ym = st
        vlong = top + lng * (y - yt)
        vshort = top + up * (y - yt) if upper else mid + lo * (y - ym)
        return (vlong, vshort) if long_left else (vshort, vlong)

    def tri_flat(self, xs, ys, c):
        def row(y, xl, xr, x0, x1, ll, up, p, q, el):
            for x in range(x0, x1):
                self.plot_flat(x, y, c)
        self.walk(xs, ys, row)

    def shade_edges(self, xs, ys, cs):
        order = sorted(range(3), key=lambda i: ys[i])
        xsort, ysort = [xs[i] for i in order], [ys[i] for i in order]
        return [self.edge_steps(xsort, ysort, *[(cs[i] >> (8 * k)) & 255 for i in order])
                for k in range(3)]

    def shade_row(self, edges, y, xl, xr, ll, up):
        """Per channel the level at xl in 8.8 and its step per pixel: the
        integer levels of the row's two edges, the step their difference
        over the span, truncated toward zero."""
        out = []
        for st in edges:
            cl, cr = (v >> 16 for v in self.edge_ends(st, y, ll, up))
            out.append((cl << 8, tdiv((cr - cl) * 256, xr - xl)))
        return out

    def tri_shaded(self, xs, ys, cs):
        edges = self.shade_edges(xs, ys, cs)

        def row(y, xl, xr, x0, x1, ll, up, p, q, el):
            sh = self.shade_row(edges, y, xl, xr, ll, up)
            for x in range(x0, x1):
                c = 0
                for k, (s0, d) in enumerate(sh):
                    c |= (((s0 + d * (x - xl)) >> 8) >> 3) << (5 * k)
                self.plot_flat(x, y, c)
        self.walk(xs, ys, row)

    def tri_textured(self, xs, ys, us, vs, cx, cy, page, colors=None, raw=0):
        if (xs[1] - xs[0]) * (ys[2] - ys[0]) == (xs[2] - xs[0]) * (ys[1] - ys[0]):
            return
        pu, pv = self.texel_plane(xs, ys, us), self.texel_plane(xs, ys, vs)
        t, m, b = sorted(range(3), key=lambda i: ys[i])  # as the walk orders them
        if colors is not None:
            edges = self.shade_edges(xs, ys, colors)

        def row(y, xl, xr, x0, x1, ll, up, p, q, el):
            ends = (t, b) if ll else ((t, m) if up else (m, b))
            ul = self.texel_row_start(pu, y, el, [us[i] for i in ends])
            vl = self.texel_row_start(pv, y, el, [vs[i] for i in ends])
            if colors is not None:
                sh = self.shade_row(edges, y, xl, xr, ll, up)
            for x in range(x0, x1):
                i = x - xl
                tex = self.fetch(((ul + i * pu[5]) >> 16) & 255, ((vl + i * pv[5]) >> 16) & 255,
                                 page, cx, cy)
                if tex == 0:
                    continue
                if colors is None:
                    self.plot_texel(x, y, tex, self.mod, self.raw)
                else:
                    self.plot_texel(x, y, tex, [(s0 + d * i) >> 8 for s0, d in sh], raw, 7)
        self.walk(xs, ys, row)

    # ---- rectangles and lines ----
    def rect_flat(self, x, y, w, h, c):
        l, t, r, b = self.soft_area
        for yy in range(max(y, t, 0), min(y + h - 1, b, 511) + 1):
            for xx in range(max(x, l, 0), min(x + w - 1, r, 1023) + 1):
                self.plot_flat(xx, yy, c)

    def rect_tex(self, x, y, w, h, u, v, cx, cy, page, flip=(0, 0)):
        # A flipped axis reads its texels backwards from the start
        # (rectangle commands only: a polygon drawn as a rectangle is not).
        su, sv = (-1 if flip[0] else 1), (-1 if flip[1] else 1)
        for i in range(h):
            for j in range(w):
                if self.inside(x + j, y + i):
                    t = self.fetch((u + su * j) & 255, (v + sv * i) & 255, page, cx, cy)
                    self.plot_texel(x + j, y + i, t, self.mod, self.raw)

    def line(self, x0, y0, x1, y1, c0, c1=None):
        """Walked from the upper end (the left one on a horizontal line),
        whatever order the vertices come in: points k = 0 .. n - 1 of
        n = max(|dx|, |dy|) (one point when n is 0), so the lower end is not
        drawn. Each axis steps by its difference over n in 32.32 fixed
        point, truncated toward zero, and a point takes the floor. c0 is a
        15-bit colour for flat lines, shaded lines take 24-bit colours (going
        with their ends) stepped per point from the upper end in 8.8 (the
        step truncated toward zero), top five bits."""
        if (y1, x1) < (y0, x0):
            x0, y0, x1, y1 = x1, y1, x0, y0
            if c1 is not None:
                c0, c1 = c1, c0
        dx, dy = x1 - x0, y1 - y0
        n = max(abs(dx), abs(dy))
        if c1 is None:
            a = [((c0 >> (5 * i)) & 31) << 19 for i in range(3)]
            step = [0, 0, 0]
        else:
            a = [((c0 >> (8 * i)) & 255) << 16 for i in range(3)]
            step = [tdiv((((c1 >> (8 * i)) & 255) - ((c0 >> (8 * i)) & 255)) * 256, max(n, 1)) << 8
                    for i in range(3)]

        def along(k, d):
            if n == 0:
                return 0
            step = (abs(d) << 32) // n
            return (k * (step if d >= 0 else -step)) >> 32
        for k in range(max(n, 1)):
            c = 0
            for i in range(3):
                c |= ((a[i] + k * step[i]) >> 19) << (5 * i)
            self.plot_flat(x0 + along(k, dx), y0 + along(k, dy), c)

    # ---- GP0 ----
    def set_blend(self, cmd):
        self.semi = (cmd >> 25) & 1
        self.mode = (self.texpage >> 5) & 3

    def set_mod(self, cmd):
        self.mod = [(cmd & 0xFF) >> 3, ((cmd >> 8) & 0xFF) >> 3, ((cmd >> 16) & 0xFF) >> 3]
        self.raw = (cmd >> 24) & 1

    def vertex(self, w):
        return sx11(w), sx11(w >> 16)

    def outside(self, xs, ys):
        l, t, r, b = self.area
        return b < min(ys) or r < min(xs) or max(ys) < t or max(xs) < l

    def write(self, w):
        if self.state == 2:
            return self.upload_word(w)
        if self.state in (3, 4):
            return self.polyline_word(w)
        if self.state == 1:
            self.buf.append(w)
            if len(self.buf) >= self.need:
                self.state = 0
                self.execute(self.buf)
            return
        op = w >> 24
        n = WORDS[op]
        if n == 0:
            return
        if n == -1:
            self.poly = {'color': color15(w), 'prev_c': color15(w), 'has': 0,
                         'shaded': bool(w & (1 << 28))}
            self.set_blend(w)
            self.state = 4 if w & (1 << 28) else 3
            return
        self.buf, self.need = [w], n
        if n == 1:
            self.execute(self.buf)
        else:
            self.state = 1

    def polyline_word(self, w):
        pl = self.poly

        def vtx():
            x, y = self.vertex(w)
            return x + self.off[0], y + self.off[1]

        def ok(x, y):
            return abs(x - pl['x']) <= 1023 and abs(y - pl['y']) <= 511

        end = (w & 0xF000F000) == 0x50005000
        if self.state == 3:
            if end and pl['has'] > 1:
                self.state = 0
                return
            x, y = vtx()
            if pl['has'] and ok(x, y):
                self.line(pl['x'], pl['y'], x, y, pl['color'])
            pl['x'], pl['y'] = x, y
            pl['has'] = min(pl['has'] + 1, 2)
            return
        h = pl['has']
        if h == 0:
            pl['x'], pl['y'] = vtx()
            pl['prev_c'] = pl['color']
            pl['has'] = 1
        elif h == 2:
            x, y = vtx()
            if ok(x, y):
                self.line(pl['x'], pl['y'], x, y, color24(pl['prev_c']), color24(pl['color']))
            pl['x'], pl['y'] = x, y
            pl['prev_c'] = pl['color']
            pl['has'] = 3
        elif h == 3 and end:
            self.state = 0
        else:
            pl['color'] = color15(w)
            pl['has'] = 2

    def upload_word(self, w):
        up = self.upload
        for half in (w & 0xFFFF, w >> 16):
            tx, ty = (up['x'] + up['col']) & 1023, (up['y'] + up['row']) & 511
            if not (self.checkm and self.px(tx, ty) & 0x8000):
                self.put(tx, ty, half | 0x8000 if self.setm else half)
            up['col'] += 1
            if up['col'] >= up['w']:
                up['col'] = 0
                up['row'] += 1
                if up['row'] >= up['h']:
                    self.state = 0
                    return
        up['left'] -= 1
        if up['left'] == 0:
            self.state = 0

    def execute(self, b):
        op = b[0] >> 24
        cmd = b[0]
        if op == 0x02:
            x, y = b[1] & 0x3F0, (b[1] >> 16) & 0x1FF
            w, h = ((b[2] & 0x3FF) + 15) & ~15, (b[2] >> 16) & 0x1FF
            for i in range(h):
                for j in range(w):
                    self.put(x + j, y + i, color15(cmd))
        elif 0x20 <= op < 0x40:
            self.polygon(op, b)
        elif 0x40 <= op < 0x60:
            shaded = op & 0x10
            x0, y0 = self.vertex(b[1])
            x1, y1 = self.vertex(b[3] if shaded else b[2])
            if abs(x1 - x0) > 1023 or abs(y1 - y0) > 511:
                return
            xs, ys = [x0 + self.off[0], x1 + self.off[0]], [y0 + self.off[1], y1 + self.off[1]]
            if self.outside(xs, ys):
                return
            self.set_blend(cmd)
            if shaded:
                self.line(xs[0], ys[0], xs[1], ys[1], cmd & 0xFFFFFF, b[2] & 0xFFFFFF)
            else:
                self.line(xs[0], ys[0], xs[1], ys[1], color15(cmd))
        elif 0x60 <= op < 0x80:
            self.rect(op, b)
        elif 0x80 <= op < 0xA0:
            sx, sy, dx, dy = b[1] & 0x3FF, (b[1] >> 16) & 0x1FF, b[2] & 0x3FF, (b[2] >> 16) & 0x1FF
            w, h = (b[3] & 0x3FF) or 1024, ((b[3] >> 16) & 0x1FF) or 512
            for r in range(h):
                row = [self.px(sx + k, sy + r) for k in range(w)]
                for k in range(w):
                    if self.checkm and self.px(dx + k, dy + r) & 0x8000:
                        continue
                    self.put(dx + k, dy + r, row[k] | (0x8000 if self.setm else 0))
        elif 0xA0 <= op < 0xC0:
            w, h = (b[2] & 0x3FF) or 1024, ((b[2] >> 16) & 0x1FF) or 512
            self.upload = {'x': b[1] & 0x3FF, 'y': (b[1] >> 16) & 0x1FF, 'w': w, 'h': h,
                           'col': 0, 'row': 0, 'left': (w * h + 1) // 2}
            self.state = 2
        elif op == 0xE1:
            self.texpage = cmd & 0x1FF
            self.flip = ((cmd >> 12) & 1, (cmd >> 13) & 1)
        elif op == 0xE2:
            self.win = cmd & 0xFFFFF
        elif op == 0xE3:
            self.area[0], self.area[1] = cmd & 0x3FF, (cmd >> 10) & 0x3FF
            self.sync_area()
        elif op == 0xE4:
            self.area[2], self.area[3] = cmd & 0x3FF, (cmd >> 10) & 0x3FF
            self.sync_area()
        elif op == 0xE5:
            self.off = [sx11(cmd), sx11(cmd >> 11)]
        elif op == 0xE6:
            self.setm, self.checkm = cmd & 1, (cmd >> 1) & 1

    def sync_area(self):
        l, t, r, b = self.area
        self.soft_area = [min(max(l, 0), 1023), min(max(t, 0), 511),
                          min(max(r, 0), 1023), min(max(b, 0), 511)]

    def polygon(self, op, b):
        textured, quad, shaded = op & 4, op & 8, op & 0x10
        n = 4 if quad else 3
        i = 1
        xs, ys, cs, us, vs = [], [], [], [], []
        cx = cy = page = 0
        for k in range(n):
            cs.append(b[i] & 0xFFFFFF if shaded and k > 0 else b[0] & 0xFFFFFF)
            if shaded and k > 0:
                i += 1
            x, y = self.vertex(b[i])
            i += 1
            xs.append(x)
            ys.append(y)
            if textured:
                t = b[i]
                i += 1
                us.append(t & 0xFF)
                vs.append((t >> 8) & 0xFF)
                if k == 0:
                    cx, cy = (t >> 12) & 0x3F0, (t >> 22) & 0x1FF
                if k == 1:
                    page = (t >> 16) & 0x1FF
            else:
                us.append(0)
                vs.append(0)
        if textured:
            self.texpage = page
        def too_large(a, c):
            sel = [a, 1, c]
            return (max(xs[j] for j in sel) - min(xs[j] for j in sel) >= 1024 or
                    max(ys[j] for j in sel) - min(ys[j] for j in sel) >= 512)
        da = not too_large(0, 2)
        db = bool(quad) and not too_large(2, 3)
        if not da and not db:
            return
        aligned = quad and xs[0] == xs[2] and xs[1] == xs[3] and ys[0] == ys[1] and ys[2] == ys[3]
        if quad and not textured and not shaded and aligned and xs[0] < xs[1] and \
                ys[0] < ys[2] and xs[0] <= 0 and ys[0] <= 0 and xs[1] >= 256 and ys[2] >= 240:
            self.set_blend(cmd := b[0])
            self.rect_flat(xs[0] + self.off[0], ys[0] + self.off[1], xs[1] - xs[0],
                           ys[2] - ys[0], color15(cmd))
            return
        xs = [x + self.off[0] for x in xs]
        ys = [y + self.off[1] for y in ys]
        if self.outside(xs, ys):
            return
        cmd = b[0]
        if textured and not shaded:
            self.set_mod(cmd)
        self.set_blend(cmd)
        if quad and not textured and not shaded and cmd & (1 << 25) and self.corner_mask(xs, ys):
            x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
            if x1 > x0 and y1 > y0:
                self.rect_flat(x0, y0, x1 - x0, y1 - y0, color15(cmd))
            return
        if quad and textured and not shaded and aligned and us[0] == us[2] and \
                us[1] == us[3] and vs[0] == vs[1] and vs[2] == vs[3] and \
                xs[0] != xs[1] and ys[0] != ys[2]:
            w, h = abs(xs[1] - xs[0]), abs(ys[2] - ys[0])
            x, y = min(xs[0], xs[1]), min(ys[0], ys[2])
            ul, ur = (us[0], us[1]) if xs[0] < xs[1] else (us[1], us[0])
            vt, vb = (vs[0], vs[2]) if ys[0] < ys[2] else (vs[2], vs[0])
            if ur - ul == w and vb - vt == h:
                self.rect_tex(x, y, w, h, ul, vt, cx, cy, page)
                return
        for draw, (a, bb, c) in ((da, (0, 1, 2)), (db, (2, 1, 3))):
            if not draw:
                continue
            tx, ty = [xs[a], xs[bb], xs[c]], [ys[a], ys[bb], ys[c]]
            if not textured and not shaded:
                self.tri_flat(tx, ty, color15(cmd))
            elif not textured:
                self.tri_shaded(tx, ty, [cs[a], cs[bb], cs[c]])
            else:
                tu, tv = [us[a], us[bb], us[c]], [vs[a], vs[bb], vs[c]]
                if not shaded:
                    self.tri_textured(tx, ty, tu, tv, cx, cy, page)
                else:
                    self.tri_textured(tx, ty, tu, tv, cx, cy, page,
                                      [cs[a], cs[bb], cs[c]], (cmd >> 24) & 1)

    @staticmethod
    def corner_mask(xs, ys):
        x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
        seen = set()
        for x, y in zip(xs, ys):
            if x not in (x0, x1) or y not in (y0, y1):
                return False
            seen.add((x, y))
        return len(seen) == 4

    def rect(self, op, b):
        cmd = b[0]
        textured = op & 4
        x, y = self.vertex(b[1])
        kind = (op >> 3) & 3
        tex = b[2] if textured else 0
        u, v = tex & 0xFF, (tex >> 8) & 0xFF
        cx, cy = (tex >> 12) & 0x3F0, (tex >> 22) & 0x1FF
        page = self.texpage
        if kind == 0 and not textured:
            w, h = min(b[2] & 0xFFFF, 1023), min(b[2] >> 16, 511)
        elif kind == 0:
            w, h = b[3] & 0x3FF, (b[3] >> 16) & 0x1FF
        else:
            w = h = [0, 1, 8, 16][kind]
        if w < 1 or h < 1:
            return
        x += self.off[0]
        y += self.off[1]
        area_test = not (0x6C <= op <= 0x6F) and not (0x78 <= op <= 0x7B)
        l, t, r, bb = self.area
        if area_test and (l >= x + w or r < x or t >= y + h or bb < y):
            return
        if not textured:
            self.set_blend(cmd)
            self.rect_flat(x, y, w, h, color15(cmd))
            return
        self.set_mod(cmd)
        self.set_blend(cmd)
        self.rect_tex(x, y, w, h, u, v, cx, cy, page, self.flip)


def render(words):
    """words: list of (port, word), port 0 or 1; returns the 1 MiB VRAM."""
    g = Gpu()
    for port, w in words:
        if port == 0:
            g.write(w)
        else:
            raise ValueError('GP1 words are not modelled')
    return struct.pack('<%dH' % len(g.vram), *g.vram)


def parse_fixture(text):
    out = []
    for n, line in enumerate(text.splitlines(), 1):
        line = line.split('#', 1)[0].strip()
        if not line:
            continue
        port = 0
        if line.startswith('GP1'):
            port, line = 1, line[3:].strip()
        out.append((port, int(line, 16)))
    return out
