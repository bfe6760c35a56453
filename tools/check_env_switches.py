#!/usr/bin/env python3
"""Checks that every PSX_* environment switch is read through one table.

The table is the list of rows in platform/env_switches.cpp, and every read of
a switch goes through env_switch_value (platform/env_switches.h), which reads
each one once and keeps it. This prints one line per fault and exits 1 when
there is one:

- a getenv (or secure_getenv) call of the runtime (every source outside
  tests/ and platform/env_switches.cpp) whose argument is not a string
  literal (a name passed in or built: it may be a PSX_ name), or is a literal
  "PSX_...". Tests may look at the environment itself;
- a "PSX_..." literal of the runtime that is no row of the table (it would
  stop the process when read), unless it is one of the names below that the
  runtime writes but never reads;
- a row whose name no code outside the table names (a switch nobody reads);
- a README.md table row naming a PSX_ switch the table lacks, or giving it
  another default (its second cell) or meaning (its third), and a row marked
  for the README that the README lacks.

  tools/check_env_switches.py [--root DIR]"""

import argparse
import os
import re
import subprocess
import sys

# Written, never read by the runtime: protocol words of the overlay compiler
# and the BIOS builder, and the variables set for the overlay compiler child.
NOT_SWITCHES = {
    "PSX_BIOS_MODULE_PUBLISHED",
    "PSX_SHARD_PUBLISHED",
    "PSX_SHARD_RESULT",
    "PSX_OVERLAY_ARCH_ABI",
    "PSX_OVERLAY_CACHE_DIR",
    "PSX_OVERLAY_CONFIG_HASH",
    "PSX_OVERLAY_FLAVOR",
    "PSX_OVERLAY_GAME",
    "PSX_OVERLAY_LIVE_AUTOCOMPILE",
}

TABLE = "platform/env_switches.cpp"
SOURCE_SUFFIXES = (".cpp", ".cc", ".c", ".h", ".hpp")
C_STRING = r'"((?:[^"\\\n]|\\.)*)"'
# A row's detail, when it has one, is one literal or adjacent literals.
ROW = re.compile(r'\{\s*' + C_STRING + r',\s*env_kind::(\w+),\s*' + C_STRING + r',\s*' + C_STRING +
                 r',\s*(true|false)(?:\s*,\s*(?:"(?:[^"\\\n]|\\.)*"\s*)+)?\s*\}')
GETENV = re.compile(r'\b(?:secure_)?getenv\s*\(')
LITERAL_ARG = re.compile(r'\s*"([^"\n]*)"')
PSX_LITERAL = re.compile(r'"(PSX_[A-Z0-9_]+)"')


def c_unescape(text):
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), text)


def table_rows(root):
    """{name: (kind, fallback, meaning, in_readme)} of the table, in order."""
    with open(os.path.join(root, TABLE), encoding="utf-8") as f:
        text = f.read()
    rows = {}
    for m in ROW.finditer(text):
        rows[c_unescape(m.group(1))] = (m.group(2), c_unescape(m.group(3)), c_unescape(m.group(4)),
                                        m.group(5) == "true")
    return rows


def source_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files"], check=True, capture_output=True, text=True).stdout
        names = out.split()
    except (OSError, subprocess.CalledProcessError):
        names = []
        for dirpath, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build"]
            names += [os.path.relpath(os.path.join(dirpath, n), root) for n in files]
    return sorted(n for n in names if n.endswith(SOURCE_SUFFIXES) and os.path.isfile(os.path.join(root, n)))


def strip_comments(text):
    """The text with // and /* */ comments blanked (strings kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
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


def line_of(text, pos):
    return text.count("\n", 0, pos) + 1


def readme_rows(root):
    """(line, name, cells) of each README.md table row whose first cell names a PSX_ switch."""
    path = os.path.join(root, "README.md")
    if not os.path.isfile(path):
        return []
    found = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.startswith("| `PSX_"):
                continue
            cells = [c.strip().replace("\\|", "|") for c in re.split(r'(?<!\\)\|', line.strip())[1:-1]]
            name = re.match(r'`(PSX_[A-Z0-9_]+)', cells[0]).group(1)
            found.append((number, name, cells))
    return found


def faults(root):
    rows = table_rows(root)
    problems = []
    if not rows:
        return ["%s: no switch rows found" % TABLE]
    named = set()
    for rel in source_files(root):
        if rel == TABLE:
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = strip_comments(f.read())
        if rel.startswith("tests/"):
            continue
        for m in GETENV.finditer(text):
            arg = LITERAL_ARG.match(text, m.end())
            where = "%s:%d" % (rel, line_of(text, m.start()))
            if arg is None:
                problems.append("%s: getenv of a name that is not a literal; read switches with "
                                "env_switch_value" % where)
            elif arg.group(1).startswith("PSX_"):
                problems.append("%s: getenv(\"%s\"); read it with env_switch_value" % (where, arg.group(1)))
        if rel.startswith("tools/"):
            continue
        for m in PSX_LITERAL.finditer(text):
            name = m.group(1)
            named.add(name)
            if name not in rows and name not in NOT_SWITCHES:
                problems.append("%s:%d: %s is no row of the switch table (%s)" %
                                (rel, line_of(text, m.start()), name, TABLE))
    for name in rows:
        if name not in named:
            problems.append("%s: row %s: no code names this switch" % (TABLE, name))
    shown = set()
    for number, name, cells in readme_rows(root):
        where = "README.md:%d" % number
        shown.add(name)
        if name not in rows:
            problems.append("%s: %s is no row of the switch table" % (where, name))
            continue
        kind, fallback, meaning, in_readme = rows[name]
        if len(cells) != 3:
            problems.append("%s: %s: a row has three cells (switch, unset, what it does)" % (where, name))
            continue
        if cells[1] != fallback:
            problems.append("%s: %s: default '%s', the table says '%s'" % (where, name, cells[1], fallback))
        if cells[2] != meaning:
            problems.append("%s: %s: the meaning differs from the table's:\n  README: %s\n  table:  %s" %
                            (where, name, cells[2], meaning))
        if not in_readme:
            problems.append("%s: %s is not marked for the README in the table" % (where, name))
    for name, (_, _, _, in_readme) in rows.items():
        if in_readme and name not in shown:
            problems.append("README.md: no row of %s, which the table marks for the README" % name)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args()
    problems = faults(args.root)
    for p in problems:
        print(p)
    if problems:
        return 1
    print("check_env_switches: %d switches, every read through the table" % len(table_rows(args.root)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
