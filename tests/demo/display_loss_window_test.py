#!/usr/bin/env python3
"""The X server of a windowed run goes away, on an X server of this test's
own (Xvfb): the demo in the program's window, then

- Ctrl+C as under xvfb-run: the terminal's SIGINT reaches the run and its
  X server together, and the X server goes first. Made certain here: the
  run is stopped (SIGSTOP), gets SIGINT, its X server gets SIGINT and ends,
  and the run goes on (SIGCONT) with the signal waiting and no display. The
  run ends with exit 0 through its exit hooks (the run report names
  "signal_sigint"), without the display library's "X connection ...
  broken" line; with the OpenGL renderer and its render and present
  threads (which meet the loss first), and with the software renderer;
- the X server ends alone (no signal): the run ends by itself with exit 1
  and that line, through its exit hooks too, with every renderer thread on.

Each time the cards are written and their locks let go of, and no process
of the run is left.

usage: display_loss_window_test.py program bios disc_dir game_toml
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

from message_boxes import copy_program, env_with
from own_x_server import start_xvfb
from run_leftovers import card_problems, processes_of

program, bios, disc_dir, game_toml = (os.path.abspath(a) for a in sys.argv[1:5])
THREADS = {"PSX_RENDER_THREAD": "1", "PSX_PRESENT_THREAD": "1"}
failures = []


def one_run(app, scratch, name, renderer, threads, ready_line, sig):
    """One windowed run whose X server goes away once `ready_line` is out:
    with `sig` waiting (Ctrl+C's order), or alone (sig None)."""
    xvfb, display = start_xvfb()
    cards = os.path.join(scratch, "cards")
    shutil.rmtree(cards, ignore_errors=True)
    report = os.path.join(scratch, "psx_last_run_report.json")
    if os.path.exists(report):
        os.remove(report)
    env = env_with(DISPLAY=display, SDL_AUDIODRIVER="dummy", **(THREADS if threads else {}))
    env.pop("SDL_VIDEODRIVER", None)
    exe = os.path.join(app, "tarnwick")
    proc = subprocess.Popen([exe, "--game", game_toml, "--disc", os.path.join(disc_dir, "demo.cue"),
                             "--memcard-dir", cards, "--renderer", renderer], cwd=scratch, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
    lines, ready = [], threading.Event()

    def read():
        for line in proc.stdout:
            lines.append(line)
            if line.startswith(ready_line):
                ready.set()
    reader = threading.Thread(target=read)
    reader.start()
    if not ready.wait(120):
        failures.append(f"{name}: no '{ready_line}' line")
    if proc.poll() is not None:
        failures.append(f"{name}: the run ended before its X server did")
    elif sig is not None:
        proc.send_signal(signal.SIGSTOP)
        proc.send_signal(sig)
        xvfb.send_signal(signal.SIGINT)
        xvfb.wait(timeout=60)
        proc.send_signal(signal.SIGCONT)
    else:
        xvfb.send_signal(signal.SIGINT)
        xvfb.wait(timeout=60)
    try:
        code = proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        failures.append(f"{name}: the run did not end within 60 s of its X server")
        proc.kill()
        code = proc.wait(timeout=60)
    reader.join(timeout=30)
    if xvfb.poll() is None:
        xvfb.kill()
        xvfb.wait()
    text = "".join(lines)
    broken = f"X connection to {display} broken (explicit kill or server shutdown).\n"
    want_code, want_broken, want_origin = (0, 0, "signal_sigint") if sig is not None else (1, 1, "unknown")
    if code != want_code:
        failures.append(f"{name}: exit {code}, not {want_code}\n{text[-2000:]}")
    if text.count(broken) != want_broken:
        failures.append(f"{name}: the line '{broken.strip()}' is there {text.count(broken)} times, "
                        f"not {want_broken}\n{text[-2000:]}")
    for bad in ("did not stop within", "NOT saved", "not inserted"):
        if bad in text:
            failures.append(f"{name}: the run says '{bad}':\n{text[-2000:]}")
    try:
        with open(report) as f:
            origin = json.load(f).get("exit_origin")
    except (OSError, ValueError) as e:
        origin = f"no report ({e})"
    if origin != want_origin:
        failures.append(f"{name}: the run report's exit origin is {origin!r}, not {want_origin!r}")
    left = processes_of(exe)
    if left:
        failures.append(f"{name}: processes of the run are left: {sorted(left)}")
        for pid in left:
            os.kill(pid, signal.SIGKILL)
    failures.extend(f"{name}: {problem}" for problem in card_problems(cards))
    print(f"{name}: exit {code}")


scratch = tempfile.mkdtemp(prefix="tw_display_loss_")
try:
    app = copy_program(program, bios, scratch)
    render_thread = "tarnwick: render thread on"
    cadence = "tarnwick: present cadence:"
    for name, renderer, threads, ready_line, sig in (
            ("Ctrl+C, OpenGL with its threads", "opengl", True, render_thread, signal.SIGINT),
            ("Ctrl+C, software", "software", False, cadence, signal.SIGINT),
            ("X server ends alone, OpenGL with its threads", "opengl", True, render_thread, None)):
        one_run(app, scratch, name, renderer, threads, ready_line, sig)
finally:
    shutil.rmtree(scratch, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("display loss: ok")
