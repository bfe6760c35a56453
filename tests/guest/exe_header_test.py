#!/usr/bin/env python3
"""Checks the PS-X EXE files the build made for the kit's sample programs
against their ELF files, read with the cross readelf and objcopy rather than
the converter's own ELF reader: magic, entry, gp, load address, payload
contents and padding, total size, BSS fields, stack fields and marker."""

import os
import re
import sys
import tempfile

from guest_test_common import Checker, base_parser, run, u32


def elf_facts(prefix, elf):
    """Entry point, PT_LOAD (vaddr, filesz, memsz) list and symbol values,
    as readelf reports them."""
    status, out = run([prefix + "readelf", "-h", "-l", "-s", "-W", elf])
    if status != 0:
        raise RuntimeError("readelf failed: " + out)
    entry = int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", out).group(1), 16)
    loads = [(int(m.group(1), 16), int(m.group(2), 16), int(m.group(3), 16))
             for m in re.finditer(r"^\s*LOAD\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+0x[0-9a-f]+\s+"
                                  r"0x([0-9a-f]+)\s+0x([0-9a-f]+)", out, re.M)]
    symbols = {}
    for m in re.finditer(r"^\s*\d+:\s+([0-9a-f]{8})\s+\d+\s+\w+\s+\w+\s+\w+\s+\S+\s+(\S+)$",
                         out, re.M):
        symbols.setdefault(m.group(2), int(m.group(1), 16))
    return entry, sorted(loads), symbols


def check_program(c, prefix, elf, exe, load_address, stack_base):
    name = os.path.basename(exe)
    with open(exe, "rb") as f:
        data = f.read()
    entry, loads, symbols = elf_facts(prefix, elf)
    size = u32(data, 0x1C)
    load = u32(data, 0x18)

    c.equal(data[:8], b"PS-X EXE", name + ": magic")
    c.equal(u32(data, 0x10), entry, name + ": entry pc is the ELF entry")
    c.equal(entry, symbols.get("_start"), name + ": entry is _start")
    c.equal(u32(data, 0x14), symbols.get("_gp"), name + ": gp is _gp")
    c.equal(load, load_address, name + ": load address")
    c.equal(load, loads[0][0], name + ": load address is the lowest PT_LOAD")
    c.check(load <= u32(data, 0x10) < load + size, name + ": entry inside the payload")
    c.check(size > 0 and size % 2048 == 0, name + ": payload size a multiple of 2048",
            "size %d" % size)
    c.equal(len(data), 2048 + size, name + ": file size is 2048 + payload size")
    c.check((load & 0x7FFFFF) + size <= 0x800000, name + ": payload within the RAM window")
    c.equal((u32(data, 0x20), u32(data, 0x24)), (0, 0), name + ": no data block")
    c.equal(u32(data, 0x30), stack_base, name + ": stack base")
    c.equal(u32(data, 0x34), 0, name + ": stack offset")
    c.equal(data[0x4C:0x4C + 19], b"tarnwick guest kit\0", name + ": marker text")
    c.equal(data[0x7E0:0x800], bytes(32), name + ": no guard record unless asked")

    # Payload: the flat image objcopy makes, then zeros.
    with tempfile.TemporaryDirectory() as tmp:
        flat = os.path.join(tmp, "flat.bin")
        status, out = run([prefix + "objcopy", "-O", "binary", elf, flat])
        c.check(status == 0, name + ": objcopy", out)
        with open(flat, "rb") as f:
            image = f.read()
    payload = data[2048:]
    c.check(payload[:len(image)] == image, name + ": payload holds the ELF's loaded bytes")
    c.check(not any(payload[len(image):]), name + ": padding is zero")

    # BSS: what crt0 clears, after the file bytes, inside main RAM.
    bss_start, bss_size = u32(data, 0x28), u32(data, 0x2C)
    c.equal(bss_start, symbols.get("__bss_start"), name + ": BSS start is __bss_start")
    c.equal(bss_size, symbols["__bss_end"] - symbols["__bss_start"], name + ": BSS size")
    c.check(bss_size >= 4, name + ": BSS holds at least tw_exit_code")
    last_vaddr, last_filesz, _ = loads[-1]
    c.check(bss_start >= last_vaddr + last_filesz, name + ": BSS after the loaded bytes")
    overlap = payload[bss_start - load:] if bss_start < load + size else b""
    c.check(not any(overlap), name + ": BSS overlaps only zero payload bytes")
    c.check((bss_start & 0x7FFFFF) + bss_size <= 0x800000, name + ": BSS inside RAM")


def main():
    p = base_parser(__doc__)
    p.add_argument("--program", nargs=4, action="append", required=True,
                   metavar=("ELF", "EXE", "LOAD", "STACK"))
    args = p.parse_args()
    c = Checker()
    for elf, exe, load, stack in args.program:
        check_program(c, args.cross_prefix, elf, exe, int(load, 0), int(stack, 0))
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
