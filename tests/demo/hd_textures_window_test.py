#!/usr/bin/env python3
"""Texture packs end to end in the program's window (run under xvfb-run), on
the OpenGL renderer (llvmpipe): the demo dumps its textures into a pack
folder (each texture once: a second run over the same folder adds nothing),
tools/make_texture_pack.py turns the dumps into a pack of 4x images with
inverted colours, and a run with that pack shows the replaced sprite in its
present shot (the sprite and the turning cube drawn with its replacement),
compared with a golden crop (mean difference per channel at most
TOLERANCE); the same run without the pack shows the game's own texture.

With --make-golden PATH the crop of the pack run is written there instead."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from make_texture_pack import read_png as read_rgba, write_png  # noqa: E402
from opengl_game_toml import write_opengl_game_toml  # noqa: E402
from present_png import read_png  # noqa: E402

args = sys.argv[1:]
make_golden = None
if "--make-golden" in args:
    i = args.index("--make-golden")
    make_golden = args[i + 1]
    del args[i:i + 2]
program, bios, disc_dir, game_toml, golden = args[:5]
disc = os.path.join(disc_dir, "demo.cue")
SHOT = 150
CROP = (200, 40, 280, 320)  # the cube and the sprite above it, in the 640 x 480 shot
TOLERANCE = 6.0
failures = []


def run(scratch, name, env_extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PSX_", "PS1_", "TARNWICK_"))}
    env["PSX_PRESENT_SHOT_AT"] = str(SHOT)
    env.update(env_extra)
    work = os.path.join(scratch, name)
    os.makedirs(work)
    toml = os.path.join(work, "game.toml")
    write_opengl_game_toml(game_toml, toml)
    done = subprocess.run([program, "--bios", bios, "--game", toml, "--disc", disc, "--memcard-dir",
                           os.path.join(work, "cards"), "--window-title", "tarnwick texture pack test"],
                          cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    text = done.stdout
    if done.returncode != 0:
        failures.append(f"{name}: exit {done.returncode}\n{text[-3000:]}")
    if "tty: demo: 12/12 checks passed" not in text:
        failures.append(f"{name}: not every check passed\n{text[-3000:]}")
    if "VELDCRAFT_DISPLAY renderer=opengl" not in text:
        failures.append(f"{name}: the OpenGL renderer did not start\n{text[-3000:]}")
    shot = None
    for root, _, files in os.walk(work):
        if f"frame_{SHOT}.png" in files:
            shot = read_png(os.path.join(root, f"frame_{SHOT}.png"))
    if shot is None:
        failures.append(f"{name}: no present shot at frame {SHOT}")
    return text, shot


def crop(shot):
    w, _, rgb = shot
    x0, y0, cw, ch = CROP
    return bytes(b for y in range(y0, y0 + ch) for b in rgb[(y * w + x0) * 3:(y * w + x0 + cw) * 3])


def mean_diff(a, b):
    return sum(abs(p - q) for p, q in zip(a, b)) / len(a)


def as_rgba(rgb):
    return bytes(b for i in range(0, len(rgb), 3) for b in rgb[i:i + 3] + b"\xff")


def pack_line(root, count):
    return f"tarnwick: texture pack '{root}': {count} replacements, 0 ambiguous, 0 ignored\n"


scratch = tempfile.mkdtemp(prefix="tw_hdtex_", dir=os.getcwd())
keep = False
try:
    dump_pack = os.path.join(scratch, "dump-pack")
    os.makedirs(dump_pack)
    with open(os.path.join(dump_pack, "config.yaml"), "w") as f:
        f.write("DumpC16Textures: true\n")
    dumping = {"PS1_VELDCRAFT_HD_TEXTURE_ROOT": dump_pack, "PS1_VELDCRAFT_HD_DUMP": "1"}
    text, _ = run(scratch, "dump", dumping)
    if pack_line(dump_pack, 0) not in text:
        failures.append(f"dump: no start-up line for the pack\n{text[-2000:]}")
    dumps = os.path.join(dump_pack, "dumps")
    first = sorted(os.listdir(dumps)) if os.path.isdir(dumps) else []
    if not first or not all(n.startswith("texupload-") and n.endswith(".png") for n in first):
        failures.append(f"dump: dumps {first}")
    stamps = {n: os.stat(os.path.join(dumps, n)).st_mtime_ns for n in first}
    run(scratch, "dump-again", dumping)
    again = sorted(os.listdir(dumps)) if os.path.isdir(dumps) else []
    if again != first:
        failures.append(f"dump-again: dumps changed from {first} to {again}")
    for n in first:
        if os.path.exists(os.path.join(dumps, n)) and os.stat(os.path.join(dumps, n)).st_mtime_ns != stamps[n]:
            failures.append(f"dump-again: {n} was written again")

    pack = os.path.join(scratch, "pack")
    made = subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "tools", "make_texture_pack.py"), dumps,
                           pack], capture_output=True, text=True)
    if made.returncode != 0:
        failures.append(f"make_texture_pack: exit {made.returncode}\n{made.stdout}{made.stderr}")
    for n in first:
        w, h, _ = read_rgba(os.path.join(dumps, n))
        rw, rh, _ = read_rgba(os.path.join(pack, "replacements", n))
        if (rw, rh) != (4 * w, 4 * h):
            failures.append(f"make_texture_pack: {n} is {rw}x{rh}, not 4x {w}x{h}")

    text, with_pack = run(scratch, "with-pack", {"PS1_VELDCRAFT_HD_TEXTURE_ROOT": pack,
                                                 "PS1_VELDCRAFT_HD_REPLACEMENTS": "1"})
    if pack_line(pack, len(first)) not in text:
        failures.append(f"with-pack: no start-up line naming {len(first)} replacements\n{text[-2000:]}")
    _, without = run(scratch, "without-pack", {})
    if make_golden and with_pack:
        write_png(make_golden, CROP[2], CROP[3], as_rgba(crop(with_pack)))
        print(f"golden written: {make_golden}")
    elif with_pack and without:
        gw, gh, grgba = read_rgba(golden)
        want = bytes(b for i in range(0, len(grgba), 4) for b in grgba[i:i + 3])
        got, plain = crop(with_pack), crop(without)
        d_pack, d_plain = mean_diff(got, want), mean_diff(plain, want)
        print(f"crop: with the pack {d_pack:.2f} from the golden, without it {d_plain:.2f}")
        if (gw, gh) != CROP[2:] or d_pack > TOLERANCE:
            failures.append(f"with-pack: the picture differs from the golden by {d_pack:.2f} per channel")
        if d_plain <= 4 * TOLERANCE:
            failures.append(f"without-pack: the picture looks replaced ({d_plain:.2f} from the golden)")
        if failures:
            keep = True
            out = os.path.join(scratch, "pictures")
            os.makedirs(out)
            write_png(os.path.join(out, "expected.png"), CROP[2], CROP[3], as_rgba(want))
            write_png(os.path.join(out, "actual.png"), CROP[2], CROP[3], as_rgba(got))
            write_png(os.path.join(out, "difference.png"), CROP[2], CROP[3],
                      as_rgba(bytes(abs(p - q) for p, q in zip(got, want))))
            print(f"pictures in {out}")
finally:
    if not keep:
        shutil.rmtree(scratch, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("texture packs: ok")
