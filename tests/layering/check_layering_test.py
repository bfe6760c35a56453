#!/usr/bin/env python3
"""The layering check's rules, on small trees made for each case: every
upward include fails, a port header may include only the base header and
may declare no data, no list lets an upward include through, and a test
file sits beside the module it is named after."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_layering.py")

RULES = """order core lo hi
base core/types.h
"""


def run(files, rules):
    with tempfile.TemporaryDirectory() as d:
        os.makedirs(os.path.join(d, "tools"))
        with open(os.path.join(d, "tools", "layering.txt"), "w") as f:
            f.write(RULES + rules)
        files = dict(files)
        files.setdefault("core/types.h", "#pragma once\n")
        for rel, text in files.items():
            path = os.path.join(d, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        p = subprocess.run([sys.executable, CHECK, "--root", d], capture_output=True, text=True)
        return p.returncode, p.stdout + p.stderr


PORT = '#pragma once\n#include "core/types.h"\nstruct lo_port { void (*call)(u32); };\n'

# (name, files, extra rules, exit code, text the output must hold)
CASES = [
    ("downward includes pass",
     {"lo/a.h": PORT, "hi/b.cpp": '#include "lo/a.h"\n#include "core/types.h"\n'}, "port lo/a.h\n", 0, ""),
    ("an upward include fails",
     {"lo/a.cpp": '#include "hi/b.h"\n', "hi/b.h": "#pragma once\n"}, "", 1,
     "lo/a.cpp:1: includes hi/b.h"),
    ("an upward include to a port of the higher folder fails too",
     {"lo/a.cpp": '#include "hi/p.h"\n', "hi/p.h": PORT}, "port hi/p.h\n", 1,
     "lo/a.cpp:1: includes hi/p.h"),
    ("a pending pair is not a rule",
     {"lo/a.cpp": '#include "hi/b.h"\n', "hi/b.h": "#pragma once\n"}, "pending lo/a.cpp hi/b.h\n", 1,
     "unknown line 'pending lo/a.cpp hi/b.h'"),
    ("an interface list is not a rule",
     {"lo/a.cpp": '#include "hi/b.h"\n', "hi/b.h": "#pragma once\n"}, "interface hi/b.h\n", 1,
     "unknown line 'interface hi/b.h'"),
    ("a port header including a module header fails",
     {"lo/a.h": PORT + '#include "lo/c.h"\n', "lo/c.h": "#pragma once\n"}, "port lo/a.h\n", 1,
     "lo/a.h:4: port header includes lo/c.h"),
    ("a port header including a system header fails",
     {"lo/a.h": PORT + "#include <vector>\n"}, "port lo/a.h\n", 1, "port header includes vector"),
    ("a port header declaring an extern variable fails",
     {"lo/a.h": PORT + "extern u8 lo_live;\n"}, "port lo/a.h\n", 1,
     "lo/a.h:4: port header declares data (extern u8 lo_live)"),
    ("a port header declaring the installed table fails",
     {"lo/a.h": PORT + "// the table\nextern lo_port lo_calls;\n"}, "port lo/a.h\n", 1,
     "lo/a.h:5: port header declares data (extern lo_port lo_calls)"),
    ("a port header defining a function pointer fails",
     {"lo/a.h": PORT + "inline void (*lo_hook)(u32) = nullptr;\n"}, "port lo/a.h\n", 1,
     "port header declares data (inline void (*lo_hook)(u32) = nullptr)"),
    ("a port header's calls, constants, inline functions and namespaces pass",
     {"lo/a.h": PORT + "constexpr u32 LO_LINE = 2;\nenum : int { LO_A = 0 };\n"
      "void lo_set_port(const lo_port* p);\nconst lo_port& lo_calls();\n"
      "inline int lo_twice(u32 v) { int r = v * 2; return r; }\n"
      "namespace lo { void reset(); }\nstruct lo_rec { u32 a; };\n"}, "port lo/a.h\n", 0, ""),
    ("a listed port that does not exist fails",
     {}, "port lo/missing.h\n", 1, ""),
    ("a test beside its module passes",
     {"hi/mod.cpp": "", "tests/hi/mod_test.cpp": ""}, "", 0, ""),
    ("a test of a module in a sub-folder of its folder passes",
     {"hi/sub/mod.h": "#pragma once\n", "tests/hi/mod_test.cpp": ""}, "", 0, ""),
    ("a test under another folder's name fails",
     {"hi/mod.cpp": "", "tests/lo/mod_test.cpp": ""}, "", 1,
     "tests/lo/mod_test.cpp tests a module of hi/: it belongs in tests/hi/"),
    ("a test named after a behaviour, or in an area that is no folder, passes",
     {"hi/mod.cpp": "", "tests/lo/boot_run_test.cpp": "", "tests/demo/mod_test.cpp": ""}, "", 0, ""),
]


def main():
    failed = 0
    for name, files, rules, code, text in CASES:
        got, out = run(files, rules)
        if got != code or text not in out:
            failed += 1
            print("FAIL %s: exit %d (wanted %d), output:\n%s" % (name, got, code, out))
    if failed:
        return 1
    print("all %d cases as wanted" % len(CASES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
