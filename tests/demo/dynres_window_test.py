#!/usr/bin/env python3
"""Dynamic resolution end to end (run under xvfb-run): the demo in the
program's window on the OpenGL renderer at an internal scale of 4, which
llvmpipe cannot draw at 59.94 Hz, with dynamic resolution on from 1x. The
controller must step the scale down (the "tarnwick: dynres" lines), the
present shots taken after the steps must show the picture of a run at 1x
(both box-filtered to the console's 320 x 240, within the bound of the
scaled picture tests), the run must pass every check, and the paced frame
rate after the last step must be above the rate at 4x.

The test skips (and says why) on a host that draws 4x at the full rate, and
on one so loaded that the first step comes after every present shot."""
import math
import os
import re
import subprocess
import sys
import tempfile

from opengl_game_toml import write_opengl_game_toml
from present_png import read_png

program, bios, disc_dir, game_toml = sys.argv[1:5]
disc = os.path.join(disc_dir, "demo.cue")
SHOTS = [120, 250, 300, 340]
SCALED_PSNR_DB = 24.0  # tests/demo/picture_compare.h
SKIP = 77


def box_down(width, height, rgb, out_w, out_h):
    """The picture box-filtered to out_w x out_h (whole factors)."""
    fx, fy = width // out_w, height // out_h
    out = bytearray(out_w * out_h * 3)
    for y in range(out_h):
        for x in range(out_w):
            for c in range(3):
                total = 0
                for dy in range(fy):
                    base = ((y * fy + dy) * width + x * fx) * 3 + c
                    total += sum(rgb[base + 3 * dx] for dx in range(fx))
                out[(y * out_w + x) * 3 + c] = (total + fx * fy // 2) // (fx * fy)
    return bytes(out)


def psnr(a, b):
    se = sum((p - q) * (p - q) for p, q in zip(a, b))
    if se == 0:
        return 99.0
    return 10 * math.log10(255 * 255 * len(a) / se)


def run(scratch, dynres):
    env = dict(os.environ)
    env.update({
        "PSX_FPS_TELEMETRY": "1",
        "PSX_PRESENT_SHOT_AT": ",".join(str(s) for s in SHOTS),
        "PSX_INTERNAL_RESOLUTION": "960" if dynres else "native",
        "PSX_DYNRES": "1" if dynres else "0",
        "PSX_DYNRES_MIN": "native",
    })
    toml = os.path.join(scratch, "game.toml")
    write_opengl_game_toml(game_toml, toml)
    cmd = [program, "--bios", bios, "--game", toml, "--disc", disc, "--memcard-dir",
           os.path.join(scratch, "cards"), "--window-title", "tarnwick dynres test"]
    done = subprocess.run(cmd, cwd=scratch, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    if os.environ.get("TW_DYNRES_TEST_VERBOSE"):
        print("\n".join(l for l in done.stdout.splitlines() if "FPS" in l or "dynres" in l))
    return done.returncode, done.stdout


def shots(scratch):
    found = {}
    for root, _, files in os.walk(scratch):
        for name in files:
            m = re.fullmatch(r"frame_(\d+)\.png", name)
            if m:
                found[int(m.group(1))] = os.path.join(root, name)
    return found


def fps_lines(text):
    """(index in the output, fps) of each [FPS] line."""
    return [(m.start(), float(m.group(1))) for m in re.finditer(r"\[FPS\] game: ([0-9.]+) fps", text)]


failures = []
with tempfile.TemporaryDirectory(prefix="tw_dynres_1x_") as one_dir, \
        tempfile.TemporaryDirectory(prefix="tw_dynres_4x_") as dyn_dir:
    rc1, text1 = run(one_dir, False)
    rc4, text4 = run(dyn_dir, True)
    for name, rc, text in (("1x run", rc1, text1), ("dynamic run", rc4, text4)):
        if rc != 0:
            failures.append(f"{name}: exit {rc}")
        if "tty: demo: 12/12 checks passed" not in text:
            failures.append(f"{name}: not every check passed")
    if "tarnwick: GL dynamic resolution: levels 1x..4x" not in text4:
        failures.append("dynamic run: dynamic resolution did not start at 4x")
    steps = [(m.start(), int(m.group(1)), int(m.group(2)), int(m.group(3)), m.group(4))
             for m in re.finditer(r"tarnwick: dynres (\d+)x -> (\d+)x at frame (\d+) \(([^,]*)", text4)]
    for _, a, b, frame, why in steps:
        print(f"step {a}x -> {b}x at frame {frame} ({why})")
    fps = fps_lines(text4)
    if not failures and not [s for s in steps if s[2] < s[1]]:
        slow = [f for _, f in fps[1:]]
        if slow and min(slow) >= 57.0:
            print("skipped: this host draws 4x at the full rate; nothing to step down")
            sys.exit(SKIP)
        failures.append("dynamic run: the scale was never stepped down")
        failures.append(text4[-3000:])
    if not failures:
        # Present shots after the first step: the 1x picture.
        first_step, first_frame = steps[0][0], steps[0][3]
        one_shots, dyn_shots = shots(one_dir), shots(dyn_dir)
        compared = 0
        after_step = [f for f in SHOTS if f > first_frame + 1]
        if not after_step:
            print(f"skipped: the first step came at frame {first_frame}, after every shot (a loaded host)")
            sys.exit(SKIP)
        for frame in SHOTS:
            if frame not in one_shots or frame not in dyn_shots:
                failures.append(f"frame {frame}: a present shot is missing")
                continue
            w1, h1, p1 = read_png(one_shots[frame])
            w4, h4, p4 = read_png(dyn_shots[frame])
            expected = box_down(w1, h1, p1, 320, 240)
            actual = box_down(w4, h4, p4, 320, 240)
            db = psnr(expected, actual)
            when = "after the first step" if frame in after_step else "before the first step"
            print(f"frame {frame} ({when}): {w4}x{h4} shot against the 1x run, box-filtered: "
                  f"PSNR {db:.2f} dB")
            compared += 1
            if db < SCALED_PSNR_DB:
                failures.append(f"frame {frame}: PSNR {db:.2f} dB under {SCALED_PSNR_DB}")
        if compared == 0:
            failures.append("no present shot compared")
        # The paced rate: before the first step (at 4x) and after the last.
        last_step = steps[-1][0]
        before = [f for at, f in fps[1:] if at < first_step]
        after = [f for at, f in fps if at > last_step]
        if before and after:
            b, a = sum(before) / len(before), sum(after) / len(after)
            print(f"paced rate: {b:.1f} fps at 4x, {a:.1f} fps after the last step")
            if a <= b:
                failures.append(f"the paced rate did not recover ({b:.1f} -> {a:.1f} fps)")
        else:
            print("paced rate: too few readings around the steps to compare")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("dynamic resolution end to end: ok")
