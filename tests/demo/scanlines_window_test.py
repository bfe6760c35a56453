#!/usr/bin/env python3
"""Scanlines in the program's shown window (run under xvfb-run), on both
renderers: the game configuration's `[video] scanlines = true` and the F6
key (sent to the window with xdotool mid-run) each darken every second row
of the 2x picture by the scanline strength (0.5 unless set) and leave the
rows between as they were, in the present shot against the same frame of a
run without scanlines. Each run is the demo, to its end with every check
passed."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from present_png import read_png

program, bios, disc_dir, game_toml = sys.argv[1:5]
disc = os.path.join(disc_dir, "demo.cue")
TITLE = "tarnwick scanlines test"
failures = []


def game_config(path, renderer, video_lines):
    """The demo's game configuration with absolute paths and a [video]
    section naming the renderer."""
    with open(game_toml) as f:
        text = f.read()
    base = os.path.dirname(os.path.abspath(game_toml))
    text = re.sub(r'^(exe|seeds) = "([^"]+)"', lambda m: f'{m.group(1)} = "{os.path.join(base, m.group(2))}"',
                  text, flags=re.M)
    with open(path, "w") as f:
        f.write(text + f'\n[video]\nrenderer = "{renderer}"\n' + video_lines)


def press_f6_when_shown(proc):
    """Waits for the run's first presented frame, then sends F6 to its window."""
    lines = []
    while True:
        line = proc.stdout.readline()
        if not line:
            return "".join(lines), False
        lines.append(line)
        if line.startswith("tarnwick: present cadence:"):
            break
    time.sleep(1.0)
    sent = subprocess.run(["xdotool", "search", "--sync", "--name", TITLE, "key", "--window", "%1", "F6"],
                          capture_output=True, text=True)
    if sent.returncode != 0:
        failures.append(f"xdotool: {sent.stderr}")
    return "".join(lines), True


def run(name, renderer, shot, video_lines="", f6=False):
    """A windowed run of a copy of the program; its present shot's rows."""
    scratch = tempfile.mkdtemp(prefix="tw_scanlines_")
    try:
        app = os.path.join(scratch, "app")
        os.makedirs(os.path.join(app, "bios"))
        shutil.copy2(program, os.path.join(app, "tarnwick"))
        shutil.copy2(bios, os.path.join(app, "bios", "openbios.bin"))
        toml = os.path.join(scratch, "game.toml")
        game_config(toml, renderer, video_lines)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("PSX_", "PS1_"))}
        env["PSX_PRESENT_SHOT_AT"] = str(shot)
        cmd = [os.path.join(app, "tarnwick"), "--game", toml, "--disc", disc, "--memcard-dir",
               os.path.join(scratch, "cards"), "--window-title", TITLE]
        proc = subprocess.Popen(cmd, cwd=scratch, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        head = ""
        if f6:
            head, _ = press_f6_when_shown(proc)
        text = head + proc.stdout.read()
        proc.wait()
        if proc.returncode != 0:
            failures.append(f"{name}: exit {proc.returncode}\n{text[-3000:]}")
        if "tty: demo: 12/12 checks passed" not in text:
            failures.append(f"{name}: not every check passed\n{text[-3000:]}")
        path = os.path.join(scratch, "screenshots", f"frame_{shot}.png")
        if not os.path.exists(path):
            failures.append(f"{name}: no present shot at frame {shot}\n{text[-3000:]}")
            return None
        return read_png(path)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def row_sums(shot):
    width, height, rgb = shot
    return [sum(rgb[y * width * 3:(y + 1) * width * 3]) for y in range(height)]


def check(name, plain, lined, strength=0.5):
    """Every odd row of the picture darkened by `strength`, every even row
    unchanged (rows bright enough to measure)."""
    if plain is None or lined is None:
        return
    a, b = row_sums(plain), row_sums(lined)
    # Rows averaging more than about 7 per channel.
    measured = [y for y in range(len(a)) if a[y] > 20 * plain[0]]
    if len(measured) < 100:
        failures.append(f"{name}: only {len(measured)} rows bright enough to measure")
        return
    bad = []
    for y in measured:
        want = 1.0 if y % 2 == 0 else 1.0 - strength
        got = b[y] / a[y]
        if abs(got - want) > 0.03:
            bad.append(f"row {y}: {got:.3f} (want {want:.2f})")
    if bad:
        failures.append(f"{name}: {len(bad)} of {len(measured)} rows off: {bad[:6]}")
    else:
        print(f"{name}: odd rows x{1.0 - strength:.2f}, even rows kept ({len(measured)} rows)")


for renderer in ("software", "opengl"):
    plain = run(f"{renderer} plain", renderer, 150)
    check(f"{renderer} [video] scanlines = true", plain,
          run(f"{renderer} [video] scanlines", renderer, 150, "scanlines = true\n"))
    # F6 one second after the first frame is shown; the shot comes well after
    # its notice is gone.
    late = run(f"{renderer} plain, late frame", renderer, 300)
    check(f"{renderer} F6", late, run(f"{renderer} F6", renderer, 300, f6=True))

if failures:
    print("\n".join(failures))
    sys.exit(1)
