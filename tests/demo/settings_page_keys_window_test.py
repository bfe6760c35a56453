#!/usr/bin/env python3
"""The settings pages used with the keyboard alone in the program's shown
window (run under xvfb-run), keys sent with xdotool: on every page Return
presses the first choice (on a page of values, the value in force) and
Escape the Back, Cancel, Close or OK button. F1, then Return opens Display
settings; Return opens Resolution preset (nothing stored); Escape is its
Cancel and Escape again Back, which leaves. F8, then Return opens Player 1;
Escape is its Back. F9's diagnostics close with Return. Nothing was chosen,
so no settings file is written, and the run goes on to its end with every
check passed."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from message_boxes import box_closed, box_window, copy_program, end_of_run, env_with, kill_with_boxes, press

program, bios, disc_dir, game_toml = sys.argv[1:5]
disc = os.path.join(disc_dir, "demo.cue")
TITLE = "tarnwick settings keys test"
failures = []


def step(window, key, title, then=None):
    """Presses `key` in the box `window` (titled `title`); the box must close.
    With `then`, the box of that title that follows (or None)."""
    press(window, key)
    if not box_closed(title, proc):
        failures.append(f"{key} did not close the {title} box")
        return None
    if then is None:
        return None
    following = box_window(then, proc)
    if following is None:
        failures.append(f"{key} on the {title} box opened no {then} box")
    return following


def function_key(key, title):
    """Sends a function key to the program's window; the box it opens."""
    subprocess.run(["xdotool", "search", "--sync", "--name", TITLE, "key", "--window", "%1", key])
    box = box_window(title, proc)
    if box is None:
        failures.append(f"{key} opened no {title} box")
    return box


scratch = tempfile.mkdtemp(prefix="tw_settings_keys_")
try:
    app = copy_program(program, bios, scratch)
    proc = subprocess.Popen([os.path.join(app, "tarnwick"), "--game", game_toml, "--disc", disc, "--renderer",
                             "software", "--memcard-dir", os.path.join(scratch, "cards"), "--window-title", TITLE],
                            cwd=scratch, env=env_with(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    lines = []
    for line in proc.stdout:
        lines.append(line)
        if line.startswith("tarnwick: present cadence:"):
            break
    time.sleep(1.0)
    # Each page session: the function key and the box it opens, then the
    # keys pressed and the box each leads to (None: the pages are left).
    sessions = [
        ("F1", "Game settings", [("Return", "Display settings"), ("Return", "Resolution preset"),
                                 ("Escape", "Display settings"), ("Escape", None)]),
        ("F8", "Controllers", [("Return", "Player 1"), ("Escape", None)]),
        ("F9", "Hollowmere", [("Return", None)]),
    ]
    for key, title, keys in sessions:
        box = function_key(key, title)
        for pressed, then in keys:
            if box is None:
                break
            following = step(box, pressed, title, then)
            box, title = following, then
        if failures:
            kill_with_boxes(proc)  # a box left open holds the run
            break
    # A run ended for a box a key left open says nothing more.
    end_of_run(proc, lines, failures, "the run with the pages", ended=bool(failures))
    if os.path.exists(os.path.join(app, "veldcraft-port.ini")):
        failures.append("a settings file was written though nothing was chosen")
finally:
    shutil.rmtree(scratch, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("settings pages by keys: ok")
