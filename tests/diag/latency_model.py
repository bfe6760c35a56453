#!/usr/bin/env python3
"""The frame latency summary from its rules alone, for the C++ test to
compare with: latency_model.py frames.txt window backend present_mode
frames.txt holds one frame a line: input paced swap_begin swap_end, in
microsecond ticks (0 = not stamped), frame 0 first. Prints the summary."""
import sys

path, window, backend, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
frames = [tuple(int(x) for x in line.split()) for line in open(path) if line.strip()]
total = len(frames)
span = window if window > 0 else 240
first = max(0, total - span)
out = '{"backend":"%s","present_mode":%d,"frames":%d,' % (backend, mode, total)
parts = []
for k, name in enumerate(["frame_period", "input_to_swap", "swap_block", "input_to_paced"]):
    values = []
    for n in range(first, total):
        inp, paced, sb, se = frames[n]
        if k == 0:
            if n == 0:
                continue
            a, b = frames[n - 1][0], inp
        elif k == 1:
            a, b = inp, sb
        elif k == 2:
            a, b = sb, se
        else:
            a, b = inp, paced
        if a == 0 or b == 0 or b < a or len(values) >= 4096:
            continue
        values.append(float(b - a))
    values.sort()
    n = len(values)
    if n:
        mean, lo, hi, p50, p95 = sum(values) / n, values[0], values[-1], values[int(0.5 * n)], values[int(0.95 * n)]
    else:
        mean = lo = hi = p50 = p95 = 0.0
    parts.append('"%s":{"mean_us":%.1f,"min_us":%.1f,"max_us":%.1f,"p50_us":%.1f,"p95_us":%.1f,"n":%d}'
                 % (name, mean, lo, hi, p50, p95, n))
sys.stdout.write(out + ",".join(parts) + "}")
