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
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from present_png import read_png

program, bios, disc_dir, game_toml = sys.argv[1:5]
disc = os.path.join(disc_dir, "demo.cue")
TITLE = "tarnwick settings page test"
BUTTON = (105, 102, 99)  # SDL's X11 message box: button face, label ink
INK = (209, 207, 205)
failures = []


def box_window(title, timeout=30.0):
    """The X window id of the message box titled `title`, once it is shown."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
        for line in tree.splitlines():
            m = re.match(r'\s*(0x[0-9a-f]+) "' + re.escape(title) + '"', line)
            if m:
                return m.group(1)
        time.sleep(0.2)
    return None


def xwd_pixels(window):
    """Width, height and a pixel reader of an X screenshot of the window."""
    data = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True, timeout=30).stdout
    be = lambda at: struct.unpack(">I", data[at:at + 4])[0]
    header, width, height, order, bpp, line, ncolors = be(0), be(16), be(20), be(28), be(44), be(48), be(76)
    at = header + ncolors * 12
    step = bpp // 8

    def pixel(x, y):
        p = data[at + y * line + x * step:at + y * line + x * step + 4]
        return (p[2], p[1], p[0]) if order == 0 else (p[1], p[2], p[3])
    return width, height, pixel


def buttons(window, labels):
    """The centre of each labelled button of the box, in label order."""
    width, height, pixel = xwd_pixels(window)
    for y in range(height - 1, -1, -1):
        runs, start = [], None
        for x in range(width + 1):
            on = x < width and pixel(x, y) == BUTTON
            if on and start is None:
                start = x
            elif not on and start is not None:
                if x - start >= 20:
                    runs.append((start, x - start))
                start = None
        if len(runs) == len(labels):
            break
    else:
        return None
    top = y
    while top > 0 and pixel(runs[0][0] + 2, top - 1) in (BUTTON, INK):
        top -= 1
    centres = [(x + w // 2, (top + y) // 2) for x, w in runs]
    # The labels' ink: the longest label against the shortest says the order.
    ink = [sum(1 for yy in range(top, y + 1) for xx in range(x, x + w) if pixel(xx, yy) == INK) for x, w in runs]
    longest = max(range(len(labels)), key=lambda i: len(labels[i]))
    shortest = min(range(len(labels)), key=lambda i: len(labels[i]))
    if (ink[longest] > ink[shortest]) != (len(labels[longest]) > len(labels[shortest])) or ink[longest] == ink[shortest]:
        centres.reverse()
    return centres


def click(window, labels, label):
    where = buttons(window, labels)
    if where is None:
        failures.append(f"the buttons {labels} were not found in the box")
        return False
    x, y = where[labels.index(label)]
    subprocess.run(["xdotool", "mousemove", "--window", str(int(window, 16)), str(x), str(y), "click", "1"],
                   check=False, timeout=30)
    return True


def copy_program(scratch):
    app = os.path.join(scratch, "app")
    os.makedirs(os.path.join(app, "bios"))
    shutil.copy2(program, os.path.join(app, "tarnwick"))
    shutil.copy2(bios, os.path.join(app, "bios", "openbios.bin"))
    return app


def command(app, scratch):
    return [os.path.join(app, "tarnwick"), "--game", game_toml, "--disc", disc, "--renderer", "software",
            "--memcard-dir", os.path.join(scratch, "cards"), "--window-title", TITLE]


def env_with(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PSX_", "PS1_"))}
    env.update(extra)
    return env


DISPLAY = ["Resolution preset", "Screen mode", "Image fit", "Refresh rate", "Picture quality", "Back"]
IMAGE_FIT = ["Fill Screen", "Original proportions", "Fit 16:9", "Fit 21:9", "Cancel"]

scratch = tempfile.mkdtemp(prefix="tw_settings_page_")
try:
    app = copy_program(scratch)
    proc = subprocess.Popen(command(app, scratch), cwd=scratch, env=env_with(), stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    lines = []
    for line in proc.stdout:
        lines.append(line)
        if line.startswith("tarnwick: present cadence:"):
            break
    time.sleep(1.0)
    subprocess.run(["xdotool", "search", "--sync", "--name", TITLE, "key", "--window", "%1", "F2"], timeout=30)
    box = box_window("Display settings")
    if box is None:
        failures.append("F2 opened no Display settings box")
    elif click(box, DISPLAY, "Image fit"):
        fit = box_window("Image fit")
        if fit is None:
            failures.append("Image fit opened no box")
        elif click(fit, IMAGE_FIT, "Fit 16:9"):
            # The Display settings page comes back; Back leaves it.
            time.sleep(0.5)
            again = box_window("Display settings")
            if again is None or not click(again, DISPLAY, "Back"):
                failures.append("the Display settings page did not come back")
    try:
        rest, _ = proc.communicate(timeout=240)
    except subprocess.TimeoutExpired:
        proc.kill()
        rest, _ = proc.communicate()
        failures.append("the run did not end (a box left open?)")
    text = "".join(lines) + rest
    if proc.returncode != 0 or "tty: demo: 12/12 checks passed" not in text:
        failures.append(f"the run with the page: exit {proc.returncode}\n{text[-3000:]}")
    if "no message box could be shown" in text:
        failures.append(f"no message box could be shown:\n{text[-2000:]}")
    ini_path = os.path.join(app, "veldcraft-port.ini")
    ini = open(ini_path).read() if os.path.exists(ini_path) else ""
    for key in ("fill=0", "aspect=16:9"):
        if key not in ini.splitlines():
            failures.append(f"veldcraft-port.ini has no line {key}:\n{ini}")

    # The next run, with the stored choice: a 640 x 360 picture between bars
    # of 60 rows in the 640 x 480 window.
    shutil.rmtree(os.path.join(scratch, "screenshots"), ignore_errors=True)
    done = subprocess.run(command(app, scratch), cwd=scratch, env=env_with(PSX_PRESENT_SHOT_AT="150"),
                          capture_output=True, text=True, timeout=240)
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
