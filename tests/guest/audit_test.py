#!/usr/bin/env python3
"""Tests of the R3000A audit: it passes on the kit's programs and runtime,
fails on a program linked with the toolchain's (MIPS32r2) libgcc and names
the offending instructions, and sorts hand-picked instruction words into
allowed and refused."""

import os
import re
import struct
import sys

from guest_test_common import Checker, base_parser, run, run_python

KIT_FLAGS = ["-march=r3000", "-mno-abicalls", "-fno-pic", "-G0", "-msoft-float",
             "-mno-llsc", "-ffreestanding", "-O2"]

# Words the R3000A executes, with what they are.
ALLOWED_WORDS = [
    (0x8C820004, "lw v0,4(a0)"), (0x88820000, "lwl"), (0x98820003, "lwr"),
    (0x00851021, "addu"), (0x00851023, "subu"), (0x00850018, "mult"),
    (0x0085001B, "divu"), (0x00001012, "mflo"), (0x00021080, "sll"),
    (0x00000000, "nop"), (0x0C000000, "jal"), (0x03E00008, "jr ra"),
    (0x0040F809, "jalr"), (0x10400002, "beqz"), (0x04110002, "bal"),
    (0x0000000C, "syscall"), (0x0007000D, "break 7"),
    (0x40026000, "mfc0 sr"), (0x40826000, "mtc0 sr"), (0x42000010, "rfe"),
    (0x48020000, "mfc2"), (0x48820000, "mtc2"), (0x48420000, "cfc2"),
    (0x48C20000, "ctc2"), (0xC8020000, "lwc2"), (0xE8020000, "swc2"),
    (0x4A180001, "GTE RTPS"), (0x4B70002A, "GTE command"),
]

# Words the R3000A does not have (or that mean something else on it).
REFUSED_WORDS = [
    (0xC0620000, "ll (MIPS II)"), (0xE0620000, "sc (MIPS II)"),
    (0x50400002, "beql (MIPS II)"), (0x54400002, "bnel (MIPS II)"),
    (0x0000000F, "sync (MIPS II)"), (0x00A001F4, "teq (MIPS II)"),
    (0x00A00030, "tge (MIPS II)"), (0x70851002, "mul (MIPS32)"),
    (0x70850000, "madd (MIPS32)"), (0x70821020, "clz (MIPS32)"),
    (0x0085100B, "movn (MIPS32)"), (0x0085100A, "movz (MIPS32)"),
    (0x7C851000, "ext (MIPS32r2)"), (0x7C851004, "ins (MIPS32r2)"),
    (0x7C051420, "seb (MIPS32r2)"), (0x7C051620, "seh (MIPS32r2)"),
    (0x7C0510A0, "wsbh (MIPS32r2)"), (0x00221042, "rotr (MIPS32r2)"),
    (0x41606020, "ei (MIPS32r2)"), (0x41606000, "di (MIPS32r2)"),
    (0x46020800, "add.s (COP1)"), (0xC4800000, "lwc1 (COP1)"),
    (0x44820000, "mtc1 (COP1)"), (0x4C000000, "mfc3 (COP3)"),
    (0x42000002, "tlbwi (no TLB)"), (0x42000018, "eret (MIPS32)"),
    (0x03E00408, "jr.hb (MIPS32r2)"), (0xDC820000, "ld (MIPS III)"),
    (0x0085102D, "daddu (MIPS III)"), (0x49000000, "bc2f"),
]


def write_words(path, words):
    with open(path, "wb") as f:
        f.write(b"".join(struct.pack("<I", w) for w, _ in words))


def listed_addresses(output):
    return {int(m.group(1), 16) for m in re.finditer(r"^\s+0x([0-9A-F]{8})\s", output, re.M)}


def symbol_value(prefix, elf, name):
    status, out = run([prefix + "nm", elf])
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == name:
            return int(parts[0], 16) & 0xFFFFFFFF
    raise RuntimeError("%s has no symbol %s" % (elf, name))


def test_kit_output_passes(c, args):
    elf, exe = args.selftest
    for image in (elf, args.asm):
        status, out = run_python(args.audit, "--objdump", args.cross_prefix + "objdump", image)
        c.check(status == 0 and "all R3000A" in out, "audit passes on " + image, out)
    # The EXE's payload carries data after the code: audit only the code.
    code = symbol_value(args.cross_prefix, elf, "__text_end") - \
        symbol_value(args.cross_prefix, elf, "__text_start")
    status, out = run_python(args.audit, "--objdump", args.cross_prefix + "objdump",
                             "--code-size", str(code), exe)
    c.check(status == 0, "audit passes on the code of " + exe, out)
    for obj in args.runtime_objects:
        status, out = run_python(args.audit, "--objdump", args.cross_prefix + "objdump", obj)
        c.check(status == 0, "audit passes on runtime object " + obj, out)


def test_runtime_is_self_contained(c, args):
    for obj in args.runtime_objects:
        status, out = run([args.cross_prefix + "nm", "-u", obj])
        c.check(status == 0 and out.strip() == "", obj + " needs no other symbol", out)
        # A call (R_MIPS_26) from a function to its own name would be the
        # memcpy-calls-memcpy recursion the runtime's flags prevent.
        status, out = run([args.cross_prefix + "objdump", "-dr", obj])
        function = None
        for line in out.splitlines():
            m = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
            if m:
                function = m.group(1)
            m = re.search(r"R_MIPS_26\s+(\S+)", line)
            if m and function:
                c.check(m.group(1) != function, obj + ": " + function + " does not call itself")


def test_libgcc_code_fails(c, args):
    os.makedirs(args.work_dir, exist_ok=True)
    src = os.path.join(args.work_dir, "libgcc_div.c")
    obj = os.path.join(args.work_dir, "libgcc_div.o")
    elf = os.path.join(args.work_dir, "libgcc_div.elf")
    with open(src, "w") as f:
        f.write("volatile long long n = 1000000000000LL, d = 7, q;\n"
                "int main(void) { q = n / d; return 0; }\n")
    cc = args.cross_prefix + "gcc"
    status, out = run([cc] + KIT_FLAGS + ["-c", src, "-o", obj])
    c.check(status == 0, "compile the libgcc sample", out)
    status, libgcc = run([cc, "-print-libgcc-file-name"])
    libgcc = libgcc.strip()
    status, out = run([cc] + KIT_FLAGS + ["-nostdlib", "-static", "-no-pie", "-T",
                      args.linker_script, args.crt0, obj, libgcc, "-o", elf])
    c.check(status == 0 and os.path.exists(elf), "link the libgcc sample", out)

    stamp = os.path.join(args.work_dir, "audit.ok")
    with open(stamp, "w") as f:
        f.write("stale\n")
    status, out = run_python(args.audit, "--objdump", args.cross_prefix + "objdump",
                             "--stamp", stamp, elf)
    c.equal(status, 1, "audit fails on libgcc's __divdi3")
    lines = [l for l in out.splitlines() if l.startswith("  0x")]
    c.check(lines and all("<__divdi3" in l for l in lines),
            "every listed instruction is in libgcc's __divdi3", out)
    c.check(any(re.search(r"MIPS32r2: (mul|clz|teq) ", l) for l in lines),
            "the listing names a MIPS32 instruction (mul, clz or teq)", out)
    c.check(not os.path.exists(stamp), "a failed audit removes the stamp")


def test_word_table(c, args):
    os.makedirs(args.work_dir, exist_ok=True)
    vma = 0x80010000
    good = os.path.join(args.work_dir, "allowed.bin")
    write_words(good, ALLOWED_WORDS)
    stamp = os.path.join(args.work_dir, "allowed.ok")
    status, out = run_python(args.audit, "--objdump", args.cross_prefix + "objdump",
                             "--vma", hex(vma), "--stamp", stamp, good)
    c.check(status == 0, "allowed words pass", out)
    c.check(os.path.exists(stamp), "a passing audit writes the stamp")

    bad = os.path.join(args.work_dir, "refused.bin")
    write_words(bad, REFUSED_WORDS)
    status, out = run_python(args.audit, "--objdump", args.cross_prefix + "objdump",
                             "--vma", hex(vma), bad)
    c.equal(status, 1, "refused words fail")
    listed = listed_addresses(out)
    for i, (word, what) in enumerate(REFUSED_WORDS):
        c.check(vma + 4 * i in listed, "refused: %s (0x%08X) is listed" % (what, word), out)

    # One refused word among allowed ones is found and is the only one listed.
    mixed = os.path.join(args.work_dir, "mixed.bin")
    write_words(mixed, ALLOWED_WORDS[:5] + [REFUSED_WORDS[0]] + ALLOWED_WORDS[5:])
    status, out = run_python(args.audit, "--objdump", args.cross_prefix + "objdump",
                             "--vma", hex(vma), mixed)
    c.check(status == 1 and listed_addresses(out) == {vma + 20}, "only the ll word is listed", out)


def test_usage_errors(c, args):
    missing = os.path.join(args.work_dir, "does-not-exist.elf")
    status, out = run_python(args.audit, missing)
    c.equal(status, 2, "a missing input is an error (2)")
    raw = os.path.join(args.work_dir, "allowed.bin")
    status, out = run_python(args.audit, "--objdump", args.cross_prefix + "objdump", raw)
    c.check(status == 2 and "--vma" in out, "a raw image needs --vma", out)


def main():
    p = base_parser(__doc__)
    p.add_argument("--selftest", nargs=2, required=True, metavar=("ELF", "EXE"))
    p.add_argument("--asm", required=True)
    p.add_argument("--crt0", required=True)
    p.add_argument("--linker-script", required=True)
    p.add_argument("--runtime-objects", nargs="+", required=True)
    p.add_argument("--work-dir", required=True)
    args = p.parse_args()
    c = Checker()
    test_kit_output_passes(c, args)
    test_runtime_is_self_contained(c, args)
    test_libgcc_code_fails(c, args)
    test_word_table(c, args)
    test_usage_errors(c, args)
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
