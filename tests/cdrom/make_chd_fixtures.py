#!/usr/bin/env python3
"""Makes the CHD test fixtures: generated discs, chdman images of them with
several codec and hunk-size choices, and the zstd/cdzs images of the test
writer (chdman here has no Zstandard).

Usage: make_chd_fixtures.py OUT_DIR WRITER_EXE
Writes OUT_DIR/*.chd and, last, OUT_DIR/fixtures.stamp. Every tool call is
time-bounded and tried once more after a timeout (tools/run_bounded.py): chdman
now and then spins forever on one of these calls. The project's own disc
generators run under a bound of their own on the CPU time they use.
"""
import os
import resource
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import run_bounded  # noqa: E402

# Seconds one tool call may take (TW_TOOL_TIMEOUT overrides): each of these
# images is made in well under a second.
TOOL_TIMEOUT = 120

# name -> (disc, chdman options)
CHDMAN = {
    "default": ("disc", []),
    "none": ("disc", ["-c", "none"]),
    "none_hs2448": ("disc", ["-c", "none", "-hs", "2448"]),
    "none_hs73440": ("disc", ["-c", "none", "-hs", "73440"]),
    "cdzl": ("disc", ["-c", "cdzl"]),
    "cdlz": ("disc", ["-c", "cdlz"]),
    "cdfl": ("disc", ["-c", "cdfl"]),
    "hs2448": ("disc", ["-hs", "2448"]),
    "hs73440": ("disc", ["-hs", "73440"]),
    "hs73440_cdzl": ("disc", ["-hs", "73440", "-c", "cdzl"]),
    "hs73440_cdfl": ("disc", ["-hs", "73440", "-c", "cdfl"]),
    "generic": ("disc", ["-c", "lzma,zlib,huff,flac"]),
    "huff": ("disc", ["-c", "huff"]),
    "flac": ("disc", ["-c", "flac"]),
    "gaps": ("gaps", []),
    "small_default": ("small", []),
    "small_none": ("small", ["-c", "none"]),
}

# name -> (source chd, codecs, raw_every)
WRITER = {
    "cdzs": ("none", "cdzs,zstd", "7"),
    "zstd": ("none", "zstd", "0"),
    "hs73440_cdzs": ("none_hs73440", "cdzs", "3"),
    "small_cdzs": ("small_none", "cdzs,zstd", "2"),
}


# The disc generators are the project's own Python, which waits on no
# outside tool: they run under a bound of their own, not the tools'
# (TW_TOOL_TIMEOUT is for the tools), on the CPU time they use. A generator
# that loops uses it up; one that a loaded machine keeps waiting for a CPU
# does not, however long it takes on the wall clock (the generators use
# about a second of CPU time).
GENERATOR_CPU_SECONDS = 120


def run(cmd):
    run_bounded.run(cmd, timeout=TOOL_TIMEOUT, capture=True)


def run_generator(cmd, cpu_seconds=GENERATOR_CPU_SECONDS):
    def limit():
        resource.setrlimit(resource.RLIMIT_CPU, (cpu_seconds, cpu_seconds + 1))

    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=limit)
    if r.returncode in (-signal.SIGXCPU, -signal.SIGKILL):
        sys.exit("make_chd_fixtures: %s used up its %d s of CPU time" % (" ".join(cmd), cpu_seconds))
    if r.returncode != 0:
        sys.stderr.write(r.stdout.decode(errors="replace"))
        sys.exit("make_chd_fixtures: %s failed (exit %d)" % (" ".join(cmd), r.returncode))


def main():
    out, writer = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    gen = os.path.join(HERE, "chd_disc_gen.py")
    run_generator([sys.executable, gen, out, "disc"])
    run_generator([sys.executable, gen, out, "small", "--small"])
    # A disc with a stored pregap (INDEX 00), a pregap and a postgap that are
    # not stored, in three files, from the shared test disc writer.
    run_generator([sys.executable, os.path.join(HERE, "..", "..", "tools", "discgen.py"),
                   os.path.join(HERE, "chd_gaps.json"), out])
    for name, (disc, opts) in CHDMAN.items():
        run(["chdman", "createcd", "-i", os.path.join(out, disc + ".cue"),
             "-o", os.path.join(out, name + ".chd"), "-f", "-np", "1"] + opts)
    # A child image that takes its data from the default image.
    run(["chdman", "createcd", "-i", os.path.join(out, "disc.cue"),
         "-o", os.path.join(out, "child.chd"), "-op", os.path.join(out, "default.chd"), "-f",
         "-np", "1"])
    for name, (src, codecs, raw_every) in WRITER.items():
        run([writer, os.path.join(out, src + ".chd"), os.path.join(out, name + ".chd"),
             codecs, raw_every])
    with open(os.path.join(out, "fixtures.stamp"), "w") as f:
        f.write("\n".join(sorted(list(CHDMAN) + list(WRITER) + ["child"])) + "\n")


if __name__ == "__main__":
    main()
