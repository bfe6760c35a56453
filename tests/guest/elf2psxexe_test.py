#!/usr/bin/env python3
"""Tests of elf2psxexe.py on small ELF files made here: header fields,
segment layout with gaps and BSS, padding, the guard record, and refusal
(exit 1, nothing written, an existing output kept) of inputs that would make
an image the runtime's reader rejects."""

import os
import struct
import sys

from guest_test_common import Checker, base_parser, run_python, u32


def make_elf(entry, segments, symbols=None):
    """A minimal ELF32 little-endian MIPS executable: program headers for
    segments [(vaddr, bytes, memsz)], and a symbol table when symbols
    (name -> value) is given."""
    ehsize, phentsize, shentsize = 52, 32, 40
    phoff = ehsize
    data_off = phoff + phentsize * len(segments)
    body = bytearray()
    phdrs = bytearray()
    for vaddr, content, memsz in segments:
        phdrs += struct.pack("<IIIIIIII", 1, data_off + len(body), vaddr, vaddr,
                             len(content), memsz, 7, 4)
        body += content
    sections = b""
    shoff = shnum = 0
    if symbols:
        strtab = b"\0"
        symtab = bytes(16)
        for name, value in symbols.items():
            symtab += struct.pack("<IIIBBH", len(strtab), value, 0, 0x10, 0, 1)
            strtab += name.encode() + b"\0"
        sym_off = data_off + len(body)
        str_off = sym_off + len(symtab)
        body += symtab + strtab
        shoff = data_off + len(body)
        shnum = 3
        sections = (bytes(shentsize)
                    + struct.pack("<IIIIIIIIII", 0, 2, 0, 0, sym_off, len(symtab), 2, 1, 4, 16)
                    + struct.pack("<IIIIIIIIII", 0, 3, 0, 0, str_off, len(strtab), 0, 0, 1, 0))
    header = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
    header += struct.pack("<HHIIIIIHHHHHH", 2, 8, 1, entry, phoff, shoff, 0x1000,
                          ehsize, phentsize, len(segments), shentsize, shnum, 0)
    return header + phdrs + body + sections


class Converter:
    def __init__(self, args):
        self.tool = args.elf2psxexe
        self.dir = args.work_dir
        os.makedirs(self.dir, exist_ok=True)
        self.count = 0

    def convert(self, elf_bytes, *options, keep=None):
        """Runs the tool; returns (status, output text, exe bytes or None)."""
        self.count += 1
        elf = os.path.join(self.dir, "case%d.elf" % self.count)
        exe = os.path.join(self.dir, "case%d.exe" % self.count)
        with open(elf, "wb") as f:
            f.write(elf_bytes)
        if os.path.exists(exe):
            os.unlink(exe)
        if keep is not None:
            with open(exe, "wb") as f:
                f.write(keep)
        status, out = run_python(self.tool, *(list(options) + [elf, exe]))
        data = None
        if os.path.exists(exe):
            with open(exe, "rb") as f:
                data = f.read()
        return status, out, data


CODE = struct.pack("<4I", 0x3C1C8001, 0x279C8000, 0x1000FFFF, 0)   # lui, addiu, b ., nop


def test_single_segment(c, conv):
    elf = make_elf(0x80010000, [(0x80010000, CODE, len(CODE) + 0x40)], {"_gp": 0x80018000})
    status, out, exe = conv.convert(elf)
    if not c.check(status == 0 and exe is not None, "single segment converts", out):
        return
    c.equal(exe[:8], b"PS-X EXE", "magic")
    c.equal(len(exe), 4096, "one header and one 2048-byte page")
    c.equal([u32(exe, o) for o in range(0x10, 0x38, 4)],
            [0x80010000, 0x80018000, 0x80010000, 2048, 0, 0, 0x80010010, 0x40, 0x801FFF00, 0],
            "pc, gp, load, size, data, BSS, stack")
    c.equal(exe[2048:2048 + len(CODE)], CODE, "payload starts with the code")
    c.check(not any(exe[2048 + len(CODE):]), "payload padding is zero")
    c.equal(exe[0x4C:0x4C + 19], b"tarnwick guest kit\0", "marker")
    c.equal(exe[0x7E0:0x800], bytes(32), "no guard record")


def test_segments_and_options(c, conv):
    # Code at the load address, data 0x900 bytes on with a zero tail of 8,
    # then a BSS-only segment: gaps and the zero tail become payload zeros,
    # the last segment becomes the BSS.
    data = b"\x11\x22\x33\x44"
    elf = make_elf(0x80010000, [(0x80010000, CODE, len(CODE)),
                                (0x80010900, data, len(data) + 8),
                                (0x80010A00, b"", 0x100)])
    status, out, exe = conv.convert(elf, "--stack-base", "0x801FF000", "--stack-size", "0x100")
    if not c.check(status == 0 and exe is not None, "three segments convert", out):
        return
    c.equal(u32(exe, 0x1C), 4096, "payload covers the data and is page padded")
    c.equal(exe[2048 + 0x900:2048 + 0x904], data, "data at its offset")
    c.check(not any(exe[2048 + len(CODE):2048 + 0x900]), "gap is zero filled")
    c.equal((u32(exe, 0x28), u32(exe, 0x2C)), (0x80010A00, 0x100), "BSS from the last segment")
    c.equal((u32(exe, 0x30), u32(exe, 0x34)), (0x801FF000, 0x100), "stack options")

    # No BSS: both BSS words are 0.
    status, out, exe = conv.convert(make_elf(0x80010000, [(0x80010000, CODE, len(CODE))]))
    c.check(status == 0 and u32(exe, 0x28) == 0 and u32(exe, 0x2C) == 0, "no BSS", out)

    # A payload of exactly 8 MiB minus the load offset fits.
    big = CODE + bytes(0x7F0000 - len(CODE))
    status, out, exe = conv.convert(make_elf(0x80010000, [(0x80010000, big, len(big))]))
    c.check(status == 0 and exe is not None and u32(exe, 0x1C) == 0x7F0000,
            "payload ending exactly at 8 MiB", out)


def test_guard_record(c, conv):
    code = CODE + bytes(4096)
    elf = make_elf(0x80010000, [(0x80010000, code, len(code))])
    status, out, exe = conv.convert(elf, "--guard-size", "4096")
    c.check(status == 0 and exe[0x7E0:0x7E8] == b"TRNWGRD1" and u32(exe, 0x7E8) == 4096,
            "guard record written when asked", out)
    for bad in ("6", "0x1004"):
        status, out, exe = conv.convert(elf, "--guard-size", bad)
        c.check(status == 1 and exe is None, "guard size %s refused" % bad, out)
    small = make_elf(0x80010000, [(0x80010000, CODE, len(CODE))])
    status, out, exe = conv.convert(small, "--guard-size", "2048")
    c.check(status == 1 and "payload" in out, "guard larger than the payload refused", out)


def test_refusals(c, conv):
    cases = [
        ("not an ELF", b"hello, world" * 8, "not an ELF"),
        ("truncated ELF", make_elf(0x80010000, [(0x80010000, CODE, 16)])[:60], "truncated"),
        ("load address past 8 MiB", make_elf(0x80800000, [(0x80800000, CODE, 16)]), "main RAM"),
        ("load address in KSEG2", make_elf(0xC0010000, [(0xC0010000, CODE, 16)]), "main RAM"),
        ("payload overflowing RAM", make_elf(0x807FFC00, [(0x807FFC00, CODE, 16)]), "overflows"),
        ("entry outside the payload", make_elf(0x80020000, [(0x80010000, CODE, 16)]), "outside"),
        ("entry in another segment", make_elf(0x00010000, [(0x80010000, CODE, 16)]), "segment"),
        ("overlapping segments", make_elf(0x80010000, [(0x80010000, CODE, 16),
                                                       (0x80010008, CODE, 16)]), "overlap"),
        ("BSS past RAM", make_elf(0x80010000, [(0x80010000, CODE, 0x7F0000 + 16)]), "BSS"),
    ]
    for what, elf, reason in cases:
        status, out, exe = conv.convert(elf, keep=b"previous output")
        c.check(status == 1 and reason in out, "refused: " + what, out)
        c.equal(exe, b"previous output", what + ": existing output left alone")


def main():
    p = base_parser(__doc__)
    p.add_argument("--work-dir", required=True)
    args = p.parse_args()
    c = Checker()
    conv = Converter(args)
    test_single_segment(c, conv)
    test_segments_and_options(c, conv)
    test_guard_record(c, conv)
    test_refusals(c, conv)
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
