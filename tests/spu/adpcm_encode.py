#!/usr/bin/env python3
"""SPU ADPCM encoder and the fixture voice set of the SPU golden test.

encode(samples, loop) turns 16-bit samples into 16-byte SPU blocks: per
block of 28 samples it tries every filter (0..4) and shift (0..12) against
the decoder's own arithmetic and keeps the one with the smallest error.

Run as a script it writes the fixture: the sound-RAM image uploaded at
0x1000 ("spu_fixture_ram.bin") and the register script
("spu_fixture_script.txt", lines "frame offset value" in hex, offset from
0x1F801C00; a write at frame f lands before frame f is rendered).
"""
import math
import sys

POS = [0, 60, 115, 98, 122]
NEG = [0, 0, -52, -55, -60]


def clamp16(x):
    return -0x8000 if x < -0x8000 else (0x7FFF if x > 0x7FFF else x)


def _try_block(samples, filt, shift, s1, s2):
    nibbles = []
    err = 0
    for x in samples:
        pred = (POS[filt] * s1 + NEG[filt] * s2 + 32) >> 6
        want = x - pred
        # t = nibble << 12 >> shift, nibble signed 4-bit
        q = int(round(want * (1 << shift) / 4096.0))
        q = max(-8, min(7, q))
        t = (q << 12) >> shift
        s = clamp16(t + pred)
        err += (s - x) ** 2
        nibbles.append(q & 0xF)
        s2, s1 = s1, s
    return err, nibbles, s1, s2


def encode(samples, loop=False, one_shot_end=True):
    """Blocks for samples (padded to a multiple of 28). loop: the first block
    is the loop start and the last block ends with repeat; otherwise the last
    block ends without repeat."""
    samples = list(samples) + [0] * (-len(samples) % 28)
    out = bytearray()
    s1 = s2 = 0
    nblocks = len(samples) // 28
    for b in range(nblocks):
        chunk = samples[b * 28:(b + 1) * 28]
        best = None
        for filt in range(5):
            for shift in range(13):
                r = _try_block(chunk, filt, shift, s1, s2)
                if best is None or r[0] < best[0][0]:
                    best = (r, filt, shift)
        (err, nibbles, ns1, ns2), filt, shift = best
        s1, s2 = ns1, ns2
        flags = 0
        if loop and b == 0:
            flags |= 0x04
        if b == nblocks - 1:
            flags |= 0x03 if loop else (0x01 if one_shot_end else 0)
        blk = bytearray(16)
        blk[0] = shift | (filt << 4)
        blk[1] = flags
        for i, n in enumerate(nibbles):
            blk[2 + i // 2] |= n << ((i & 1) * 4)
        out += blk
    return bytes(out)


RAM_BASE = 0x1000


def fixture():
    """(ram image at RAM_BASE, [(frame, offset, value)])."""
    ram = bytearray()
    addr = {}

    def place(name, data):
        addr[name] = RAM_BASE + len(ram)
        ram.extend(data)

    sine = [int(12000 * math.sin(2 * math.pi * i / 56.0)) for i in range(224)]
    place("sine", encode(sine, loop=True))
    chirp = [int(20000 * math.exp(-i / 400.0) * math.sin(2 * math.pi * i * (0.01 + i / 60000.0)))
             for i in range(28 * 40)]
    place("chirp", encode(chirp, loop=False))
    square = [(9000 if (i // 20) % 2 else -9000) for i in range(280)]
    place("square", encode(square, loop=True))
    hum = [int(6000 * math.sin(2 * math.pi * i / 140.0) + 3000 * math.sin(2 * math.pi * i / 35.0))
           for i in range(28 * 10)]
    place("hum", encode(hum, loop=True))

    s = []

    def w(frame, off, value):
        s.append((frame, off, value & 0xFFFF))

    def voice(frame, v, vol_l, vol_r, pitch, start, adsr_lo, adsr_hi):
        for sub, val in ((0x0, vol_l), (0x2, vol_r), (0x4, pitch), (0x6, start // 8),
                         (0x8, adsr_lo), (0xA, adsr_hi)):
            w(frame, v * 16 + sub, val)

    w(0, 0x1AA, 0xC000)
    w(0, 0x180, 0x3000)
    w(0, 0x182, 0x3000)
    # Reverb configuration (work area 0x70000..0x7FFFF), master enable off.
    w(0, 0x1A2, 0x70000 // 8)
    w(0, 0x184, 0x2000)
    w(0, 0x186, 0x2000)
    rev = {0x1C0: 0x00E3, 0x1C2: 0x00A9, 0x1C4: 0x6F60, 0x1C6: 0x4FA8, 0x1C8: 0xBCE0, 0x1CA: 0x4510,
           0x1CC: 0xBEF0, 0x1CE: 0xB4C0, 0x1D0: 0x5280, 0x1D2: 0x4EC0, 0x1D4: 0x0904, 0x1D6: 0x0076,
           0x1D8: 0x0824, 0x1DA: 0x0D40, 0x1DC: 0x0BE0, 0x1DE: 0x0A40, 0x1E0: 0x0B04, 0x1E2: 0x0902,
           0x1E4: 0x0810, 0x1E6: 0x0500, 0x1E8: 0x07A0, 0x1EA: 0x0740, 0x1EC: 0x0660, 0x1EE: 0x0700,
           0x1F0: 0x0400, 0x1F2: 0x0300, 0x1F4: 0x01E3, 0x1F6: 0x0200, 0x1F8: 0x0100, 0x1FA: 0x0040,
           0x1FC: 0x7FFF, 0x1FE: 0x7FFF}
    for off, val in rev.items():
        w(0, off, val)
    # Voice 0: looped sine, exponential attack, sent to reverb.
    voice(0, 0, 0x3000, 0x2000, 0x1000, addr["sine"], 0x8A3F, 0x0C85)
    # Voice 1: one-shot chirp, fast attack, dry; keyed on twice.
    voice(0, 1, 0x2800, 0x3800, 0x0C00, addr["chirp"], 0x00FF, 0x1FC4)
    # Voice 2: noise, quiet, released later with an exponential release.
    voice(0, 2, 0x0600, 0x0400, 0x1000, addr["hum"], 0x2A0F, 0x4DAA)
    # Voice 3: looped square with sweeping volumes (left exponential up,
    # right linear down), sent to reverb.
    voice(0, 3, 0x8000 | 0x4000 | 0x10, 0x8000 | 0x2000 | 0x24, 0x2000, addr["square"], 0x040F, 0x8005)
    # Voice 4: looped hum at a fractional pitch.
    voice(0, 4, 0x2000, 0x2000, 0x0A7B, addr["hum"], 0x3F0F, 0x5F80)
    w(0, 0x198, (1 << 0) | (1 << 3) | (1 << 4))
    w(0, 0x194, 1 << 2)
    w(0, 0x188, (1 << 0) | (1 << 3) | (1 << 4))
    w(100, 0x188, 1 << 1)
    w(500, 0x188, 1 << 2)
    w(2048, 0x1AA, 0xC080 | (6 << 10) | (1 << 8))
    w(2500, 0x188, 1 << 1)
    w(3000, 0x18C, 1 << 2)
    w(3300, 0x18C, 1 << 4)
    w(3500, 0x180, 0x8000 | 0x2000 | 0x4000 | 0x30)  # main left: exponential fade
    w(40000, 0x1AA, 0xC000)
    w(45000, 0x188, (1 << 1) | (1 << 4))
    w(60000, 0x1AA, 0xC080)
    s.sort(key=lambda e: e[0])
    return bytes(ram), s


def random_fixture(seed):
    """A seeded random state: 64 KiB of random blocks (every header and flag
    value, shifts 13..15 and filters 5..15 included), 24 voices with random
    envelopes, volumes (fixed and sweeping), pitches, noise and reverb sends,
    a random reverb configuration and random key-ons, key-offs and register
    changes over 4,096 frames. The interrupt stays disabled."""
    import random
    rnd = random.Random(seed)
    ram = bytearray(rnd.getrandbits(8) for _ in range(0x10000))
    for b in range(0, len(ram), 16):
        ram[b + 1] = rnd.choice([0, 0, 0, 0, 1, 2, 3, 4, 6, 7, rnd.getrandbits(8)])
    s = []

    def w(frame, off, value):
        s.append((frame, off, value & 0xFFFF))

    def unit():
        return (RAM_BASE + rnd.randrange(0, len(ram), 16)) // 8

    def volume():
        if rnd.random() < 0.4:
            return 0x8000 | rnd.getrandbits(15)
        return rnd.getrandbits(15)

    ctrl = 0xC000 | (rnd.getrandbits(4) << 10) | (rnd.getrandbits(2) << 8) | 0x80
    w(0, 0x1AA, ctrl)
    w(0, 0x180, volume())
    w(0, 0x182, volume())
    w(0, 0x1A2, rnd.choice([0x0000, 0x2000, 0xE000, 0xFFF0, rnd.getrandbits(16)]))
    for off in range(0x1C0, 0x200, 2):
        w(0, off, rnd.getrandbits(16) if off in (0x1C4, 0x1C6, 0x1C8, 0x1CA, 0x1CC, 0x1CE, 0x1D0,
                                                   0x1D2, 0x1FC, 0x1FE) else rnd.getrandbits(12))
    w(0, 0x184, rnd.getrandbits(16))
    w(0, 0x186, rnd.getrandbits(16))
    for v in range(24):
        w(0, v * 16 + 0x0, volume())
        w(0, v * 16 + 0x2, volume())
        w(0, v * 16 + 0x4, rnd.getrandbits(14))
        w(0, v * 16 + 0x6, unit())
        w(0, v * 16 + 0x8, rnd.getrandbits(16))
        w(0, v * 16 + 0xA, rnd.getrandbits(16))
        w(0, v * 16 + 0xE, unit())
    w(0, 0x194, rnd.getrandbits(16))
    w(0, 0x196, rnd.getrandbits(8))
    w(0, 0x198, rnd.getrandbits(16))
    w(0, 0x19A, rnd.getrandbits(8))
    w(0, 0x188, rnd.getrandbits(16))
    w(0, 0x18A, rnd.getrandbits(8))
    for _ in range(120):
        f = rnd.randrange(1, 4096)
        v = rnd.randrange(24)
        kind = rnd.randrange(8)
        if kind == 0:
            w(f, 0x188 if v < 16 else 0x18A, 1 << (v % 16))
        elif kind == 1:
            w(f, 0x18C if v < 16 else 0x18E, 1 << (v % 16))
        elif kind == 2:
            w(f, v * 16 + 0x4, rnd.getrandbits(14))
        elif kind == 3:
            w(f, v * 16 + rnd.choice([0x0, 0x2]), volume())
        elif kind == 4:
            w(f, v * 16 + rnd.choice([0x8, 0xA]), rnd.getrandbits(16))
        elif kind == 5:
            w(f, v * 16 + 0xE, unit())
        elif kind == 6:
            w(f, rnd.choice([0x180, 0x182]), volume())
        else:
            w(f, 0x1AA, ctrl ^ (rnd.getrandbits(1) << 7) ^ (rnd.getrandbits(1) << 15))
    s.sort(key=lambda e: e[0])
    return bytes(ram), s


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "."
    if len(sys.argv) > 2:
        ram, script = random_fixture(int(sys.argv[2]))
    else:
        ram, script = fixture()
    with open(out_dir + "/spu_fixture_ram.bin", "wb") as f:
        f.write(ram)
    with open(out_dir + "/spu_fixture_script.txt", "w") as f:
        for frame, off, val in script:
            f.write("%d %x %x\n" % (frame, off, val))


if __name__ == "__main__":
    main()
