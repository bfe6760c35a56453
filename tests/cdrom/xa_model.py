"""Model of the drive's XA-ADPCM audio path: 4-bit decoding of the 18 sound
groups of a sector, linear resampling to 44,100 Hz and the volume matrix.
Written from the drive's rules, independent of the C++."""

K0 = (0, 60, 115, 98)
K1 = (0, 0, -52, -55)


def clamp16(v):
    return max(-32768, min(32767, v))


def decode_unit(group, unit, hist):
    param = group[4 + unit]
    shift = max(12 - (param & 0x0F), 0)
    f = (param >> 4) & 3
    s1, s2 = hist
    out = []
    for k in range(28):
        byte = group[16 + k * 4 + unit // 2]
        nib = (byte >> 4) if unit & 1 else (byte & 0x0F)
        if nib >= 8:
            nib -= 16
        v = clamp16((nib << shift) + ((s1 * K0[f] + s2 * K1[f] + 32) >> 6))
        out.append(v)
        s2, s1 = s1, v
    return out, (s1, s2)


def decode_sector(user, coding, hist):
    """user: the 2304 bytes of sound groups; hist: [left (s1, s2), right
    (s1, s2)], updated. Returns stereo frames [(l, r)]."""
    frames = []
    stereo = coding & 1
    for g in range(18):
        group = user[g * 128:(g + 1) * 128]
        if stereo:
            for b in range(4):
                l, hist[0] = decode_unit(group, 2 * b, hist[0])
                r, hist[1] = decode_unit(group, 2 * b + 1, hist[1])
                frames += list(zip(l, r))
        else:
            for u in range(8):
                m, hist[0] = decode_unit(group, u, hist[0])
                frames += [(x, x) for x in m]
    if not stereo:
        hist[1] = hist[0]
    return frames


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def resample(frames, rate):
    out = []
    p = 0
    phase = 0
    n = len(frames)
    while p < n and len(out) < 9408:
        a = frames[p]
        b = frames[p + 1] if p + 1 < n else frames[p]
        out.append(tuple(a[c] + trunc_div((b[c] - a[c]) * phase, 44100) for c in range(2)))
        phase += rate
        p += phase // 44100
        phase %= 44100
    return out


def volume(frames, vol):
    ll, lr, rl, rr = vol
    if (ll, lr, rl, rr) == (0x80, 0, 0, 0x80):
        return frames
    return [(clamp16(((l * ll) >> 7) + ((r * rl) >> 7)), clamp16(((l * lr) >> 7) + ((r * rr) >> 7)))
            for l, r in frames]


class Stream:
    """The decoder's stream state: history and the (file, channel, coding)
    triple; a change of triple starts over with zero history."""

    def __init__(self):
        self.key = None
        self.hist = [(0, 0), (0, 0)]

    def sector(self, raw, vol=(0x80, 0, 0, 0x80)):
        """Frames pushed for a raw 2352-byte sector on the XA path (no filter);
        None when it is not XA audio or its coding is not decoded."""
        if raw[15] != 2 or (raw[18] & 0x44) != 0x44:
            return None
        file, channel, coding = raw[16], raw[17], raw[19]
        rate_code = (coding >> 2) & 3
        if coding & 0x30 or rate_code > 1:
            return None
        if self.key != (file, channel, coding):
            self.key = (file, channel, coding)
            self.hist = [(0, 0), (0, 0)]
        frames = decode_sector(raw[24:24 + 2304], coding, self.hist)
        return volume(resample(frames, 37800 if rate_code == 0 else 18900), vol)
