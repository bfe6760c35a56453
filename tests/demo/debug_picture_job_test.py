#!/usr/bin/env python3
"""The picture commands of the debug server end to end: the built program
runs the demo disc in a window on an X server of this test's own (Xvfb)
with the OpenGL renderer and the debug server. Once frames are running, a
client asks for a screenshot (a PNG of the displayed area in the server's
output folder, decoded here), for a present shot (refused, with its reason,
for a path that is not a bare file name; written for a bare name), for a frame of the display ring and the
frame fingerprints that the running server keeps, for the comparison of the OpenGL renderer's
VRAM surface with the CPU-side VRAM image (no pixel may differ), and quits.
Exit 77 (skipped) on a machine without Xvfb.

usage: debug_picture_job_test.py program disc_dir game_toml
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

from debug_client import (game_toml_with_port, free_port, png_size_and_pixels, request, screenshot_problems,
                          wait_token_path)
from own_x_server import XVFB, start_xvfb

program, disc_dir, game_toml = (os.path.abspath(a) for a in sys.argv[1:4])
def main():
    if not os.access(XVFB, os.X_OK):
        print("Xvfb is not installed (tools/setup-deps.sh installs it)")
        return 77
    xvfb, display = start_xvfb()
    try:
        return run(display)
    finally:
        xvfb.send_signal(signal.SIGTERM)
        xvfb.wait()


def run(display):
    with tempfile.TemporaryDirectory(prefix="tw_debug_picture_") as scratch:
        port = free_port()
        toml = game_toml_with_port(game_toml, scratch, port)
        env = dict(os.environ, PSX_DEBUG_SERVER="1", XDG_RUNTIME_DIR=scratch, DISPLAY=display,
                   SDL_AUDIODRIVER="dummy")
        env.pop("SDL_VIDEODRIVER", None)
        out_path = os.path.join(scratch, "out.txt")
        with open(out_path, "w") as out:
            proc = subprocess.Popen(
                [program, "--renderer", "opengl", "--game", toml, "--disc", os.path.join(disc_dir, "demo.cue"),
                 "--memcard-dir", os.path.join(scratch, "cards")],
                cwd=scratch, stdout=out, stderr=subprocess.STDOUT, env=env)
        problems = []
        try:
            problems = talk(proc, port, out_path, scratch)
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        log = open(out_path).read()
        if "GL GPU pipeline ready" not in log:
            problems.append("the OpenGL renderer did not come up")
        if problems:
            print("; ".join(problems) + "\n" + log[-3000:])
            return 1
        print("ok")
        return 0


def talk(proc, port, out_path, scratch):
    problems = []
    token_path = wait_token_path(proc, out_path)
    if token_path is None:
        return ["the server did not start"]
    token = open(token_path).read().strip()

    def ask(cmd, rid, **args):
        return request(port, json.dumps(dict(cmd=cmd, id=rid, token=token, **args)))

    # Let the demo draw some frames first (its first ones are black). A
    # busy machine only makes them come later: the wait ends with the
    # frames or with the program (the test's own time limit bounds it).
    first = None
    while proc.poll() is None:
        frame = json.loads(ask("frame", 1))["frame"]
        first = frame if first is None else first
        if frame >= first + 300:
            break
        time.sleep(0.05)
    else:
        return ["the frame counter did not advance: the program ended first"]

    # The demo turns its display on once it has drawn its first picture.
    problems += screenshot_problems(ask, os.path.join(scratch, "psx_debug_output"), 2, proc)

    # A present shot: a path that is not a bare file name is refused with
    # that reason; a bare name is written from the next present.
    refused = json.loads(ask("present_shot", 8, path="shots/x.png"))
    if refused.get("ok") is not False or not refused.get("error", "").startswith(
            'present_shot refused: path "shots/x.png" is not a bare file name'):
        problems.append(f"present_shot of a folder path: {refused}")
    staged = json.loads(ask("present_shot", 9, path="present.png"))
    if staged.get("ok") is not True or staged.get("staged") is not True:
        problems.append(f"present_shot: {staged}")
    else:
        seq = None
        while proc.poll() is None:
            seq = json.loads(ask("present_shot_seq", 10))
            if seq.get("seq", 0) > staged["seq"]:
                break
            time.sleep(0.05)
        if seq is None or seq.get("seq", 0) <= staged["seq"] or seq.get("wrote") != 1:
            problems.append(f"present_shot_seq after the shot: {seq}")
        else:
            try:
                width, height, _ = png_size_and_pixels(os.path.join(scratch, "psx_debug_output", "present.png"))
                if width < 1 or height < 1:
                    problems.append(f"present shot {width}x{height}")
            except (OSError, ValueError) as e:
                problems.append(f"present shot file: {e}")

    # The display ring and the fingerprint ring fill once per frame while
    # the server runs.
    ring = json.loads(ask("display_ring_stats", 5))
    if ring.get("ok") is not True or ring.get("valid", 0) < 1:
        problems.append(f"display_ring_stats: {ring}")
    else:
        got = json.loads(ask("display_ring_get", 6, frame=ring["newest_frame"], path="ring.png"))
        if got.get("ok") is not True:
            problems.append(f"display_ring_get: {got}")
        else:
            try:
                width, height, _ = png_size_and_pixels(os.path.join(scratch, "psx_debug_output", "ring.png"))
                if (width, height) != (got["width"], got["height"]):
                    problems.append(f"display ring picture {width}x{height} for reply {got}")
            except (OSError, ValueError) as e:
                problems.append(f"display ring file: {e}")
    prints = json.loads(ask("frame_fingerprint", 7, count=4))
    if prints.get("ok") is not True or prints.get("total", 0) < 1 or len(prints.get("entries", [])) < 1:
        problems.append(f"frame_fingerprint: {str(prints)[:300]}")

    diff_reply = ask("gl_vram_diff", 3)
    diff = json.loads(diff_reply)
    if diff.get("ok") is not True or diff.get("mismatches") != 0 or diff.get("bbox") != [1024, 512, -1, -1]:
        problems.append("gl_vram_diff: " + diff_reply.strip())
    peek = json.loads(ask("gl_fbo_peek", 4, x=0, y=0, w=4, h=2))
    if peek.get("ok") is not True or len(peek.get("hex", "")) != 32:
        problems.append(f"gl_fbo_peek: {peek}")

    quit_reply = ask("quit", 99)
    if quit_reply != '{"id":99,"ok":true}\n':
        problems.append("quit reply " + quit_reply)
    code = proc.wait()
    if code != 0:
        problems.append(f"exit {code}")
    return problems


sys.exit(main())
