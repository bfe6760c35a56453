#!/usr/bin/env python3
"""Checks that the guest build itself stops when a program holds an
instruction the R3000A does not have: a small project with an ll/sc program
is configured and built, and the build must fail at the audit, naming the
instruction, without producing the PS-X EXE."""

import os
import shutil
import sys

from guest_test_common import Checker, base_parser, run


def main():
    p = base_parser(__doc__)
    p.add_argument("--cmake", required=True)
    p.add_argument("--source-dir", required=True, help="the project's source tree")
    p.add_argument("--work-dir", required=True)
    args = p.parse_args()
    c = Checker()
    build = os.path.join(args.work_dir, "build")
    shutil.rmtree(build, ignore_errors=True)
    project = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bad_program")
    status, out = run([args.cmake, "-S", project, "-B", build, "-G", "Ninja",
                       "-DTW_SOURCE_DIR=" + args.source_dir])
    if c.check(status == 0, "configure the bad program", out):
        status, out = run([args.cmake, "--build", build])
        c.check(status != 0, "the build fails", out)
        c.check("not R3000A" in out and "ll v0,0(a0)" in out and "sc v1,0(a0)" in out,
                "the build output lists ll and sc", out)
        c.check(os.path.exists(os.path.join(build, "bad.elf")), "the ELF was linked", out)
        c.check(not os.path.exists(os.path.join(build, "bad.exe")), "no PS-X EXE was made")
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
