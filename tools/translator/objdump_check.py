"""Checks the translator's decoder against GNU objdump, word for word.

    objdump_check.py [--objdump PATH] [--table] [--random N]
                     [IMAGE[@VMA[+SKIP]] ...]

Every 32-bit word of every input is disassembled by objdump (as raw
little-endian R3000 code at the given address) and by mips_decoder; the two
texts must be equal. A word the decoder calls reserved must be one objdump
prints as `.word` or as an instruction that is not in this CPU's set (a
coprocessor 1/3 operation, a TLB operation, ...). IMAGE may be a raw image,
a PS-X EXE ("PS-X EXE" magic: its text is checked at its load address) or an
ELF file (its .text section is extracted with objcopy). --table adds a
generated table of every opcode, SPECIAL function, REGIMM and coprocessor
pattern with several field values; --random adds N pseudo-random words
(fixed seed). Exit status 0 when everything matches; the first mismatches
are printed.
"""

import argparse
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mips_decoder  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import run_bounded  # noqa: E402  (tool calls time-bounded, once more after a timeout)

OBJDUMP = "mipsel-linux-gnu-objdump"
OBJCOPY = "mipsel-linux-gnu-objcopy"

# Mnemonics the decoder produces for real instructions of this CPU.
_VALID_MNEMONICS = None


def valid_mnemonics():
    global _VALID_MNEMONICS
    if _VALID_MNEMONICS is None:
        names = set()
        for tab in (mips_decoder._SPECIAL, mips_decoder._PRIMARY):
            names.update(op for op, _ in tab.values())
        names.update(mips_decoder._REGIMM.values())
        names.update(("neg", "negu", "mfc0", "mtc0", "rfe", "mfc2", "cfc2",
                      "mtc2", "ctc2", "c2"))
        _VALID_MNEMONICS = names
    return _VALID_MNEMONICS


def pattern_table():
    """Words covering every opcode/function pattern with varied fields."""
    fields = [(0, 0, 0, 0), (3, 5, 7, 4), (31, 31, 31, 31), (1, 0, 0, 0),
              (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1), (0, 0, 31, 0)]
    words = []
    for opc in range(64):
        for imm in (0, 0x1234, 0x8000, 0xFFFC, 0x7FFF):
            for rs, rt in ((0, 0), (3, 5), (31, 31), (0, 5), (3, 0)):
                words.append((opc << 26) | (rs << 21) | (rt << 16) | imm)
    for funct in range(64):
        for rs, rt, rd, sa in fields:
            words.append((rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct)
    for rt in range(32):
        for rs in (0, 3, 31):
            words.append((1 << 26) | (rs << 21) | (rt << 16) | 0xFFF0)
    for cop in (16, 17, 18, 19):
        for rs in range(32):
            for low in (0, 1, 0x10, 0x7FF, 0x1F800):
                words.append((cop << 26) | (rs << 21) | (5 << 16) | (12 << 11) | low)
        for low in range(64):
            words.append((cop << 26) | (0x10 << 21) | low)
    words.append(0x42000010)
    words.append(0x4A180001)
    return words


def random_words(n):
    rnd = random.Random(0x5EED)
    return [rnd.getrandbits(32) for _ in range(n)]


def objdump_lines(path, vma, objdump):
    """(address, word, text) triples objdump prints for a raw code file."""
    out = run_bounded.subprocess_run(
        [objdump, "-D", "-z", "-b", "binary", "-m", "mips:3000", "-EL",
         "--adjust-vma=0x%x" % vma,
         "-M", "no-aliases,gpr-names=numeric,cp0-names=numeric", path],
        check=True, capture_output=True, text=True).stdout
    res = []
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) < 3 or not parts[0].strip().endswith(":"):
            continue
        try:
            addr = int(parts[0].strip()[:-1], 16)
            word = int(parts[1].strip(), 16)
        except ValueError:
            continue
        text = "\t".join(p.strip() for p in parts[2:] if p.strip() != "")
        res.append((addr, word, text))
    return res


def check_words(data, vma, label, objdump, report, limit=20):
    """Compares decoder and objdump over raw little-endian code bytes."""
    usable = len(data) - len(data) % 4
    if usable == 0:
        return 0
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
        f.write(data[:usable])
        tmp = f.name
    try:
        lines = objdump_lines(tmp, vma, objdump)
    finally:
        os.unlink(tmp)
    expected_count = usable // 4
    bad = 0
    if len(lines) != expected_count:
        report.append("%s: objdump printed %d words, expected %d"
                      % (label, len(lines), expected_count))
        return 1
    valid = valid_mnemonics()
    for k, (addr, word, text) in enumerate(lines):
        w = struct.unpack_from("<I", data, 4 * k)[0]
        pc = (vma + 4 * k) & 0xFFFFFFFF
        if addr != pc or word != w:
            report.append("%s: objdump listing out of step at 0x%08x" % (label, pc))
            return bad + 1
        ins = mips_decoder.decode(w)
        mine = ins.text(pc)
        if ins.cls in (mips_decoder.RESERVED, mips_decoder.COP_ABSENT, mips_decoder.COP0_NONE):
            mnem = text.split("\t")[0]
            ok = mnem == ".word" or mnem not in valid
        else:
            ok = mine == text
        if not ok:
            bad += 1
            if bad <= limit:
                report.append("%s: 0x%08x %08x objdump '%s' decoder '%s'"
                              % (label, pc, w, text, mine))
    return bad


def load_input(spec, objcopy):
    """(bytes, vma, label) for IMAGE[@VMA[+SKIP]]."""
    path, vma, skip = spec, None, 0
    if "@" in spec:
        path, rest = spec.split("@", 1)
        if "+" in rest:
            rest, s = rest.split("+", 1)
            skip = int(s, 0)
        vma = int(rest, 0)
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] == b"\x7fELF":
        with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
            tmp = f.name
        try:
            run_bounded.subprocess_run([objcopy, "-O", "binary", "-j", ".text", path, tmp],
                                       check=True, capture_output=True)
            with open(tmp, "rb") as f:
                data = f.read()
        finally:
            os.unlink(tmp)
        return data, vma or 0, path
    if data[:8] == b"PS-X EXE" and vma is None:
        t_addr, t_size = struct.unpack_from("<II", data, 0x18)
        return data[0x800:0x800 + t_size], t_addr, path
    return data[skip:], vma if vma is not None else 0, path


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--objdump", default=OBJDUMP)
    ap.add_argument("--objcopy", default=OBJCOPY)
    ap.add_argument("--table", action="store_true")
    ap.add_argument("--random", type=int, default=0)
    ap.add_argument("inputs", nargs="*")
    a = ap.parse_args(argv)
    report = []
    bad = 0
    total = 0
    sets = []
    if a.table:
        sets.append((b"".join(struct.pack("<I", w) for w in pattern_table()),
                     0xBFC00000, "table"))
    if a.random:
        sets.append((b"".join(struct.pack("<I", w) for w in random_words(a.random)),
                     0x80010000, "random"))
    for spec in a.inputs:
        try:
            sets.append(load_input(spec, a.objcopy))
        except (OSError, subprocess.CalledProcessError) as e:
            print("objdump_check: cannot read %s: %s" % (spec, e), file=sys.stderr)
            return 2
    for data, vma, label in sets:
        total += len(data) // 4
        n_bad = check_words(data, vma, label, a.objdump, report)
        print("objdump_check: %s: %d words at 0x%08x, %d mismatches" % (label, len(data) // 4, vma, n_bad))
        bad += n_bad
    for line in report:
        print(line)
    print("objdump_check: %d words, %d mismatches" % (total, bad))
    return 0 if bad == 0 and total > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
