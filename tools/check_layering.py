#!/usr/bin/env python3
"""Checks the includes of the runtime's folders against tools/layering.txt.

Prints one line per include that goes against the folder order (a header of
a later folder that is not one of its declared interfaces, nor a pending
pair still to be narrowed) and exits 1 when there is any, when a pending
pair or an interface is no longer included from below (so both lists only
shrink), or when a port header includes anything but core/types.h; `--list`
prints the upward includes there are, each with the files that make them;
`--root DIR` checks the tree at DIR instead of this one."""

import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s+"(([a-z_]+)/[^"]+)"')


def read_rules(path):
    order, allowed, base, pending, ports = [], set(), set(), set(), set()
    with open(path) as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            word, *rest = line.split()
            if word == "order":
                order = rest
            elif word == "interface":
                allowed.update(rest)
            elif word == "base":
                base.update(rest)
            elif word == "port":
                ports.update(rest)
            elif word == "pending" and len(rest) == 2:
                pending.add(tuple(rest))
            else:
                sys.exit("%s:%d: unknown line %r" % (path, n, line))
    for h in sorted(allowed | base | ports):
        if not os.path.isfile(os.path.join(root, h)):
            sys.exit("%s: %s is listed but does not exist" % (path, h))
    return order, allowed, base, pending, ports


ANY_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def port_faults(ports, base):
    """A port header includes the base headers and nothing else, so the
    folder that fills it never sees more of the caller than the calls."""
    for h in sorted(ports):
        with open(os.path.join(root, h), errors="replace") as f:
            for n, line in enumerate(f, 1):
                m = ANY_INCLUDE.match(line)
                if m and m.group(1) not in base:
                    yield "%s:%d: port header includes %s; a port includes only %s" % (
                        h, n, m.group(1), " ".join(sorted(base)))


def upward_includes(order):
    rank = {f: i for i, f in enumerate(order)}
    for folder in order:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and m.group(2) in rank and rank[m.group(2)] > rank[folder]:
                            yield rel, n, m.group(1)


def main(argv):
    global root
    if "--root" in argv:
        root = os.path.abspath(argv[argv.index("--root") + 1])
    order, allowed, base, pending, ports = read_rules(os.path.join(root, "tools", "layering.txt"))
    found = [(f, n, h) for f, n, h in upward_includes(order) if h not in base]
    if "--list" in argv:
        by = {}
        for f, n, h in found:
            by.setdefault(h, set()).add(f)
        for h in sorted(by):
            print("%s%s  <- %s" % (h, "" if h in allowed else "  (not an interface)", " ".join(sorted(by[h]))))
        return 0
    bad = [(f, n, h) for f, n, h in found if h not in allowed and (f, h) not in pending]
    for f, n, h in bad:
        print("%s:%d: includes %s, which its folder may not (tools/layering.txt)" % (f, n, h))
    # A pending pair that no longer occurs is taken off the list.
    gone = sorted(pending - set((f, h) for f, _, h in found))
    for f, h in gone:
        print("tools/layering.txt: pending %s %s no longer occurs: remove the line" % (f, h))
    # So is an interface no folder below includes any more.
    unused = sorted(allowed - set(h for _, _, h in found))
    for h in unused:
        print("tools/layering.txt: interface %s is no longer included from below: remove it" % h)
    faults = list(port_faults(ports, base))
    for line in faults:
        print(line)
    return 1 if bad or gone or unused or faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
