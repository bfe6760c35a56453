"""Shared pieces of the guest kit's Python tests: the common command line,
running the tools, and a checker that counts and reports failed checks."""

import argparse
import struct
import subprocess
import sys


def base_parser(description):
    """Argument parser with the options every guest test takes."""
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--cross-prefix", required=True, help="e.g. /usr/bin/mipsel-linux-gnu-")
    p.add_argument("--audit", required=True, help="path of r3000_audit.py")
    p.add_argument("--elf2psxexe", required=True, help="path of elf2psxexe.py")
    return p


def run(cmd):
    """Runs a command; returns (exit status, stdout + stderr)."""
    proc = subprocess.run([str(c) for c in cmd], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, universal_newlines=True)
    return proc.returncode, proc.stdout


def run_python(script, *args):
    """Runs one of the kit's Python tools with this interpreter."""
    return run([sys.executable, script] + list(args))


def u32(data, offset):
    """Little-endian word at offset."""
    return struct.unpack_from("<I", data, offset)[0]


class Checker:
    """Counts checks; a failed one is printed with its context and the run
    goes on, so one run shows every broken property."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL: %s%s" % (what, ("\n  " + detail.replace("\n", "\n  ")) if detail else ""))
        return ok

    def equal(self, got, want, what):
        return self.check(got == want, what, "got %r, want %r" % (got, want))

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        return 1 if self.failed or not self.passed else 0
