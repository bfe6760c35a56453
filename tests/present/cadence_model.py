#!/usr/bin/env python3
"""Model of the present cadence, the blend slots and the aspect rule, written
from their description alone; prints the C++ tables of
tests/present/present_pacing_test.cpp and tests/present/present_fit_test.cpp
(seeded random states)."""
import math
import random


def clamp01(v):
    return min(max(v, 0.0), 1.0)


class Cadence:
    def __init__(self):
        self.end = self.nextp = self.start = self.nextg = self.period = self.lo = self.hi = 0.0

    def update(self, now, freq, guest, present, lo, hi):
        ok = (freq != 0 and math.isfinite(guest) and 1 <= guest <= 1000 and math.isfinite(present)
              and present <= 1000 and guest <= present and freq / guest >= 1 and freq / present >= 1)
        if not ok:
            self.__init__()
            return 0
        gp, pp = freq / guest, freq / present
        if self.end <= 0 or self.end > now + gp or now > self.end + 4 * gp:
            self.start, self.end, self.nextp = now, now + gp, now + pp
        else:
            self.start = self.end
            self.end = self.start + gp
        self.nextg = self.end
        self.period = pp
        self.lo = clamp01(lo)
        self.hi = max(self.lo, clamp01(hi))
        if now >= self.nextp + pp:
            self.nextp += math.floor((now - self.nextp) / pp) * pp
        return 1

    def phase(self, now):
        if not self.period > 0 or self.nextp > self.nextg + 0.5:
            return 0, 0, 0.0
        t = self.nextp
        self.nextp += self.period
        t = min(max(t, now), self.nextg)
        span = self.nextg - self.start
        f = (t - self.start) / span if span > 0 else 1.0
        return 1, int(t + 0.5) if t > 0 else 0, self.lo + (self.hi - self.lo) * clamp01(f)


def slots_run(frames):
    """frames: list of booleans (new real frame per present); the alphas."""
    count, slots, events = 0, 1, 0
    out = []
    for new in frames:
        if slots == 0:
            slots = 1
        if new:
            if events:
                slots = min(max(count, 1), 4)
            events += 1
            count = 0
        out.append((clamp01(count / slots), clamp01((count + 1) / slots)))
        if count <= 65534:
            count += 1
    return out


def fit(W, H, aw, ah):
    if aw < 1 or ah < 1:
        return 0, 0, W, H
    h = W * ah // aw
    w = W
    if H < h:
        h = H
        w = H * aw // ah
    return int((W - w) / 2), int((H - h) / 2), w, h


def main():
    rng = random.Random(59)
    print("// cadence: freq, guest, present, then per step (now, phase time, update ok, phase ok, time, phase)")
    for case in range(12):
        freq = rng.choice([10_000_000.0, 1_000_000_000.0, 3_579_545.0])
        guest = rng.choice([59.94, 50.0, 60.0, 30.0])
        present = guest * rng.choice([1.0, 2.0, 2.5, 4.0])
        c = Cadence()
        now = float(rng.randint(1_000_000, 10_000_000))
        rows = []
        for step in range(6):
            ok = c.update(now, freq, guest, present, 0.0, 1.0)
            at = now + rng.randint(0, int(freq / present))
            p = c.phase(at)
            rows.append("{%.1f, %.1f, %d, %d, %dull, %.17g}" % (now, at, ok, p[0], p[1], p[2]))
            now += math.floor(freq / guest * rng.choice([1.0, 1.0, 1.02, 0.97, 6.0]))
        print("{%.1f, %.17g, %.17g, {%s}}," % (freq, guest, present, ", ".join(rows)))
    print("// slots: new-frame pattern, alphas")
    for case in range(6):
        n = rng.randint(1, 6)
        pattern = []
        for f in range(8):
            pattern += [True] + [False] * (n - 1)
        al = slots_run(pattern)
        print("{\"%s\", {%s}}," % ("".join("1" if p else "0" for p in pattern),
                                   ", ".join("%.17g" % a[0] for a in al)))
    print("// fit: W, H, aw, ah -> x, y, w, h")
    for case in range(16):
        W, H = rng.randint(1, 4000), rng.randint(1, 3000)
        aw, ah = rng.choice([(4, 3), (16, 9), (21, 9), (5, 4), (8, 7), (0, 3), (64, 27)])
        print("{%d, %d, %d, %d, %d, %d, %d, %d}," % ((W, H, aw, ah) + fit(W, H, aw, ah)))


if __name__ == "__main__":
    main()
