#!/usr/bin/env python3
"""Model of the host audio resampler, written from its description: the
Blackman-windowed sinc bank, the fill controller and the per-frame filter
with its fades, in the same float widths (f32 where the resampler keeps
f32, f64 elsewhere).

usage: resampler_model.py channels in_rate out_rate target_ms input.bin schedule.txt output.bin
input.bin: interleaved little-endian s16 frames; schedule.txt: one "+n"
(push the next n input frames) or "-n" (pull n frames) per line;
output.bin: every pulled frame, interleaved s16.
"""
import math
import struct
import sys

F32 = struct.Struct('<f')


def f32(x):
    return F32.unpack(F32.pack(x))[0]


def lrint(x):
    # Round to nearest, ties to even (Python's round does that).
    return int(round(x))


class Resampler:
    def __init__(self, channels, in_rate, out_rate, target_ms, taps=32, phases=32, max_ms=280.0,
                 kp=0.02, ki=0.0, max_correction=0.005, smoothing_ms=75.0, slew=0.75, deadband=1.0):
        self.ch, self.inr, self.outr = channels, float(in_rate), float(out_rate)
        self.taps, self.phases, self.target = taps, phases, float(target_ms)
        self.kp, self.ki, self.maxc = kp, ki, max_correction
        self.smooth, self.slew, self.dead = smoothing_ms, slew, deadband
        self.half = taps // 2
        fc = 0.92 * self.outr / self.inr if self.outr < self.inr else 0.92
        self.bank = []
        for p in range(phases):
            row, total = [], 0.0
            for j in range(taps):
                d = j - self.half + 1 - p / phases
                v = d / self.half
                w = 0.0
                if abs(v) < 1.0:
                    t = (v + 1.0) * math.pi
                    w = 0.42 - 0.5 * math.cos(t) + 0.08 * math.cos(2.0 * t)
                x = d * fc
                s = 1.0 if abs(x) < 1e-9 else math.sin(math.pi * x) / (math.pi * x)
                c = w * s * fc
                row.append(f32(c))
                total += c
            if total > 1e-12:
                scale = f32(1.0 / total)
                row = [f32(c * scale) for c in row]
            self.bank.append(row)
        self.ring_frames = int(max(self.target + 40.0, max_ms) * self.inr / 1000.0) + taps + 2
        self.ring = [0.0] * (self.ring_frames * channels)
        self.write_pos = 0
        self.read_pos = float(self.half - 1)
        self.step = self.inr / self.outr
        self.err = self.corr = self.integ = 0.0
        self.gain = 0.0
        self.primed = False
        self.last = [0.0, 0.0]
        self.underruns = self.overflows = 0

    def push(self, frames):
        for fr in frames:
            if self.write_pos - self.read_pos >= self.ring_frames - 1:
                self.read_pos += 1.0
                self.overflows += 1
            slot = (self.write_pos % self.ring_frames) * self.ch
            for k in range(self.ch):
                self.ring[slot + k] = fr[k] / 32768.0
            self.write_pos += 1

    def pull(self, count):
        fill = max(0.0, self.write_pos - self.read_pos) * 1000.0 / self.inr
        if not self.primed and fill >= self.target:
            self.primed = True
        dt = min(max(count * 1000.0 / self.outr, 0.1), 100.0)
        e = 0.0
        if not (self.target - self.dead < fill < self.target + self.dead):
            e = (fill - self.target) / self.target
        self.err += (e - self.err) * dt / (self.smooth + dt)
        m = self.maxc
        u = self.kp * self.err + self.integ
        if (-m <= u <= m) or (u > m and self.err < 0) or (u < -m and self.err > 0):
            self.integ = min(max(self.integ + self.ki * self.err * dt / 1000.0, -m), m)
        wanted = min(max(u, -m), m)
        lim = self.slew / 100.0 * dt / 1000.0
        self.corr += min(max(wanted - self.corr, -lim), lim)
        self.step = (1.0 + self.corr) * self.inr / self.outr
        gstep = 1.0 / (0.003 * self.outr)
        out = []
        for _ in range(count):
            base = math.floor(self.read_pos)
            have = base + self.half < self.write_pos
            if self.primed and have and base - self.half >= -1:
                phase = min(int(self.phases * (self.read_pos - base)), self.phases - 1)
                row = self.bank[phase]
                for c in range(self.ch):
                    y = 0.0
                    for k in range(self.taps):
                        idx = ((base - self.half + 1 + k) % self.ring_frames) * self.ch + c
                        y = f32(y + f32(row[k] * self.ring[idx]))
                    self.last[c] = y
                self.read_pos += self.step
                self.gain = min(1.0, self.gain + gstep)
            else:
                self.gain = max(0.0, self.gain - gstep)
                if self.primed and not have:
                    self.underruns += 1
            for c in range(self.ch):
                v = min(max(self.last[c] * self.gain * 32768.0, -32768.0), 32767.0)
                out.append(lrint(v))
        return out


def main():
    ch, inr, outr, target = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    data = open(sys.argv[5], 'rb').read()
    samples = struct.unpack('<%dh' % (len(data) // 2), data)
    frames = [samples[i:i + ch] for i in range(0, len(samples), ch)]
    r = Resampler(ch, inr, outr, target)
    pos, out = 0, []
    for line in open(sys.argv[6]):
        line = line.strip()
        if not line:
            continue
        n = int(line)
        if n > 0:
            r.push(frames[pos:pos + n])
            pos += n
        else:
            out.extend(r.pull(-n))
    with open(sys.argv[7], 'wb') as f:
        f.write(struct.pack('<%dh' % len(out), *out))


if __name__ == '__main__':
    main()
