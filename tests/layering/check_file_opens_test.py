#!/usr/bin/env python3
"""The file-open check's rules, on small trees made for each case: a raw
open of a file in runtime code fails (fopen, open, openat, a file stream)
unless the allow list names its line with a reason; the reader itself, tests,
comments, string literals and member functions named open pass; an entry
without a reason, and one that allows nothing, fail."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_file_opens.py")

READER = ('#include "platform/file_read.h"\n'
          'int file_open_regular() { return ::open(path.c_str(), flags); }\n')
CLEAN = ('#include "platform/file_read.h"\n'
         'bool f(std::string* t) { return file_read_capped("x", file_links::follow, 10, t) == file_read_status::ok; }\n')


def run(files):
    with tempfile.TemporaryDirectory() as d:
        tree = {"platform/file_read.cpp": READER, "cdrom/sheet.cpp": CLEAN, "tools/file_opens.txt": ""}
        tree.update(files)
        for rel, text in tree.items():
            path = os.path.join(d, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        p = subprocess.run([sys.executable, CHECK, "--root", d], capture_output=True, text=True)
        return p.returncode, p.stdout + p.stderr


RAW = 'cue_sheet cue_parse(const std::string& p) {\n  std::FILE* f = std::fopen(p.c_str(), "rb");\n}\n'

# (name, files over the clean tree, exit code, text the output must hold)
CASES = [
    ("the clean tree passes (the reader itself opens with ::open)", {}, 0, ""),
    ("a new fopen in runtime code fails", {"cdrom/sheet.cpp": RAW}, 1,
     "cdrom/sheet.cpp:2: opens a file other than through platform/file_read.cpp ('std::fopen(')"),
    ("a raw open fails", {"state/x.cpp": "int f() {\n  return ::open(path, O_RDONLY);\n}\n"}, 1,
     "state/x.cpp:2: opens a file"),
    ("an open without a scope fails", {"state/x.cpp": "int f() { return open(path, O_RDONLY); }\n"}, 1,
     "state/x.cpp:1: opens a file"),
    ("an openat fails", {"gl/x.cpp": "int f(int d) { return openat(d, \"n\", O_RDONLY); }\n"}, 1,
     "gl/x.cpp:1: opens a file"),
    ("a file stream fails", {"config/x.cpp": "void f() {\n  std::ifstream in(path, std::ios::binary);\n}\n"}, 1,
     "config/x.cpp:2: opens a file other than through platform/file_read.cpp ('std::ifstream')"),
    ("an output stream fails", {"diag/x.h": "inline void f() { std::ofstream(p) << 1; }\n"}, 1,
     "diag/x.h:1: opens a file"),
    ("a parse of a TOML path fails", {"config/x.cpp": "auto v = toml::parse(path);\n"}, 1,
     "config/x.cpp:1: opens a file"),
    ("an image loaded by its path fails", {"hdtex/x.cpp": "auto* p = stbi_load(name, &w, &h, &c, 4);\n"}, 1,
     "hdtex/x.cpp:1: opens a file"),
    ("an image decoded from memory passes", {"hdtex/x.cpp": "auto* p = stbi_load_from_memory(b, n, &w, &h, &c, 4);\n"},
     0, ""),
    ("tests, tools, benches and guest code may open files",
     {"tests/cdrom/x_test.cpp": RAW, "tools/x.cpp": RAW, "bench/x.cpp": RAW, "guest/x.c": RAW}, 0, ""),
    ("an open in a comment or a string passes",
     {"cdrom/x.cpp": '// std::fopen(path)\n/* ::open(p, 0)\n ifstream */\nconst char* m = "cannot fopen( it";\n'},
     0, ""),
    ("a member function named open passes",
     {"gl/x.cpp": "void f(dialog* d) { d->open(1); box.open(2); }\n"}, 0, ""),
    ("a line the allow list names with a reason passes",
     {"cdrom/sheet.cpp": RAW,
      "tools/file_opens.txt": '# why\ncdrom/sheet.cpp std::fopen(p.c_str() -- a reason it stays\n'}, 0, ""),
    ("an entry allows its own file only",
     {"cdrom/sheet.cpp": RAW, "cdrom/other.cpp": RAW,
      "tools/file_opens.txt": 'cdrom/sheet.cpp std::fopen(p.c_str() -- a reason it stays\n'}, 1,
     "cdrom/other.cpp:2: opens a file"),
    ("an entry without a reason fails",
     {"cdrom/sheet.cpp": RAW, "tools/file_opens.txt": 'cdrom/sheet.cpp std::fopen(p.c_str()\n'}, 1,
     "tools/file_opens.txt:1: an entry names a file, the text of its line and"),
    ("an entry that allows nothing fails",
     {"tools/file_opens.txt": 'cdrom/sheet.cpp std::fopen(p.c_str() -- a reason it stays\n'}, 1,
     "tools/file_opens.txt:1: allows no open in cdrom/sheet.cpp"),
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
