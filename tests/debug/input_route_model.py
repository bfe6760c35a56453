#!/usr/bin/env python3
"""What the frame loop receives from the debug input, from the rules of the
input commands alone, for the C++ test to compare with:
input_route_model.py script.txt

The script holds one step a line:
  press W F      "press" of word W for F frames on port 1 (F <= 0 holds)
  press2 W F     the same on port 2
  hold W         "set_input" of word W on port 1
  clear          "clear_input" without a port
  add F W        "input_route_append" (refused while the route plays, or
                 for F < 1, W outside 0..0xFFFF, or 4,096 steps held)
  start AT       "input_route_start" with "at_frame" AT (refused when empty)
  stop           "input_route_stop"
  frame N        the host frame is N
  ask1 / ask2    one frame loop's question for port 1 / port 2
Prints the answer of every ask, one a line."""
import sys

p1, p1_frames, p2, p2_frames = -1, 0, -1, 0
steps, active, index, remaining, start_frame = [], False, 0, 0, 0
frame = 0
out = []
for line in open(sys.argv[1]):
    w = line.split()
    if not w:
        continue
    op, args = w[0], [int(x, 0) for x in w[1:]]
    if op in ("press", "press2"):
        word, frames = args
        if word < 0:
            continue
        frames = max(frames, 0)
        if op == "press2":
            p2, p2_frames = word & 0xFFFF, frames
        else:
            p1, p1_frames = word, frames
    elif op == "hold":
        p1, p1_frames = args[0], 0
    elif op == "clear":
        p2, p2_frames = -1, 0
        active, index, remaining = False, 0, 0
        p1, p1_frames = -1, 0
    elif op == "add":
        frames, word = args
        if active or frames < 1 or word < 0 or word > 0xFFFF or len(steps) >= 4096:
            continue
        steps.append((frames, word))
    elif op == "start":
        if not steps:
            continue
        p1, p1_frames = -1, 0
        index, remaining = 0, steps[0][0]
        start_frame = args[0] if args[0] > frame else 0
        active = True
    elif op == "stop":
        active, remaining = False, 0
    elif op == "frame":
        frame = args[0]
    elif op == "ask1":
        if active and index < len(steps) and frame >= start_frame:
            out.append(steps[index][1])
            if remaining != 0:
                remaining -= 1
                if remaining == 0:
                    index += 1
                    if index < len(steps):
                        remaining = steps[index][0]
                    else:
                        active = False
        else:
            out.append(p1)
            if p1 >= 0 and p1_frames > 0:
                p1_frames -= 1
                if p1_frames == 0:
                    p1 = -1
    elif op == "ask2":
        out.append(p2)
        if p2 >= 0 and p2_frames > 0:
            p2_frames -= 1
            if p2_frames == 0:
                p2 = -1
print("\n".join(str(v) for v in out))
