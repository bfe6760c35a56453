#!/usr/bin/env python3
"""Upload store, pack digest and name grammar of the texture-pack code
against an independent model, on tables and seeded random cases.

The model follows the written rules of the store (split at the VRAM edges,
cut older fragments, grid-ordered ids, the "HDT1" bytes), the FNV-1a digest
and the name text; the probe runs the same commands through the C++ code.
"""
import argparse
import binascii
import random
import struct
import subprocess
import sys


def seeded_pixels(n, seed):
    out = []
    s = seed & 0xFFFFFFFF
    for _ in range(n):
        s = (s * 1664525 + 1013904223) & 0xFFFFFFFF
        out.append(s >> 16)
    return out


def crc_u16(values):
    return binascii.crc32(b"".join(struct.pack("<H", v) for v in values)) & 0xFFFFFFFF


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def union(a, b):
    if a[2] == 0 or a[3] == 0:
        return b
    if b[2] == 0 or b[3] == 0:
        return a
    x, y = min(a[0], b[0]), min(a[1], b[1])
    return (x, y, max(a[0] + a[2], b[0] + b[2]) - x, max(a[1] + a[3], b[1] + b[3]) - y)


def split(x, y, w, h):
    if not (1 <= w <= 1024 and 1 <= h <= 512):
        return []
    xm, ym = x & 0x3FF, y & 0x1FF
    w0, h0 = min(w, 1024 - xm), min(h, 512 - ym)
    out = [(xm, ym, w0, h0, 0, 0)]
    if w0 < w:
        out.append((0, ym, w - w0, h0, w0, 0))
    if h0 < h:
        out.append((xm, 0, w0, h - h0, 0, h0))
    if w0 < w and h0 < h:
        out.append((0, 0, w - w0, h - h0, w0, h0))
    return out


def subtract(f, c):
    fx, fy, fw, fh, sx, sy = f
    if not overlap(f[:4], c):
        return [f]
    top, bottom = max(fy, c[1]), min(fy + fh, c[1] + c[3])
    left, right = max(fx, c[0]), min(fx + fw, c[0] + c[2])
    out = []
    if fy < c[1]:
        out.append((fx, fy, fw, top - fy, sx, sy))
    if bottom < fy + fh:
        out.append((fx, bottom, fw, fy + fh - bottom, sx, sy + bottom - fy))
    if fx < c[0]:
        out.append((fx, top, left - fx, bottom - top, sx, sy + top - fy))
    if right < fx + fw:
        out.append((right, top, fx + fw - right, bottom - top, sx + right - fx, sy + top - fy))
    return out


def box_of(frags):
    b = (0, 0, 0, 0)
    for f in frags:
        b = union(b, f[:4])
    return b


def cells(b):
    return [c + 32 * r
            for r in range(b[1] >> 5, min((b[1] + b[3] - 1) >> 5, 15) + 1)
            for c in range(b[0] >> 5, min((b[0] + b[2] - 1) >> 5, 31) + 1)]


class Store:
    def __init__(self):
        self.next_id = 1
        self.records = []  # dicts: id crc w h frags box
        self.union = (0, 0, 0, 0)

    def grid_ids(self, rects):
        ids = set()
        for r in rects:
            if r[2] and r[3]:
                wanted = set(cells(r))
                for rec in self.records:
                    if rec["frags"] and wanted.intersection(cells(rec["box"])):
                        ids.add(rec["id"])
        return sorted(ids)

    def write(self, x, y, w, h):
        if not (1 <= w <= 1024 and 1 <= h <= 512) or self.union[2] == 0 or self.union[3] == 0:
            return
        wraps = x + w > 1024 or y + h > 512
        if not wraps and not overlap((x, y, w, h), self.union):
            return
        pieces = [f[:4] for f in split(x, y, w, h)]
        by_id = {r["id"]: r for r in self.records}
        for i in self.grid_ids(pieces):
            rec = by_id[i]
            for p in pieces:
                if not rec["frags"] or not overlap(rec["box"], p):
                    continue
                new = []
                for f in rec["frags"]:
                    new.extend(subtract(f, p) if overlap(f[:4], p) else [f])
                rec["frags"] = new
                rec["box"] = box_of(new) if new else (0, 0, 0, 0)
        before = len(self.records)
        self.records = [r for r in self.records if r["frags"]]
        if len(self.records) != before:
            self.union = (0, 0, 0, 0)
            for r in self.records:
                self.union = union(self.union, r["box"])

    def upload(self, x, y, w, h, seed):
        if not (1 <= w <= 1024 and 1 <= h <= 512):
            return None
        crc = crc_u16(seeded_pixels(w * h, seed))
        self.write(x, y, w, h)
        frags = split(x, y, w, h)
        rec = {"id": self.next_id, "crc": crc, "w": w, "h": h, "frags": frags, "box": box_of(frags)}
        self.next_id += 1
        self.records.append(rec)
        self.union = union(self.union, rec["box"])
        return crc

    def dump(self):
        out = struct.pack("<IIQII", 0x31544448, 1, self.next_id, len(self.records), 0)
        for r in self.records:
            out += struct.pack("<QIHHI", r["id"], r["crc"], r["w"], r["h"], len(r["frags"]))
            for f in r["frags"]:
                out += struct.pack("<6H", *f)
        return out.hex()


def fnv_digest(keys):
    h = 0x811C9DC5
    for k in sorted(keys):
        for b in struct.pack("<Q", k):
            h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h or 1


def name_valid(n):
    kind, mode, st, th, ph, sw, sh, x, y, w, h, pmin, pmax = n
    if kind > 1 or mode > 2 or st > 1:
        return False
    if not (1 <= sw <= 1024 and 1 <= sh <= 512) or w == 0 or h == 0:
        return False
    if mode == 0 and (x % 4 or w % 4):
        return False
    if mode == 1 and (x % 2 or w % 2):
        return False
    if x + w > sw * (4, 2, 1)[mode] or y + h > sh:
        return False
    if kind == 1 and (sh != 256 or sw != (64, 128, 256)[mode] or x + w > 256):
        return False
    if mode != 2:
        return pmin <= pmax and (mode != 0 or pmax <= 15)
    return ph == 0 and pmin == 0 and pmax == 0


def name_text(n):
    if not name_valid(n):
        return "-"
    kind, mode, st, th, ph, sw, sh, x, y, w, h, pmin, pmax = n
    head = ("texupload", "texpage")[kind] + "-" + ("ST" if st else "") + ("P4", "P8", "C16")[mode]
    if mode == 2:
        return "%s-%016X-%dx%d-%d-%d-%dx%d" % (head, th, sw, sh, x, y, w, h)
    return "%s-%016X-%016X-%dx%d-%d-%d-%dx%d-P%d-%d" % (head, th, ph, sw, sh, x, y, w, h, pmin, pmax)


def random_name(rng):
    kind = rng.choice([0, 0, 1, 2])
    mode = rng.choice([0, 1, 2, 3])
    sw = rng.choice([1, 16, 64, 128, 256, 1024, 1025, rng.randrange(1, 1100)])
    sh = rng.choice([1, 256, 512, 513, rng.randrange(1, 600)])
    x = rng.choice([0, 2, 4, rng.randrange(0, 300)])
    w = rng.choice([1, 2, 4, 32, rng.randrange(0, 300)])
    pmin = rng.randrange(0, 256)
    pmax = rng.choice([pmin, 15, 255, rng.randrange(0, 256)])
    ph = rng.choice([0, rng.getrandbits(64)])
    return (kind, mode, rng.randrange(0, 3) % 2, rng.getrandbits(64), ph, sw, sh, x,
            rng.randrange(0, 300), w, rng.randrange(0, 300), pmin, pmax)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()
    rng = random.Random(79)
    cmds, expect = [], []
    store = Store()

    def upload(x, y, w, h, seed):
        cmds.append("upload %d %d %d %d %d" % (x, y, w, h, seed))
        crc = store.upload(x, y, w, h, seed)
        expect.append("refused" if crc is None else "ok %d" % crc)

    def write(x, y, w, h):
        cmds.append("write %d %d %d %d" % (x, y, w, h))
        store.write(x, y, w, h)

    def dump():
        cmds.append("dump")
        expect.append(store.dump())

    # The written examples, then seeded random traffic with a dump after
    # every step.
    upload(1000, 500, 48, 20, 1)
    dump()
    upload(0, 0, 64, 64, 2)
    write(16, 16, 32, 32)
    dump()
    for step in range(400):
        if rng.random() < 0.5:
            upload(rng.randrange(0, 1100), rng.randrange(0, 600),
                   rng.choice([1, 16, 64, rng.randrange(1, 300), 1024, 1025]),
                   rng.choice([1, 16, 64, rng.randrange(1, 200), 512, 0]), rng.getrandbits(32))
        else:
            write(rng.randrange(0, 1100), rng.randrange(0, 600),
                  rng.choice([1, 8, 40, rng.randrange(1, 400), 0, 1024]),
                  rng.choice([1, 8, 40, rng.randrange(1, 300), 512]))
        dump()
    # On a 16-pixel lattice, so that rectangles often share an edge exactly
    # (a shared edge is no overlap) and wrap at the VRAM edges.
    for step in range(400):
        x, y = 16 * rng.randrange(0, 66), 16 * rng.randrange(0, 34)
        w, h = 16 * rng.randrange(1, 9), 16 * rng.randrange(1, 9)
        if rng.random() < 0.4:
            upload(x, y, w, h, rng.getrandbits(32))
        else:
            write(x, y, w, h)
        dump()

    digests = [[0x0000000100000002], [], [5, 3, 1], [rng.getrandbits(64) for _ in range(50)]]
    for keys in digests:
        cmds.append("digest " + " ".join(str(k) for k in keys))
        expect.append(str(fnv_digest(keys)))

    for _ in range(3000):
        n = random_name(rng)
        cmds.append("name " + " ".join(str(v) for v in n))
        text = name_text(n)
        expect.append(text)
        if text != "-":
            # Hash digits in lower case read the same; the mode word and the
            # kind word must stay as written.
            parts = text.split("-")
            parts[2] = parts[2].lower()
            cmds.append("parse " + "-".join(parts) + ".PNG")
            expect.append(text)

    run = subprocess.run([args.probe], input="\n".join(cmds) + "\n", capture_output=True,
                         text=True)
    got = run.stdout.splitlines()
    if run.returncode != 0:
        print("probe exited %d: %s" % (run.returncode, run.stderr))
        return 1
    failed = 0
    if len(got) != len(expect):
        print("probe answered %d lines, model %d" % (len(got), len(expect)))
        failed += 1
    for i, (g, e) in enumerate(zip(got, expect)):
        if g != e:
            failed += 1
            if failed <= 5:
                print("line %d differs\n  probe: %s\n  model: %s" % (i, g[:200], e[:200]))
    print("%d passed, %d failed" % (len(expect) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
