#!/usr/bin/env python3
"""Model of the extent and track layout of file-backed disc images, written
from the layout rules alone, over seeded random cue sheets.

    layout_model.py OUTPUT.txt

writes one block per case for the C++ test (disc_layout_test.cpp):

    case N
    file SECTORS           one line per member file, in sheet order
    | cue line             the sheet, one line each (files are named fI.bin)
    extent FIRST COUNT FILE FIRST_SECTOR
    track NUMBER AUDIO START PREGAP_START
    sectors COUNT
    end
"""

import random
import sys


def msf(frames):
    return "%02d:%02d:%02d" % (frames // 4500, (frames // 75) % 60, frames % 75)


def layout(file_sectors, tracks):
    """tracks: dicts with file, number, audio, index01, index00 (or None),
    pregap, postgap, in sheet order."""
    extents = []
    out = []
    lba = 0
    for i, size in enumerate(file_sectors):
        placed = 0
        own = [t for t in tracks if t["file"] == i]
        for j, t in enumerate(own):
            area = t["index00"] if t["index00"] is not None else t["index01"]
            p = max(area, placed)
            m = min(size, p)
            f = lba
            if m > placed:
                extents.append((lba, m - placed, i, placed))
                f = lba + (m - placed)
            pregap_start = f
            if t["pregap"]:
                extents.append((f, t["pregap"], -1, 0))
                f += t["pregap"]
            lba = f
            start = f + (t["index01"] - m) if t["index01"] > m else f
            out.append((t["number"], t["audio"], start, pregap_start))
            if t["postgap"]:
                if j + 1 < len(own):
                    nxt = own[j + 1]
                    na = nxt["index00"] if nxt["index00"] is not None else nxt["index01"]
                    end = min(max(na, m), size)
                else:
                    end = size
                if p < end:
                    extents.append((lba, end - m, i, m))
                    lba += end - m
                extents.append((lba, t["postgap"], -1, 0))
                lba += t["postgap"]
                placed = end
            else:
                placed = m
        if size > placed:
            extents.append((lba, size - placed, i, placed))
            lba += size - placed
    if not out:
        out.append((1, 0, 0, 0))
    return extents, out, lba


def random_case(rng):
    files = [rng.randint(1, 400) for _ in range(rng.randint(1, 3))]
    tracks = []
    cue = []
    number = 1
    for i, size in enumerate(files):
        cue.append('FILE "f%d.bin" BINARY' % i)
        pos = 0
        for _ in range(rng.randint(0 if i else 1, 3)):
            audio = number > 1 and rng.random() < 0.7
            cue.append("  TRACK %02d %s" % (number, "AUDIO" if audio else "MODE2/2352"))
            t = {"file": i, "number": number, "audio": int(audio), "index00": None, "pregap": 0, "postgap": 0}
            if rng.random() < 0.3:
                t["pregap"] = rng.randint(1, 200)
                cue.append("    PREGAP " + msf(t["pregap"]))
            # Positions mostly ascending, sometimes past the file's end or
            # behind the previous track.
            pos += rng.randint(0, size // 2 + 1)
            if rng.random() < 0.1:
                pos = rng.randint(0, size + 50)
            if rng.random() < 0.4:
                t["index00"] = pos
                cue.append("    INDEX 00 " + msf(pos))
                pos += rng.randint(0, 160)
            t["index01"] = pos
            cue.append("    INDEX 01 " + msf(pos))
            if rng.random() < 0.3:
                t["postgap"] = rng.randint(1, 200)
                cue.append("    POSTGAP " + msf(t["postgap"]))
            tracks.append(t)
            number += 1
    return files, cue, layout(files, tracks)


def main(argv):
    rng = random.Random(20261219)
    cases = []
    for n in range(300):
        files, cue, (extents, tracks, count) = random_case(rng)
        b = ["case %d" % n]
        b += ["file %d" % s for s in files]
        b += ["| " + line for line in cue]
        b += ["extent %d %d %d %d" % e for e in extents]
        b += ["track %d %d %d %d" % t for t in tracks]
        b += ["sectors %d" % count, "end"]
        cases.append("\n".join(b))
    with open(argv[1], "w") as f:
        f.write("\n".join(cases) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
