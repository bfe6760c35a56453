"""Writes the data file of the CD-ROM boot test: 5000 bytes, byte i being
(i * 31 + (i >> 8)) mod 256 (the pattern cd_read/main.c checks)."""
import sys

SIZE = 5000
with open(sys.argv[1], "wb") as out:
    out.write(bytes((i * 31 + (i >> 8)) & 0xFF for i in range(SIZE)))
