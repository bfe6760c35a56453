#!/usr/bin/env python3
"""A settings page used end to end in the program's shown window (run under
xvfb-run): F2 sent to the window (xdotool) opens the Display settings page,
SDL's own message box; clicking its "Image fit" button and then "Fit 16:9"
on the next page stores fill=0 and aspect=16:9 in veldcraft-port.ini, and
"Back" closes the page. The run goes on to its end with every check passed,
and the next run's picture is fitted to 16:9 in the 4:3 window: bars above
and below it, the picture between them. The buttons are found in an X
screenshot of the box (xwd): SDL draws them as boxes of one colour, in the
order given or reversed, which their labels' ink tells apart."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from message_boxes import box_closed, box_window, click as click_button, copy_program, end_of_run, env_with
from present_png import read_png

program, bios, disc_dir, game_toml = sys.argv[1:5]
disc = os.path.join(disc_dir, "demo.cue")
TITLE = "tarnwick settings page test"
failures = []


def click(window, labels, label):
    error = click_button(window, labels, label)
    if error is not None:
        failures.append(error)
        return False
    return True


def command(app, scratch):
    return [os.path.join(app, "tarnwick"), "--game", game_toml, "--disc", disc, "--renderer", "software",
            "--memcard-dir", os.path.join(scratch, "cards"), "--window-title", TITLE]


DISPLAY = ["Resolution preset", "Screen mode", "Image fit", "Refresh rate", "Picture quality", "Back"]
IMAGE_FIT = ["Fill Screen", "Original proportions", "Fit 16:9", "Fit 21:9", "Cancel"]

scratch = tempfile.mkdtemp(prefix="tw_settings_page_")
try:
    app = copy_program(program, bios, scratch)
    proc = subprocess.Popen(command(app, scratch), cwd=scratch, env=env_with(), stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    lines = []
    for line in proc.stdout:
        lines.append(line)
        if line.startswith("tarnwick: present cadence:"):
            break
    time.sleep(1.0)
    subprocess.run(["xdotool", "search", "--sync", "--name", TITLE, "key", "--window", "%1", "F2"])
    box = box_window("Display settings", proc)
    if box is None:
        failures.append("F2 opened no Display settings box")
    elif click(box, DISPLAY, "Image fit"):
        fit = box_window("Image fit", proc)
        if fit is None:
            failures.append("Image fit opened no box")
        elif click(fit, IMAGE_FIT, "Fit 16:9"):
            # The Display settings page comes back once the Image fit box
            # has gone; Back leaves it.
            again = box_window("Display settings", proc) if box_closed("Image fit", proc) else None
            if again is None or not click(again, DISPLAY, "Back"):
                failures.append("the Display settings page did not come back")
    end_of_run(proc, lines, failures, "the run with the page")
    ini_path = os.path.join(app, "veldcraft-port.ini")
    ini = open(ini_path).read() if os.path.exists(ini_path) else ""
    for key in ("fill=0", "aspect=16:9"):
        if key not in ini.splitlines():
            failures.append(f"veldcraft-port.ini has no line {key}:\n{ini}")

    # The next run, with the stored choice: a 640 x 360 picture between bars
    # of 60 rows in the 640 x 480 window.
    shutil.rmtree(os.path.join(scratch, "screenshots"), ignore_errors=True)
    done = subprocess.run(command(app, scratch), cwd=scratch, env=env_with(PSX_PRESENT_SHOT_AT="150"),
                          capture_output=True, text=True)
    shot = os.path.join(scratch, "screenshots", "frame_150.png")
    if done.returncode != 0 or not os.path.exists(shot):
        failures.append(f"the next run: exit {done.returncode}, shot {os.path.exists(shot)}\n{done.stdout[-2000:]}")
    else:
        width, height, rgb = read_png(shot)
        rows = [sum(rgb[y * width * 3:(y + 1) * width * 3]) for y in range(height)]
        lit = [y for y in range(height) if rows[y] > 0]
        if (width, height) != (640, 480) or not lit or lit[0] < 55 or lit[-1] > 424 or lit[-1] - lit[0] < 300:
            failures.append(f"the next run's picture is not fitted to 16:9: {width}x{height}, "
                            f"lit rows {lit[:1]}..{lit[-1:]}")
        else:
            print(f"next run: picture in rows {lit[0]}..{lit[-1]} of {height}, bars above and below")
finally:
    shutil.rmtree(scratch, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("settings page: ok")
