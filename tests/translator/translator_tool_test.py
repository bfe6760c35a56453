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

for f in failures:
    print("FAIL:", f)
print("translator_tool_test: %d failures" % len(failures))
sys.exit(1 if failures else 0)
