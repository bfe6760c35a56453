#!/usr/bin/env python3
"""Frame generation's camera-pose solver against a model written from its
description: vertex collection and order, pairing by identity with the
nearest-versus-second-nearest rule (in single precision), the seeded
three-pair hypotheses, the closed-form absolute-orientation fit with cyclic
Jacobi sweeps, the two refits, the 64-bin median depth, the checks with
their failure texts, partial success and the placement counts; then the
motion model's moved positions (camera and object vertices, neighbours on
edges and by shared corners, welding) with its clamped and guessed counts.

1,000 seeded random rigid motions with noise and outliers go through the
probe. Wherever the model succeeds the probe must succeed with the same
pose and the same moved positions of the motion model at fraction 1/2, and
the recovered pose must carry every true point to within the inlier
distance (one pixel at its depth) plus four noise deviations of where the
true motion puts it; wherever the model refuses, the probe must refuse with
the same text."""
import argparse
import math
import random
import struct
import subprocess
import sys

DEFAULTS = dict(iterations=64, inlier_pixels=1.0, min_share=0.5, min_pairs=24, max_turn=0.35,
                max_shift=0.5, object_share=0.25, allow_partial=0)


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def fsqrt(x):
    return f32(math.sqrt(x))


# ---- fit -----------------------------------------------------------------

def quat_matrix(q):
    w, x, y, z = q
    return [1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
            2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
            2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]


def fit_rigid(pa, pb, index):
    n = len(index)
    if n == 0:
        return None
    ca = [0.0, 0.0, 0.0]
    cb = [0.0, 0.0, 0.0]
    for i in index:
        for k in range(3):
            ca[k] += pa[i][k]
            cb[k] += pb[i][k]
    ca = [c / n for c in ca]
    cb = [c / n for c in cb]
    s = [[0.0] * 3 for _ in range(3)]
    for i in index:
        a = [pa[i][k] - ca[k] for k in range(3)]
        b = [pb[i][k] - cb[k] for k in range(3)]
        for r in range(3):
            for c in range(3):
                s[r][c] += a[r] * b[c]
    (sxx, sxy, sxz), (syx, syy, syz), (szx, szy, szz) = s
    N = [[sxx + syy + szz, syz - szy, szx - sxz, sxy - syx],
         [syz - szy, sxx - syy - szz, sxy + syx, szx + sxz],
         [szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy],
         [sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz]]
    V = [[1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]
    for _ in range(50):
        off = 0.0
        for p in range(4):
            for q in range(p + 1, 4):
                off += N[p][q] * N[p][q]
        if off < 1e-30:
            break
        for p in range(4):
            for q in range(p + 1, 4):
                if abs(N[p][q]) < 1e-300:
                    continue
                theta = (N[q][q] - N[p][p]) / (2.0 * N[p][q])
                t = (1.0 if theta >= 0 else -1.0) / (abs(theta) + math.sqrt(theta * theta + 1.0))
                c = 1.0 / math.sqrt(t * t + 1.0)
                sn = t * c
                for r in range(4):
                    rp, rq = N[r][p], N[r][q]
                    N[r][p] = c * rp - sn * rq
                    N[r][q] = sn * rp + c * rq
                for r in range(4):
                    pr, qr = N[p][r], N[q][r]
                    N[p][r] = c * pr - sn * qr
                    N[q][r] = sn * pr + c * qr
                N[p][q] = N[q][p] = 0.0
                for r in range(4):
                    rp, rq = V[r][p], V[r][q]
                    V[r][p] = c * rp - sn * rq
                    V[r][q] = sn * rp + c * rq
    best = 0
    for k in range(1, 4):
        if N[k][k] > N[best][best]:
            best = k
    q = [V[r][best] for r in range(4)]
    length = math.sqrt(sum(e * e for e in q))
    if not length > 0:
        return None
    sign = -1.0 if q[0] < 0 else 1.0
    q = [e / length * sign for e in q]
    m = quat_matrix(q)
    t = [cb[k] - (m[3 * k] * ca[0] + m[3 * k + 1] * ca[1] + m[3 * k + 2] * ca[2]) for k in range(3)]
    return q + t


# ---- solve ---------------------------------------------------------------

def collect(prims, key):
    out = []
    for p in prims:
        if p['key'] != key:
            continue
        for v in range(3):
            if p['id'][v]:
                out.append((p['id'][v], p['pos'][3 * v], p['pos'][3 * v + 1], p['pos'][3 * v + 2], p['h'][v]))
    out.sort(key=lambda r: (r[0], r[1], r[2], r[3]))  # stable: the first H stays first
    kept = []
    for r in out:
        if kept and kept[-1][:4] == r[:4]:
            continue
        kept.append(r)
    return kept


def inliers_of(pa, pb, ph, motion, pixels):
    m = quat_matrix(motion[:4])
    out = []
    for i in range(len(pa)):
        a, b = pa[i], pb[i]
        e2 = 0.0
        for k in range(3):
            r = m[3 * k] * a[0] + m[3 * k + 1] * a[1] + m[3 * k + 2] * a[2] + motion[4 + k] - b[k]
            e2 += r * r
        lim = pixels * max(abs(b[2]), 1.0) / max(ph[i], 1.0)
        if e2 < lim * lim:
            out.append(i)
    return out


def median_depth(B):
    if not B:
        return 0.0
    zs = [b[3] for b in B]
    lo, hi = min(zs), max(zs)
    if not hi > lo:
        return lo
    hist = [0] * 64
    for z in zs:
        hist[min(max(int((z - lo) / (hi - lo) * 63.999), 0), 63)] += 1
    running = 0
    for k in range(64):
        running += hist[k]
        if 2 * running >= len(zs):
            return lo + (hi - lo) * (k + 0.5) * (1.0 / 64.0)
    return hi


def solve_view(first, second, key, prm, index, place):
    view = dict(pairs=0, inliers=0, ok=0, motion=[1.0, 0, 0, 0, 0, 0, 0], failure=None)
    A = collect(first, key)
    B = collect(second, key)
    pa, pb, ph, pair_of = [], [], [], {}
    for bi, b in enumerate(B):
        cands = []
        for a in A:
            if a[0] == b[0]:
                dx, dy, dz = f32(a[1] - b[1]), f32(a[2] - b[2]), f32(a[3] - b[3])
                cands.append((fsqrt(f32(f32(f32(dx * dx) + f32(dy * dy)) + f32(dz * dz))), a))
        if not cands:
            continue
        order = sorted(range(len(cands)), key=lambda j: cands[j][0])
        d1, best = cands[order[0]]
        if len(cands) > 1 and not d1 <= f32(0.5 * cands[order[1]][0]):
            continue
        pair_of[b[:4]] = len(pa)
        pa.append(best[1:4])
        pb.append(b[1:4])
        ph.append(b[4])
    pairs = len(pa)
    view['pairs'] = pairs
    if pairs < max(prm['min_pairs'], 0):
        view['failure'] = 'few pairs'
        return view
    if prm['iterations'] < 1:
        view['failure'] = 'no consistent camera'
        return view
    x = (pairs ^ 0x9e3779b9) & 0xFFFFFFFF
    best_motion, best_n = [1.0, 0, 0, 0, 0, 0, 0], 0
    for _ in range(prm['iterations']):
        idx = []
        for _ in range(3):
            x = (1664525 * x + 1013904223) & 0xFFFFFFFF
            idx.append((x >> 8) % pairs if pairs else 0)
        if pairs < 3 or len(set(idx)) < 3:
            continue
        motion = fit_rigid(pa, pb, idx)
        if motion is None:
            continue
        n = len(inliers_of(pa, pb, ph, motion, prm['inlier_pixels']))
        if n > best_n:
            best_n, best_motion = n, motion
    if best_n < 3:
        view['failure'] = 'no consistent camera'
        return view
    for _ in range(2):
        sel = inliers_of(pa, pb, ph, best_motion, prm['inlier_pixels'])
        if len(sel) >= 3:
            motion = fit_rigid(pa, pb, sel)
            if motion is not None:
                best_motion = motion
    sel = set(inliers_of(pa, pb, ph, best_motion, prm['inlier_pixels']))
    view['inliers'] = len(sel)
    view['motion'] = best_motion
    median = median_depth(B)
    if f32(len(sel)) < f32(f32(pairs) * prm['min_share']) or len(sel) < max(prm['min_pairs'], 0):
        view['failure'] = 'few inliers'
        return view
    if 2.0 * math.acos(min(abs(best_motion[0]), 1.0)) > f32(prm['max_turn']):
        view['failure'] = 'camera turned too far'
        return view
    shift = math.sqrt(sum(t * t for t in best_motion[4:]))
    if median > 0 and shift > median * f32(prm['max_shift']):
        view['failure'] = 'camera moved too far'
        return view
    view['ok'] = 1
    for pi, p in enumerate(second):
        if p['key'] != key:
            continue
        for v in range(3):
            if not p['id'][v]:
                continue
            pl = place[3 * pi + v]
            pl.update(kind=1, view=index)
            k = (p['id'][v], p['pos'][3 * v], p['pos'][3 * v + 1], p['pos'][3 * v + 2])
            if k not in pair_of:
                continue
            j = pair_of[k]
            pl['matched'] = 1
            if j in sel:
                continue
            a = pa[j]
            d = math.sqrt((a[0] - k[1]) ** 2 + (a[1] - k[2]) ** 2 + (a[2] - k[3]) ** 2)
            if d < f32(prm['object_share']) * abs(k[3]) + 1.0:
                pl['kind'] = 2
                pl['pos'] = a
    return view


def solve(first, second, prm):
    place = [dict(kind=0, view=255, matched=0) for _ in range(3 * len(second))]
    res = dict(verdict=0, reason=None, views=[], counts=[0, 0, 0, 0])
    if not second:
        res['reason'] = 'no projections'
        return res
    keys, prims_of = [], {}
    for p in second:
        if not any(p['id']):
            continue
        if p['key'] not in prims_of:
            if len(keys) == 4:
                res['reason'] = 'too many views'
                return res
            keys.append(p['key'])
            prims_of[p['key']] = 0
        prims_of[p['key']] += 1
    if not keys:
        res['reason'] = 'no projections'
        return res
    verdict, any_ok = 1, False
    for k, key in enumerate(keys):
        v = solve_view(first, second, key, prm, k, place)
        res['views'].append(v)
        if v['failure'] is None:
            any_ok = True
        elif prims_of[key] >= max(prm['min_pairs'], 0):
            verdict = 0
            if res['reason'] is None:
                res['reason'] = v['failure']
    if verdict == 0:
        if not (prm['allow_partial'] and any_ok):
            return res
        for pl in place:
            if pl['view'] != 255 and not res['views'][pl['view']]['ok']:
                pl.update(kind=0, view=255, matched=0)
        verdict = 1
    res['verdict'] = verdict
    for pi, p in enumerate(second):
        pls = place[3 * pi:3 * pi + 3]
        if any(pl['kind'] == 2 for pl in pls):
            for pl in pls:
                if pl['kind'] == 1 and not pl['matched']:
                    pl['kind'] = 3
    for pi, p in enumerate(second):
        pls = place[3 * pi:3 * pi + 3]
        unchanged = sum(1 for pl in pls if pl['kind'] == 0)
        if unchanged not in (1, 2):
            continue
        view = next((pls[v]['view'] for v in (2, 1, 0) if pls[v]['view'] != 255), 255)
        for v in range(3):
            if pls[v]['kind'] == 0 and not p['id'][v]:
                pls[v].update(kind=3, view=view)
    counts = [0, 0, 0, 0]
    for pl in place:
        counts[pl['kind']] += 1
    res['counts'] = [counts[1], counts[2], counts[3], counts[0]]
    res['place'] = place
    return res


# ---- motion model ----------------------------------------------------------

def quat_fraction(q, f):
    c = min(abs(q[0]), 1.0)
    theta = math.acos(c)
    s = math.sqrt(max(1.0 - c * c, 0.0))
    if not s > 1e-9:
        return [1.0, 0.0, 0.0, 0.0]
    sign = -1.0 if q[0] < 0 else 1.0
    sf = math.sin(theta * f)
    return [math.cos(theta * f)] + [q[k] / s * sign * sf for k in (1, 2, 3)]


def finite(x):
    return not (math.isnan(x) or math.isinf(x))


def key16(v):
    x = float(round(v * 16.0))  # nearest, ties to even
    return int(x)


def cell(c):
    return int(max(min(math.floor(f32(c / 16.0)), 1e6), -1e6))


def build_frame(prims, views, place, f):
    """Moved positions at fraction f (no freezing), the clamped and guessed counts."""
    n = len(prims)
    xs = [prims[p]['sx'][v] for p in range(n) for v in range(3)]
    ys = [prims[p]['sy'][v] for p in range(n) for v in range(3)]
    nv = 3 * n
    mx, my, placed = [0.0] * nv, [0.0] * nv, [False] * nv
    rot = [quat_matrix(v['motion'][:4]) for v in views]
    part = [quat_matrix(quat_fraction(v['motion'][:4], f)) for v in views]
    clamped = guessed = neighbours = 0
    for p in range(n):
        e = prims[p]
        for v in range(3):
            pl = place[3 * p + v]
            if pl['kind'] == 3:
                neighbours += 1
            if pl['kind'] not in (1, 2):
                continue
            if pl['kind'] == 1 and pl['view'] >= len(views):
                continue
            x, y, z, h = e['pos'][3 * v], e['pos'][3 * v + 1], e['pos'][3 * v + 2], e['h'][v]
            if not z >= 1.0:
                continue
            if pl['kind'] == 2:
                o = pl['pos']
                q = [o[k] + ((x, y, z)[k] - o[k]) * f for k in range(3)]
            else:
                t = views[pl['view']]['motion'][4:]
                r, pm = rot[pl['view']], part[pl['view']]
                d = [x - t[0], y - t[1], z - t[2]]
                back = [r[k] * d[0] + r[3 + k] * d[1] + r[6 + k] * d[2] for k in range(3)]
                q = [pm[3 * k] * back[0] + pm[3 * k + 1] * back[1] + pm[3 * k + 2] * back[2] + t[k] * f
                     for k in range(3)]
            near = max(0.25 * z, 16.0)
            if q[2] < near:
                q[2] = near
                clamped += 1
            mx[3 * p + v] = f32(q[0] * h / q[2] - x * h / z)
            my[3 * p + v] = f32(q[1] * h / q[2] - y * h / z)
    moving = lambda i: place[i]['kind'] in (1, 2)
    if neighbours > 0 and n > 0:
        fin = [i for i in range(nv) if finite(xs[i]) and finite(ys[i])]
        if fin:
            cx0 = max(min(cell(xs[i]) for i in fin), -64)
            cx1 = min(max(cell(xs[i]) for i in fin), 128)
            cy0 = max(min(cell(ys[i]) for i in fin), -64)
            cy1 = min(max(cell(ys[i]) for i in fin), 128)
            if cx1 >= cx0 and cy1 >= cy0:
                grid = {}
                for i in range(nv):
                    if place[i]['kind'] != 3 or not (finite(xs[i]) and finite(ys[i])):
                        continue
                    cx, cy = cell(xs[i]), cell(ys[i])
                    if cx0 <= cx <= cx1 and cy0 <= cy <= cy1:
                        grid.setdefault((cx, cy), []).append(i)
                best = [f32(0.75)] * nv
                for p in range(n):
                    for e in range(3):
                        ia, ib = 3 * p + e, 3 * p + (e + 1) % 3
                        if not moving(ia) or not moving(ib):
                            continue
                        ax, ay, bx, by = xs[ia], ys[ia], xs[ib], ys[ib]
                        ex, ey = bx - ax, by - ay
                        len2 = ex * ex + ey * ey
                        if not len2 >= 1.0:
                            continue
                        x0, x1 = max(cell(min(ax, bx)), cx0), min(cell(max(ax, bx)), cx1)
                        y0, y1 = max(cell(min(ay, by)), cy0), min(cell(max(ay, by)), cy1)
                        if x1 < x0 or y1 < y0 or (x1 - x0 + 1) * (y1 - y0 + 1) > 4096:
                            continue
                        for cy in range(y0, y1 + 1):
                            for cx in range(x0, x1 + 1):
                                for vi in grid.get((cx, cy), []):
                                    u = ((xs[vi] - ax) * ex + (ys[vi] - ay) * ey) / len2
                                    if not (0.0 < u < 1.0):
                                        continue
                                    px, py = ax + u * ex - xs[vi], ay + u * ey - ys[vi]
                                    d = math.sqrt(px * px + py * py)
                                    if not d < best[vi]:
                                        continue
                                    best[vi] = f32(d)
                                    mx[vi] = f32(mx[ia] + (mx[ib] - mx[ia]) * u)
                                    my[vi] = f32(my[ia] + (my[ib] - my[ia]) * u)
                                    placed[vi] = True
    if neighbours > 0:
        table = {}
        for p in range(n):
            ms = [(mx[3 * p + v], my[3 * p + v]) for v in range(3)
                  if moving(3 * p + v) and finite(mx[3 * p + v]) and finite(my[3 * p + v])]
            if not ms:
                continue
            mean = (sum(m[0] for m in ms) / len(ms), sum(m[1] for m in ms) / len(ms))
            spread = max((m[0] - mean[0]) ** 2 + (m[1] - mean[1]) ** 2 for m in ms)
            for v in range(3):
                i = 3 * p + v
                if place[i]['kind'] != 3 or placed[i] or not (finite(xs[i]) and finite(ys[i])):
                    continue
                k = (key16(xs[i]), key16(ys[i]))
                ent = table.setdefault(k, [0.0, 0.0, 0])
                ent[0] += mean[0]
                ent[1] += mean[1]
                ent[2] += 1
                if spread > 1.0:
                    guessed += 1
        for i in range(nv):
            if place[i]['kind'] != 3 or placed[i] or not (finite(xs[i]) and finite(ys[i])):
                continue
            ent = table.get((key16(xs[i]), key16(ys[i])))
            if ent:
                mx[i], my[i] = f32(ent[0] / ent[2]), f32(ent[1] / ent[2])
    weld, of = {}, [None] * nv
    for i in range(nv):
        if place[i]['kind'] == 0 or not (finite(xs[i]) and finite(ys[i])):
            continue
        k = (key16(xs[i]) ^ (place[i]['view'] << 24), key16(ys[i]))
        ent = weld.setdefault(k, [0.0, 0.0, 0])
        ent[0] += mx[i]
        ent[1] += my[i]
        ent[2] += 1
        of[i] = ent
    for i in range(nv):
        if of[i] is not None:
            mx[i], my[i] = f32(of[i][0] / of[i][2]), f32(of[i][1] / of[i][2])
    return [f32(xs[i] + mx[i]) for i in range(nv)], [f32(ys[i] + my[i]) for i in range(nv)], clamped, guessed


# ---- scenes --------------------------------------------------------------

def rotate(q, p):
    m = quat_matrix(q)
    return [m[3 * k] * p[0] + m[3 * k + 1] * p[1] + m[3 * k + 2] * p[2] for k in range(3)]


def random_scene(rng):
    """Two frames of one or two views; returns (first, second, truth, params)."""
    views = 1 if rng.random() < 0.8 else 2
    first, second, truth = [], [], []
    next_id = 1
    for view in range(views):
        clip = [view * 160, 0, view * 160 + 159, 239] if views == 2 else [0, 0, 319, 239]
        key = 0x1000 + view
        angle = rng.choice([rng.uniform(0, 0.3), rng.uniform(0, 0.5)])
        axis = [rng.gauss(0, 1) for _ in range(3)]
        norm = math.sqrt(sum(a * a for a in axis)) or 1.0
        q = [math.cos(angle / 2)] + [a / norm * math.sin(angle / 2) for a in axis]
        t = [rng.uniform(-1, 1) * rng.choice([5, 20, 120]) for _ in range(3)]
        n = rng.choice([rng.randint(5, 30), rng.randint(20, 80)])
        noise = rng.choice([0.0, 0.02, 0.1, 0.3])
        outliers = rng.choice([0.0, 0.1, 0.3, 0.6])
        depth = rng.uniform(80, 400)
        truth.append((q, t, key, noise))
        last = None
        for i in range(n):
            c = [rng.uniform(-1, 1) * depth * 0.6, rng.uniform(-1, 1) * depth * 0.45, depth * rng.uniform(0.7, 1.4)]
            pa, pb, ids = [], [], []
            for v in range(3):
                if v == 0 and last is not None and rng.random() < 0.3:
                    # A corner shared with the previous triangle.
                    pa.extend(last[0])
                    pb.extend(last[1])
                    ids.append(last[2])
                    continue
                p = [c[0] + rng.uniform(-8, 8), c[1] + rng.uniform(-8, 8), c[2] + rng.uniform(-4, 4)]
                r = rotate(q, p)
                b = [r[k] + t[k] + rng.gauss(0, noise) if noise else r[k] + t[k] for k in range(3)]
                if rng.random() < outliers:
                    b = [b[k] + rng.uniform(-30, 30) for k in range(3)]
                pa.extend(f32(x) for x in p)
                pb.extend(f32(x) for x in b)
                vid = 0 if rng.random() < 0.05 else next_id
                next_id += 1
                ids.append(vid)
            last = (pa[6:9], pb[6:9], ids[2])
            h = [f32(256.0)] * 3
            screen = lambda pos: ([f32(160.0 + pos[3 * v] * 256.0 / pos[3 * v + 2]) for v in range(3)],
                                  [f32(120.0 + pos[3 * v + 1] * 256.0 / pos[3 * v + 2]) for v in range(3)])
            sa, sb = screen(pa), screen(pb)
            first.append(dict(key=key, id=list(ids), pos=pa, h=h, clip=clip, sx=sa[0], sy=sa[1]))
            second.append(dict(key=key, id=list(ids), pos=pb, h=h, clip=clip, sx=sb[0], sy=sb[1]))
            if rng.random() < 0.05:
                # The same model vertex drawn again elsewhere in the first frame.
                dup = [f32(x + rng.uniform(-3, 3)) for x in pa]
                first.append(dict(key=key, id=list(ids), pos=dup, h=h, clip=clip, sx=sa[0], sy=sa[1]))
    rng.shuffle(first)
    prm = dict(DEFAULTS)
    if rng.random() < 0.3:
        prm.update(min_share=0.3, allow_partial=1)
    if rng.random() < 0.1:
        prm['min_pairs'] = rng.choice([3, 12])
    return first, second, truth, prm


def fmt(x):
    return repr(float(x))


def scene_text(first, second, prm):
    lines = ['scene %d %s %s %d %d %d %d' % (prm['iterations'], fmt(prm['inlier_pixels']), fmt(prm['min_share']),
                                            prm['min_pairs'], prm['allow_partial'], len(first), len(second))]
    for p in first + second:
        lines.append(' '.join([str(p['key'])] + [str(i) for i in p['id']] + [fmt(x) for x in p['pos']] +
                              [fmt(x) for x in p['h']] + [fmt(x) for x in p['clip']] +
                              [fmt(x) for x in p['sx']] + [fmt(x) for x in p['sy']]))
    return '\n'.join(lines) + '\n'


def parse_reply(line):
    line, _, moved = line.partition(' | ')
    w = line.split()
    out = dict(verdict=int(w[0]), reason=None if w[1] == '-' else w[1].replace('_', ' '),
               counts=[int(x) for x in w[3:7]], views=[])
    rest = w[7:]
    for k in range(int(w[2])):
        v = rest[11 * k:11 * k + 11]
        out['views'].append(dict(ok=int(v[0]), pairs=int(v[1]), inliers=int(v[2]),
                                 failure=None if v[3] == '-' else v[3].replace('_', ' '),
                                 motion=[float(x) for x in v[4:11]]))
    if moved:
        m = moved.split()
        out['clamped'], out['guessed'] = int(m[0]), int(m[1])
        out['moved'] = [float(x) for x in m[2:]]
    return out


def pose_excess(motion, truth, first, pixels):
    """How far, at worst, the recovered motion carries a first-frame point
    of the view beyond the tolerance around where the true motion puts it:
    the inlier distance at the point's depth (pixels at that depth) plus
    four standard deviations of the scene's noise. Positive means outside."""
    q, t, key, noise = truth
    worst = -1e30
    for p in first:
        if p['key'] != key:
            continue
        for v in range(3):
            a = p['pos'][3 * v:3 * v + 3]
            r1 = rotate(motion[:4], a)
            r2 = rotate(q, a)
            d = math.sqrt(sum((r1[k] + motion[4 + k] - r2[k] - t[k]) ** 2 for k in range(3)))
            z = max(abs(r2[2] + t[2]), 1.0)
            worst = max(worst, d - (pixels * z / 256.0 + 4.0 * noise))
    return worst


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--probe', required=True)
    ap.add_argument('--cases', type=int, default=1000)
    ap.add_argument('--seed', type=int, default=20261227)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    scenes = [random_scene(rng) for _ in range(args.cases)]
    text = ''.join(scene_text(f, s, p) for f, s, _, p in scenes)
    run = subprocess.run([args.probe], input=text, capture_output=True, text=True)
    if run.returncode != 0:
        print('probe failed:', run.stderr)
        return 1
    replies = run.stdout.splitlines()
    if len(replies) != len(scenes):
        print('probe answered %d of %d scenes' % (len(replies), len(scenes)))
        return 1
    failures, successes, reasons, moved_scenes = 0, 0, {}, [0]
    for n, ((first, second, truth, prm), line) in enumerate(zip(scenes, replies)):
        want = solve(first, second, prm)
        got = parse_reply(line)
        problems = []
        if got['verdict'] != want['verdict'] or got['reason'] != want['reason']:
            problems.append('verdict %d %r, model %d %r' % (got['verdict'], got['reason'], want['verdict'],
                                                            want['reason']))
        if got['counts'] != want['counts']:
            problems.append('placements %s, model %s' % (got['counts'], want['counts']))
        if len(got['views']) != len(want['views']):
            problems.append('%d views, model %d' % (len(got['views']), len(want['views'])))
        for k, (g, w) in enumerate(zip(got['views'], want['views'])):
            if (g['ok'], g['pairs'], g['inliers'], g['failure']) != (w['ok'], w['pairs'], w['inliers'], w['failure']):
                problems.append('view %d: %s, model %s' % (k, (g['ok'], g['pairs'], g['inliers'], g['failure']),
                                                           (w['ok'], w['pairs'], w['inliers'], w['failure'])))
                continue
            if w['failure'] is None:
                if max(abs(a - b) for a, b in zip(g['motion'][:4], w['motion'][:4])) > 1e-9 or \
                        max(abs(a - b) for a, b in zip(g['motion'][4:], w['motion'][4:])) > 1e-6:
                    problems.append('view %d pose %s, model %s' % (k, g['motion'], w['motion']))
                excess = pose_excess(g['motion'], truth[k], first, prm['inlier_pixels'])
                if excess > 0:
                    problems.append('view %d pose %.3f units beyond its tolerance of the true motion' % (k, excess))
        if want['verdict'] and 'moved' in got:
            mxs, mys, clamped, guessed = build_frame(second, want['views'], want['place'], 0.5)
            if (got['clamped'], got['guessed']) != (clamped, guessed):
                problems.append('clamped/guessed %s, model %s' % ((got['clamped'], got['guessed']), (clamped, guessed)))
            model = [c for pair in zip(mxs, mys) for c in pair]
            worst = max([abs(a - b) for a, b in zip(got['moved'], model) if finite(a) and finite(b)] or [0.0])
            if len(model) != len(got['moved']) or worst > 1e-3:
                problems.append('moved positions differ by %g pixels' % worst)
            moved_scenes[0] += 1
        reasons[want['reason'] or 'ok'] = reasons.get(want['reason'] or 'ok', 0) + 1
        successes += want['verdict']
        if problems:
            failures += 1
            if failures <= 10:
                print('scene %d: %s' % (n, '; '.join(problems)))
    print('%d scenes: %d solved, %d moved; outcomes %s' % (len(scenes), successes, moved_scenes[0],
                                                           sorted(reasons.items())))
    if failures:
        print('%d scenes disagree' % failures)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
