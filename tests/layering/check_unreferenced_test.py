#!/usr/bin/env python3
"""The unreferenced-function check's rules, on two or three tiny objects
compiled for each case: a function nothing uses fails unless the allow-list
names it with a reason, one that another object, a test's object or its own
file uses passes, a virtual function passes, a function defined by a row
of its header's list is judged like one written out, and an allow-list
entry that keeps nothing (or gives no reason) fails."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                     "check_unreferenced.py")

LO_DEAD = "int lo_used() { return 1; }\nint lo_dead() { return 2; }\n"
LO_USED = "int lo_used() { return 1; }\n"
HI_CALLS_LO = "int lo_used();\nint hi_f() { return lo_used(); }\n"
HI_ALONE = "int hi_f() { return 3; }\n"
LO_OWN_CALL = ("int lo_used() { return 1; }\nint lo_helper(int x) { return x + 1; }\n"
               "int (*lo_table)(int) = lo_helper;\n")
LO_VIRTUAL = ("struct lo_shape { virtual ~lo_shape(); virtual int sides() const; };\n"
              "lo_shape::~lo_shape() {}\nint lo_shape::sides() const { return 0; }\n"
              "int lo_used() { lo_shape s; return s.sides(); }\n")
TEST_CALLS_DEAD = "int lo_dead();\nint test_case() { return lo_dead(); }\n"
# Functions defined by expanding a list of rows in the folder's header.
LO_ROWS_H = "#define LO_ROWS(X) X(lo_used, 1) X(lo_row_dead, 2)\n"
LO_ROWS = '#include "lo.h"\n#define LO_DEFINE(name, v) int name() { return v; }\nLO_ROWS(LO_DEFINE)\n'
LO_ROWS_OWN_CALL = LO_ROWS + "int (*lo_table)() = lo_row_dead;\n"

# (name, {folder: source}, test source or None, allow-list, exit code, text)
CASES = [
    ("a function nothing uses fails",
     {"lo": LO_DEAD, "hi": HI_CALLS_LO}, None, "", 1,
     "lo.cpp.o defines lo_dead(), which nothing outside it uses"),
    ("one another folder calls passes",
     {"lo": LO_USED, "hi": HI_CALLS_LO}, None, "hi_f  the program's entry\n", 0, ""),
    ("one only a test calls passes",
     {"lo": LO_DEAD, "hi": HI_CALLS_LO}, TEST_CALLS_DEAD, "hi_f  the program's entry\n", 0, ""),
    ("one its own file puts in a table passes",
     {"lo": LO_OWN_CALL, "hi": HI_CALLS_LO}, None, "hi_f  the program's entry\n", 0, ""),
    ("a virtual function passes",
     {"lo": LO_VIRTUAL, "hi": HI_CALLS_LO}, None, "hi_f  the program's entry\n", 0, ""),
    ("a row of the header's list nothing uses fails",
     {"lo": (LO_ROWS, LO_ROWS_H), "hi": HI_CALLS_LO}, None, "hi_f  the program's entry\n", 1,
     "lo.cpp.o defines lo_row_dead(), which nothing outside it uses"),
    ("a row of the header's list its own file puts in a table passes",
     {"lo": (LO_ROWS_OWN_CALL, LO_ROWS_H), "hi": HI_CALLS_LO}, None, "hi_f  the program's entry\n", 0, ""),
    ("a row of the header's list that the allow-list names passes",
     {"lo": (LO_ROWS, LO_ROWS_H), "hi": HI_CALLS_LO}, None,
     "hi_f  the program's entry\nlo_row_dead  kept for mod code\n", 0, ""),
    ("an allow-list entry with a reason keeps it",
     {"lo": LO_DEAD, "hi": HI_CALLS_LO}, None,
     "# kept for outside callers\nlo_dead  mod code calls it\nhi_f  the program's entry\n", 0, ""),
    ("an allow-list entry for a used function fails",
     {"lo": LO_USED, "hi": HI_CALLS_LO}, None, "hi_f  the program's entry\nlo_used  kept\n", 1,
     "unreferenced.txt:2: lo_used is not an unreferenced function of the objects"),
    ("an allow-list entry for a function defined nowhere fails",
     {"lo": LO_USED, "hi": HI_ALONE}, None, "hi_f  the program's entry\nlo_gone  kept\n", 1,
     "unreferenced.txt:2: lo_gone is not an unreferenced function"),
    ("an allow-list entry without a reason fails",
     {"lo": LO_DEAD, "hi": HI_CALLS_LO}, None, "lo_dead\nhi_f  the program's entry\n", 1,
     "unreferenced.txt:1: lo_dead names no reason"),
]


def compile_to(src_dir, obj_dir, name, text):
    """Compiles `text` (a source, or a source and its header) as name.cpp."""
    os.makedirs(src_dir, exist_ok=True)
    os.makedirs(obj_dir, exist_ok=True)
    if isinstance(text, tuple):
        text, header = text
        with open(os.path.join(src_dir, name + ".h"), "w") as f:
            f.write(header)
    src = os.path.join(src_dir, name + ".cpp")
    with open(src, "w") as f:
        f.write(text)
    subprocess.run(["g++", "-O0", "-g", "-c", src, "-o", os.path.join(obj_dir, name + ".cpp.o")],
                   check=True)


def run(sources, test, allow):
    with tempfile.TemporaryDirectory() as d:
        rules = os.path.join(d, "layering.txt")
        with open(rules, "w") as f:
            f.write("order lo hi\n")
        allow_path = os.path.join(d, "unreferenced.txt")
        with open(allow_path, "w") as f:
            f.write(allow)
        build, source = os.path.join(d, "build"), os.path.join(d, "src")
        for folder, text in sources.items():
            compile_to(os.path.join(source, folder),
                       os.path.join(build, folder, "CMakeFiles", "tw_%s.dir" % folder), folder, text)
        if test is not None:
            compile_to(os.path.join(source, "tests"),
                       os.path.join(build, "tests", "CMakeFiles", "test_lo.dir"), "lo_test", test)
        p = subprocess.run([sys.executable, CHECK, "--build", build, "--source", source,
                            "--rules", rules, "--allow", allow_path],
                           capture_output=True, text=True)
        return p.returncode, p.stdout + p.stderr


def main():
    failed = 0
    for name, sources, test, allow, code, text in CASES:
        got, out = run(sources, test, allow)
        if got != code or text not in out:
            failed += 1
            print("FAIL %s: exit %d (want %d), output:\n%s" % (name, got, code, out))
        else:
            print("ok   %s" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
