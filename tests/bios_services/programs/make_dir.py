#!/usr/bin/env python3
"""Writes the folder the firstfile/nextfile test lists: F00.BIN .. F59.BIN
(enough entries for a directory of two sectors), file n holding n * 397 + 1
seeded pseudo-random bytes, and NOTES.TXT; the same on every run."""
import os
import random
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(45)
for n in range(60):
    with open(os.path.join(out, f"F{n:02d}.BIN"), "wb") as f:
        f.write(rng.randbytes(n * 397 + 1))
with open(os.path.join(out, "NOTES.TXT"), "wb") as f:
    f.write(b"listed by firstfile\n" * 7)
