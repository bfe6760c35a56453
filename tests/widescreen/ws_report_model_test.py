#!/usr/bin/env python3
"""Parses the widescreen report bodies (backdrop ring, UI groups, the status
snapshot and the tag statistics) with the
json module over a table of states and buffer sizes (empty, partial and full
rings, small buffers), checks them against the entries the runner wrote, and
cross-checks the widened view-cone test against a model written from its
rules on a table and seeded random points."""
import json
import math
import random
import subprocess
import sys

BIG = 1 << 20
SIZES = [1, 10, 40, 200, 260, 300, 500, 1000, 4096, BIG]


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def ring_entry(i):
    return {"f": 1000 + i // 4, "pc": "%08x" % (0x80010000 + 4 * i), "k": 1 + (i & 1),
            "wc": i % 300, "o": s16(i), "fin": s16(i * 97 - 30000), "ext": i % 7,
            "cam": -(i % 5), "cnt": i % 11, "base": "%08x" % (0x800A0000 + i),
            "dl": "%08x" % (0x1F800000 + i)}


def ui_item(i):
    y = (i * 7 % 260) - 30
    h = 8 + i % 5
    mid = y + int(h / 2)
    op = 0x64 if i % 3 == 0 else 0x2C
    return {"i": i, "op": "%02x" % op, "key": "%08x" % (0xC0DE0000 + i), "root": i // 4 * 4,
            "x": i * 13 - 40, "w": 16 + i % 9, "y": y, "h": h,
            "band": 0 if mid < 0 else (mid // 24) & 31, "family": 1 if op < 0x60 else 2,
            "anchor": i % 3 - 1, "src": "%08x" % (0x00100000 + 32 * i)}


def ui_dropped(i):
    return {"op": "%02x" % (0x60 + i), "rank": i + 1, "x": i, "w": 10, "y": 2 * i, "h": 12}


def fov(x, z, y, fx, fz, fy, c, m):
    if c <= 0 or c >= 1024 or m < 0:
        return 0
    h = math.hypot(fx, fz)
    if h < 1.0:
        return 0
    depth = (x * fx + z * fz + y * fy) / 4096.0
    if depth <= 0.0:
        return 0
    cc = c / 1024.0
    half = depth * math.sqrt((1.0 - cc * cc) / (cc * cc))
    if abs((fy * fz * z + fx * fy * x - h * h * y) / (4096.0 * h)) > half:
        return 0
    return 1 if abs((x * fz - z * fx) / h) <= (m + 160.0) / 160.0 * half else 0


class Runner:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        return self.p.stdout.readline().rstrip("\n")

    def body(self, line, size):
        n, _, body = self.ask(line).partition(" ")
        n = int(n)
        if n != len(body):
            raise AssertionError("%s: reported %d characters, wrote %d" % (line, n, len(body)))
        if size and len(body) >= size:
            raise AssertionError("%s: %d characters overflow a buffer of %d" % (line, len(body), size))
        if not body:
            return None
        try:
            return json.loads('{"id":1,"ok":true,' + body + "}")
        except ValueError as e:
            raise AssertionError("%s: not JSON (%s): %s" % (line, e, body))


def check_ring(r, fails):
    for count in [0, 1, 3, 511, 512, 513, 600]:
        n = min(count, 512)
        expected = [ring_entry(i) for i in range(count - n, count)]
        for size in SIZES:
            line = "ring %d %d" % (count, size)
            try:
                doc = r.body(line, size)
                if doc is None:
                    if size >= 40:
                        raise AssertionError("%s: empty body" % line)
                    continue
                if doc["seq"] != count or doc["n"] != n:
                    raise AssertionError("%s: seq %s n %s" % (line, doc["seq"], doc["n"]))
                ents = doc["ents"]
                if ents != expected[:len(ents)]:
                    raise AssertionError("%s: entries differ from the ring's" % line)
                if size == BIG and len(ents) != n:
                    raise AssertionError("%s: %d of %d entries" % (line, len(ents), n))
                if count == 600 and ents and ents[0]["o"] != 88:
                    raise AssertionError("%s: starts at entry %d" % (line, ents[0]["o"]))
            except AssertionError as e:
                fails.append(str(e))


def check_ui(r, fails):
    for items, dropped in [(0, 0), (1, 0), (3, 2), (40, 8), (200, 8), (2048, 8)]:
        for size in SIZES:
            line = "ui %d %d %d" % (items, dropped, size)
            try:
                doc = r.body(line, size)
                if doc is None:
                    if size >= 1000:
                        raise AssertionError("%s: empty body" % line)
                    continue
                if doc["n"] != items or doc["squash"] != 1 or doc["active"] not in (0, 1):
                    raise AssertionError("%s: header n %s squash %s active %s" % (line, doc["n"], doc["squash"], doc["active"]))
                if doc["rank"] != (7 if items else -1) or doc["join_gap"] != 24:
                    raise AssertionError("%s: rank %s" % (line, doc["rank"]))
                if doc["stale_why"] != [0, 0, 3, 0, 0] or doc["stale_addr"] != "0x1234ABCD":
                    raise AssertionError("%s: stale fields" % line)
                want_d = [ui_dropped(i) for i in range(dropped)]
                if doc["rank_dropped"] != want_d[:len(doc["rank_dropped"])]:
                    raise AssertionError("%s: dropped ranks differ" % line)
                want_i = [ui_item(i) for i in range(items)]
                if doc["items"] != want_i[:len(doc["items"])]:
                    raise AssertionError("%s: items differ" % line)
                if size == BIG and (len(doc["items"]) != items or len(doc["rank_dropped"]) != dropped):
                    raise AssertionError("%s: items cut short in a large buffer" % line)
            except AssertionError as e:
                fails.append(str(e))


def status_doc():
    """The snapshot body of the runner's record: fields numbered from 1 in
    their order, under the keys of the "gpu_state" reply's "ws" object."""
    keys = ["configured", "active", "game_mode", "present_native_43", "x_margin", "activation_margin"]
    doc = {k: i + 1 for i, k in enumerate(keys)}
    doc.update({"squash": [7, 8], "mode": 9, "nw_extra": 10, "view_anchor": 11, "view_left": 12,
                "view_right": 13, "view_shift": 14, "view_padding": [15, 16]})
    # The runner numbers the frame (17) before the generations (18), but the
    # reply names the generations first.
    doc["bg2d_generations"] = 18
    doc["cur_frame"] = (1 << 32) + 17
    v = 19
    for k in ["last_tag_frame", "last_3d_frame", "gte_verts", "last_world3d_frame", "ovh_prims",
              "last_ovh_frame"]:
        doc[k] = v
        v += 1
    # No rank: the field is unsigned and holds 65535.
    doc["auto_ui"] = {"configured": v, "in_place": v + 1, "dense": v + 2, "ot_rank": 65535,
                      "candidates": v + 4, "transforms": v + 5}
    v += 6
    cone = {}
    for k in ["calls", "identity_43", "vanilla_keep", "visible_keep", "guard_keep", "hysteresis_keep",
              "outside_reject", "queue_reject"]:
        cone[k] = v
        v += 1
    cone["queue_highwater"] = [v, v + 1, v + 2]
    v += 3
    doc["aspect_cone"] = cone
    doc["terrain_angle"] = {"calls": v, "identity_43": v + 1, "max_vanilla": v + 2, "max_widened": v + 3}
    v += 4
    backdrop = {}
    for k in ["veto", "eval_frame", "rects", "full", "short", "x", "reveal", "canon_pct", "left_pct",
              "right_pct", "last_short", "evaluations", "short_frames"]:
        if k == "x":
            backdrop[k] = [v, v + 1]
            v += 2
        else:
            backdrop[k] = v
            v += 1
    doc["backdrop"] = backdrop
    return doc


def tags_doc():
    keys = ["tag_calls", "tag_rejected", "hit", "stale", "guard_mismatch", "last_tag_frame", "last_hit_frame"]
    return {"hud": {k: 11 + i for i, k in enumerate(keys)}, "background": {k: 21 + i for i, k in enumerate(keys)}}


def check_members(r, fails, op, want):
    """A full buffer gives every member with its value; smaller buffers give
    a well-formed prefix of the members, each complete."""
    order = list(want)
    for size in SIZES:
        line = "%s %d" % (op, size)
        try:
            doc = r.body(line, size)
            if doc is None:
                continue
            got = [k for k in doc if k not in ("id", "ok")]
            if got != order[:len(got)]:
                raise AssertionError("%s: members %s" % (line, got))
            for k in got:
                if doc[k] != want[k]:
                    raise AssertionError("%s: %s is %s, expected %s" % (line, k, doc[k], want[k]))
            if size == BIG and len(got) != len(order):
                raise AssertionError("%s: %d of %d members" % (line, len(got), len(order)))
        except AssertionError as e:
            fails.append(str(e))


def check_fov(r, fails):
    cases = [(0, 100, 0, 0, 4096, 0, 724, 0), (101, 100, 0, 0, 4096, 0, 724, 0),
             (101, 100, 0, 0, 4096, 0, 724, 53), (134, 100, 0, 0, 4096, 0, 724, 53),
             (0, -100, 0, 0, 4096, 0, 724, 53)]
    rng = random.Random(1130)
    for _ in range(4000):
        cases.append((rng.randint(-2000, 2000), rng.randint(-500, 3000), rng.randint(-800, 800),
                      rng.randint(-4096, 4096), rng.randint(-4096, 4096), rng.randint(-1500, 1500),
                      rng.choice([rng.randint(1, 1023), 724, 0, 1024]), rng.choice([0, 53, 80, rng.randint(-5, 256)])))
    for c in cases:
        got = int(r.ask("fov %d %d %d %d %d %d %d %d" % c))
        if got != fov(*c):
            fails.append("fov %s: %d, model %d" % (c, got, fov(*c)))
    if fov(101, 100, 0, 0, 4096, 0, 724, 0) != 0 or fov(101, 100, 0, 0, 4096, 0, 724, 53) != 1:
        fails.append("model: the margin-53 example")


def main():
    r = Runner(sys.argv[1])
    fails = []
    check_ring(r, fails)
    check_ui(r, fails)
    check_members(r, fails, "status", status_doc())
    check_members(r, fails, "tags", tags_doc())
    check_fov(r, fails)
    for f in fails[:20]:
        print(f)
    if fails:
        print("%d failures" % len(fails))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
