#!/usr/bin/env python3
"""The windowed demo with every renderer thread on, in the ThreadSanitizer
build (run under xvfb-run): the OpenGL renderer at internal scale 2 with the
render, present and frame-generation threads and dynamic resolution, beside
the same run without the threads.

Fails when ThreadSanitizer reports anything (the GL driver's own
synchronisation is suppressed by .ci/tsan.supp, nothing of ours is), when
either run does not end with exit 0 and every check passed, when the demo's
result block (each check with its hashes) differs between the two runs, or
when a present shot of the threaded run is missing or differs in any pixel
from the one of the run without threads (the pictures presented through the
present thread's slots and frame generation's held image are the direct
present's, pixel for pixel; the count of differing pixels is printed).

Command line: tsan_window_run.py PROGRAM GAME_TOML DISC SUPPRESSIONS
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "demo"))
from present_png import read_png  # noqa: E402

program, game_toml, disc, suppressions = (os.path.abspath(a) for a in sys.argv[1:5])
SHOTS = [60, 150, 250, 330]
THREADS = {"PSX_RENDER_THREAD": "1", "PSX_PRESENT_THREAD": "1", "PSX_FRAME_GEN": "1",
           "PSX_FRAME_GEN_FORCE": "1"}
failures = []


def game_config(scratch):
    """The demo's game.toml with absolute paths and the OpenGL renderer."""
    base = os.path.dirname(os.path.abspath(game_toml))
    with open(game_toml) as f:
        text = f.read()
    text = re.sub(r'^(exe|seeds) = "([^"]+)"', lambda m: f'{m.group(1)} = "{os.path.join(base, m.group(2))}"',
                  text, flags=re.M)
    path = os.path.join(scratch, "game.toml")
    with open(path, "w") as f:
        f.write(text + '\n[video]\nrenderer = "opengl"\n')
    return path


def run(name, scratch, threaded):
    """One windowed run; its output, the result block and the shot folder."""
    env = dict(os.environ)
    for key in THREADS:
        env.pop(key, None)
    env.update({"PSX_INTERNAL_RESOLUTION": "480", "PSX_DYNRES": "1",
                "PSX_PRESENT_SHOT_AT": ",".join(str(s) for s in SHOTS),
                "TSAN_OPTIONS": f"suppressions={suppressions}:log_path={os.path.join(scratch, 'tsan')}"})
    if threaded:
        env.update(THREADS)
    cmd = [program, "--game", game_config(scratch), "--disc", disc, "--renderer", "opengl",
           "--memcard-dir", os.path.join(scratch, "cards"), "--window-title", f"tarnwick tsan {name}"]
    child = subprocess.Popen(cmd, cwd=scratch, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True)
    try:
        text, _ = child.communicate(timeout=600)
    except subprocess.TimeoutExpired:
        # A run that does not end is a hang: its threads' stacks (when gdb
        # is there) and the end of its output say where.
        stacks = ""
        if shutil.which("gdb"):
            stacks = subprocess.run(["gdb", "-p", str(child.pid), "-batch", "-ex", "thread apply all bt 30"],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                    timeout=120).stdout
        child.kill()
        text, _ = child.communicate()
        failures.append(f"{name}: did not end within 600 s\n{text[-3000:]}\n{stacks[-20000:]}")
        return [], os.path.join(scratch, "screenshots")
    reports = ""
    for entry in sorted(os.listdir(scratch)):
        if entry.startswith("tsan."):
            with open(os.path.join(scratch, entry)) as f:
                reports += f.read()
    if "WARNING: ThreadSanitizer" in reports or "ERROR: ThreadSanitizer" in reports:
        failures.append(f"{name}: ThreadSanitizer reported:\n{reports[:20000]}")
    if child.returncode != 0:
        failures.append(f"{name}: exit {child.returncode}\n{text[-3000:]}")
    if "tty: demo: 12/12 checks passed" not in text:
        failures.append(f"{name}: not every check passed\n{text[-3000:]}")
    if threaded and "tarnwick: present thread on" not in text:
        failures.append(f"{name}: the present thread did not start")
    if threaded and "tarnwick: render thread on (OpenGL" not in text:
        failures.append(f"{name}: the render thread did not start")
    block = [line for line in text.splitlines() if line.startswith("tty: demo: ")]
    return block, os.path.join(scratch, "screenshots")


def compare_shots(direct, threaded):
    for frame in SHOTS:
        a_path, b_path = (os.path.join(d, f"frame_{frame}.png") for d in (direct, threaded))
        if not os.path.isfile(a_path) or not os.path.isfile(b_path):
            failures.append(f"shot {frame}: missing ({a_path}: {os.path.isfile(a_path)}, "
                            f"{b_path}: {os.path.isfile(b_path)})")
            continue
        wa, ha, a = read_png(a_path)
        wb, hb, b = read_png(b_path)
        if (wa, ha) != (wb, hb):
            failures.append(f"shot {frame}: {wa}x{ha} without threads, {wb}x{hb} with them")
            continue
        worst = max((abs(p - q) for p, q in zip(a, b)), default=0)
        pixels = sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])
        print(f"shot {frame}: {pixels} pixel(s) differ, by at most {worst}")
        if pixels != 0:
            failures.append(f"shot {frame}: {pixels} pixel(s) of the threaded run's picture differ, "
                            f"by up to {worst}")


with tempfile.TemporaryDirectory(prefix="tw_tsan_direct_") as direct_dir, \
        tempfile.TemporaryDirectory(prefix="tw_tsan_threads_") as thread_dir:
    direct_block, direct_shots = run("without threads", direct_dir, False)
    thread_block, thread_shots = run("with the threads", thread_dir, True)
    if not direct_block or direct_block != thread_block:
        failures.append("the result blocks differ:\n" + "\n".join(direct_block) + "\n---\n" +
                        "\n".join(thread_block))
    compare_shots(direct_shots, thread_shots)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("windowed threaded run under ThreadSanitizer: ok")
