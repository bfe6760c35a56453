#!/usr/bin/env python3
"""Checks the runtime's objects against the folder order of tools/layering.txt.

The include check sees what a file names; this one sees what the linker
binds. It reads each folder's objects with nm, maps every symbol a folder
uses but does not define to the folders that define it, and prints one line
per symbol that only a later folder defines (a call or a read that runs
upwards), unless a `link` line of tools/layering.txt allows it:

    link core devices dev_read32 dev_write32

names the using folder, the defining folder and the symbols (by name,
without a parameter list); the comment above the line says why the call is
bound at link time. A `link` line that allows nothing the objects use is a
fault too, so the lines stay true. Exits 1 when there is a fault.

  tools/check_links.py [--build DIR] [--rules FILE] [--list]

--build DIR   the build folder (default: build); its objects are
              DIR/<folder>/CMakeFiles/tw_<folder>.dir/**/*.o
--rules FILE  the rules (default: tools/layering.txt)
--list        prints every upward symbol with the objects that use it,
              allowed or not, and the folder edges they make"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layering  # noqa: E402  (the rules reader)

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


_made = {}


def live_object(build, path):
    """Whether the build still makes this object: a source moved or removed
    leaves its old object in the folder, which no target links any more.
    Read off the folder's build.ninja; without one, every object counts."""
    if build not in _made:
        made = None
        ninja = os.path.join(build, "build.ninja")
        if os.path.isfile(ninja):
            made = set()
            with open(ninja, errors="replace") as f:
                for line in f:
                    if line.startswith("build ") and ".o:" in line:
                        made.add(os.path.normpath(line[6:line.index(".o:") + 2].replace("$ ", " ")))
        _made[build] = made
    made = _made[build]
    return made is None or os.path.normpath(os.path.relpath(path, build)) in made


def objects(build, folder):
    top = os.path.join(build, folder, "CMakeFiles", "tw_%s.dir" % folder)
    for dirpath, _, files in os.walk(top):
        for name in sorted(files):
            path = os.path.join(dirpath, name)
            if name.endswith(".o") and live_object(build, path):
                yield path


def base_name(demangled):
    """The symbol's name without its parameter list: `ns::f(int)` -> `ns::f`."""
    depth, cut = 0, len(demangled)
    for i, c in enumerate(demangled):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0:
            cut = i
            break
    return demangled[:cut].strip()


def global_symbols(paths):
    """(object, nm kind letter, demangled name) of every global symbol the
    objects define or use."""
    for i in range(0, len(paths), 500):
        out = subprocess.run(["nm", "-A", "-C", "-g"] + paths[i:i + 500], check=True,
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            m = re.match(r"^(.*?\.o):(?:[0-9a-fA-F]+)?\s+([A-Za-z])\s+(.*)$", line)
            if m:
                yield m.group(1), m.group(2), m.group(3)


def read_symbols(paths):
    """(defined, undefined) demangled names for a list of objects, with the
    objects that use each undefined one."""
    defined, used = set(), {}
    for path, kind, name in global_symbols(paths):
        if kind == "U":
            used.setdefault(name, set()).add(path)
        else:
            defined.add(name)
    return defined, used


def upward_symbols(order, build):
    rank = {f: i for i, f in enumerate(order)}
    defined_by, used_by = {}, {}
    for folder in order:
        d, u = read_symbols(list(objects(build, folder)))
        for name in d:
            defined_by.setdefault(name, set()).add(folder)
        used_by[folder] = u
    for folder in order:
        for name, users in sorted(used_by[folder].items()):
            owners = defined_by.get(name)
            if not owners or any(rank[o] <= rank[folder] for o in owners):
                continue
            owner = min(owners, key=lambda o: rank[o])
            yield folder, owner, name, sorted(users)


def main(argv):
    build = os.path.join(root, "build")
    rules = os.path.join(root, "tools", "layering.txt")
    if "--build" in argv:
        build = os.path.abspath(argv[argv.index("--build") + 1])
    if "--rules" in argv:
        rules = os.path.abspath(argv[argv.index("--rules") + 1])
    order, _, _, links = check_layering.read_rules(rules, with_links=True)
    if not any(True for f in order for _ in objects(build, f)):
        sys.exit("check_links: no objects under %s (build it first)" % build)
    allowed = {}
    for n, user, owner, names in links:
        for s in names:
            allowed[(user, owner, s)] = n
    seen, faults, edges = set(), [], {}
    for user, owner, name, users in upward_symbols(order, build):
        key = (user, owner, base_name(name))
        edges[(user, owner)] = edges.get((user, owner), 0) + 1
        if "--list" in argv:
            mark = "allowed" if key in allowed else "UPWARD"
            print("%s -> %s: %s (%s) used by %s" % (user, owner, name, mark,
                  " ".join(os.path.relpath(u, build) for u in users)))
        if key in allowed:
            seen.add(key)
        else:
            faults.append("%s uses %s, which %s defines (%s): make it a port of %s, "
                          "or a link line in %s says why it is bound at link time"
                          % (user, name, owner, os.path.relpath(users[0], build), user,
                             os.path.relpath(rules, root)))
    for key, n in sorted(allowed.items(), key=lambda kv: kv[1]):
        if key not in seen:
            faults.append("%s:%d: link %s %s %s allows a symbol the objects do not use"
                          % (os.path.relpath(rules, root), n, key[0], key[1], key[2]))
    if "--list" in argv:
        for (user, owner), count in sorted(edges.items()):
            print("edge %s -> %s: %d symbols" % (user, owner, count))
        print("upward symbols: %d over %d folder edges" % (sum(edges.values()), len(edges)))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
