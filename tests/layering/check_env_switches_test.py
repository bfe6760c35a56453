#!/usr/bin/env python3
"""The switch table check's rules, on small trees made for each case: a
getenv of a PSX_ literal or of a name that is not a literal fails outside
the table (tests may look at the environment), a PSX_ name the table lacks
and a row no code names fail, and a README row must give a switch of the
table with the table's default and meaning."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_env_switches.py")

TABLE = '''constexpr env_switch k_env_switch_rows[] = {
    {"PSX_ALPHA", env_kind::flag, "off",
     "the \\"alpha\\" mode (a|b)",
     true},
    {"PSX_BETA", env_kind::number, "2",
     "how many betas",
     false},
};
'''
READER = ('#include "platform/env_switches.h"\n'
          'bool a() { return env_switch_value("PSX_ALPHA") != nullptr; }\n'
          'const char* b() { return env_switch_value("PSX_BETA"); }\n')
README = ('| environment switch | unset | what it does |\n|---|---|---|\n'
          '| `PSX_ALPHA=1` | off | the "alpha" mode (a\\|b) |\n'
          '| `OTHER=1` | none | not a PSX_ switch |\n')


def run(files):
    with tempfile.TemporaryDirectory() as d:
        tree = {"platform/env_switches.cpp": TABLE, "core/reader.cpp": READER, "README.md": README}
        tree.update(files)
        for rel, text in tree.items():
            if text is None:
                continue
            path = os.path.join(d, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        p = subprocess.run([sys.executable, CHECK, "--root", d], capture_output=True, text=True)
        return p.returncode, p.stdout + p.stderr


# (name, files over the clean tree, exit code, text the output must hold)
CASES = [
    ("the clean tree passes", {}, 0, "2 switches"),
    ("getenv of a PSX_ literal fails",
     {"gl/x.cpp": 'int f() { return std::getenv("PSX_ALPHA") != 0; }\n'}, 1,
     'gl/x.cpp:1: getenv("PSX_ALPHA")'),
    ("getenv of a name passed in fails",
     {"gl/x.cpp": 'const char* f(const char* n) {\n  return getenv(n);\n}\n'}, 1,
     "gl/x.cpp:2: getenv of a name that is not a literal"),
    ("a name built another way fails",
     {"gl/x.cpp": 'const char* f(std::string s) { return ::secure_getenv(("PSX_" + s).c_str()); }\n'}, 1,
     "gl/x.cpp:1: getenv of a name that is not a literal"),
    ("getenv of another literal passes",
     {"gl/x.cpp": 'const char* f() { return std::getenv("HOME"); }\n'}, 0, ""),
    ("a commented-out read passes",
     {"gl/x.cpp": '// std::getenv("PSX_ALPHA")\n/* getenv(name) */\nint x;\n'}, 0, ""),
    ("tests may look at the environment",
     {"tests/gl/x_test.cpp": 'bool f(const char* n) { return getenv(n) || getenv("PSX_ALPHA"); }\n'}, 0, ""),
    ("a PSX_ name the table lacks fails",
     {"gl/x.cpp": 'const char* f() { return env_switch_value("PSX_GAMMA"); }\n'}, 1,
     "gl/x.cpp:1: PSX_GAMMA is no row of the switch table"),
    ("a row no code names fails",
     {"core/reader.cpp": 'bool a() { return env_switch_value("PSX_ALPHA") != nullptr; }\n'}, 1,
     "row PSX_BETA: no code names this switch"),
    ("a README row with another default fails",
     {"README.md": README.replace("| off |", "| on |")}, 1,
     "README.md:3: PSX_ALPHA: default 'on', the table says 'off'"),
    ("a README row with another meaning fails",
     {"README.md": README.replace("mode", "way")}, 1,
     "README.md:3: PSX_ALPHA: the meaning differs"),
    ("a README row naming a switch the table lacks fails",
     {"README.md": README + '| `PSX_DELTA=1` | off | delta |\n'}, 1,
     "README.md:5: PSX_DELTA is no row of the switch table"),
    ("a README row of a switch not marked for it fails",
     {"README.md": README + '| `PSX_BETA=n` | 2 | how many betas |\n'}, 1,
     "PSX_BETA is not marked for the README"),
    ("a row with a detail is a row, its README text the meaning alone",
     {"platform/env_switches.cpp": TABLE.replace(
         '     true},', '     true,\n     "the rest, "\n     "in two literals"},')}, 0, "2 switches"),
    ("a switch marked for the README must have its row",
     {"README.md": README.replace('| `PSX_ALPHA=1` | off | the "alpha" mode (a\\|b) |\n', "")}, 1,
     "no row of PSX_ALPHA"),
]


def main():
    failed = 0
    for name, files, want_rc, want_text in CASES:
        rc, out = run(files)
        if rc != want_rc or want_text not in out:
            failed += 1
            print("FAIL %s: exit %d (want %d)\n%s" % (name, rc, want_rc, out))
        else:
            print("ok   %s" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
