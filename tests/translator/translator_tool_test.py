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

for f in failures:
    print("FAIL:", f)
print("translator_tool_test: %d failures" % len(failures))
sys.exit(1 if failures else 0)
