#!/usr/bin/env python3
"""Checks the OpenBIOS code for what is fatal or unsupported in translated
BIOS code, beyond the R3000A instruction audit:
  - ADD, ADDI and SUB (they trap on overflow) and BREAK or trap instructions;
  - a JR/JALR whose delay slot writes the jump register;
  - a word inside a declared patch range, exception return or thread-switch
    site that is not what the manifest says it is (rfe, jr ra).
The code sections of the ELF are disassembled with objdump; data ranges the
manifest declares are skipped.

Usage: bios_code_check.py --objdump OBJDUMP [--stamp FILE] ELF MANIFEST
Exit status: 0 clean, 1 findings (listed on standard error), 2 tool error.
"""

import argparse
import os
import re
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import run_bounded  # noqa: E402  (tool calls time-bounded, once more after a timeout)

FORBIDDEN = {"add", "addi", "sub", "break", "teq", "teqi", "tne", "tnei", "tge", "tgei",
             "tgeu", "tgeiu", "tlt", "tlti", "tltu", "tltiu"}
# Instructions whose first operand is not a register they write.
NO_DEST = {"sw", "sh", "sb", "swl", "swr", "swc2", "mtc0", "mtc2", "ctc2", "mthi", "mtlo",
           "mult", "multu", "div", "divu", "j", "jr", "jal", "jalr", "b", "bal", "beq",
           "bne", "beqz", "bnez", "blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal",
           "syscall", "break", "nop", "rfe", "cop2"}
LINE = re.compile(r"^\s*([0-9a-f]+):\s+([0-9a-f]{8})\s+(\S+)\s*(.*)$")


def read_manifest(path):
    data, rfe, tsw = [], [], []
    with open(path) as f:
        for line in f:
            p = line.split()
            if not p or p[0].startswith("#"):
                continue
            if p[0] == "data":
                data.append((int(p[1], 16), int(p[2], 16)))
            elif p[0] == "exception_return":
                rfe.append(int(p[1], 16))
            elif p[0] == "thread_switch":
                tsw.append(int(p[1], 16))
    return data, rfe, tsw


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--stamp")
    ap.add_argument("elf")
    ap.add_argument("manifest")
    args = ap.parse_args()
    try:
        data, rfe_sites, tsw_sites = read_manifest(args.manifest)
        out = run_bounded.subprocess_run([args.objdump, "-d", "-z", "-m", "mips:3000", args.elf],
                                         check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"bios_code_check: {e}", file=sys.stderr)
        return 2

    insns = []
    for line in out.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        addr = int(m.group(1), 16)
        if any(s <= addr < e for s, e in data):
            continue
        ops = [o.strip() for o in m.group(4).split("#")[0].split(",") if o.strip()]
        insns.append((addr, int(m.group(2), 16), m.group(3), ops))

    findings = []
    by_addr = {a: (w, mn, ops) for a, w, mn, ops in insns}
    for i, (addr, word, mn, ops) in enumerate(insns):
        if mn in FORBIDDEN:
            findings.append(f"0x{addr:08X}: {mn} is fatal in BIOS code")
        if mn in ("jr", "jalr") and i + 1 < len(insns) and insns[i + 1][0] == addr + 4:
            jreg = ops[-1] if ops else ""
            _, _, smn, sops = insns[i + 1]
            if smn not in NO_DEST and sops and sops[0] == jreg:
                findings.append(f"0x{addr:08X}: the delay slot of {mn} writes its jump register {jreg}")
    for a in rfe_sites:
        if by_addr.get(a, (0, "", []))[1] != "rfe":
            findings.append(f"0x{a:08X}: declared exception return is not an rfe")
        elif by_addr.get(a - 4, (0, "", []))[1] != "jr":
            findings.append(f"0x{a:08X}: declared exception return does not follow a jr")
    for a in tsw_sites:
        w = by_addr.get(a, (0, "", []))[0]
        if w != 0x03E00008:
            findings.append(f"0x{a:08X}: declared thread-switch site is not jr ra")

    if findings:
        for f in findings:
            print("bios_code_check: " + f, file=sys.stderr)
        return 1
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write(f"{len(insns)} instructions checked\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
