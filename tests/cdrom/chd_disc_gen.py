#!/usr/bin/env python3
"""Writes a small three-track test disc as one raw BIN and its cue sheet.

Track 1: Mode 1, 301 sectors with valid EDC/ECC, an ISO9660 primary volume
descriptor at LBA 16, and three odd sectors (a broken Q parity byte, a broken
sync byte, a wrong EDC under matching parity).
Track 2: audio, a 150-frame pregap (INDEX 00) of faint noise, so that reads
of it show where they come from, and 233 frames of a signal that repeats
every 16 frames.
Track 3: Mode 2, 50 sectors of Form 1 with a few Form 2 among them.

Usage: chd_disc_gen.py OUT_DIR [NAME] [--small]   (writes NAME.bin and NAME.cue)
--small makes the same layout with a few frames per track (fuzzing seeds).
Sector framing, EDC and P/Q parity come from tools/discgen.py, a Python model
written independently of the C++ code that the tests check against it.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import discgen  # noqa: E402  (sector framing, EDC and P/Q parity)

SYNC = discgen.SYNC
TRACK1_FRAMES = 301
TRACK2_PREGAP = 150
TRACK2_FRAMES = 233
TRACK3_FRAMES = 50
ODD_Q_LBA = 40        # Q parity byte flipped: not eligible for ECC removal
ODD_SYNC_LBA = 41     # sync byte changed
ODD_EDC_LBA = 42      # EDC wrong, P/Q computed over the wrong EDC
FORM2_OFFSETS = (5, 6, 30)  # sectors of track 3 that are Form 2


class Lcg:
    def __init__(self, seed):
        self.s = seed & 0xFFFFFFFF

    def next(self):
        self.s = (self.s * 1103515245 + 12345) & 0xFFFFFFFF
        return self.s >> 16


def user_data(lba, size):
    """Compressible but varied content: zeros, a ramp, or small-alphabet noise."""
    kind = lba % 5
    if kind == 0:
        return bytes(size)
    if kind == 1:
        return bytes((lba + i) & 0xFF for i in range(size))
    r = Lcg(lba * 7919 + 1)
    return bytes((r.next() & 0x0F) | (0x40 if kind == 3 else 0) for _ in range(size))


def pvd():
    d = bytearray(2048)
    d[0] = 1
    d[1:6] = b"CD001"
    d[6] = 1
    d[40:72] = b"TW_CHD_DISC".ljust(32, b" ")
    struct.pack_into("<I", d, 80, 400)          # volume space size
    d[156] = 34                                 # root directory record
    struct.pack_into("<I", d, 158, 18)
    struct.pack_into(">I", d, 162, 18)
    struct.pack_into("<I", d, 166, 2048)
    struct.pack_into(">I", d, 170, 2048)
    d[181] = 2
    d[188] = 1
    return bytes(d)


def audio_sector(frame_in_signal):
    """588 stereo pairs of 16-bit little-endian samples, period 16 frames."""
    phase = frame_in_signal % 16
    out = bytearray()
    for i in range(588):
        n = phase * 588 + i
        left = ((n * 37) % 2000) - 1000
        right = ((n * 11) % 3000) - 1500
        out += struct.pack("<hh", left, right)
    return out


def build():
    sectors = []
    for lba in range(TRACK1_FRAMES):
        data = pvd() if lba == 16 else user_data(lba, 2048)
        sec = bytearray(discgen.mode1_sector(lba, data))
        if lba == ODD_Q_LBA:
            sec[2300] ^= 0x5A
        elif lba == ODD_SYNC_LBA:
            sec[3] = 0xFE
        elif lba == ODD_EDC_LBA:
            sec[2065] ^= 0x01
            discgen.ecc_fill(sec)
        sectors.append(bytes(sec))
    for i in range(TRACK2_PREGAP):
        r = Lcg(i + 99)
        sectors.append(bytes(struct.pack("<h", (r.next() % 7) - 3) * 1176))
    for i in range(TRACK2_FRAMES):
        sectors.append(bytes(audio_sector(i)))
    base = len(sectors)
    for i in range(TRACK3_FRAMES):
        lba = base + i
        if i in FORM2_OFFSETS:
            sectors.append(discgen.mode2_form2_sector(lba, user_data(lba, discgen.FORM2_USER)))
        else:
            sectors.append(discgen.mode2_form1_sector(lba, user_data(lba, discgen.USER)))
    return sectors


def msf(frames):
    return "%02d:%02d:%02d" % (frames // 4500, frames // 75 % 60, frames % 75)


def cue(name):
    t2 = TRACK1_FRAMES
    t3 = t2 + TRACK2_PREGAP + TRACK2_FRAMES
    return (
        'FILE "%s.bin" BINARY\n' % name
        + "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
        + "  TRACK 02 AUDIO\n    INDEX 00 %s\n    INDEX 01 %s\n" % (msf(t2), msf(t2 + TRACK2_PREGAP))
        + "  TRACK 03 MODE2/2352\n    INDEX 01 %s\n" % msf(t3)
    )


def make_small():
    global TRACK1_FRAMES, TRACK2_PREGAP, TRACK2_FRAMES, TRACK3_FRAMES
    global ODD_Q_LBA, ODD_SYNC_LBA, ODD_EDC_LBA, FORM2_OFFSETS
    TRACK1_FRAMES, TRACK2_PREGAP, TRACK2_FRAMES, TRACK3_FRAMES = 23, 8, 13, 6
    ODD_Q_LBA, ODD_SYNC_LBA, ODD_EDC_LBA, FORM2_OFFSETS = 17, 18, 19, (2,)


def main():
    args = [a for a in sys.argv[1:] if a != "--small"]
    if "--small" in sys.argv:
        make_small()
    out = args[0]
    name = args[1] if len(args) > 1 else "disc"
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, name + ".bin.tmp"), "wb") as f:
        for s in build():
            f.write(s)
    os.replace(os.path.join(out, name + ".bin.tmp"), os.path.join(out, name + ".bin"))
    with open(os.path.join(out, name + ".cue"), "w") as f:
        f.write(cue(name))


if __name__ == "__main__":
    main()
