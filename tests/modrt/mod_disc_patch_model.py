"""Disc patch plans on the drive's read path, modelled from the rules alone:
raw and user-data passes, the Mode 2 Form 1 pass at +24, guards, patches
taken per sector (one that crosses a sector boundary counts in each sector
it touches), sparse pieces and overlays; the first failed guard turns disc
patching off for every later read.

Prints seeded random cases, one field list per line (tab-separated):
  C <case>                                   a new plan
  W <target> <offset> <guard> <replacement> <pieces>   a patch (1 raw, 2 user;
      pieces "off:hex,off:hex" or "-")
  O <target> <offset> <data>                 an overlay
  R <lba> <raw> <in> <out>                   a read: the sector as read, then
      as delivered (hex)

usage: mod_disc_patch_model.py SEED CASES
"""
import random
import sys

RAW, USER = 2352, 2048


def stock(lba):
    """The stock disc's raw sector: mode 1, Mode 2 Form 1 or Form 2."""
    s = bytearray(RAW)
    s[1:11] = b"\xff" * 10
    mode = 1 if lba % 3 == 0 else 2
    s[15] = mode
    form2 = mode == 2 and lba % 4 == 1
    s[18] = s[22] = 0x20 if form2 else 0x08
    for i in range(24, RAW):
        s[i] = (lba * 13 + i * 5 + (i >> 7)) & 0xFF
    return s


def user_of(lba):
    return stock(lba)[24:24 + USER]


def stock_bytes(target, offset, n):
    size = RAW if target == 1 else USER
    out = bytearray()
    for k in range(n):
        lba, at = divmod(offset + k, size)
        out.append((stock(lba) if target == 1 else user_of(lba))[at])
    return out


def run_pass(plan, state, lba, raw, buf, base, length):
    if state["off"]:
        return
    second = raw and length >= 2072 and buf[base + 15] == 2 and not (buf[base + 18] & 0x20)
    kind = 1 if raw else 2
    e, f = lba * length, lba * length + length
    mine = []
    for w in plan["writes"]:
        if w["target"] != kind:
            continue
        a, b = max(w["offset"], e), min(w["offset"] + len(w["guard"]), f)
        if a < b:
            mine.append((w, a, b))
    for w, a, b in mine:
        for x in range(a, b):
            if buf[base + x - e] != w["guard"][x - w["offset"]]:
                state["off"] = True
                return
    for w, a, b in mine:
        if not w["pieces"]:
            for x in range(a, b):
                buf[base + x - e] = w["repl"][x - w["offset"]]
        else:
            for off, data in w["pieces"]:
                for j, v in enumerate(data):
                    x = w["offset"] + off + j
                    if a <= x < b:
                        buf[base + x - e] = v
    for o in plan["overlays"]:
        if o["target"] != kind:
            continue
        for x in range(max(o["offset"], e), min(o["offset"] + len(o["data"]), f)):
            buf[base + x - e] = o["data"][x - o["offset"]]
    if second and not state["off"]:
        run_pass(plan, state, lba, False, buf, base + 24, USER)


def main(seed, cases):
    rng = random.Random(seed)
    for case in range(cases):
        plan = {"writes": [], "overlays": []}
        print("C\t%d" % case)
        for _ in range(rng.randint(1, 4)):
            target = rng.choice((1, 2))
            size = RAW if target == 1 else USER
            lba = rng.randint(2, 6)
            offset = lba * size + rng.choice((0, rng.randint(0, size - 1), size - 3, size - 1))
            n = rng.randint(1, 12)
            guard = stock_bytes(target, offset, n)
            if rng.random() < 0.08:
                guard[rng.randrange(n)] ^= 0x5A
            repl = bytearray(rng.randrange(256) for _ in range(n))
            pieces = []
            if rng.random() < 0.3:
                at = 0
                while at < n:
                    at += rng.randint(0, 2)
                    ln = min(rng.randint(1, 3), n - at)
                    if ln <= 0:
                        break
                    pieces.append((at, bytearray(rng.randrange(256) for _ in range(ln))))
                    at += ln
            if not pieces and rng.random() < 0.3:
                pass
            w = {"target": target, "offset": offset, "guard": guard, "repl": repl if not pieces else bytearray(),
                 "pieces": pieces}
            plan["writes"].append(w)
            ptext = ",".join("%d:%s" % (o, d.hex()) for o, d in pieces) or "-"
            print("W\t%d\t%d\t%s\t%s\t%s" % (target, offset, guard.hex(), w["repl"].hex() or "-", ptext))
        for _ in range(rng.randint(0, 2)):
            target = rng.choice((1, 2))
            size = RAW if target == 1 else USER
            offset = rng.randint(2, 6) * size + rng.randint(-20, size - 1)
            data = bytearray(rng.randrange(256) for _ in range(rng.randint(1, 40)))
            plan["overlays"].append({"target": target, "offset": offset, "data": data})
            print("O\t%d\t%d\t%s" % (target, offset, data.hex()))
        state = {"off": False}
        for _ in range(6):
            lba = rng.randint(1, 7)
            raw = rng.random() < 0.6
            buf = stock(lba) if raw else user_of(lba)
            before = bytes(buf)
            run_pass(plan, state, lba, raw, buf, 0, len(buf))
            print("R\t%d\t%d\t%s\t%s" % (lba, 1 if raw else 0, before.hex(), bytes(buf).hex()))


if __name__ == "__main__":
    main(int(sys.argv[1]), int(sys.argv[2]))
