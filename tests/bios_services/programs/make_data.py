#!/usr/bin/env python3
"""Writes the 300 KiB (+123 bytes) data file of the cdrom: test disc:
seeded pseudo-random bytes, the same on every run."""
import random
import sys

with open(sys.argv[1], "wb") as f:
    f.write(random.Random(300).randbytes(300 * 1024 + 123))
