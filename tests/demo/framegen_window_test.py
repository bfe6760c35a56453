#!/usr/bin/env python3
"""Frame generation end to end (run under xvfb-run): the demo built to show
a new picture every second VBlank (30 fps on the 59.94 Hz display) in the
program's window on llvmpipe, with the render thread and frame generation
on. The run must end with exit 0, say that smooth motion is on, and its
statistics line must show flips two VBlanks apart and generated frames. A
burst of present shots must hold generated frames (named "_g_"), each made
from the last two real frames presented before it (the newer one is
presented first, into the image held back until its in-between frames
were shown, so its shot comes before theirs): wherever those two are
equal (nothing moved there) the in-between frame equals them.

The first run does not force plans: the cube's triangles carry their
projection records to the camera solve, and the planner decides from the
real frames' cost. Xvfb reports no refresh rate, so the panel's is
configured (59.94 Hz). A host so loaded that the real frames leave no room
in the period (most display frames not planned while the render thread's
cost of a real period exceeds its budget), or that most real frames take
more than half a period to present, leaves few in-between frames due; so
does one where no shot burst caught one. The run is then made again with
PSX_FRAME_GEN_FORCE=1, which plans one in-between frame per guest frame
whatever the cost, and that run must show and check generated frames."""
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
SHOTS = [200, 300, 400]
BURST = 24


def outside_range(g, a, b):
    """Pixels of g that differ from a and b where a and b are equal
    (nothing moved there)."""
    outside = 0
    for i in range(0, len(g), 3):
        if a[i:i + 3] == b[i:i + 3] and g[i:i + 3] != a[i:i + 3]:
            outside += 1
    return outside


def run_demo(scratch, forced):
    """One run of the program; returns its output, its statistics (None
    when missing) and the failures found."""
    failures = []
    os.makedirs(scratch, exist_ok=True)
    env = dict(os.environ, PSX_RENDER_THREAD="1", PSX_FRAME_GEN="1", PSX_HOST_REFRESH_HZ="59.94",
               PSX_PRESENT_SHOT_AT=",".join(map(str, SHOTS)), PSX_PRESENT_SHOT_BURST=str(BURST))
    env.pop("PSX_FRAME_GEN_FORCE", None)
    if forced:
        env["PSX_FRAME_GEN_FORCE"] = "1"
    run = subprocess.run([program, "--bios", bios, "--disc", disc, "--memcard-dir", os.path.join(scratch, "cards")],
                         cwd=scratch, capture_output=True, text=True, env=env)
    text = run.stdout + run.stderr
    if run.returncode != 0:
        failures.append(f"exit {run.returncode}")
    # Generating in-between frames changes nothing the guest sees.
    if "tty: demo: 12/12 checks passed" not in text:
        failures.append("the demo's checks did not all pass")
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
        if forced and stats["forced"] != 1:
            failures.append("the run was not forced")
    return text, stats, failures


def check_shots(scratch):
    """The generated shots against their real neighbours: the number
    checked and the failures found."""
    failures = []
    shots = os.path.join(scratch, "screenshots")
    names = sorted(os.listdir(shots)) if os.path.isdir(shots) else []
    # frame_<at>_<slot>_<r|g>_f<frame>.png, <frame> the host frame: a burst
    # per listed frame (a burst may be taken again after it was written),
    # taken in present order (host frame, then slot).
    bursts = {}
    for n in names:
        k = re.match(r"frame_(\d+)_(\d+)_([rg])_f(\d+)\.png$", n)
        if k:
            bursts.setdefault(int(k.group(1)), []).append(
                ((int(k.group(4)), int(k.group(2))), k.group(3), os.path.join(shots, n)))
    if sorted(bursts) != SHOTS or any(len(b) < BURST for b in bursts.values()):
        failures.append(f"not {len(SHOTS)} bursts of {BURST} shots: {names}")
    # An in-between frame is made from the last two real pictures presented
    # before it (a real frame shown again, a duplicate present, is one
    # picture): where those two are equal, it equals them. Slots number a
    # burst's presents in order.
    checked = 0
    for b in bursts.values():
        b.sort(key=lambda shot: shot[0])
        real = []
        for _, kind, path in b:
            w, h, px = read_png(path)
            if kind == "r":
                if not real or real[-1][2] != px:
                    real.append((w, h, px))
                continue
            if len(real) < 2:
                continue
            (wa, ha, a), (wb, hb, pb) = real[-2], real[-1]
            if not (wa == w == wb and ha == h == hb):
                failures.append(f"shot sizes differ: {wa}x{ha}, {w}x{h}, {wb}x{hb}")
                continue
            outside = outside_range(px, a, pb)
            if outside:
                failures.append(f"{os.path.basename(path)}: {outside} unmoved pixels differ from its real frames")
            checked += 1
    if checked == 0:
        failures.append(f"no generated shot after two real ones: {[[f[1] for f in b] for b in bursts.values()]}")
    return checked, failures


def too_slow(stats):
    """The host left few in-between frames due: the real frames left no
    room in the period, or most plans ended by their phase (the real
    frames took more than half a period to present)."""
    # The budget of one real period is 0.85 of two VBlanks; a plan needs
    # the generation's cost left over after the real frames (a third of
    # the budget before that cost is known).
    budget_ms = 0.85 * 2000.0 / 59.94
    needed_ms = stats["gen_cpu_ms"] if stats["gen_samples"] > 0 else budget_ms / 3.0
    no_room = (stats["not_planned"] >= stats["flips"] // 2
               and stats["flip_vblanks"] * stats["real_cpu_ms"] + needed_ms > budget_ms)
    return stats["generated"] < stats["flips"] // 4 and (no_room or stats["end_phase"] >= stats["flips"] // 2)


failures = []
with tempfile.TemporaryDirectory(prefix="tw_framegen_window_") as scratch:
    text, stats, failures = run_demo(os.path.join(scratch, "planned"), False)
    checked = 0
    if not failures:
        checked, shot_failures = check_shots(os.path.join(scratch, "planned"))
        few = stats["generated"] < stats["flips"] // 4
        if stats["generated"] > 0 and checked > 0:
            failures += shot_failures
            mode = "planned"
        elif too_slow(stats) or (few and checked == 0 and stats["generated"] > 0):
            print(f"the planner found little room on this host, forcing plans: {json.dumps(stats)[:300]}")
            text, stats, failures = run_demo(os.path.join(scratch, "forced"), True)
            if not failures:
                checked, shot_failures = check_shots(os.path.join(scratch, "forced"))
                failures += shot_failures
            mode = "forced"
        else:
            # The host had room: the planner must have used it.
            failures += shot_failures
    if stats is not None and stats["generated"] <= 0:
        failures.append(f"no generated frame: {json.dumps(stats)[:400]}")
    if failures:
        failures.append(text[-3000:])
    else:
        print(f"frame generation: ok ({mode}: {stats['generated']} generated, {checked} shots checked)")

if failures:
    print("\n".join(failures))
    sys.exit(1)
