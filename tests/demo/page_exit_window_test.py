#!/usr/bin/env python3
"""A run ended by its exit signal while a settings page is open (run under
xvfb-run): the demo in the program's shown window gets F2 (the Display
settings page, SDL's message box, which SDL draws in a process of its own)
and then SIGTERM; a second run gets F8 (the Controllers page) and SIGINT to
its whole process group, as Ctrl+C in a terminal sends it; a third gets F7
(the save-state menu, the program's own modal loop) and SIGTERM. Each run
ends at its next safe point with exit 0 (never through the fallback that
ends a run which does not stop), its cards written, and leaves no process
of the program and no box on screen; the next run (headless)
inserts both cards and passes the demo's card check."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from message_boxes import box_window, env_with
from run_leftovers import card_problems, processes_of

program, bios, disc_dir, game_toml = sys.argv[1:5]
disc = os.path.join(disc_dir, "demo.cue")
TITLE = "tarnwick page exit test"
failures = []


def command(app, scratch, *extra):
    return [os.path.join(app, "tarnwick"), "--game", game_toml, "--disc", disc, "--memcard-dir",
            os.path.join(scratch, "cards"), *extra]


def ended_with_page(app, scratch, key, box_title, sig, to_group):
    """One windowed run: the page of `key` open, then `sig`; the checks."""
    name = f"{key} then {signal.Signals(sig).name}"
    exe = os.path.join(app, "tarnwick")
    proc = subprocess.Popen(command(app, scratch, "--renderer", "software", "--window-title", TITLE), cwd=scratch,
                            env=env_with(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            start_new_session=True)
    lines, shown = [], threading.Event()

    def read():
        for line in proc.stdout:
            lines.append(line)
            if line.startswith("tarnwick: present cadence:"):
                shown.set()
        shown.set()  # the output ended
    reader = threading.Thread(target=read)
    reader.start()
    shown.wait()
    if not any(line.startswith("tarnwick: present cadence:") for line in lines):
        failures.append(f"{name}: the window was never shown")
    time.sleep(1.0)
    subprocess.run(["xdotool", "search", "--sync", "--name", TITLE, "key", "--window", "%1", key])
    if box_title is not None:
        if box_window(box_title, proc) is None:
            failures.append(f"{name}: {key} opened no {box_title} box")
    else:
        time.sleep(1.0)
    started = time.monotonic()
    if to_group:
        os.killpg(proc.pid, sig)
    else:
        proc.send_signal(sig)
    code = proc.wait()
    took = time.monotonic() - started
    reader.join()
    text = "".join(lines)
    if code != 0:
        failures.append(f"{name}: exit {code} after {took:.1f} s\n{text[-2000:]}")
    for bad in ("did not stop within", "NOT saved", "not inserted"):
        if bad in text:
            failures.append(f"{name}: the run says '{bad}':\n{text[-2000:]}")
    # No process of the run is left, and no box on screen. The run ended
    # its box's process before its own end; a busy machine may still be
    # reaping it, which a process that outlives the run never is: one left
    # waits for the test's own time limit.
    while processes_of(exe):
        time.sleep(0.1)
    if box_title is not None and box_window(box_title) is not None:
        failures.append(f"{name}: the {box_title} box is still on screen")
    # The cards are written, and the locks let go of.
    failures.extend(f"{name}: {problem}" for problem in card_problems(os.path.join(scratch, "cards")))
    print(f"{name}: exit {code} after {took:.1f} s")


def next_run_inserts_both_cards(app, scratch, after):
    done = subprocess.run(command(app, scratch, "--headless"), cwd=scratch, env=env_with(), capture_output=True,
                          text=True)
    text = done.stdout + done.stderr
    if done.returncode != 0 or "tty: demo: 12/12 checks passed" not in text:
        failures.append(f"the run after {after}: exit {done.returncode}\n{text[-2000:]}")
    for n in (1, 2):
        if f"memory card {n}:" in done.stderr:
            failures.append(f"the run after {after}: card {n} was not inserted:\n{done.stderr[-2000:]}")


scratch = tempfile.mkdtemp(prefix="tw_page_exit_")
try:
    app = os.path.join(scratch, "app")
    os.makedirs(os.path.join(app, "bios"))
    shutil.copy2(program, os.path.join(app, "tarnwick"))
    shutil.copy2(bios, os.path.join(app, "bios", "openbios.bin"))
    for key, title, sig, group in (("F2", "Display settings", signal.SIGTERM, False),
                                   ("F8", "Controllers", signal.SIGINT, True),
                                   ("F7", None, signal.SIGTERM, False)):
        ended_with_page(app, scratch, key, title, sig, group)
        next_run_inserts_both_cards(app, scratch, f"{key} and {signal.Signals(sig).name}")
finally:
    shutil.rmtree(scratch, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("page exit: ok")
