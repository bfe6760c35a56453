#!/usr/bin/env python3
"""The seam growth of depth-tested textured triangles, modelled from its
description alone, on seeded random triangles; tests/gl/gl_pgxp_depth_test.cpp
reads the cases and compares the renderer's results.

Growth: every edge of the triangle moves outward (away from the third
vertex) by the width; a vertex goes to where its two moved edges meet. Where
the two edges' outward normals are nearly opposite (dot product + 1 below
0.25) the corner is sharp and the move is a bounded mitre along the same
outward bisector, which the description leaves to the implementation: the
model then gives the direction and the bounds (at least the width, at most
four times it). A width of 0 or less, an area below 0.0001 or an edge
shorter than 0.00001 leaves the triangle alone. The weights are the moved
vertices' barycentric coordinates in the old triangle.

Re-interpolation of an attribute a at a moved vertex with weights w and
per-vertex weights k: sum w_j k_j a_j / sum w_j k_j, or the affine sum
w_j a_j without k or when sum w_j k_j is not above 1e-12. The grown
textured triangle re-interpolates u, v with q when all q are above 0
(perspective), else affinely; r, g, b only with cp on, by q (perspective)
or 1 / z; its q becomes sum w_j q_j (kept where not above 1e-9); its z
becomes 1 / sum w_j / z_j (kept where not above 1e-9), clamped to 1..65535.

Output lines (all numbers with 17 significant digits):
  E x0 y0 x1 y1 x2 y2 width ok, then when ok for each vertex
    sharp mx my (sharp 0: the moved position; 1: the unit bisector), then
    the nine weights (meaningful for the vertices that are not sharp)
  I w0..w8 a0..a8 (three vertices, three components) k flag k0 k1 k2,
    then the nine re-interpolated values
  G x y u v r g b q for each vertex, z0 z1 z2, width, cp, grown, then the
    same eight per vertex and the three z after the growth
"""
import math
import random
import sys


def grow_positions(xs, ys, d):
    """(moved, weights, sharp) or None when the triangle is left alone."""
    if not d > 0:
        return None
    area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0])
    if not abs(area) >= 0.0001:
        return None
    normals = []
    for i in range(3):
        j = (i + 1) % 3
        ex, ey = xs[j] - xs[i], ys[j] - ys[i]
        length = math.hypot(ex, ey)
        if length < 0.00001:
            return None
        # The outward side of edge i -> j is the side away from the third
        # vertex k.
        k = (i + 2) % 3
        nx, ny = ey / length, -ex / length
        if (xs[k] - xs[i]) * nx + (ys[k] - ys[i]) * ny > 0:
            nx, ny = -nx, -ny
        normals.append((nx, ny))
    moved, sharp = [], []
    for i in range(3):
        a = normals[(i + 2) % 3]  # edge prev -> i
        b = normals[i]            # edge i -> next
        dot = a[0] * b[0] + a[1] * b[1]
        sx, sy = a[0] + b[0], a[1] + b[1]
        if dot + 1 < 0.25:
            length = math.hypot(sx, sy)
            sharp.append(True)
            moved.append((sx / length, sy / length))
            continue
        # The point p with p . a = P . a + d and p . b = P . b + d.
        det = a[0] * b[1] - a[1] * b[0]
        ra = xs[i] * a[0] + ys[i] * a[1] + d
        rb = xs[i] * b[0] + ys[i] * b[1] + d
        sharp.append(False)
        moved.append(((ra * b[1] - rb * a[1]) / det, (a[0] * rb - b[0] * ra) / det))
    weights = []
    for i in range(3):
        px, py = moved[i]
        if sharp[i]:
            weights += [0.0, 0.0, 0.0]
            continue
        l1 = ((px - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (py - ys[0])) / area
        l2 = ((xs[1] - xs[0]) * (py - ys[0]) - (px - xs[0]) * (ys[1] - ys[0])) / area
        weights += [1 - l1 - l2, l1, l2]
    return moved, weights, sharp


def interpolate(weights, attr, k):
    """attr[j][c] of vertex j; k per-vertex weights or None."""
    out = []
    for i in range(3):
        w = weights[3 * i:3 * i + 3]
        den = sum(w[j] * k[j] for j in range(3)) if k is not None else 0.0
        persp = k is not None and den > 1e-12
        row = []
        for c in range(len(attr[0])):
            if persp:
                row.append(sum(w[j] * k[j] * attr[j][c] for j in range(3)) / den)
            else:
                row.append(sum(w[j] * attr[j][c] for j in range(3)))
        out.append(row)
    return out


def grow_textured(verts, z, d, cp):
    """verts: [x, y, u, v, r, g, b, q] per vertex; returns (grown, verts, z)."""
    xs = [v[0] for v in verts]
    ys = [v[1] for v in verts]
    g = grow_positions(xs, ys, d)
    if g is None:
        return False, verts, z
    moved, weights, _ = g
    q = [v[7] for v in verts]
    persp = all(x > 0 for x in q)
    uv = interpolate(weights, [v[2:4] for v in verts], q if persp else None)
    rgb = [v[4:7] for v in verts]
    if cp:
        rgb = interpolate(weights, rgb, q if persp else [1.0 / x for x in z])
    out, new_z = [], []
    for i in range(3):
        w = weights[3 * i:3 * i + 3]
        nq = q[i]
        if persp:
            mix = sum(w[j] * q[j] for j in range(3))
            if mix > 1e-9:
                nq = mix
        mix = sum(w[j] / z[j] for j in range(3))
        nz = 1.0 / mix if mix > 1e-9 else z[i]
        new_z.append(min(max(nz, 1.0), 65535.0))
        out.append([moved[i][0], moved[i][1], uv[i][0], uv[i][1]] + list(rgb[i]) + [nq])
    return True, out, new_z


def fmt(values):
    return " ".join("%.17g" % v for v in values)


def f32(x):
    """The value as the renderer holds it (binary32), so that both sides
    start from the same inputs."""
    import struct
    return struct.unpack("f", struct.pack("f", x))[0]


def well_shaped(xs, ys):
    """No sharp corner and an area that keeps binary32 inputs well
    conditioned."""
    area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0])
    longest = max(math.hypot(xs[i] - xs[(i + 1) % 3], ys[i] - ys[(i + 1) % 3]) for i in range(3))
    if abs(area) < 0.05 * longest * longest or abs(area) < 1.0:
        return False
    g = grow_positions(xs, ys, 0.5)
    return g is not None and not any(g[2])


def random_triangle(rng, span):
    ox, oy = rng.uniform(0, 1000), rng.uniform(0, 500)
    xs = [f32(ox + rng.uniform(-span, span)) for _ in range(3)]
    ys = [f32(oy + rng.uniform(-span, span)) for _ in range(3)]
    return xs, ys


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    rng = random.Random(seed)
    widths = [0.5, 0.25, 1.0 / 3.0, 0.125, 2.0]
    # Geometry: random triangles of both windings, sharp ones among them,
    # and the cases that are left alone.
    fixed = [
        ([0, 10, 20], [0, 10, 20], 0.5),          # collinear
        ([5, 5, 5], [1, 1, 9], 0.5),               # two vertices on one point
        ([0, 0.01, 0], [0, 0, 0.01], 0.5),         # area 0.00005
        ([0, 40, 5], [0, 3, 30], 0.0),             # width 0
        ([0, 40, 5], [0, 3, 30], -0.25),           # negative width
        ([0, 40, 5], [0, 3, 30], 0.5),
        ([0, 40, 5], [0, -3, -30], 0.5),           # the other winding
        ([0, 100, 0], [0, 1, 3], 0.5),             # one sharp corner
    ]
    for xs, ys, d in fixed:
        xs = [f32(x) for x in xs]
        ys = [f32(y) for y in ys]
        emit_geometry(xs, ys, f32(d))
    for _ in range(count):
        xs, ys = random_triangle(rng, rng.choice([4, 30, 200]))
        d = f32(rng.choice(widths))
        if not well_shaped(xs, ys) and rng.random() < 0.7:
            continue
        area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0])
        if abs(area) < 1.0:
            continue
        emit_geometry(xs, ys, d)
    # Re-interpolation on its own: perspective, affine, and the affine
    # fallback of a weighted sum that is not above 1e-12.
    for n in range(count // 4 + 3):
        w = [f32(rng.uniform(-0.5, 1.5)) for _ in range(9)]
        a = [[f32(rng.uniform(-300, 300)) for _ in range(3)] for _ in range(3)]
        if n == 0:
            k = None
        elif n == 1:
            k = [0.0, 0.0, 0.0]
        elif n == 2:
            k = [1.0, 1.0, 1.0]
            w = [f32(x) for x in [2, -1, -1, 0.5, 0.5, 0, 0, 0.25, 0.75]]  # first sums to 0
        else:
            k = [f32(rng.uniform(0.01, 1.0)) for _ in range(3)]
        out = interpolate(w, a, k)
        flag = 0 if k is None else 1
        ks = k if k is not None else [0.0, 0.0, 0.0]
        print("I", fmt(w), fmt(sum(a, [])), flag, fmt(ks), fmt(sum(out, [])))
    # The grown textured triangle.
    made = 0
    while made < count // 2:
        span = rng.choice([3, 20, 150])
        xs, ys = random_triangle(rng, span)
        if not well_shaped(xs, ys):
            continue
        persp = rng.random() < 0.5
        verts = []
        for i in range(3):
            q = f32(rng.uniform(0.02, 1.0)) if persp else 0.0
            verts.append([xs[i], ys[i], f32(rng.uniform(0, 255)), f32(rng.uniform(0, 255)),
                          f32(rng.uniform(0, 1)), f32(rng.uniform(0, 1)), f32(rng.uniform(0, 1)), q])
        z = [f32(rng.choice([rng.uniform(1024, 8000), rng.uniform(1, 3), rng.uniform(60000, 90000)]))
             for _ in range(3)]
        d = f32(rng.choice(widths))
        cp = rng.random() < 0.5
        grown, out, nz = grow_textured(verts, z, d, cp)
        print("G", fmt(sum(verts, [])), fmt(z), fmt([d]), int(cp), int(grown),
              fmt(sum(out, [])), fmt(nz))
        made += 1


def emit_geometry(xs, ys, d):
    g = grow_positions(xs, ys, d)
    line = ["E", fmt(xs[:1] + ys[:1] + xs[1:2] + ys[1:2] + xs[2:] + ys[2:]), fmt([d])]
    if g is None:
        print(" ".join(line + ["0"]))
        return
    moved, weights, sharp = g
    parts = []
    for i in range(3):
        parts.append("%d %s" % (int(sharp[i]), fmt(moved[i])))
    print(" ".join(line + ["1"] + parts + [fmt(weights)]))


if __name__ == "__main__":
    main()
