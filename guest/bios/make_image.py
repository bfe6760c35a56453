#!/usr/bin/env python3
"""Turns the linked OpenBIOS ELF into the raw 524,288-byte ROM image.

objcopy writes the loadable sections by their ROM (load) addresses starting
at 0xBFC00000; the result is padded with zero bytes to the full ROM size.
The image is written to a temporary name and moved over the target, so a
failed build never leaves a partial image behind.

Usage: make_image.py --objcopy OBJCOPY ELF OUT.bin
Exit status: 0 written, 1 the image does not fit or objcopy failed.
"""

import argparse
import os
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import run_bounded  # noqa: E402  (tool calls time-bounded, once more after a timeout)

ROM_SIZE = 0x80000
ROM_SECTIONS = [".rom_vector", ".rom_ident", ".rom_bev", ".rom_text", ".rom_rodata",
                ".shell_text", ".shell_rodata", ".kernel_header", ".kernel_text", ".kernel_rodata"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--objcopy", required=True)
    ap.add_argument("elf")
    ap.add_argument("out")
    args = ap.parse_args()

    out_dir = os.path.dirname(os.path.abspath(args.out))
    fd, raw = tempfile.mkstemp(prefix=".openbios.", dir=out_dir)
    os.close(fd)
    try:
        cmd = [args.objcopy, "-O", "binary", "--gap-fill", "0x00"]
        for s in ROM_SECTIONS:
            cmd += ["-j", s]
        run_bounded.subprocess_run(cmd + [args.elf, raw], check=True)
        with open(raw, "rb") as f:
            data = f.read()
        if len(data) > ROM_SIZE:
            print(f"openbios: image is {len(data)} bytes, more than the {ROM_SIZE}-byte ROM",
                  file=sys.stderr)
            return 1
        data += bytes(ROM_SIZE - len(data))
        with open(raw, "wb") as f:
            f.write(data)
        os.chmod(raw, 0o644)
        os.replace(raw, args.out)
        raw = None
    except subprocess.CalledProcessError as e:
        print(f"openbios: objcopy failed: {e}", file=sys.stderr)
        return 1
    finally:
        if raw and os.path.exists(raw):
            os.unlink(raw)
    return 0


if __name__ == "__main__":
    sys.exit(main())
