#!/usr/bin/env python3
"""Frame generation end to end (run under xvfb-run): the demo built to show
a new picture every second VBlank (30 fps on the 59.94 Hz display) in the
program's window on llvmpipe, with the render thread and frame generation
on. The run must end with exit 0, say that smooth motion is on, and its
statistics line must show flips two VBlanks apart and generated frames. A
burst of present shots must hold generated frames (named "_g_"), each lying
between the real frames shown before and after it: every channel of every
pixel inside the two real frames' range, and equal to them where they are
equal (nothing moved there).

The demo's 2D pictures and its cube carry no projection records for the
camera solve, so plans go on through the forced switch. A host so loaded
that most real frames take more than half a period to present leaves few
in-between frames due: the test then skips and says so."""
import json
import os
import re
import subprocess
import sys
import tempfile

from present_png import read_png

program, bios, disc_dir = sys.argv[1:4]
disc = os.path.join(disc_dir, "demo.cue")
SMOOTH = "tarnwick: Smooth motion (frame generation) on (render thread, from surplus only)"
SHOTS = [300]
BURST = 24
SKIP = 77
failures = []


def outside_range(g, a, b):
    """Pixels of g with a channel outside the range of a's and b's (where
    a and b are equal, any difference from them)."""
    outside = 0
    for i in range(0, len(g), 3):
        if any(not (min(x, y) <= z <= max(x, y)) for x, y, z in zip(a[i:i + 3], b[i:i + 3], g[i:i + 3])):
            outside += 1
    return outside


with tempfile.TemporaryDirectory(prefix="tw_framegen_window_") as scratch:
    env = dict(os.environ, PSX_RENDER_THREAD="1", PSX_FRAME_GEN="1", PSX_FRAME_GEN_FORCE="1",
               PSX_PRESENT_SHOT_AT=",".join(map(str, SHOTS)), PSX_PRESENT_SHOT_BURST=str(BURST))
    run = subprocess.run([program, "--bios", bios, "--disc", disc, "--memcard-dir", os.path.join(scratch, "cards")],
                         cwd=scratch, capture_output=True, text=True, timeout=240, env=env)
    text = run.stdout + run.stderr
    if run.returncode != 0:
        failures.append(f"exit {run.returncode}")
    if SMOOTH not in text:
        failures.append("no smooth-motion line")
    m = re.search(r"^tarnwick: Smooth motion statistics: (\{.*\})$", text, re.M)
    stats = json.loads(m.group(1)) if m else None
    if stats is None:
        failures.append("no statistics line")
    else:
        # The display frames reach the planner whatever the host's speed.
        if stats["flip_vblanks"] != 2:
            failures.append(f"flips {stats['flip_vblanks']} VBlanks apart, not 2")
        if stats["flips"] < 250:
            failures.append(f"only {stats['flips']} flips seen")
        if (not failures and stats["generated"] < stats["flips"] // 4
                and stats["end_phase"] >= stats["flips"] // 2):
            # Most plans ended by their phase: the real frames took more
            # than half a period to present, so few in-between frames were
            # due before the next real one.
            print(f"skipped: the host presents too slowly for in-between frames ({m.group(1)[:300]})")
            sys.exit(SKIP)
        if stats["generated"] <= 0:
            failures.append(f"no generated frame: {m.group(1)[:400]}")
    shots = os.path.join(scratch, "screenshots")
    names = sorted(os.listdir(shots)) if os.path.isdir(shots) else []
    # frame_<at>_<slot>_<r|g>_f<frame>.png: a burst per listed frame, in
    # present order by slot.
    bursts = {}
    for n in names:
        k = re.match(r"frame_(\d+)_(\d+)_([rg])_f(\d+)\.png$", n)
        if k:
            bursts.setdefault(int(k.group(1)), []).append((int(k.group(2)), k.group(3), os.path.join(shots, n)))
    if sorted(bursts) != SHOTS or any(len(b) != BURST for b in bursts.values()):
        failures.append(f"not {len(SHOTS)} burst of {BURST} shots: {names}")
    triples = []
    for b in bursts.values():
        b.sort()
        triples += [(b[i - 1], b[i], b[i + 1]) for i in range(1, len(b) - 1)]
    checked = 0
    for (_, before, pa), (_, kind, pg), (_, after, pb) in triples:
        if kind != "g" or before != "r" or after != "r":
            continue
        wa, ha, a = read_png(pa)
        wg, hg, g = read_png(pg)
        wb, hb, b = read_png(pb)
        if not (wa == wg == wb and ha == hg == hb):
            failures.append(f"shot sizes differ: {wa}x{ha}, {wg}x{hg}, {wb}x{hb}")
            continue
        outside = outside_range(g, a, b)
        if outside:
            failures.append(f"{os.path.basename(pg)}: {outside} pixels outside its neighbours' range")
        checked += 1
    if checked == 0:
        failures.append(f"no generated shot between two real ones: {[[f[1] for f in b] for b in bursts.values()]}")
    if failures:
        failures.append(text[-3000:])
    else:
        print(f"frame generation: ok ({stats['generated']} generated, {checked} shots checked)")

if failures:
    print("\n".join(failures))
    sys.exit(1)
