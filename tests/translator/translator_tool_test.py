"""Command-line behaviour of the translator: strict refusal of a delay slot
that writes its jump register, deterministic output, and clear errors for
bad input (nothing written)."""

import os
import subprocess
import sys
import tempfile

tool_dir, snip_dir = sys.argv[1], sys.argv[2]
tool = os.path.join(tool_dir, "translate.py")
failures = []


def run(*args):
    return subprocess.run([sys.executable, tool] + list(args), capture_output=True, text=True)


def check(cond, what):
    if not cond:
        failures.append(what)


with tempfile.TemporaryDirectory() as d:
    jr = os.path.join(snip_dir, "jr_slot.bin")
    r = run("--image", jr, "--base", "0xBFC00000", "--seed", "0xBFC00000",
            "--stem", "s", "--out-dir", os.path.join(d, "strict"))
    check(r.returncode == 1, "strict mode accepted a slot writing the jump register")
    check("jump register" in r.stderr, "strict refusal message: %r" % r.stderr)
    check(not os.path.exists(os.path.join(d, "strict")), "strict refusal wrote output")

    insn = os.path.join(snip_dir, "insn.bin")
    outs = []
    for k in range(2):
        o = os.path.join(d, "det%d" % k)
        r = run("--image", insn, "--base", "0xBFC00000", "--vector-table", "0xBFC00000:24",
                "--stem", "u", "--out-dir", o)
        check(r.returncode == 0, "translation failed: %s" % r.stderr)
        with open(os.path.join(o, "u.cpp"), "rb") as f:
            outs.append(f.read())
    check(len(outs) == 2 and outs[0] == outs[1], "output differs between runs")

    r = run("--image", os.path.join(d, "missing.bin"), "--base", "0", "--seed", "0",
            "--stem", "m", "--out-dir", os.path.join(d, "m"))
    check(r.returncode == 1 and "translate:" in r.stderr, "missing image not reported")
    r = run("--image", insn, "--base", "0xBFC00000", "--seed", "0x80000000",
            "--stem", "m", "--out-dir", os.path.join(d, "m"))
    check(r.returncode == 1 and "outside the image" in r.stderr, "bad seed not reported")
    check(not os.path.exists(os.path.join(d, "m")), "failed run wrote output")

    # Split into parts: every host function is defined in exactly one part,
    # part 0 keeps everything else in its order, and the parts put back
    # together are the one file's lines.
    whole = outs[0].decode()
    o = os.path.join(d, "parts")
    r = run("--image", insn, "--base", "0xBFC00000", "--vector-table", "0xBFC00000:24",
            "--stem", "u", "--out-dir", o, "--parts", "4")
    check(r.returncode == 0, "split translation failed: %s" % r.stderr)
    names = ["u.cpp"] + ["u_p%d.cpp" % p for p in range(1, 4)]
    parts = []
    for n in names:
        with open(os.path.join(o, n)) as f:
            parts.append(f.read())
    defs = [line for line in whole.split("\n") if line.startswith("void ") and line.endswith(") {")]
    check(len(defs) > 4, "the unit has too few functions to split: %d" % len(defs))
    for line in defs:
        where = [k for k, t in enumerate(parts) if line in t.split("\n")]
        check(len(where) == 1, "%s is in parts %r" % (line, where))
    check(all(p.count(") {\n") > 0 for p in parts[1:]), "a part got no function")
    kept = [line for line in whole.split("\n") if line not in set(parts[0].split("\n"))]
    moved = set(line for t in parts[1:] for line in t.split("\n"))
    check(all(line in moved for line in kept), "lines of the unit are in no part")
    check(not any("_table" in t or "rows[]" in t for t in parts[1:]), "a table left part 0")
    r = run("--image", insn, "--base", "0xBFC00000", "--vector-table", "0xBFC00000:24",
            "--stem", "u", "--out-dir", o, "--parts", "0")
    check(r.returncode != 0, "--parts 0 accepted")

    # Parts that follow the unit's size: with a budget of lines the unit
    # needs ceil(lines / budget) parts; declared beyond that, the spare parts
    # are empty; declared short, the declared parts hold everything and the
    # record asks the build for the count it needs.
    def read_parts(out, count):
        texts = []
        for n in ["u.cpp"] + ["u_p%d.cpp" % p for p in range(1, count)]:
            with open(os.path.join(out, n)) as f:
                texts.append(f.read())
        return texts

    def each_function_once(texts, what):
        for line in defs:
            where = [k for k, t in enumerate(texts) if line in t.split("\n")]
            check(len(where) == 1, "%s: %s is in parts %r" % (what, line, where))

    budget = whole.count("\n") // 3 + 1
    needed = -(-whole.count("\n") // budget)
    check(needed == 3, "budget arithmetic: %d" % needed)
    for declared in (needed + 2, needed, 2):
        o = os.path.join(d, "sized%d" % declared)
        rec = os.path.join(d, "sized%d.parts" % declared)
        r = run("--image", insn, "--base", "0xBFC00000", "--vector-table", "0xBFC00000:24",
                "--stem", "u", "--out-dir", o, "--parts", str(declared), "--part-lines", str(budget),
                "--parts-file", rec)
        check(r.returncode == 0, "sized translation failed: %s" % r.stderr)
        texts = read_parts(o, declared)
        each_function_once(texts, "declared %d" % declared)
        used = min(needed, declared)
        check(all(") {\n" in t for t in texts[:used]), "declared %d: a used part is empty" % declared)
        check(all("empty" in t and ") {" not in t for t in texts[used:]),
              "declared %d: a spare part is not empty" % declared)
        with open(rec) as f:
            check(f.read() == "%d\n" % max(needed, declared), "declared %d: record" % declared)
        check(("needs %d parts" % needed in r.stderr) == (declared < needed),
              "declared %d: note on stderr %r" % (declared, r.stderr))
    r = run("--image", insn, "--base", "0xBFC00000", "--vector-table", "0xBFC00000:24",
            "--stem", "u", "--out-dir", o, "--parts-file", os.path.join(d, "x.parts"))
    check(r.returncode != 0, "--parts-file without --part-lines accepted")

    # The first estimate from a PS-X EXE's text size (48 lines an
    # instruction, rounded up), before anything is translated.
    exe = os.path.join(d, "est.exe")
    header = bytearray(0x800)
    header[0:8] = b"PS-X EXE"
    header[0x1C:0x20] = (4000).to_bytes(4, "little")
    with open(exe, "wb") as f:
        f.write(bytes(header) + bytes(4000))
    for lines, want in ((20000, 3), (48000, 1), (1000, 48)):
        r = run("--image", exe, "--psx-exe", "--stem", "e", "--out-dir", os.path.join(d, "est"),
                "--part-lines", str(lines), "--estimate-parts")
        check(r.returncode == 0 and r.stdout.strip() == str(want),
              "estimate at %d lines: %r %r" % (lines, r.stdout, r.stderr))
    check(not os.path.exists(os.path.join(d, "est")), "the estimate wrote output")

for f in failures:
    print("FAIL:", f)
print("translator_tool_test: %d failures" % len(failures))
sys.exit(1 if failures else 0)
