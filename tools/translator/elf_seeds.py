#!/usr/bin/env python3
"""Seed list of a guest program from its ELF symbol table.

    elf_seeds.py PROGRAM.elf OUT.seeds

Writes one "seed 0xADDR" line per function symbol inside the program's text
([__text_start, __text_end) of the guest kit's linker script) and a
"code_end 0xADDR" line with the end of the text, the form translate.py reads
with --seeds-file. The output is replaced only when its content changes.
"""

import os
import struct
import sys


def read_symbols(data):
    """(name, value, type) of every symbol of a little-endian ELF32 file."""
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        raise ValueError("not a little-endian ELF32 file")
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x2E)
    sections = [struct.unpack_from("<IIIIIIIIII", data, shoff + i * shentsize) for i in range(shnum)]
    out = []
    for s in sections:
        if s[1] != 2:  # SHT_SYMTAB
            continue
        strtab = sections[s[6]]
        for k in range(s[5] // 16):
            name_off, value, _size, info, _other, _shndx = struct.unpack_from("<IIIBBH", data, s[4] + 16 * k)
            start = strtab[4] + name_off
            name = data[start:data.index(b"\0", start)].decode("ascii", "replace")
            out.append((name, value, info & 15))
    return out


def main(argv):
    if len(argv) != 3:
        print("usage: elf_seeds.py PROGRAM.elf OUT.seeds", file=sys.stderr)
        return 2
    try:
        with open(argv[1], "rb") as f:
            syms = read_symbols(f.read())
    except (OSError, ValueError, struct.error) as e:
        print("elf_seeds: %s: %s" % (argv[1], e), file=sys.stderr)
        return 1
    byname = {n: v for n, v, _ in syms}
    if "__text_start" not in byname or "__text_end" not in byname:
        print("elf_seeds: %s: no __text_start/__text_end symbols" % argv[1], file=sys.stderr)
        return 1
    lo, hi = byname["__text_start"], byname["__text_end"]
    seeds = sorted({v for _, v, t in syms if t == 2 and lo <= v < hi and v % 4 == 0})
    text = "".join("seed 0x%08X\n" % v for v in seeds) + "code_end 0x%08X\n" % hi
    try:
        with open(argv[2], "r") as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    tmp = argv[2] + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
