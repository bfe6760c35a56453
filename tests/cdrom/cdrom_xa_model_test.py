"""The drive's XA audio path against its Python model: the XA test disc's
sectors filed with XA on and no filter, identity and seeded random volume
matrices; decoded sectors push the model's frames, the unsupported 8-bit
sector and data sectors push nothing."""

import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xa_model  # noqa: E402

FIRST, LAST = 18, 37


def main():
    trace, disc_bin = sys.argv[1], sys.argv[2]
    data = open(disc_bin, "rb").read()
    rng = random.Random(2811)
    volumes = [(0x80, 0, 0, 0x80), (0x40, 0x40, 0x40, 0x40), (0xFF, 0xFF, 0xFF, 0xFF)]
    volumes += [tuple(rng.randrange(256) for _ in range(4)) for _ in range(5)]
    lines = "".join("X 40 %x %x %x %x %x %x\n" % (v + (FIRST, LAST)) for v in volumes)
    out = subprocess.run([trace], input=lines, capture_output=True, text=True, check=True).stdout.split("\n")
    failures = 0
    row = 0
    counts = {}
    for vol in volumes:
        stream = xa_model.Stream()
        for lba in range(FIRST, LAST + 1):
            raw = data[lba * 2352:(lba + 1) * 2352]
            expect = stream.sector(raw, vol)
            parts = out[row].split(" ")
            row += 1
            got_lba, delivered, count = int(parts[0]), int(parts[1]), int(parts[2])
            hexes = parts[3] if len(parts) > 3 else ""
            got = [(int(hexes[i:i + 4], 16), int(hexes[i + 4:i + 8], 16)) for i in range(0, len(hexes), 8)]
            got = [(l - 65536 if l >= 32768 else l, r - 65536 if r >= 32768 else r) for l, r in got]
            want = expect if expect is not None else []
            is_xa = raw[15] == 2 and (raw[18] & 0x44) == 0x44
            want_delivered = 0 if expect is not None else 1
            if got_lba != lba or delivered != want_delivered or count != len(want) or got != want:
                failures += 1
                first_bad = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), None)
                print("lba %d volume %s: delivered %d (want %d), %d frames (want %d), first difference at %s"
                      % (lba, vol, delivered, want_delivered, count, len(want), first_bad))
            if is_xa:
                counts[(raw[19], lba)] = count
    if counts.get((1, 20)) != 2352 or counts.get((4, 26)) != 9408:
        print("frame counts per sector: stereo 37,800 Hz %s, mono 18,900 Hz %s"
              % (counts.get((1, 20)), counts.get((4, 26))))
        failures += 1
    if failures:
        print("%d mismatches" % failures)
        return 1
    print("XA sectors match the model over %d volume matrices" % len(volumes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
