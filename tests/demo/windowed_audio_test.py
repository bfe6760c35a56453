#!/usr/bin/env python3
"""The built program runs the demo in a window (SDL's offscreen video
driver, no display needed) with its sound on SDL's "disk" audio driver: the
device receives the demo's sound. Then with an audio driver that finds no
device (ALSA on a machine without a sound card): the run says so in one
line of its own, none of the audio library's, and ends as well as before.

usage: windowed_audio_test.py program disc_dir game_toml
"""
import os
import struct
import subprocess
import sys
import tempfile

program, disc_dir, game_toml = sys.argv[1:4]
failures = []


def run(scratch, audio_env):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", **audio_env)
    return subprocess.run(
        [program, "--game", game_toml, "--disc", os.path.join(disc_dir, "demo.cue"),
         "--memcard-dir", os.path.join(scratch, "cards")],
        cwd=scratch, env=env, capture_output=True, text=True)


with tempfile.TemporaryDirectory(prefix="tw_windowed_audio_") as scratch:
    stream = os.path.join(scratch, "stream.raw")
    r = run(scratch, {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": stream})
    if r.returncode != 0:
        failures.append(f"disk driver run: exit {r.returncode}\n{r.stderr[-2000:]}")
    if "ALSA lib" in r.stderr or "no audio device" in r.stderr:
        failures.append(f"disk driver run: audio messages\n{r.stderr[-2000:]}")
    data = open(stream, "rb").read() if os.path.exists(stream) else b""
    samples = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
    loud = sum(1 for s in samples if abs(s) > 1024)
    if len(data) % 4 != 0 or loud < 1000:
        failures.append(f"disk driver run: {len(data)} bytes written, {loud} loud samples")

    r = run(scratch, {"SDL_AUDIODRIVER": "alsa"})
    ours = [l for l in r.stderr.splitlines() if l.startswith("tarnwick: no audio device could be opened (")]
    if not ours and r.returncode == 0:
        print("an ALSA device opened on this machine: the no-device case is not checked")
    else:
        if r.returncode != 0:
            failures.append(f"no-device run: exit {r.returncode}\n{r.stderr[-2000:]}")
        if len(ours) != 1 or not ours[0].endswith("; running without sound"):
            failures.append(f"no-device run: {len(ours)} lines of ours\n{r.stderr[-2000:]}")
        if "ALSA lib" in r.stderr:
            failures.append(f"no-device run: the audio library's messages\n{r.stderr[-2000:]}")
        if "tarnwick runtime: execution completed" not in r.stdout:
            failures.append("no-device run: the demo did not run to its end")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
