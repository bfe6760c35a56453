#!/usr/bin/env python3
"""Widescreen must not break a game that does not ask for it: the built
program runs the demo disc headless with a game configuration whose
[widescreen] sections list cull sites, turn the automatic screen-bound
detection on and set the NCLIP site lists. The run must end with exit 0 and
every check of the demo passed, and the unapplied NCLIP lists must be named
once on standard error."""
import os
import shutil
import subprocess
import sys
import tempfile

program, bios, disc_dir, game_toml = sys.argv[1:5]

WIDESCREEN = """
[widescreen]
full_2d = true
gte_game_mode = true

[widescreen.cull]
guard_pixels = 8
activation_guard_pixels = 4
auto_screen_x = true
bias_sites = ["0x80010000", "0x80010004"]
slti_sites = ["0x80010008"]
bltz_sites = ["0x8001000C", "0xA001000C"]
bgez_sites = ["0x80010010"]
branch_keep_sites = ["0x80010014"]
range_sites = ["0x80010018"]
depth_sites = ["0x8001001C"]
negsub_sites = ["0x80010020"]
nclip_keep_sites = ["0x80010024"]
"""

with tempfile.TemporaryDirectory(prefix="tw_demo_ws_") as scratch:
    # The configuration names the executable beside it.
    shutil.copy(os.path.join(os.path.dirname(game_toml), "demo.exe"), scratch)
    with open(game_toml) as f:
        base = f.read()
    toml_path = os.path.join(scratch, "game.toml")
    with open(toml_path, "w") as f:
        f.write(base + WIDESCREEN)
    run = subprocess.run(
        [program, "--headless", "--bios", bios, "--game", toml_path,
         "--disc", os.path.join(disc_dir, "demo.cue"),
         "--memcard-dir", os.path.join(scratch, "cards")],
        cwd=scratch, capture_output=True, text=True)
    text = run.stdout + run.stderr
    problems = []
    if run.returncode != 0:
        problems.append(f"exit {run.returncode}")
    if "tty: demo: 12/12 checks passed" not in text:
        problems.append("the result block does not report every check passed")
    if run.stderr.count("[widescreen] nclip_keep_sites (1) / nclip_exact_sites (0) are set") != 1:
        problems.append("the unapplied NCLIP lists are not named once")
    if problems:
        print(", ".join(problems) + "\n" + text[-3000:])
        sys.exit(1)
    print("demo.cue with [widescreen]: ok")
