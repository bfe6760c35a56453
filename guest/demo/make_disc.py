#!/usr/bin/env python3
"""Builds the demo's disc from its program: an ISO 9660 image (genisoimage)
holding SYSTEM.CNF, DEMO.EXE, the data file PATTERN.BIN and the XA
stream XA.STR, then a CUE/BIN with
the ISO as track 1 (Mode 2; the stream's sectors as Form 2 XA audio
sectors) and a CD-DA track 2, and a CHD of the cue sheet (chdman).

    make_disc.py DEMO.EXE OUTPUT_FOLDER GENISOIMAGE CHDMAN

Writes demo.iso, demo.bin, demo.cue and demo.chd. The same inputs give the
same bytes (fixed volume dates, generated content only).
"""

import math
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import discgen  # noqa: E402

XA_SECTORS = 32
AUDIO_FRAMES = 150  # two seconds of CD-DA
SYSTEM_CNF = b"BOOT = cdrom:\\DEMO.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n"


def xa_sound_group(n):
    """One 128-byte XA ADPCM sound group (4-bit, 8 units of 28 samples): a
    header of 16 bytes (shift/filter per unit, twice), then 112 data bytes
    holding a slow triangle in the nibbles."""
    g = bytearray(128)
    for u in range(8):
        g[4 + u] = 0x08  # shift 8, filter 0
    for i in range(4):
        g[i] = g[4 + i]
        g[12 + i] = g[8 + i]
    for k in range(112):
        t = (n * 112 + k) % 32
        a = t if t < 16 else 31 - t
        lo = (a - 8) & 15
        hi = (7 - a // 2) & 15
        g[16 + k] = lo | hi << 4
    return bytes(g)


def xa_sector_user(i):
    """2324 bytes of Form 2 user data: 18 sound groups and 20 zero bytes."""
    return b"".join(xa_sound_group(i * 18 + j) for j in range(18)) + bytes(20)


def cdda_frame(lba):
    """588 stereo samples of two tones (440 Hz left, 660 Hz right)."""
    out = bytearray()
    for k in range(588):
        t = (lba * 588 + k) / 44100.0
        left = int(round(8000 * math.sin(2 * math.pi * 440 * t)))
        right = int(round(8000 * math.sin(2 * math.pi * 660 * t)))
        out += (left & 0xFFFF).to_bytes(2, "little") + (right & 0xFFFF).to_bytes(2, "little")
    return bytes(out)


def fix_volume_dates(path):
    """The volume descriptors' four dates (genisoimage writes the time of
    the run) set to 2000-01-01 00:00:00, so every build gives the same
    bytes."""
    stamp = b"2000010100000000" + b"\0"
    with open(path, "r+b") as f:
        for sector in range(16, 32):
            f.seek(sector * 2048)
            kind = f.read(1)
            if kind == b"\xff":
                break
            for off in (813, 830, 864):
                f.seek(sector * 2048 + off)
                f.write(stamp)
            f.seek(sector * 2048 + 847)
            f.write(b"0" * 16 + b"\0")


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    exe, out, genisoimage, chdman = argv[1:5]
    os.makedirs(out, exist_ok=True)
    stage = os.path.join(out, "root")
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)
    with open(os.path.join(stage, "SYSTEM.CNF"), "wb") as f:
        f.write(SYSTEM_CNF)
    shutil.copyfile(exe, os.path.join(stage, "DEMO.EXE"))
    # A data file whose every byte the demo can recompute.
    with open(os.path.join(stage, "PATTERN.BIN"), "wb") as f:
        f.write(bytes((k * 31 + j * 7 + (j >> 8)) & 0xFF for k in range(8) for j in range(2048)))
    # The stream's place in the file system: 2048 bytes per sector (its
    # Form 2 payload is written into the BIN below).
    with open(os.path.join(stage, "XA.STR"), "wb") as f:
        f.write(bytes(2048 * XA_SECTORS))
    for name in os.listdir(stage):
        os.utime(os.path.join(stage, name), (946684800, 946684800))
    os.utime(stage, (946684800, 946684800))
    iso = os.path.join(out, "demo.iso")
    env = dict(os.environ, SOURCE_DATE_EPOCH="946684800", TZ="UTC")
    subprocess.run([genisoimage, "-quiet", "-o", iso, "-V", "TARNWICK_DEMO", "-sysid", "PLAYSTATION",
                    "-publisher", "TARNWICK", "-no-pad", "-iso-level", "1", stage],
                   check=True, env=env)
    fix_volume_dates(iso)
    image = discgen._load_iso(iso)
    first, end = discgen.iso_root_file_blocks(image, "XA.STR")

    bin_data = bytearray()
    for i in range(len(image) // discgen.USER):
        if first <= i < end:
            k = i - first
            sub = bytes([1, 0, 0x64 | (0x80 if k == end - first - 1 else 0), 0x01]) * 2
            bin_data += discgen.mode2_form2_sector(i, xa_sector_user(k), sub)
        else:
            bin_data += discgen.mode2_form1_sector(i, image[i * discgen.USER:(i + 1) * discgen.USER])
    track2_lba = len(image) // discgen.USER + 150
    pos = len(bin_data) // discgen.RAW
    for i in range(AUDIO_FRAMES):
        bin_data += cdda_frame(track2_lba + i)
    with open(os.path.join(out, "demo.bin"), "wb") as f:
        f.write(bin_data)
    cue = ['FILE "demo.bin" BINARY', "  TRACK 01 MODE2/2352", "    INDEX 01 00:00:00",
           "  TRACK 02 AUDIO", "    PREGAP 00:02:00", "    INDEX 01 " + discgen._msf(pos)]
    with open(os.path.join(out, "demo.cue"), "w", newline="\r\n") as f:
        f.write("\n".join(cue) + "\n")
    chd = os.path.join(out, "demo.chd")
    if os.path.exists(chd):
        os.remove(chd)
    subprocess.run([chdman, "createcd", "-i", os.path.join(out, "demo.cue"), "-o", chd],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
