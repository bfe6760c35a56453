#!/usr/bin/env python3
"""Post effects in the program's shown window (run under xvfb-run), on the
OpenGL renderer: a preset that inverts the picture, chosen by
PSX_POST_SHADER, by the game configuration's [video] post_shader, or by the
port settings' colour style, inverts the mean of the present shot the run
takes; a preset file of another format version is not used, its message
names the file and its first line, and the picture is as without it. Each
run is the demo, to its end with every check passed."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from opengl_game_toml import write_opengl_game_toml
from present_png import read_png

program, bios, disc_dir, game_toml = sys.argv[1:5]
disc = os.path.join(disc_dir, "demo.cue")
SHOT = 150
failures = []

INVERT_PRESET = "pfx 1\npass invert\nshader invert.glsl\ninput u_tex source\n"
INVERT_SHADER = "void main() { vec4 c = texture(u_tex, v_uv); o = vec4(vec3(1.0) - c.rgb, 1.0); }\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def inverting_preset(folder, name):
    write(os.path.join(folder, "invert.glsl"), INVERT_SHADER)
    path = os.path.join(folder, name)
    write(path, INVERT_PRESET)
    return path


def mean(path):
    width, height, rgb = read_png(path)
    return sum(rgb) / len(rgb)


def run(name, env_extra=None, video="", port_ini=None):
    """A windowed run of a copy of the program in a folder of its own; its
    output and the mean of its present shot (None without one)."""
    scratch = tempfile.mkdtemp(prefix="tw_postfx_")
    try:
        app = os.path.join(scratch, "app")
        os.makedirs(app)
        shutil.copy2(program, os.path.join(app, "tarnwick"))
        os.makedirs(os.path.join(app, "bios"))
        shutil.copy2(bios, os.path.join(app, "bios", "openbios.bin"))  # the bundled BIOS beside it
        toml = os.path.join(scratch, "game.toml")
        write_opengl_game_toml(game_toml, toml, video(scratch) if video else "")
        if port_ini is not None:
            write(os.path.join(app, "veldcraft-port.ini"), port_ini(app))
        env = {k: v for k, v in os.environ.items() if not k.startswith(("PSX_", "PS1_"))}
        env["PSX_PRESENT_SHOT_AT"] = str(SHOT)
        env.update((env_extra or (lambda s: {}))(scratch))
        cmd = [os.path.join(app, "tarnwick"), "--bios", bios, "--game", toml, "--disc", disc, "--memcard-dir",
               os.path.join(scratch, "cards"), "--window-title", "tarnwick post effects test"]
        done = subprocess.run(cmd, cwd=scratch, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True)
        text = done.stdout
        if done.returncode != 0:
            failures.append(f"{name}: exit {done.returncode}\n{text[-3000:]}")
        if "tty: demo: 12/12 checks passed" not in text:
            failures.append(f"{name}: not every check passed\n{text[-3000:]}")
        if "VELDCRAFT_DISPLAY renderer=opengl" not in text:
            failures.append(f"{name}: the OpenGL renderer did not start\n{text[-3000:]}")
        shot = None
        for root, _, files in os.walk(scratch):
            if f"frame_{SHOT}.png" in files:
                shot = mean(os.path.join(root, f"frame_{SHOT}.png"))
        if shot is None:
            failures.append(f"{name}: no present shot at frame {SHOT}")
        else:
            print(f"{name}: mean {shot:.2f}")
        return text, shot
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


_, plain = run("no post effect")
inverted = {
    "PSX_POST_SHADER": run("PSX_POST_SHADER", env_extra=lambda s: {
        "PSX_POST_SHADER": inverting_preset(os.path.join(s, "fx"), "invert.pfx")}),
    "[video] post_shader": run("[video] post_shader", video=lambda s: (
        'post_shader = "' + inverting_preset(os.path.join(s, "fx"), "invert.pfx") + '"\n')),
    "style": run("style", port_ini=lambda app: (
        inverting_preset(os.path.join(app, "veldcraft-postfx"), "vibrant.pfx") and "style=vibrant\n")),
}
if plain is not None:
    if not 5.0 < plain < 250.0:
        failures.append(f"the plain picture's mean {plain:.2f} cannot show an inversion")
    for name, (text, shot) in inverted.items():
        if not re.search(r"tarnwick: post shader '[^']*(invert|vibrant)\.pfx' \(1 passes\)\n", text):
            failures.append(f"{name}: the preset was not loaded\n{text[-3000:]}")
        if shot is not None and abs(shot - (255.0 - plain)) > 2.0:
            failures.append(f"{name}: mean {shot:.2f}, not the inverse of {plain:.2f}")

# A preset of another format version: its message, and the picture as it is.
bad_text, bad = run("pfx 2 file", env_extra=lambda s: {
    "PSX_POST_SHADER": (write(os.path.join(s, "v2.pfx"), INVERT_PRESET.replace("pfx 1", "pfx 2")),
                        os.path.join(s, "v2.pfx"))[1]})
said = re.search(r"tarnwick: post effect '([^']*)' not loaded: line 1: expected 'pfx 1' first\n", bad_text)
if said is None or not said.group(1).endswith("v2.pfx"):
    failures.append(f"pfx 2 file: no message naming the file and its first line\n{bad_text[-3000:]}")
if bad is not None and plain is not None and abs(bad - plain) > 2.0:
    failures.append(f"pfx 2 file: mean {bad:.2f}, not the plain {plain:.2f}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("post effects: ok")
