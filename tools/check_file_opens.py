#!/usr/bin/env python3
"""Checks that runtime code opens files only through platform/file_read.

A file a user names or another program placed (a disc, a BIOS, a sheet, a
pack, a state) may be a FIFO (an open waits for a writer for ever), a folder,
a device or a link, and may be far larger than it should be: the reader of
platform/file_read.h opens it without blocking, checks the descriptor and
bounds the read. Every other open of a file in the runtime (every source
outside tests/, tools/, bench/ and guest/, and platform/file_read.cpp itself)
is a fault unless tools/file_opens.txt lists it with the reason it stays (the
atomic writer, locks, /proc, device nodes, dlopen, folders opened to walk or
to make files in). This prints one line per fault and exits 1 when there is
one:

- a call that opens a file by name (fopen, freopen, open, openat, creat,
  mkstemp, tmpfile, dlopen, the spawn file action that opens a path, the TOML
  library's parse of a path, stb_image's load of a path) or a file stream
  type (ifstream, ofstream, fstream, filebuf), outside comments and string
  literals, on a line that no entry of its file allows;
- an entry without a reason, or one that allows no line (the list stays
  true).

An entry is one line: the file, the text the allowed line holds, and after
" -- " why it stays.

  tools/check_file_opens.py [--root DIR]"""

import argparse
import os
import re
import subprocess
import sys

ALLOW_LIST = "tools/file_opens.txt"
READER = "platform/file_read.cpp"
SOURCE_SUFFIXES = (".cpp", ".cc", ".c", ".h", ".hpp")
NOT_RUNTIME = ("tests/", "tools/", "bench/", "guest/")
OPENS = re.compile(
    r'(?<![\w.>])(?:std\s*::\s*|::\s*)?'
    r'(?:fopen(?:64)?|freopen|open(?:64)?|openat(?:2|64)?|creat|mkstemps?|mkostemps?|tmpfile|dlopen|'
    r'posix_spawn_file_actions_addopen|stbi_load)\s*\('
    r'|\btoml\s*::\s*parse\s*[(<]'
    r'|\b(?:std\s*::\s*)?(?:basic_)?(?:i|o)?fstream\b'
    r'|\b(?:std\s*::\s*)?(?:basic_)?filebuf\b')


def source_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files"], check=True, capture_output=True, text=True).stdout
        names = out.split()
    except (OSError, subprocess.CalledProcessError):
        names = []
    if not names:
        for dirpath, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
            names += [os.path.relpath(os.path.join(dirpath, n), root) for n in files]
    return sorted(n.replace(os.sep, "/") for n in names
                  if n.endswith(SOURCE_SUFFIXES) and os.path.isfile(os.path.join(root, n)))


def code_only(text):
    """The text with comments and string and character literals blanked,
    lines kept in place."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                close = ")" + m.group(1) + '"'
                j = text.find(close, i + m.end())
                j = n if j < 0 else j + len(close)
                out.append('""' + "\n" * text.count("\n", i, j))
                i = j
                continue
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def allow_entries(root):
    """[(line number, file, text, reason)] of the allow list."""
    path = os.path.join(root, ALLOW_LIST)
    entries = []
    if not os.path.isfile(path):
        return entries
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            body, _, reason = line.partition(" -- ")
            name, _, text = body.strip().partition(" ")
            entries.append((number, name, text.strip(), reason.strip()))
    return entries


def faults(root):
    entries = allow_entries(root)
    problems = []
    used = set()
    for number, name, text, reason in entries:
        if not text or not reason:
            problems.append(f"{ALLOW_LIST}:{number}: an entry names a file, the text of its line and, "
                            f"after ' -- ', why it stays")
    for rel in source_files(root):
        if rel.startswith(NOT_RUNTIME) or rel == READER:
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            original = f.read().split("\n")
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            code = code_only(f.read()).split("\n")
        for index, line in enumerate(code):
            m = OPENS.search(line)
            if m is None:
                continue
            allowed = [e for e in entries if e[1] == rel and e[2] and e[2] in original[index]]
            if allowed:
                used.update(e[0] for e in allowed)
                continue
            problems.append(f"{rel}:{index + 1}: opens a file other than through {READER} "
                            f"('{m.group(0).strip()}'); read it with platform/file_read.h, or list it in "
                            f"{ALLOW_LIST} with why it stays")
    for number, name, text, reason in entries:
        if text and reason and number not in used:
            problems.append(f"{ALLOW_LIST}:{number}: allows no open in {name} (remove the entry)")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    problems = faults(args.root)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
