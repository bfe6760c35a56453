#!/usr/bin/env python3
"""The README's main job: the built program runs the demo disc headless, in
a fresh folder with its own memory-card folder, for each form of the disc.
The run must end by itself with exit 0, print the demo's result block with
every check passed, and write the exit trace and a card holding the save.
With the demo's game configuration the text-image guard arms from the
executable the game build translated, so the translated code runs. The
command has no --bios: with a game configuration the bundled BIOS next to
the program runs, and nothing may say an option was
ignored."""
import os
import subprocess
import sys
import tempfile

program, bios, disc_dir, game_toml = sys.argv[1:5]
failures = []
# A bare ISO image holds the data alone: the demo skips its XA and CD-DA
# checks there.
for disc, summary in (("demo.cue", "12/12"), ("demo.iso", "10/10"), ("demo.chd", "12/12")):
    with tempfile.TemporaryDirectory(prefix="tw_demo_job_") as scratch:
        cards = os.path.join(scratch, "cards")
        run = subprocess.run(
            [program, "--headless", "--game", game_toml,
             "--disc", os.path.join(disc_dir, disc),
             "--memcard-dir", cards],
            cwd=scratch, capture_output=True, text=True)
        text = run.stdout + run.stderr
        card = os.path.join(cards, "card1.mcd")
        problems = []
        if run.returncode != 0:
            problems.append(f"exit {run.returncode}")
        if "tarnwick: text image guard armed (" not in run.stdout:
            problems.append("the text-image guard is not armed")
        if "game code was translated from another executable" in text:
            problems.append("the translated game code is not used")
        if " ignored" in text:
            problems.append("an option of the command was ignored")
        if "tarnwick runtime: loading BIOS from " not in run.stdout or \
                os.path.basename(bios) not in run.stdout:
            problems.append("the bundled BIOS did not run")
        if "tarnwick runtime: execution completed" not in text:
            problems.append("no completion line")
        if f"tty: demo: {summary} checks passed" not in text:
            problems.append("the result block does not report every check passed")
        if not os.path.isfile(os.path.join(scratch, "psx_cps_exit_trace.json")):
            problems.append("no exit trace")
        if not os.path.isfile(card) or os.path.getsize(card) != 131072:
            problems.append("no card image")
        else:
            with open(card, "rb") as f:
                image = f.read()
            # Frame 0 is the card header; a used directory frame is 0x51.
            if image[:2] != b"MC" or not any(image[128 * i] == 0x51 for i in range(1, 16)):
                problems.append("the card holds no save in the directory format")
        if problems:
            failures.append(f"{disc}: {', '.join(problems)}\n{text[-3000:]}")
        else:
            print(f"{disc}: ok")
if failures:
    print("\n".join(failures))
    sys.exit(1)
