#!/usr/bin/env python3
"""Checks that a guest image holds only instructions the PlayStation's R3000A
executes.

The code is disassembled with the cross objdump in its MIPS I (mips:3000)
mode, and every instruction's mnemonic must be on an explicit allow-list of
MIPS I instructions the R3000A implements, with its COP0 subset (mfc0, mtc0,
rfe) and the GTE on COP2 (mfc2, mtc2, cfc2, ctc2, lwc2, swc2 and commands).
Anything else fails: words MIPS I cannot decode (MIPS II and MIPS32 additions
such as ll, sc, beql, mul, clz, movn, ext, teq, sync, which objdump prints as
".word" or as a MIPS I look-alike like lwc0), every FPU (COP1) and COP3
instruction, the TLB instructions (the R3000A's COP0 has no TLB) and the
coprocessor branches. For each failure the listing gives the address, the
word, the MIPS I reading and, from a second MIPS32r2 disassembly, what the
word means to a newer CPU.

Inputs:
  ELF        only the executable sections are audited, so data never counts;
  PS-X EXE   the payload from the load address (--code-size limits the bytes
             audited, since a payload carries data after its code);
  raw        a flat image, with --vma giving its address.

Exit status: 0 all instructions allowed, 1 at least one is not (or there is
no code), 2 usage or tool error.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import run_bounded  # noqa: E402  (tool calls time-bounded, once more after a timeout)

# Every mnemonic objdump (mips:3000) may print for an R3000A instruction.
# ORDER: loads/stores, ALU, shifts, multiply/divide, jumps/branches,
# exceptions, COP0, COP2 (GTE); aliases objdump uses for the same encodings
# follow their instruction.
ALLOWED = frozenset([
    # loads and stores
    "lb", "lbu", "lh", "lhu", "lw", "lwl", "lwr", "sb", "sh", "sw", "swl", "swr",
    # immediate ALU
    "addi", "addiu", "slti", "sltiu", "andi", "ori", "xori", "lui",
    "li",                      # addiu/ori with rs = zero
    # register ALU
    "add", "addu", "sub", "subu", "and", "or", "xor", "nor", "slt", "sltu",
    "move",                    # addu/or with zero
    "neg", "negu",             # sub/subu from zero
    "not",                     # nor with zero
    # shifts
    "sll", "srl", "sra", "sllv", "srlv", "srav",
    "nop", "ssnop", "ehb",     # sll zero,zero,0/1/3: no effect on the R3000A
    # multiply and divide
    "mult", "multu", "div", "divu", "mfhi", "mflo", "mthi", "mtlo",
    # jumps and branches
    "j", "jal", "jr", "jalr",
    "beq", "bne", "blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal",
    "b", "bal", "beqz", "bnez",
    # exceptions
    "syscall", "break",
    # COP0 (system control)
    "mfc0", "mtc0", "rfe",
    # COP2 (geometry transformation engine)
    "mfc2", "mtc2", "cfc2", "ctc2", "lwc2", "swc2", "c2",
])

MIPS1_ARCH = "mips:3000"
NEWER_ARCH = "mips:isa32r2"
HEADER_SIZE = 2048

LINE_RE = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f]+) ?\s*\t(\S+)\s*(.*)$")
LABEL_RE = re.compile(r"^([0-9a-f]+) <(.+)>:$")
SECTION_RE = re.compile(r"^Disassembly of section (\S+):$")


class AuditError(Exception):
    """A reason the audit cannot run (missing tool, unreadable input)."""


def run_objdump(objdump, args):
    """Runs objdump and returns its standard output."""
    try:
        proc = run_bounded.subprocess_run([objdump] + args, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, universal_newlines=True)
    except OSError as e:
        raise AuditError("cannot run %s: %s" % (objdump, e))
    if proc.returncode != 0:
        raise AuditError("%s failed: %s" % (objdump, proc.stderr.strip()))
    return proc.stdout


def parse_listing(text):
    """Reads an objdump -d listing into (address, word text, mnemonic,
    operands, symbol, section) tuples, one per decoded unit."""
    out = []
    symbol = ""
    section = ""
    for line in text.splitlines():
        m = SECTION_RE.match(line)
        if m:
            section = m.group(1)
            continue
        m = LABEL_RE.match(line)
        if m:
            symbol = m.group(2)
            continue
        m = LINE_RE.match(line)
        if m:
            out.append((int(m.group(1), 16), m.group(2), m.group(3),
                        m.group(4).strip(), symbol, section))
    return out


def disassemble(objdump, path, arch, binary_vma):
    """Disassembles the executable sections of an ELF (binary_vma None) or a
    whole flat image placed at binary_vma, decoding for arch."""
    args = ["-d", "-z", "-m", arch]
    if binary_vma is not None:
        args = ["-D", "-z", "-b", "binary", "-m", arch, "-EL",
                "--adjust-vma=0x%X" % binary_vma]
    return parse_listing(run_objdump(objdump, args + [path]))


def read_exe_payload(path, code_size):
    """Returns (load address, code bytes) of a PS-X EXE."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < HEADER_SIZE + 4 or data[:8] != b"PS-X EXE":
        raise AuditError("%s is not a PS-X EXE" % path)
    load, size = struct.unpack_from("<II", data, 0x18)
    payload = data[HEADER_SIZE:HEADER_SIZE + size]
    if len(payload) != size:
        raise AuditError("%s: payload is %d bytes, header says %d" % (path, len(payload), size))
    if code_size is not None:
        if code_size > size:
            raise AuditError("--code-size %d exceeds the payload (%d bytes)" % (code_size, size))
        payload = payload[:code_size]
    return load, payload


def detect_format(path):
    """Tells an ELF, a PS-X EXE and anything else (raw) apart by magic."""
    with open(path, "rb") as f:
        head = f.read(8)
    if head[:4] == b"\x7fELF":
        return "elf"
    if head == b"PS-X EXE":
        return "exe"
    return "raw"


def audit(objdump, path, fmt, vma, code_size):
    """Returns (instruction count, failures); each failure is (address,
    word, MIPS I reading, newer reading, symbol, section)."""
    tmp = None
    try:
        if fmt == "auto":
            fmt = detect_format(path)
        target, binary_vma = path, None
        if fmt in ("exe", "raw"):
            if fmt == "exe":
                binary_vma, code = read_exe_payload(path, code_size)
            else:
                if vma is None:
                    raise AuditError("a raw image needs --vma")
                binary_vma = vma
                with open(path, "rb") as f:
                    code = f.read()
                if code_size is not None:
                    code = code[:code_size]
            if not code:
                raise AuditError("%s: no code to audit" % path)
            fd, tmp = tempfile.mkstemp(prefix="r3000_audit-", suffix=".bin")
            with os.fdopen(fd, "wb") as f:
                f.write(code)
            target = tmp
        elif fmt != "elf":
            raise AuditError("unknown format %s" % fmt)

        listing = disassemble(objdump, target, MIPS1_ARCH, binary_vma)
        failures = []
        for addr, word, mnem, ops, symbol, section in listing:
            if len(word) != 8:
                failures.append((addr, word, "incomplete word", "", symbol, section))
            elif mnem not in ALLOWED:
                failures.append((addr, word, (mnem + " " + ops).strip(), "", symbol, section))
        if failures:
            newer = {a: (m + " " + o).strip()
                     for a, _, m, o, _, _ in disassemble(objdump, target, NEWER_ARCH, binary_vma)}
            failures = [(a, w, r, newer.get(a, ""), s, sec) for a, w, r, _, s, sec in failures]
        return len(listing), failures
    except OSError as e:
        raise AuditError(str(e))
    finally:
        if tmp:
            os.unlink(tmp)


def number(text):
    """Parses a decimal or 0x-prefixed hexadecimal number."""
    return int(text, 0)


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Fail when a guest image has an instruction the R3000A does not have.")
    parser.add_argument("image", help="ELF, PS-X EXE or raw image")
    parser.add_argument("--format", choices=["auto", "elf", "exe", "raw"], default="auto")
    parser.add_argument("--vma", type=number, help="address of a raw image")
    parser.add_argument("--code-size", type=number,
                        help="audit only this many bytes of a PS-X EXE payload or raw image")
    parser.add_argument("--objdump", default="mipsel-linux-gnu-objdump")
    parser.add_argument("--stamp", help="file written when the audit passes (removed otherwise)")
    parser.add_argument("--quiet", action="store_true", help="print nothing when it passes")
    args = parser.parse_args(argv)

    if args.stamp and os.path.exists(args.stamp):
        os.unlink(args.stamp)
    try:
        count, failures = audit(args.objdump, args.image, args.format, args.vma,
                                args.code_size)
    except AuditError as e:
        print("r3000_audit: error: %s" % e, file=sys.stderr)
        return 2
    if count == 0:
        print("r3000_audit: %s: no executable code found" % args.image, file=sys.stderr)
        return 1
    if failures:
        print("r3000_audit: %s: %d of %d instructions are not R3000A (MIPS I) instructions:"
              % (args.image, len(failures), count), file=sys.stderr)
        for addr, word, reading, newer, symbol, section in failures:
            line = "  0x%08X  %s  %-28s" % (addr, word, reading)
            if newer and newer != reading:
                line += "  (MIPS32r2: %s)" % newer
            where = " ".join(x for x in (("<%s>" % symbol) if symbol else "", section) if x)
            if where:
                line += "  " + where
            print(line, file=sys.stderr)
        return 1
    summary = "r3000_audit: %s: %d instructions, all R3000A (MIPS I)" % (args.image, count)
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write(summary + "\n")
    if not args.quiet:
        print(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main())
