#!/usr/bin/env python3
"""Builds the demo's disc from its program: an ISO 9660 image (genisoimage)
holding SYSTEM.CNF, DEMO.EXE, the data file PATTERN.BIN, the XA
stream XA.STR with XAREF.BIN (what the stream sounds like) and the MDEC
picture sequence MOVIE.BIN, then a CUE/BIN with
the ISO as track 1 (Mode 2; the stream's sectors as Form 2 XA audio
sectors) and a CD-DA track 2, and a CHD of the cue sheet (chdman).

    make_disc.py DEMO.EXE OUTPUT_FOLDER GENISOIMAGE CHDMAN

Writes demo.iso, demo.bin, demo.cue and demo.chd. The same inputs give the
same bytes (fixed volume dates, generated content only). Both tools run
time-bounded, once more after a timeout (tools/run_bounded.py).
"""

import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import discgen  # noqa: E402
import mdec_encode  # noqa: E402
import run_bounded  # noqa: E402

TOOL_TIMEOUT = 300  # seconds one tool call may take (TW_TOOL_TIMEOUT overrides)

XA_SECTORS = 12
AUDIO_FRAMES = 150  # two seconds of CD-DA
MOVIE_FRAMES = 6
MOVIE_SIZE = 64  # pixels a side
SYSTEM_CNF = b"BOOT = cdrom:\\DEMO.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n"


def xa_stream():
    """The XA stream's sectors (user data of 2324 bytes each) and what a
    player hears from them at 44,100 Hz: a 523 Hz tone on the left and a
    784 Hz tone on the right, 4-bit stereo at 37,800 Hz."""
    hist = [(0, 0), (0, 0)]
    play = [(0, 0), (0, 0)]
    sectors, heard = [], []
    for i in range(XA_SECTORS):
        left = discgen.xa_tone_samples(523, 37800, i * 2016, 2016, 6000)
        right = discgen.xa_tone_samples(784, 37800, i * 2016, 2016, 6000)
        data = discgen.xa_encode_sector(left, right, True, hist)
        sectors.append(data + bytes(discgen.FORM2_USER - len(data)))
        heard += discgen.xa_resample(discgen.xa_decode_sector(data, True, play), 37800)
    return sectors, heard


def cdda_frame(index):
    """588 stereo samples of the CD-DA track's sector `index` (from the
    track's start): sample n of the track has left = ((5 n) mod 0x2000) -
    0x1000 and right = the bitwise complement of left, so a program can
    check any run of them without a copy."""
    out = bytearray()
    for k in range(588):
        left = ((index * 588 + k) * 5 & 0x1FFF) - 0x1000
        out += struct.pack("<hh", left, ~left)
    return bytes(out)


def movie():
    """MOVIE.BIN: the header (words: "MDV1", frames, width and height in
    macroblocks, the 32 words of the quantisation command, the 32 of the
    scale command, then per frame its word offset in the file, its word
    count and the checksum of its decoded 15-bit output), then each frame's
    run-length codes, padded with end codes to a multiple of 32 words."""
    tables = bytes(mdec_encode.QUANT) * 2
    scale = struct.pack("<64h", *mdec_encode.scale_matrix())
    header_words = 4 + 32 + 32 + 3 * MOVIE_FRAMES
    body = bytearray()
    index = []
    for n in range(MOVIE_FRAMES):
        codes = mdec_encode.encode_picture(
            mdec_encode.test_frame(n, MOVIE_FRAMES, MOVIE_SIZE, MOVIE_SIZE), MOVIE_SIZE, MOVIE_SIZE)
        while len(codes) % 64:
            codes.append(mdec_encode.END)
        pixels = mdec_encode.decode_colour(codes, mdec_encode.QUANT, mdec_encode.QUANT,
                                           mdec_encode.scale_matrix())
        assert len(pixels) == (MOVIE_SIZE // 16) ** 2 * 512
        index.append((header_words + len(body) // 4, len(codes) // 2, mdec_encode.fnv_words(pixels)))
        body += struct.pack("<%dH" % len(codes), *codes)
    head = b"MDV1" + struct.pack("<3I", MOVIE_FRAMES, MOVIE_SIZE // 16, MOVIE_SIZE // 16)
    head += tables + scale + b"".join(struct.pack("<3I", *e) for e in index)
    data = head + bytes(body)
    return data + bytes(-len(data) % 2048)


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
    xa_sectors, xa_heard = xa_stream()
    # What the stream sounds like, frame by frame (i16 left, i16 right).
    with open(os.path.join(stage, "XAREF.BIN"), "wb") as f:
        f.write(b"".join(struct.pack("<hh", *fr) for fr in xa_heard))
    with open(os.path.join(stage, "MOVIE.BIN"), "wb") as f:
        f.write(movie())
    for name in os.listdir(stage):
        os.utime(os.path.join(stage, name), (946684800, 946684800))
    os.utime(stage, (946684800, 946684800))
    iso = os.path.join(out, "demo.iso")
    env = dict(os.environ, SOURCE_DATE_EPOCH="946684800", TZ="UTC")
    run_bounded.run([genisoimage, "-quiet", "-o", iso, "-V", "TARNWICK_DEMO", "-sysid", "PLAYSTATION",
                     "-publisher", "TARNWICK", "-no-pad", "-iso-level", "1", stage],
                    timeout=TOOL_TIMEOUT, env=env)
    fix_volume_dates(iso)
    image = discgen._load_iso(iso)
    first, end = discgen.iso_root_file_blocks(image, "XA.STR")

    bin_data = bytearray()
    for i in range(len(image) // discgen.USER):
        if first <= i < end:
            k = i - first
            sub = bytes([1, 0, 0x64 | (0x80 if k == end - first - 1 else 0), 0x01]) * 2
            bin_data += discgen.mode2_form2_sector(i, xa_sectors[k], sub)
        else:
            bin_data += discgen.mode2_form1_sector(i, image[i * discgen.USER:(i + 1) * discgen.USER])
    pos = len(bin_data) // discgen.RAW
    for i in range(AUDIO_FRAMES):
        bin_data += cdda_frame(i)
    with open(os.path.join(out, "demo.bin"), "wb") as f:
        f.write(bin_data)
    cue = ['FILE "demo.bin" BINARY', "  TRACK 01 MODE2/2352", "    INDEX 01 00:00:00",
           "  TRACK 02 AUDIO", "    PREGAP 00:02:00", "    INDEX 01 " + discgen._msf(pos)]
    with open(os.path.join(out, "demo.cue"), "w", newline="\r\n") as f:
        f.write("\n".join(cue) + "\n")
    chd = os.path.join(out, "demo.chd")
    if os.path.exists(chd):
        os.remove(chd)
    run_bounded.run([chdman, "createcd", "-i", os.path.join(out, "demo.cue"), "-o", chd, "-f"],
                    timeout=TOOL_TIMEOUT, capture=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
