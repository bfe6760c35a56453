#!/usr/bin/env python3
"""Checks that README.md's exit codes name every refusal of the start-up.

The start-up's own steps (app/main.cpp and app/startup.cpp) print a
"tarnwick: ..." line to standard error and end the program with exit code 1;
each such line must stand, with its fixed words up to the first value, in an
item of the list under README.md's "### Exit codes" heading (an item is one
"- " line and the indented lines that carry it on). This prints one line per
line of the program that the list lacks and exits 1 when there is one.

  tools/check_exit_codes_doc.py [--root DIR]"""

import argparse
import os
import re
import sys

SOURCES = ("app/main.cpp", "app/startup.cpp")
# A refusal: the line printed, then a statement "return 1;" of its own (not
# one under a condition) within the next three lines.
PRINT = re.compile(r'fprintf\(\s*\w+\s*,\s*"(tarnwick: [^"%\\]*)')


def refusals(root):
    """[(file, line number, fixed words)] of the start-up's exit-1 lines."""
    found = []
    for name in SOURCES:
        with open(os.path.join(root, name), encoding="utf-8") as f:
            lines = f.read().split("\n")
        for i, line in enumerate(lines):
            m = PRINT.search(line)
            if m is None or len(m.group(1).split()) < 2:
                continue
            if any(l.strip() == "return 1;" for l in lines[i + 1:i + 4]):
                found.append((name, i + 1, m.group(1).rstrip()))
    return found


def exit_code_items(root):
    """The list items of the README's exit-code section, each on one line."""
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        text = f.read()
    at = text.find("\n### Exit codes\n")
    if at < 0:
        return []
    section = text[at + 1:]
    end = re.search(r"\n#{1,3} ", section[1:])
    if end is not None:
        section = section[:end.start() + 1]
    items = []
    for line in section.split("\n"):
        if line.startswith("- "):
            items.append(line[2:].strip())
        elif line.startswith("  ") and items and line.strip():
            items[-1] += " " + line.strip()
    return items


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    items = exit_code_items(args.root)
    faults = 0
    for name, number, words in refusals(args.root):
        if not any("`" + words in item for item in items):
            print(f"{name}:{number}: README.md's exit-code list has no item naming \"{words}\"")
            faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
