#!/usr/bin/env python3
"""Model of the pass planner's phases, the quaternion interpolation of 4.12
rotations and the eye camera, written from their description alone; prints
tests/present/passes_model_tables.h (seeded random states), which the tests
of pass_plan, xform_track and stereo_view compare against."""
import math
import random


def rnd(v):
    """Round to nearest, halves away from zero."""
    return -math.floor(-v + 0.5) if v < 0 else math.floor(v + 0.5)


# ---- phase planning ----
def plan_phases(P, T, S, L, C, B, M):
    if M == 0 or not (L > 0) or not math.isfinite(L) or not (T > 0) or not math.isfinite(T):
        return []
    if P <= S:
        P += (math.floor((S - P) / T) + 1) * T
    if P >= S + L:
        return []
    cand = []
    k = 0
    while len(cand) < 64:
        t = P + k * T
        k += 1
        if not t < S + L:
            break
        ph = (t - S) / L
        if ph >= 1:
            break
        if ph >= 1 / 64:
            cand.append(ph)
    if not cand:
        return []
    n = min(len(cand), M, 16)
    if B >= 0:
        aff = math.floor(B / C) if C > 0 else (1 if B > 0 else 0)
        n = min(n, aff)
    if n == 0:
        return []
    if n == len(cand):
        idx = list(range(n))
    else:
        idx, last = [], -1
        for k in range(n):
            i = min(math.floor((k + 0.5) * len(cand) / n), len(cand) - 1)
            if i == last:
                continue
            idx.append(i)
            last = i
    return [min(max(math.floor(cand[i] * 65536 + 0.5), 1), 65535) for i in idx]


# ---- rotations ----
def is_rotation(m):
    for r in range(3):
        if abs(math.sqrt(sum(m[r * 3 + k] ** 2 for k in range(3))) - 4096) > 163.84:
            return False
    for a in range(3):
        for b in range(a + 1, 3):
            if abs(sum(m[a * 3 + k] * m[b * 3 + k] for k in range(3))) > 671088.64:
                return False
    return True


def det(m):
    a, b, c, d, e, f, g, h, i = m
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)


def to_quat(m):
    r = [v / 4096 for v in m]
    tr = r[0] + r[4] + r[8]
    if tr > 0:
        s = math.sqrt(tr + 1) * 2
        w, x, y, z = 0.25 * s, (r[7] - r[5]) / s, (r[2] - r[6]) / s, (r[3] - r[1]) / s
    elif r[0] > r[4] and r[0] > r[8]:
        s = math.sqrt(1 + r[0] - r[4] - r[8]) * 2
        w, x, y, z = (r[7] - r[5]) / s, 0.25 * s, (r[1] + r[3]) / s, (r[2] + r[6]) / s
    elif r[4] > r[8]:
        s = math.sqrt(1 + r[4] - r[0] - r[8]) * 2
        w, x, y, z = (r[2] - r[6]) / s, (r[1] + r[3]) / s, 0.25 * s, (r[5] + r[7]) / s
    else:
        s = math.sqrt(1 + r[8] - r[0] - r[4]) * 2
        w, x, y, z = (r[3] - r[1]) / s, (r[2] + r[6]) / s, (r[5] + r[7]) / s, 0.25 * s
    n = math.sqrt(x * x + y * y + z * z + w * w)
    return [x / n, y / n, z / n, w / n]


def interp_rotation(p, c, a, b):
    """(result, nine elements)."""
    if is_rotation(p) and is_rotation(c):
        p, c = list(p), list(c)
        cnt = 0
        for m in (p, c):
            if det(m) < 0:
                m[6:9] = [-v for v in m[6:9]]
                cnt += 1
        if cnt == 1:
            return 0, None
        q0, q1 = to_quat(p), to_quat(c)
        d = sum(q0[k] * q1[k] for k in range(4))
        th = math.acos(min(1, abs(d)))
        if 2 * th > (b if b > 0 else math.pi):
            return 0, None
        if d < 0:
            q1 = [-v for v in q1]
        if th > 1e-6:
            w0, w1 = math.sin((1 - a) * th) / math.sin(th), math.sin(a * th) / math.sin(th)
        else:
            w0, w1 = 1 - a, a
        x, y, z, w = (w0 * q0[k] + w1 * q1[k] for k in range(4))
        r = [1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
             2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
             2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]
        out = [rnd(min(max(v * 4096, -32768), 32767)) for v in r]
        if cnt == 2:
            out[6:9] = [-v for v in out[6:9]]
        return 1, out
    if all(abs(c[k] - p[k]) <= 4096 for k in range(9)):
        return 1, [rnd((c[k] - p[k]) * a + p[k]) for k in range(9)]
    return 0, None


def rot_matrix(ax, ay, az):
    cx, sx, cy, sy, cz, sz = math.cos(ax), math.sin(ax), math.cos(ay), math.sin(ay), math.cos(az), math.sin(az)
    rx = [[1, 0, 0], [0, cx, -sx], [0, sx, cx]]
    ry = [[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]]
    rz = [[cz, -sz, 0], [sz, cz, 0], [0, 0, 1]]
    mul = lambda a, b: [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    m = mul(rz, mul(ry, rx))
    return [int(round(m[i][j] * 4096)) for i in range(3) for j in range(3)]


# ---- eye camera ----
def quat_to_matrix(q):
    x, y, z, w = q
    n = math.sqrt(x * x + y * y + z * z + w * w)
    x, y, z, w = x / n, y / n, z / n, w / n
    return [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),
            2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
            2 * (x * z - y * w), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]


def eye_camera(qe, pe, qr, pr, fov, s, w, h):
    re, rr = quat_to_matrix(qe), quat_to_matrix(qr)
    S = [1, -1, -1]
    rot = [S[i] * sum(re[k * 3 + i] * rr[k * 3 + j] for k in range(3)) * S[j] for i in range(3) for j in range(3)]
    tra = [S[i] * sum(re[k * 3 + i] * (pr[k] - pe[k]) for k in range(3)) * s for i in range(3)]
    if any(abs(v) > 65536 for v in tra):
        return None
    tl, tr, tu, td = (math.tan(v) for v in fov)
    fx, fy = w / (tr - tl), h / (tu - td)
    cx, cy = -tl * fx - w / 2, tu * fy - h / 2
    if any(abs(v) > 32767 for v in (fx, fy, cx, cy)):
        return None
    return ([rnd(v * 4096) for v in rot], [rnd(v) for v in tra], [rnd(v * 65536) for v in (fx, fy, cx, cy)])


def main():
    rng = random.Random(20261227)
    out = ["// Generated by tests/present/passes_model.py; do not edit.", "#pragma once", "",
           "#include \"core/types.h\"", ""]
    # Plans: P, T, S, L, C, B, M -> phases.
    out.append("struct model_plan_case {\n  double p, t, s, l, c, b;\n  u32 m;\n  u32 n;\n  u32 phases[16];\n};")
    out.append("inline const model_plan_case model_plans[] = {")
    for _ in range(40):
        L = rng.uniform(5000, 40000)
        T = L / rng.choice([2, 3, 4, 5, 8, 12, 0.9, 1.5])
        S = rng.uniform(0, 1e6)
        P = S + rng.uniform(-3 * T, L)
        C = rng.choice([0, rng.uniform(10, 3000)])
        B = rng.choice([-1, 0, rng.uniform(0, 10000)])
        M = rng.choice([1, 2, 3, 16, 0])
        ph = plan_phases(P, T, S, L, C, B, M)
        out.append("    {%r, %r, %r, %r, %r, %r, %d, %d, {%s}}," % (P, T, S, L, C, B, M, len(ph),
                                                                  ", ".join(str(v) for v in ph)))
    out.append("};\n")
    # Rotations: prev, cur, a, b -> result, elements.
    out.append("struct model_rotation_case {\n  i32 prev[9], cur[9];\n  double a, b;\n  int ok;\n  i32 out[9];\n};")
    out.append("inline const model_rotation_case model_rotations[] = {")
    for i in range(40):
        p = rot_matrix(rng.uniform(-3, 3), rng.uniform(-1.5, 1.5), rng.uniform(-3, 3))
        step = rng.choice([0.05, 0.3, 1.0, 2.5])
        c = rot_matrix(rng.uniform(-step, step), rng.uniform(-step, step), rng.uniform(-step, step))
        # cur = prev turned a little further
        c = [int(round(sum(c[r * 3 + k] * p[k * 3 + col] for k in range(3)) / 4096)) for r in range(3) for col in range(3)]
        if i % 7 == 3:
            p[6:9] = [-v for v in p[6:9]]
        if i % 7 == 5:
            p[6:9] = [-v for v in p[6:9]]
            c[6:9] = [-v for v in c[6:9]]
        if i % 9 == 4:
            p = [int(v * 1.06) for v in p]
            c = [v + rng.randint(-500, 500) for v in p]
        a = rng.choice([0.25, 0.5, 0.75, rng.random()])
        b = rng.choice([0, 1.2, 2 * math.pi])
        ok, res = interp_rotation(p, c, a, b)
        res = res if ok else c
        out.append("    {{%s}, {%s}, %r, %r, %d, {%s}}," % (", ".join(map(str, p)), ", ".join(map(str, c)), a, b, ok,
                                                          ", ".join(str(int(v)) for v in res)))
    out.append("};\n")
    # Eye cameras.
    out.append("struct model_eye_case {\n  double qe[4], pe[3], qr[4], pr[3], fov[4], s;\n  u32 w, h;\n  int ok;\n"
               "  i32 rotation[9], translation[3], projection[4];\n};")
    out.append("inline const model_eye_case model_eyes[] = {")
    for _ in range(30):
        def quat():
            v = [rng.gauss(0, 1) for _ in range(4)]
            n = math.sqrt(sum(x * x for x in v))
            return [x / n * rng.uniform(0.8, 1.2) for x in v]
        qe, qr = quat(), quat()
        pe = [rng.uniform(-1, 1) for _ in range(3)]
        pr = [rng.uniform(-1, 1) for _ in range(3)]
        fov = [rng.uniform(-1.2, -0.2), rng.uniform(0.2, 1.2), rng.uniform(0.2, 1.2), rng.uniform(-1.2, -0.2)]
        s = rng.choice([1.0, 256.0, 4096.0, 40000.0])
        w, h = rng.choice([(320, 240), (640, 480), (1024, 512), (256, 224)])
        r = eye_camera(qe, pe, qr, pr, fov, s, w, h)
        f = lambda v: ", ".join(repr(x) for x in v)
        if r is None:
            out.append("    {{%s}, {%s}, {%s}, {%s}, {%s}, %r, %d, %d, 0, {}, {}, {}}," % (f(qe), f(pe), f(qr), f(pr),
                                                                                      f(fov), s, w, h))
        else:
            rot, tra, proj = r
            out.append("    {{%s}, {%s}, {%s}, {%s}, {%s}, %r, %d, %d, 1, {%s}, {%s}, {%s}}," % (
                f(qe), f(pe), f(qr), f(pr), f(fov), s, w, h, ", ".join(str(int(v)) for v in rot),
                ", ".join(str(int(v)) for v in tra), ", ".join(str(int(v)) for v in proj)))
    out.append("};")
    print("\n".join(out))


if __name__ == "__main__":
    main()
