#!/usr/bin/env python3
"""The demo in the program's window (run under xvfb-run): the windowed run
ends by itself with exit 0 and every check passed, leaving no freeze dump; closing the window mid-run
(the close message a window manager sends, which SDL turns into a quit
event) ends the run with exit 0 and the memory card written; with
PSX_RENDER_THREAD=1 the OpenGL renderer runs on its render thread and the run
still passes every check, also with frame generation forced on; with the
present thread as well the run ends by itself, SIGTERM or a window close
mid-run both end it with exit 0 and the card written, and a fatal error ends
it with 1 and the card written."""
import os
import signal
import subprocess
import sys
import tempfile
import time

program, bios, disc_dir, game_toml, close_window = sys.argv[1:6]
disc = os.path.join(disc_dir, "demo.cue")
failures = []


TITLE = "tarnwick window job"


def command(cards):
    return [program, "--bios", bios, "--game", game_toml, "--disc", disc, "--memcard-dir", cards,
            "--window-title", TITLE]


def card_ok(path):
    if not os.path.isfile(path) or os.path.getsize(path) != 131072:
        return False
    with open(path, "rb") as f:
        return f.read(2) == b"MC"


def thread_names(pid):
    names = []
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                names.append(f.read().strip())
    except OSError:
        pass
    return names


def heartbeat_frame(path):
    """The host frame the run's heartbeat file counts, 0 before the first."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return 0
    at = text.find('"frame_count":')
    if at < 0:
        return 0
    digits = text[at + len('"frame_count":'):].split(",", 1)[0].strip()
    return int(digits) if digits.isdigit() else 0


def ended_early(text, code, cards, way):
    """What is wrong with a run ended mid-run: it must end with 0, early, with
    the card written (and a window close taken as the end of the run)."""
    problems = []
    if code != 0:
        problems.append(f"exit {code}")
    if way == "window close" and "tarnwick: window closed; ending the run" not in text:
        problems.append("the close was not taken as the end of the run")
    if "checks passed" in text:
        problems.append("the run was not ended early")
    if not card_ok(os.path.join(cards, "card1.mcd")):
        problems.append("the memory card was not written")
    return problems


def end_mid_run_with(cards, scratch, env, way):
    """Starts a run, ends it past the demo's save (frame 200) and before its
    end by SIGTERM or a window close; returns its output and the names of its
    threads just before."""
    proc = subprocess.Popen(command(cards), cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, env=env)
    lines = []
    while True:
        line = proc.stdout.readline()
        if not line:
            break
        lines.append(line)
        if line.startswith("tarnwick: present cadence:"):
            break
    # The demo saves at its frame 200, host frame 307 of the run's 407: the
    # run is ended once the heartbeat counts 320, however long a busy
    # machine takes to get there. It is stopped (SIGSTOP) while the end is
    # asked for, so that it goes on only once the request waits for it: its
    # 87 frames left are never used up by this test waiting for a CPU.
    heartbeat = os.path.join(scratch, "psx_freeze_heartbeat.json")
    while proc.poll() is None and heartbeat_frame(heartbeat) < 320:
        time.sleep(0.05)
    if proc.poll() is None:
        os.kill(proc.pid, signal.SIGSTOP)
    seen = thread_names(proc.pid)
    if way == "SIGTERM":
        proc.terminate()
    else:
        closed = subprocess.run([close_window, TITLE], capture_output=True, text=True)
        if closed.returncode != 0:
            failures.append(f"window close: {closed.stderr}")
    if proc.poll() is None:
        os.kill(proc.pid, signal.SIGCONT)
    lines.append(proc.stdout.read())
    proc.wait()
    return "".join(lines), seen, proc.returncode


with tempfile.TemporaryDirectory(prefix="tw_window_job_") as scratch:
    cards = os.path.join(scratch, "cards")
    start = time.monotonic()
    run = subprocess.run(command(cards), cwd=scratch, capture_output=True, text=True)
    wall = time.monotonic() - start
    text = run.stdout + run.stderr
    if run.returncode != 0:
        failures.append(f"windowed run: exit {run.returncode}")
    if "tty: demo: 12/12 checks passed" not in text:
        failures.append("windowed run: not every check passed")
    if "tarnwick: present cadence:" not in text:
        failures.append("windowed run: no present cadence line")
    if not card_ok(os.path.join(cards, "card1.mcd")):
        failures.append("windowed run: no card image")
    # A healthy run (the demo waits for VBlank in one loop while its frames
    # go on) leaves no freeze dump in its working folder.
    dumps = [name for name in os.listdir(scratch) if name.startswith("psx_freeze_dump_")]
    if dumps:
        with open(os.path.join(scratch, dumps[0])) as f:
            failures.append(f"windowed run: freeze dump {dumps[0]} left:\n{f.read()[:1500]}")
    if failures:
        failures.append(text[-3000:])
    else:
        print(f"windowed run: ok ({wall:.2f} s)")

with tempfile.TemporaryDirectory(prefix="tw_window_close_") as scratch:
    cards = os.path.join(scratch, "cards")
    text, _, code = end_mid_run_with(cards, scratch, os.environ, "window close")
    problems = ended_early(text, code, cards, "window close")
    if problems:
        failures.append(f"window close: {', '.join(problems)}\n{text[-3000:]}")
    else:
        print("window close: ok")

def threaded_run(name, env_extra, lines):
    """A run on the render thread: exit 0, every check passed, and `lines` printed."""
    with tempfile.TemporaryDirectory(prefix="tw_window_thread_") as scratch:
        cards = os.path.join(scratch, "cards")
        env = dict(os.environ, PSX_RENDER_THREAD="1", **env_extra)
        run = subprocess.run(command(cards), cwd=scratch, capture_output=True, text=True,
                             env=env)
        text = run.stdout + run.stderr
        problems = []
        if run.returncode != 0:
            problems.append(f"exit {run.returncode}")
        problems += [f"missing: {line}" for line in lines if line not in text]
        if "tty: demo: 12/12 checks passed" not in text:
            problems.append("not every check passed")
        if problems:
            failures.append(f"{name}: {', '.join(problems)}\n{text[-3000:]}")
        else:
            print(f"{name}: ok")


threaded_run("render thread", {}, ["tarnwick: render thread on (OpenGL, 2 frame(s) in flight)"])
# Frame generation forced on: the planner presents the real frames and the
# deadline work runs between them.
threaded_run("frame generation", {"PSX_FRAME_GEN": "1", "PSX_FRAME_GEN_FORCE": "1"},
             ["tarnwick: render thread on (OpenGL, 2 frame(s) in flight)",
              "tarnwick: Smooth motion (frame generation) on (render thread, from surplus only)"])

THREADS = dict(PSX_RENDER_THREAD="1", PSX_PRESENT_THREAD="1", PSX_PRESENT_THREAD_SLOTS="2")

# The render and present threads on: the run ends by itself with exit 0 and
# every check passed.
with tempfile.TemporaryDirectory(prefix="tw_window_present_") as scratch:
    cards = os.path.join(scratch, "cards")
    run = subprocess.run(command(cards), cwd=scratch, capture_output=True, text=True,
                         env=dict(os.environ, **THREADS))
    text = run.stdout + run.stderr
    problems = []
    if run.returncode != 0:
        problems.append(f"exit {run.returncode}")
    if "tarnwick: present thread on (2 slots)" not in text:
        problems.append("the present thread did not start")
    if "tty: demo: 12/12 checks passed" not in text:
        problems.append("not every check passed")
    if not card_ok(os.path.join(cards, "card1.mcd")):
        problems.append("no card image")
    if problems:
        failures.append(f"present thread: {', '.join(problems)}\n{text[-3000:]}")
    else:
        print("present thread: ok")


# The render and present threads on, the run ended mid-run by SIGTERM or by
# closing the window: exit 0, the card written, both threads seen while the
# run went on.
def end_mid_run(way):
    with tempfile.TemporaryDirectory(prefix="tw_window_end_") as scratch:
        cards = os.path.join(scratch, "cards")
        text, seen, code = end_mid_run_with(cards, scratch, dict(os.environ, **THREADS), way)
        problems = ended_early(text, code, cards, way)
        if "tarnwick: render thread on (OpenGL, 2 frame(s) in flight)" not in text:
            problems.append("the render thread did not start")
        if "tarnwick: present thread on (2 slots)" not in text:
            problems.append("the present thread did not start")
        if "tw-present" not in seen or "tw-render" not in seen:
            problems.append(f"threads not seen while running: {seen}")
        if problems:
            failures.append(f"{way} with the threads: {', '.join(problems)}\n{text[-3000:]}")
        else:
            print(f"{way} with the threads: ok")


for way in ("SIGTERM", "window close"):
    end_mid_run(way)

# A fatal error with both threads running (PSX_EXIT_HALT makes the end of
# the guest run one): the threads are stopped by the exit hooks before the
# card is flushed; the run ends with 1, the card written.
with tempfile.TemporaryDirectory(prefix="tw_window_fatal_") as scratch:
    cards = os.path.join(scratch, "cards")
    run = subprocess.run(command(cards), cwd=scratch, capture_output=True, text=True,
                         env=dict(os.environ, PSX_EXIT_HALT="1", **THREADS))
    text = run.stdout + run.stderr
    problems = []
    if run.returncode != 1:
        problems.append(f"exit {run.returncode}")
    if "FATAL: " not in text or "tarnwick: present thread on (2 slots)" not in text:
        problems.append("no fatal end with the threads on")
    if not card_ok(os.path.join(cards, "card1.mcd")):
        problems.append("the memory card was not written")
    if problems:
        failures.append(f"fatal error with the threads: {', '.join(problems)}\n{text[-3000:]}")
    else:
        print("fatal error with the threads: ok")

if failures:
    print("\n".join(failures))
    sys.exit(1)
