#!/usr/bin/env python3
"""The built program started with a mod selection that names a legacy
package carrying a derived disc: start-up resolves the selection, builds
the derived disc from the demo's ISO image and the package's VCDIFF patch
into mods/cache, and mounts it in place of the stock disc. The patch (made
here with xdelta3) changes one byte of PATTERN.BIN, the file the demo's
CD-ROM check sums, so the demo's result block reports that check failed
with the checksum of the changed bytes, computed here, and every other
check passed. A second start reuses the cached disc without building it
again and gives the same result.

The program runs from a scratch folder of its own (a link to the built
program, its bundled BIOS folder and a "mods" folder beside it), since the
mods folder is the one beside the executable."""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

program, disc_dir, game_toml = sys.argv[1:4]
stock = os.path.join(disc_dir, "demo.iso")
SECTOR = 2048


def iso_find(image, name):
    """(lba, size) of a file in the root folder of an ISO 9660 image."""
    pvd = image[16 * SECTOR:17 * SECTOR]
    assert pvd[1:6] == b"CD001", "no primary volume descriptor"
    root = pvd[156:156 + 34]
    lba, size = struct.unpack_from("<I", root, 2)[0], struct.unpack_from("<I", root, 10)[0]
    folder = image[lba * SECTOR:lba * SECTOR + size]
    at = 0
    while at < len(folder):
        n = folder[at]
        if n == 0:  # records never cross a sector: go on at the next one
            at = (at // SECTOR + 1) * SECTOR
            continue
        rec = folder[at:at + n]
        ident = rec[33:33 + rec[32]].decode("ascii", "replace").split(";")[0]
        if ident == name:
            return struct.unpack_from("<I", rec, 2)[0], struct.unpack_from("<I", rec, 10)[0]
        at += n
    raise SystemExit(f"{name} is not in the image")


def fnv(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


with open(stock, "rb") as f:
    image = bytearray(f.read())
lba, size = iso_find(image, "PATTERN.BIN")
at = lba * SECTOR
stock_sum = fnv(image[at:at + size])
image[at + 3 * SECTOR + 100] ^= 0xFF
changed_sum = fnv(image[at:at + size])
assert changed_sum != stock_sum

failures = []
with tempfile.TemporaryDirectory(prefix="tw_derived_job_", dir=os.getcwd()) as scratch:
    exe = os.path.join(scratch, "tarnwick")
    try:
        os.link(program, exe)
    except OSError:
        shutil.copy2(program, exe)
    os.symlink(os.path.join(os.path.dirname(os.path.abspath(program)), "bios"), os.path.join(scratch, "bios"))
    target = os.path.join(scratch, "target.iso")
    with open(target, "wb") as f:
        f.write(image)
    package = os.path.join(scratch, "mods", "installed", "demo.pattern", "1.0.0")
    os.makedirs(package)
    patch = os.path.join(package, "pattern.vcdiff")
    subprocess.run(["/usr/bin/xdelta3", "-e", "-f", "-s", stock, target, patch], check=True, timeout=120)
    with open(patch, "rb") as f:
        patch_sha = hashlib.sha256(f.read()).hexdigest()
    with open(os.path.join(package, "manifest.toml"), "w") as f:
        f.write('format_version = 1\nid = "demo.pattern"\nversion = "1.0.0"\nname = "Demo pattern"\n'
                '[[target]]\ngame_id = "TARNWICK_DEMO"\n'
                f'[[derived_disc]]\npatch = "pattern.vcdiff"\npatch_sha256 = "{patch_sha}"\n'
                f'output_size = {len(image)}\noutput_sha256 = "{hashlib.sha256(image).hexdigest()}"\n')
    with open(os.path.join(scratch, "mods", "state.toml"), "w") as f:
        f.write('format_version = 2\n[[package]]\nid = "demo.pattern"\nenabled = true\n')
    os.remove(target)
    env = dict(os.environ)
    env["TARNWICK_XDELTA3"] = "/usr/bin/xdelta3"

    cdrom_line = f"tty: demo: CDROM FAILED {changed_sum:08X} {lba:08X}"
    for run_number in (1, 2):
        run = subprocess.run(
            [exe, "--headless", "--game", game_toml, "--disc", stock,
             "--memcard-dir", os.path.join(scratch, f"cards{run_number}")],
            cwd=scratch, env=env, capture_output=True, text=True, timeout=240)
        text = run.stdout + run.stderr
        cache = None
        for line in run.stdout.splitlines():
            if line.startswith("tarnwick: stock disc remains "):
                cache = line.split("; mounting private mod cache ", 1)[-1]
        problems = []
        built = "tarnwick: building derived disc for demo.pattern..." in run.stdout
        if run_number == 1 and (not built or f"tarnwick: cached derived disc {cache}" not in run.stdout):
            problems.append("the derived disc was not built at start-up")
        if run_number == 2 and built:
            problems.append("the cached derived disc was built again")
        if cache is None or os.path.dirname(cache) != os.path.join(scratch, "mods", "cache"):
            problems.append(f"the derived disc in mods/cache was not mounted ({cache})")
        elif hashlib.sha256(open(cache, "rb").read()).digest() != hashlib.sha256(image).digest():
            problems.append("the mounted derived disc is not the patched image")
        if "tarnwick: cannot launch with selected mods" in text:
            problems.append("start-up refused the selection")
        if "tarnwick runtime: execution completed" not in text:
            problems.append("no completion line")
        if cdrom_line not in text:
            problems.append(f"the CD-ROM check did not report the changed checksum ({cdrom_line})")
        if "tty: demo: 9/10 checks passed" not in text:
            problems.append("the other checks did not all pass")
        if problems:
            failures.append(f"run {run_number}: {', '.join(problems)}\n{text[-4000:]}")
        else:
            print(f"run {run_number}: ok")
if failures:
    print("\n".join(failures))
    sys.exit(1)
