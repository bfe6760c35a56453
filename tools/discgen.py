#!/usr/bin/env python3
"""Test disc writer: raw 2352-byte CD sectors, BIN files and cue sheets.

Sectors carry the full CD-ROM framing: the 12-byte sync pattern, the header
(BCD absolute time and mode), the Mode 2 subheader, the EDC (CRC-32 with the
CD-ROM polynomial) and, for Mode 1 and Mode 2 Form 1, the P and Q parity of
the Reed-Solomon product code. CD-DA tracks are 2352 bytes of 16-bit stereo
samples.

Used as a module (sector functions) or from the command line with a JSON
description of the disc:

    discgen.py DESCRIPTION.json OUTPUT_FOLDER

    {
      "cue": "game.cue",                   optional; no sheet without it
      "tracks": [
        {"type": "MODE2/2352",             MODE1/2352, MODE2/2352, AUDIO,
                                           MODE1/2048 (cooked 2048-byte sectors)
         "file": "game.bin",               tracks may share a file
         "frames": 300,                    sectors stored for the track
         "iso": "data.iso",                optional: user data from an ISO image
                                           (2048-byte blocks; a relative name is
                                           looked up beside the description,
                                           then in the output folder); frames
                                           defaults to its block count
         "form2": [[10, 20]],              optional: Mode 2 Form 2 sector ranges
                                           [first, end) relative to the track
         "form2_files": ["XA.STR"],        optional: root files of the ISO whose
                                           sectors are written as Form 2
         "xa": [{"range": [20, 26],        optional: XA-ADPCM audio sectors
                 "file": 1, "channel": 0,  [first, end) relative to the track:
                 "coding": 1,              a tone (Hz; left and right) encoded
                 "tone": [440, 660],       4-bit at the coding's rate and
                 "eof": true}],            layout, eof on the last sector;
                                           "cycle_filters": true makes unit u of
                                           group g use filter (g + u) % 4;
                                           "noise": true (or a coding other
                                           than 4-bit) fills seeded noise
         "index0": 150,                    optional: stored pregap sectors
                                           (INDEX 00 at the track's start,
                                           INDEX 01 this many sectors later)
         "pregap": 150,                    optional: PREGAP frames, not stored
         "postgap": 0}                     optional: POSTGAP frames, not stored
      ]
    }

Content of sectors that no ISO image fills is a function of the absolute
sector address alone (pattern_user_data, pattern_audio), so a reader test can
recompute what any LBA must hold. LBA 0 is absolute time 00:02:00.
"""

import json
import os
import sys

SYNC = bytes([0x00] + [0xFF] * 10 + [0x00])
RAW = 2352
USER = 2048
FORM2_USER = 2324

# ---------------------------------------------------------------- EDC / ECC


def _edc_table():
    table = []
    for i in range(256):
        v = i
        for _ in range(8):
            v = (v >> 1) ^ 0xD8018001 if v & 1 else v >> 1
        table.append(v)
    return table


_EDC = _edc_table()


def edc(data):
    """CD-ROM EDC: reflected CRC-32 with polynomial 0x8001801B, start 0."""
    v = 0
    for b in data:
        v = (v >> 8) ^ _EDC[(v ^ b) & 0xFF]
    return v


def _gf_tables():
    exp = [0] * 512
    log = [0] * 256
    x = 1
    for i in range(255):
        exp[i] = x
        log[x] = i
        x <<= 1
        if x & 0x100:
            x ^= 0x11D
    for i in range(255, 512):
        exp[i] = exp[i - 255]
    return exp, log


_EXP, _LOG = _gf_tables()


def _gf_mul(a, b):
    if a == 0 or b == 0:
        return 0
    return _EXP[_LOG[a] + _LOG[b]]


def _gf_div(a, b):
    if a == 0:
        return 0
    return _EXP[_LOG[a] - _LOG[b] + 255]


def _parity_pair(symbols):
    """The two check symbols c[n-2], c[n-1] that make sum(c) = 0 and
    sum(alpha^(n-1-i) c[i]) = 0 for the codeword c = symbols + checks."""
    n = len(symbols) + 2
    s0 = 0
    s1 = 0
    for i, c in enumerate(symbols):
        s0 ^= c
        s1 ^= _gf_mul(c, _EXP[n - 1 - i])
    # c[n-2] + c[n-1] = s0 and alpha c[n-2] + c[n-1] = s1.
    a = _gf_div(s0 ^ s1, _EXP[1] ^ 1)
    return a, a ^ s0


def p_positions(major):
    """Offsets (from byte 12) of the 24 data symbols of P codeword `major`."""
    return [major + 86 * i for i in range(24)]


def q_positions(major):
    """Offsets (from byte 12) of the 43 data symbols of Q codeword `major`."""
    start = (major >> 1) * 86 + (major & 1)
    return [(start + 88 * i) % 2236 for i in range(43)]


def ecc_fill(sector):
    """Writes P (bytes 2076-2247) and Q (2248-2351) parity over bytes
    12-2075 of a bytearray sector (the header as it stands)."""
    body = sector[12:]
    for major in range(86):
        a, b = _parity_pair([body[p] for p in p_positions(major)])
        sector[2076 + major] = a
        sector[2076 + 86 + major] = b
    body = sector[12:]
    for major in range(52):
        a, b = _parity_pair([body[p] for p in q_positions(major)])
        sector[2248 + major] = a
        sector[2248 + 52 + major] = b


# ---------------------------------------------------------------- sectors


def _bcd(v):
    return ((v // 10) << 4) | (v % 10)


def header(lba, mode):
    """Absolute time of LBA (LBA + 150 frames) in BCD, then the mode."""
    f = lba + 150
    return bytes([_bcd(f // 4500), _bcd((f // 75) % 60), _bcd(f % 75), mode])


def mode1_sector(lba, user):
    assert len(user) == USER
    s = bytearray(RAW)
    s[0:12] = SYNC
    s[12:16] = header(lba, 1)
    s[16:2064] = user
    s[2064:2068] = edc(s[0:2064]).to_bytes(4, "little")
    ecc_fill(s)
    return bytes(s)


def subheader(form2, file_no=0, channel=0, eor=False, coding=0):
    submode = 0x08  # data
    if form2:
        submode = 0x20 | 0x04  # form 2, audio-class payload
    if eor:
        submode |= 0x01
    b = bytes([file_no, channel, submode, coding])
    return b + b


def mode2_form1_sector(lba, user, sub=None):
    assert len(user) == USER
    s = bytearray(RAW)
    s[0:12] = SYNC
    s[12:16] = header(lba, 2)
    s[16:24] = sub if sub is not None else subheader(False)
    s[24:2072] = user
    s[2072:2076] = edc(s[16:2072]).to_bytes(4, "little")
    # The parity of Mode 2 Form 1 is computed with the header taken as zero.
    saved = bytes(s[12:16])
    s[12:16] = b"\0\0\0\0"
    ecc_fill(s)
    s[12:16] = saved
    return bytes(s)


def mode2_form2_sector(lba, user, sub=None):
    assert len(user) == FORM2_USER
    s = bytearray(RAW)
    s[0:12] = SYNC
    s[12:16] = header(lba, 2)
    s[16:24] = sub if sub is not None else subheader(True)
    s[24:2348] = user
    s[2348:2352] = edc(s[16:2348]).to_bytes(4, "little")
    return bytes(s)


def pattern_user_data(lba, length=USER):
    """Deterministic user data of a generated sector: the LBA as 4 bytes
    (little-endian), then byte j = (lba * 7 + j * 13 + (j >> 8)) & 0xFF."""
    b = bytearray((lba * 7 + j * 13 + (j >> 8)) & 0xFF for j in range(length))
    b[0:4] = (lba & 0xFFFFFFFF).to_bytes(4, "little")
    return bytes(b)


def pattern_audio(lba):
    """Deterministic CD-DA frame: 588 stereo 16-bit samples, left =
    lba * 3 + k, right = -(lba + k), both little-endian."""
    out = bytearray()
    for k in range(588):
        left = (lba * 3 + k) & 0xFFFF
        right = (-(lba + k)) & 0xFFFF
        out += left.to_bytes(2, "little") + right.to_bytes(2, "little")
    return bytes(out)


# ---------------------------------------------------------------- XA-ADPCM

XA_K0 = (0, 60, 115, 98)
XA_K1 = (0, 0, -52, -55)


def _clamp16(v):
    return -32768 if v < -32768 else (32767 if v > 32767 else v)


def _xa_unit(target, hist, filters=range(4)):
    """Best 4-bit encoding of 28 samples from history (s1, s2) with one of
    the given filters: returns the parameter byte, the 28 nibbles and the new
    history. Decoded exactly as a player decodes, so the chosen encoding is
    the one with least error."""
    best = None
    for f in filters:
        for shift in range(13):
            s1, s2 = hist
            nibs = []
            err = 0
            for t in target:
                pred = (s1 * XA_K0[f] + s2 * XA_K1[f] + 32) >> 6
                r = t - pred
                n = (r + (1 << shift >> 1)) >> shift if shift else r
                n = -8 if n < -8 else (7 if n > 7 else n)
                out = _clamp16((n << shift) + pred)
                err += (out - t) * (out - t)
                nibs.append(n & 0x0F)
                s2, s1 = s1, out
            if best is None or err < best[0]:
                best = (err, ((f << 4) | (12 - shift)), nibs, (s1, s2))
    return best[1], best[2], best[3]


def xa_tone_samples(freq, rate, first, count, amplitude=12000):
    import math
    return [int(round(amplitude * math.sin(2 * math.pi * freq * (first + i) / rate)))
            for i in range(count)]


def xa_encode_sector(left, right, stereo, hist, cycle_filters=False):
    """18 sound groups (2304 bytes) of one sector: stereo takes 2016 samples
    a side, mono 4032 (left only). hist = [left (s1, s2), right (s1, s2)].
    cycle_filters: sound unit u of group g must use filter (g + u) % 4, so
    that every filter appears."""
    out = bytearray()
    pos = 0
    for gi in range(18):
        g = bytearray(128)
        units = []
        for b in range(4):
            if stereo:
                units.append((left[pos + b * 28:pos + b * 28 + 28], 0))
                units.append((right[pos + b * 28:pos + b * 28 + 28], 1))
        if not stereo:
            units = [(left[pos + u * 28:pos + u * 28 + 28], 0) for u in range(8)]
        pos += 112 if stereo else 224
        for u, (target, side) in enumerate(units):
            filters = [(gi + u) % 4] if cycle_filters else range(4)
            param, nibs, hist[side] = _xa_unit(target, hist[side], filters)
            g[4 + u] = param
            for k in range(28):
                g[16 + k * 4 + u // 2] |= nibs[k] << (4 if u & 1 else 0)
        g[0:4] = g[4:8]
        g[12:16] = g[8:12]
        out += g
    return bytes(out)


def xa_decode_sector(data, stereo, hist):
    """What a player hears from the 18 sound groups of one 4-bit sector:
    a list of (left, right) frames (2016 stereo, or 4032 mono with each
    sample on both sides). hist = [left (s1, s2), right (s1, s2)], carried
    from sector to sector of a stream and updated here; mono keeps its
    history in the left pair and copies it to the right."""
    left, right = [], []
    for g in range(18):
        grp = data[g * 128:(g + 1) * 128]
        for u in range(8):
            param = grp[4 + u]
            shift = max(12 - (param & 0x0F), 0)
            f = (param >> 4) & 3
            side = (u & 1) if stereo else 0
            s1, s2 = hist[side]
            out = []
            for k in range(28):
                nib = (grp[16 + k * 4 + u // 2] >> (4 if u & 1 else 0)) & 0x0F
                nib = nib - 16 if nib & 8 else nib
                s = _clamp16((nib << shift) + ((s1 * XA_K0[f] + s2 * XA_K1[f] + 32) >> 6))
                out.append(s)
                s2, s1 = s1, s
            hist[side] = (s1, s2)
            if not stereo:
                left += out
            elif u & 1:
                right += out
            else:
                left += out
        if not stereo:
            hist[1] = hist[0]
    if not stereo:
        return [(s, s) for s in left]
    return list(zip(left, right))


def xa_resample(frames, rate):
    """Linear resampling of one sector's frames to 44,100 Hz, restarting at
    the sector's first frame (at most 9,408 output frames)."""
    out = []
    p = 0
    phase = 0
    n = len(frames)
    while p < n and len(out) < 9408:
        a = frames[p]
        b = frames[p + 1] if p + 1 < n else a
        out.append(tuple(a[c] + _div_trunc((b[c] - a[c]) * phase, 44100) for c in range(2)))
        phase += rate
        p += phase // 44100
        phase %= 44100
    return out


def _div_trunc(a, b):
    q = abs(a) // b
    return q if a >= 0 else -q


def lba_seed(stream, i):
    return stream["range"][0] + i


def xa_stream_sectors(stream):
    """User data (2324 bytes) and subheader of each sector of an "xa" entry."""
    lo, hi = stream["range"]
    coding = stream.get("coding", 1)
    stereo = bool(coding & 1)
    rate = 18900 if (coding >> 2) & 3 == 1 else 37800
    tone = stream.get("tone", [440, 660])
    if not isinstance(tone, list):
        tone = [tone, tone]
    per = 2016 if stereo else 4032
    hist = [(0, 0), (0, 0)]
    sectors = []
    for i in range(hi - lo):
        left = xa_tone_samples(tone[0], rate, i * per, per)
        right = xa_tone_samples(tone[1], rate, i * per, per)
        if coding & 0x30 or stream.get("noise"):
            # Seeded noise: with 4-bit coding it drives the decoder into
            # its clamps with every filter and shift.
            x = 0x2811 + lba_seed(stream, i)
            noise = bytearray()
            for _ in range(2304):
                x = (x * 1103515245 + 12345) & 0x7FFFFFFF
                noise.append((x >> 16) & 0xFF)
            data = bytes(noise)
        else:
            data = xa_encode_sector(left, right, stereo, hist, stream.get("cycle_filters", False))
        submode = 0x64 | (0x80 if stream.get("eof") and i == hi - lo - 1 else 0)
        b = bytes([stream.get("file", 1), stream.get("channel", 0), submode, coding])
        sectors.append((data + bytes(FORM2_USER - 2304), b + b))
    return sectors


# ---------------------------------------------------------------- discs


def _msf(frames):
    return "%02d:%02d:%02d" % (frames // 4500, (frames // 75) % 60, frames % 75)


def _load_iso(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) % USER:
        data += bytes(USER - len(data) % USER)
    return data


def iso_root_file_blocks(iso, name):
    """[first, end) blocks of a file in the root directory of an ISO image
    (name compared without its ";1" version, any case); None when absent."""
    pvd = iso[16 * USER:17 * USER]
    root = pvd[156:190]
    lba = int.from_bytes(root[2:6], "little")
    size = int.from_bytes(root[10:14], "little")
    data = iso[lba * USER:lba * USER + size]
    pos = 0
    while pos < len(data):
        n = data[pos]
        if n == 0:
            pos = (pos // USER + 1) * USER
            continue
        rec = data[pos:pos + n]
        nlen = rec[32]
        fname = rec[33:33 + nlen].split(b";")[0].decode("latin-1")
        if fname.upper() == name.upper():
            first = int.from_bytes(rec[2:6], "little")
            length = int.from_bytes(rec[10:14], "little")
            return first, first + (length + USER - 1) // USER
        pos += n
    return None


def _find_input(name, base, out):
    if os.path.isabs(name):
        return name
    for folder in (base, out):
        p = os.path.join(folder, name)
        if os.path.exists(p):
            return p
    raise FileNotFoundError(name)


def build_disc(desc, base, out):
    """Writes the files and the cue sheet of a description; returns the
    list of (track number, absolute start LBA of INDEX 01)."""
    os.makedirs(out, exist_ok=True)
    files = {}  # name -> bytearray
    order = []
    lba = 0
    cue = []
    starts = []
    last_file = None
    for n, t in enumerate(desc["tracks"], 1):
        kind = t["type"].upper()
        iso = _load_iso(_find_input(t["iso"], base, out)) if "iso" in t else None
        frames = t.get("frames", len(iso) // USER if iso is not None else 0)
        index0 = t.get("index0", 0)
        pregap = t.get("pregap", 0)
        form2 = [tuple(r) for r in t.get("form2", [])]
        for fname in t.get("form2_files", []):
            blocks = iso_root_file_blocks(iso, fname) if iso is not None else None
            if blocks is None:
                raise ValueError("no root file " + fname + " in the track's ISO image")
            form2.append((blocks[0] + index0, blocks[1] + index0))
        name = t["file"]
        if name not in files:
            files[name] = bytearray()
            order.append(name)
        if name != last_file:
            cue.append('FILE "%s" BINARY' % name)
            last_file = name
        sector_size = USER if kind == "MODE1/2048" else RAW
        pos = len(files[name]) // sector_size
        cue.append("  TRACK %02d %s" % (n, kind))
        if pregap:
            cue.append("    PREGAP " + _msf(pregap))
        lba += pregap
        if index0:
            cue.append("    INDEX 00 " + _msf(pos))
        cue.append("    INDEX 01 " + _msf(pos + index0))
        starts.append((n, lba + index0))
        xa = {}
        for stream in t.get("xa", []):
            for k, sec in enumerate(xa_stream_sectors(stream)):
                xa[stream["range"][0] + k] = sec
        buf = files[name]
        for i in range(frames):
            a = lba + i
            if kind == "AUDIO":
                buf += pattern_audio(a)
                continue
            if iso is not None and i - index0 >= 0 and (i - index0) * USER < len(iso):
                user = iso[(i - index0) * USER:(i - index0 + 1) * USER]
            else:
                user = pattern_user_data(a)
            if kind == "MODE1/2048":
                buf += user
            elif kind == "MODE1/2352":
                buf += mode1_sector(a, user)
            elif kind == "MODE2/2352":
                if i in xa:
                    buf += mode2_form2_sector(a, xa[i][0], xa[i][1])
                elif any(lo <= i < hi for lo, hi in form2):
                    buf += mode2_form2_sector(a, pattern_user_data(a, FORM2_USER))
                else:
                    buf += mode2_form1_sector(a, user)
            else:
                raise ValueError("unsupported track type " + kind)
        lba += frames
        if t.get("postgap", 0):
            cue.append("    POSTGAP " + _msf(t["postgap"]))
            lba += t["postgap"]
    for name in order:
        with open(os.path.join(out, name), "wb") as f:
            f.write(files[name])
    if "cue" in desc:
        with open(os.path.join(out, desc["cue"]), "w", newline="\r\n") as f:
            f.write("\n".join(cue) + "\n")
    return starts


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: discgen.py DESCRIPTION.json OUTPUT_FOLDER\n")
        return 2
    with open(argv[1]) as f:
        desc = json.load(f)
    build_disc(desc, os.path.dirname(os.path.abspath(argv[1])), argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
