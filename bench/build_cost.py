#!/usr/bin/env python3
"""Build cost of translated game code, per 1,000 guest instructions.

    bench/build_cost.py [--build DIR] [--instructions N] [--part-lines L] [--jobs J]
                        [--demo-only | --synthetic-only]

Two measurements, each compiled exactly as the build compiles the game's
code (the compiler command of the build's own game unit, without the
compiler cache):

- the demo: the game parts the build folder holds (generated/g_game), built
  J at a time;
- a synthetic game of N guest instructions (default 200,000): a PS-X EXE
  made here of many functions with straight-line ALU code, loads and stores,
  forward branches and calls, translated with the game build's options
  (whole-image discovery, parts of about L lines, as many as its size
  needs) and built J at a time.

For each it prints the guest instructions, the generated lines and lines per
1,000 instructions, the lines of each form (block code, general and quiet
fast copies), the compile seconds summed over the parts and per 1,000
instructions, the longest single part, the wall time on J jobs and the
largest compiler's peak memory.
The targets are on 8 jobs: the demo under 60 s wall; the 200,000-instruction
game under 15 minutes, with under 4 GB per compiler process.
"""

import argparse
import os
import random
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TRANSLATOR = os.path.join(ROOT, "tools", "translator", "translate.py")
sys.path.insert(0, os.path.dirname(TRANSLATOR))
sys.dont_write_bytecode = True
import split_unit  # noqa: E402
BASE = 0x80010000


# ---- the synthetic game ----

def r_type(rs, rt, rd, sh, funct):
    return (rs << 21) | (rt << 16) | (rd << 11) | (sh << 6) | funct


def i_type(op, rs, rt, imm):
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF)


def j_type(op, target):
    return (op << 26) | ((target >> 2) & 0x3FFFFFF)


NOP = 0
WORK_REGS = list(range(8, 16)) + list(range(16, 24))  # t0-t7, s0-s7


def function_words(rng, index, starts, base):
    """One function at base: prologue, a body of mixed statements, epilogue.
    Branches jump forward to the start of a later statement (never into a
    delay slot)."""
    count = rng.randint(30, 100)
    stmts = []  # (words, branch target statement or None)
    for i in range(count):
        k = rng.random()
        d, s, t = rng.choice(WORK_REGS), rng.choice(WORK_REGS), rng.choice(WORK_REGS)
        if k < 0.35:
            stmts.append(([r_type(s, t, d, 0, rng.choice((0x21, 0x23, 0x24, 0x25, 0x26, 0x2A, 0x2B)))], None))
        elif k < 0.50:
            stmts.append(([i_type(rng.choice((9, 0xC, 0xD)), s, d, rng.randint(0, 0x7FFF))], None))
        elif k < 0.58:
            stmts.append(([r_type(0, s, d, rng.randint(0, 31), rng.choice((0, 2, 3)))], None))
        elif k < 0.72:
            stmts.append(([i_type(rng.choice((0x23, 0x21, 0x24)), 28, d, rng.randint(0, 0x3FF) * 4)], None))
        elif k < 0.84:
            stmts.append(([i_type(rng.choice((0x2B, 0x29, 0x28)), 28, t, rng.randint(0, 0x3FF) * 4)], None))
        elif k < 0.94:
            # A forward branch over a few statements (up to the epilogue),
            # its delay slot a nop.
            target = min(count, i + rng.randint(1, 12))
            stmts.append(([i_type(rng.choice((4, 5)), s, t, 0), NOP], target))
        elif index > 0:
            stmts.append(([j_type(3, starts[rng.randrange(index)]), NOP], None))  # jal an earlier function
        else:
            stmts.append(([NOP], None))
    pos, n = [], 2
    for w, _ in stmts:
        pos.append(n)
        n += len(w)
    pos.append(n)  # the epilogue
    words = [i_type(9, 29, 29, -32), i_type(0x2B, 29, 31, 28)]  # addiu sp; sw ra
    for i, (w, target) in enumerate(stmts):
        if target is not None:
            w = [w[0] | ((pos[target] - (pos[i] + 1)) & 0xFFFF), w[1]]
        words += w
    words += [i_type(0x23, 29, 31, 28), r_type(31, 0, 0, 0, 8), i_type(9, 29, 29, 32)]  # lw ra; jr ra; addiu sp
    return words


def synthetic_game(instructions, seed=1):
    """Returns (PS-X EXE bytes, seeds text, instruction count)."""
    rng = random.Random(seed)
    words, starts = [], []
    while len(words) < instructions:
        starts.append(BASE + 4 * len(words))
        words += function_words(rng, len(starts) - 1, starts, starts[-1])
    text = b"".join(struct.pack("<I", w) for w in words)
    text += b"\0" * (-len(text) % 2048)
    header = bytearray(2048)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<IIII", header, 0x10, starts[0], 0x80090000, BASE, len(text))
    struct.pack_into("<I", header, 0x30, 0x801FFF00)
    seeds = "".join("seed 0x%08X\n" % a for a in starts) + "code_end 0x%08X\n" % (BASE + 4 * len(words))
    return bytes(header) + text, seeds, len(words)


# ---- compiling as the build does ----

def game_compile_command(build):
    """The build's compiler command for its game unit, as an argument list
    with {src} and {obj} in place of the file names (no compiler cache, no
    dependency file)."""
    obj = "CMakeFiles/tw_game_code.dir/generated/g_game/g_game_p1.cpp.o"
    out = subprocess.run(["ninja", "-C", build, "-t", "commands", obj], check=True,
                         capture_output=True, text=True).stdout.strip().splitlines()[-1]
    args = shlex.split(out)
    if args and os.path.basename(args[0]) == "ccache":
        args = args[1:]
    cmd, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-MT", "-MF", "-o", "-c"):
            skip = True
            continue
        if a in ("-MD",) or a.endswith("g_game_p1.cpp"):
            continue
        cmd.append(a)
    return cmd


def compile_parts(cmd, sources, include_dir, jobs, scratch):
    """Compiles the sources J at a time, largest first (as a build's longest
    jobs should start first); returns (wall s, summed s, longest s, CPU s,
    peak KiB). The CPU seconds (user and system, summed) vary less with the
    machine's load than the others."""
    pending = sorted(sources, key=lambda p: -os.path.getsize(p))
    running = {}
    total, longest, cpu, peak = 0.0, 0.0, 0.0, 0
    t0 = time.monotonic()
    while pending or running:
        while pending and len(running) < jobs:
            src = pending.pop(0)
            obj = os.path.join(scratch, os.path.basename(src) + ".o")
            argv = cmd[:1] + ["-I" + include_dir] + cmd[1:] + ["-c", src, "-o", obj]
            # The Popen stays referenced until its child is reaped here: a
            # dropped one would be reaped by the subprocess module's own
            # clean-up at the next Popen, and its wait4 never returned.
            proc = subprocess.Popen(argv)
            running[proc.pid] = (proc, src, time.monotonic())
        pid, status, usage = os.wait4(-1, 0)
        if pid not in running:
            continue
        proc, src, start = running.pop(pid)
        proc.returncode = os.waitstatus_to_exitcode(status)
        if status != 0:
            raise SystemExit("build_cost: compiling %s failed" % src)
        total += time.monotonic() - start
        longest = max(longest, time.monotonic() - start)
        cpu += usage.ru_utime + usage.ru_stime
        peak = max(peak, usage.ru_maxrss)
    return time.monotonic() - t0, total, longest, cpu, peak


def line_count(paths):
    n = 0
    for p in paths:
        with open(p, "rb") as f:
            n += f.read().count(b"\n")
    return n


def form_lines(paths):
    """Lines of the general fast copies (from an F_ label), of the quiet
    fast copies (from a Z_ label), each up to the next of those labels or the
    function's return path, and of everything else (the block code, tables,
    drivers)."""
    general = quiet = other = 0
    for p in paths:
        with open(p, "rb") as f:
            form = None
            for line in f:
                if line.startswith(b"F_"):
                    form = "F"
                elif line.startswith(b"Z_"):
                    form = "Z"
                elif line.startswith(b"L_ret") or line.startswith(b"}"):
                    form = None
                if form == "F":
                    general += 1
                elif form == "Z":
                    quiet += 1
                else:
                    other += 1
    return general, quiet, other


def report(name, instructions, sources, jobs, wall, summed, longest, cpu, peak_kib, target_wall, target_size):
    """target_wall: the wall-time target in s on `jobs` jobs for a game of
    target_size instructions; a smaller run is projected to that size from
    its summed seconds (parts of equal size built side by side)."""
    lines = line_count(sources)
    per_k = 1000.0 / instructions
    print("%s: %d guest instructions, %d files, %d lines (%.0f per 1,000 instructions)"
          % (name, instructions, len(sources), lines, lines * per_k))
    general, quiet, other = form_lines(sources)
    print("%s: lines by form: block code and the rest %d (%.0f%%), general fast copies %d (%.0f%%),"
          " quiet fast copies %d (%.0f%%)" % (name, other, 100.0 * other / max(1, lines), general,
                                             100.0 * general / max(1, lines), quiet,
                                             100.0 * quiet / max(1, lines)))
    print("%s: compile %.1f s summed (%.2f s per 1,000 instructions; CPU %.1f s, %.2f s per 1,000),"
          " longest part %.1f s, %.1f s wall on %d jobs, peak compiler memory %.0f MB"
          " (%.0f MB per 1,000 instructions; %.2fx the 4,096 MB target)"
          % (name, summed, summed * per_k, cpu, cpu * per_k, longest, wall, jobs, peak_kib / 1024.0,
             peak_kib / 1024.0 * per_k, peak_kib / 1024.0 / 4096.0))
    projected = wall if instructions >= target_size else summed * per_k * target_size / 1000.0 / jobs
    print("%s: %s wall for %d instructions on %d jobs: %.1f s (%.2fx the %d s target)"
          % (name, "measured" if instructions >= target_size else "projected", target_size, jobs,
             projected, projected / target_wall, target_wall))


def demo_instructions(build):
    """The demo's translated instructions: the text size of its EXE / 4."""
    exe = os.path.join(build, "guest", "demo", "demo.exe")
    with open(exe, "rb") as f:
        data = f.read(0x20)
    return struct.unpack_from("<I", data, 0x1C)[0] // 4


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--instructions", type=int, default=200000)
    ap.add_argument("--part-lines", type=int, default=split_unit.DEFAULT_PART_LINES,
                    help="lines per part of the synthetic game (the build's default budget)")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--demo-only", action="store_true")
    ap.add_argument("--synthetic-only", action="store_true")
    a = ap.parse_args(argv)
    cmd = game_compile_command(a.build)
    scratch = tempfile.mkdtemp(prefix="tw_build_cost_")
    try:
        if not a.synthetic_only:
            out = os.path.join(a.build, "generated", "g_game")
            sources = sorted(os.path.join(out, f) for f in os.listdir(out)
                             if f.startswith("g_game") and f.endswith(".cpp"))
            wall, summed, longest, cpu, peak = compile_parts(cmd, sources, out, a.jobs, scratch)
            n = demo_instructions(a.build)
            report("demo", n, sources, a.jobs, wall, summed, longest, cpu, peak, 60, n)
        if not a.demo_only:
            exe, seeds, n = synthetic_game(a.instructions)
            with open(os.path.join(scratch, "syn.exe"), "wb") as f:
                f.write(exe)
            with open(os.path.join(scratch, "syn.seeds"), "w") as f:
                f.write(seeds)
            # Declared as the build declares a game's parts: the estimate
            # from the EXE's text size; the translator fills what it needs.
            parts = split_unit.estimated_parts(n, a.part_lines)
            out = os.path.join(scratch, "g_syn")
            t0 = time.monotonic()
            subprocess.run([sys.executable, TRANSLATOR, "--image", os.path.join(scratch, "syn.exe"),
                            "--psx-exe", "--game-unit", "--no-strict", "--stem", "g_syn", "--out-dir", out,
                            "--seeds-file", os.path.join(scratch, "syn.seeds"), "--discovery", "whole-image",
                            "--parts", str(parts), "--part-lines", str(a.part_lines)], check=True)
            print("synthetic: translated in %.1f s" % (time.monotonic() - t0))
            sources = sorted(os.path.join(out, f) for f in os.listdir(out) if f.endswith(".cpp"))
            wall, summed, longest, cpu, peak = compile_parts(cmd, sources, out, a.jobs, scratch)
            report("synthetic", n, sources, a.jobs, wall, summed, longest, cpu, peak, 900, 200000)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
