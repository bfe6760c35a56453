#!/usr/bin/env python3
"""The link check's rules, on two or three tiny objects compiled for each
case: a lower folder's object that uses a symbol only a higher folder
defines fails unless a link line allows it, a downward use passes, a
link line that allows nothing the objects use fails, and an object the
build no longer makes is not read."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_links.py")

LO_CALLS_HI = "int hi_f();\nint lo_g() { return hi_f(); }\n"
LO_READS_HI = "extern int hi_count;\nint lo_g() { return hi_count; }\n"
HI_DEFINES = "int hi_count = 0;\nint hi_f() { return 1; }\n"
HI_CALLS_LO = "int lo_h();\nint hi_f() { return lo_h(); }\n"
LO_DEFINES = "int lo_h() { return 2; }\n"

# (name, {folder: source}, link lines, exit code, text the output must hold)
CASES = [
    ("an upward call fails without a link line",
     {"lo": LO_CALLS_HI, "hi": HI_DEFINES}, "", 1, "lo uses hi_f(), which hi defines"),
    ("an upward read of data fails without a link line",
     {"lo": LO_READS_HI, "hi": HI_DEFINES}, "", 1, "lo uses hi_count, which hi defines"),
    ("a link line naming the symbol lets it through",
     {"lo": LO_CALLS_HI, "hi": HI_DEFINES}, "# the hot path\nlink lo hi hi_f\n", 0, ""),
    ("a link line for another symbol does not",
     {"lo": LO_CALLS_HI, "hi": HI_DEFINES}, "link lo hi hi_count\n", 1, "lo uses hi_f()"),
    ("a downward call passes",
     {"lo": LO_DEFINES, "hi": HI_CALLS_LO}, "", 0, ""),
    ("a link line that allows nothing used fails",
     {"lo": LO_DEFINES, "hi": HI_CALLS_LO}, "link lo hi hi_f\n", 1,
     "link lo hi hi_f allows a symbol the objects do not use"),
    ("a link line pointing down is refused",
     {"lo": LO_DEFINES, "hi": HI_CALLS_LO}, "link hi lo lo_h\n", 1,
     "a link line names a folder and one later in the order"),
]


# (name, {folder: source}, folders whose objects build.ninja still makes,
# exit code, text): an object left behind by a moved or removed source is
# not read, where the build folder's build.ninja tells.
STALE_CASES = [
    ("an upward call in an object the build no longer makes is not read",
     {"lo": LO_CALLS_HI, "hi": HI_DEFINES}, ["hi"], 0, ""),
    ("the same call in an object it makes still fails",
     {"lo": LO_CALLS_HI, "hi": HI_DEFINES}, ["lo", "hi"], 1, "lo uses hi_f(), which hi defines"),
]


def run(sources, links, made=None):
    with tempfile.TemporaryDirectory() as d:
        rules = os.path.join(d, "layering.txt")
        with open(rules, "w") as f:
            f.write("order lo hi\n" + links)
        for folder, text in sources.items():
            obj_dir = os.path.join(d, "build", folder, "CMakeFiles", "tw_%s.dir" % folder)
            os.makedirs(obj_dir)
            src = os.path.join(d, folder + ".cpp")
            with open(src, "w") as f:
                f.write(text)
            subprocess.run(["g++", "-c", src, "-o", os.path.join(obj_dir, folder + ".cpp.o")], check=True)
        if made is not None:
            with open(os.path.join(d, "build", "build.ninja"), "w") as f:
                for folder in made:
                    f.write("build %s/CMakeFiles/tw_%s.dir/%s.cpp.o: CXX_COMPILER %s.cpp\n"
                            % (folder, folder, folder, folder))
        p = subprocess.run([sys.executable, CHECK, "--build", os.path.join(d, "build"), "--rules", rules],
                           capture_output=True, text=True)
        return p.returncode, p.stdout + p.stderr


def main():
    failed = 0
    cases = [(n, s, l, None, c, t) for n, s, l, c, t in CASES] + \
        [(n, s, "", m, c, t) for n, s, m, c, t in STALE_CASES]
    for name, sources, links, made, code, text in cases:
        got, out = run(sources, links, made)
        if got != code or text not in out:
            failed += 1
            print("FAIL %s: exit %d (want %d), output:\n%s" % (name, got, code, out))
        else:
            print("ok   %s" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
