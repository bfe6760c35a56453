#!/usr/bin/env python3
"""Game-text translation in the built program: the demo's game folder,
copied with a translations folder of ours beside its game configuration,
runs headless. Start-up loads the translation file from the project root,
and the text hook replaces the text the demo passes to its console routine
("demo: " before every result line) with the translation's full-width
glyph codes, which reach the console output as they are. Every check
still passes; the same folder without the translation file prints the
demo's own text."""
import os
import shutil
import subprocess
import sys
import tempfile

program, disc_dir, game_toml = sys.argv[1:4]
game_dir = os.path.dirname(game_toml)
# "XL " as full-width glyph codes (high byte first).
GLYPHS = b"\x82\x77\x82\x6b\x81\x40"
failures = []


def run(scratch, name, translate):
    folder = os.path.join(scratch, name)
    os.makedirs(folder)
    for entry in ("game.toml", "demo.exe", "demo.seeds"):
        shutil.copy(os.path.join(game_dir, entry), folder)
    shutil.copytree(os.path.join(game_dir, "licenses"), os.path.join(folder, "licenses"))
    if translate:
        os.makedirs(os.path.join(folder, "translations"))
        with open(os.path.join(folder, "translations", "demo.toml"), "w") as f:
            f.write('[[entry]]\nsrc_hex = "%s"\nen = "XL "\n' % b"demo: ".hex())
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PSX_", "PS1_", "TARNWICK_"))}
    done = subprocess.run([program, "--headless", "--game", os.path.join(folder, "game.toml"),
                           "--disc", os.path.join(disc_dir, "demo.cue"),
                           "--memcard-dir", os.path.join(folder, "cards")],
                          cwd=folder, env=env, capture_output=True)
    text = done.stdout + done.stderr
    if done.returncode != 0:
        failures.append(f"{name}: exit {done.returncode}\n{text[-3000:]!r}")
    if b"game code was translated from another executable" in text:
        failures.append(f"{name}: the translated game code is not used")
    return text


scratch = tempfile.mkdtemp(prefix="tw_xlate_job_")
try:
    text = run(scratch, "translated", True)
    summary = ("[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s) in "
               f"{os.path.join(scratch, 'translated', 'translations')} (lang=en apply=on)").encode()
    if summary not in text:
        failures.append(f"translated: no load summary {summary!r}\n{text[-3000:]!r}")
    if b"tty: " + GLYPHS + b"12/12 checks passed" not in text:
        failures.append(f"translated: the result line is not translated\n{text[-3000:]!r}")
    if b"tty: " + GLYPHS + b"VBLANK ok " not in text or b"tty: demo: " in text:
        failures.append(f"translated: a check line is not translated\n{text[-3000:]!r}")
    text = run(scratch, "plain", False)
    if b"tty: demo: 12/12 checks passed" not in text or GLYPHS in text:
        failures.append(f"plain: the demo's own text is not printed\n{text[-3000:]!r}")
finally:
    shutil.rmtree(scratch, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("translated and plain runs: ok")
