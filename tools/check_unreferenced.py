#!/usr/bin/env python3
"""Lists the runtime's exported functions that nothing uses.

It reads the objects of every folder of tools/layering.txt with nm: a
function one object defines (a global text symbol) is unreferenced when no
other object of the build (the program's, the tests' and the benches') names
it, and its own source names it only where it defines it (a second mention
is a call or its address put in a table). Virtual functions (called through
their table), constructors and destructors, and functions a library's header
defines in the file are left out. A function kept for callers the build does
not hold (mod code, say) is named in the allow-list, one line each:

    mod_ws_tag_hud_packet  mod code tags a HUD packet for widescreen

(the name without a parameter list, then why it stays). Prints one line per
unreferenced function that is not listed and per listed name that is not an
unreferenced function (used after all, or gone), and exits 1 when there is
any.

  tools/check_unreferenced.py [--build DIR] [--source DIR] [--rules FILE]
                              [--allow FILE] [--list]

--build DIR   the build folder (default: build); its objects are
              DIR/<folder>/CMakeFiles/tw_<folder>.dir/**/*.o
--source DIR  the tree the objects were compiled from (default: this one)
--rules FILE  the folder order (default: tools/layering.txt)
--allow FILE  the allow-list (default: tools/unreferenced.txt)
--list        prints every unreferenced function, listed or not, and the
              count per folder"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layering  # noqa: E402  (the rules reader)
import check_links  # noqa: E402
from check_links import objects  # noqa: E402

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
source_root = root

# Names the toolchain or the C runtime calls, not the program's own code.
ENTRY_POINTS = {"main", "_init", "_fini", "_start"}


def base_name(demangled):
    """The function's name without its parameter list or ABI tag."""
    return re.sub(r"\[abi:\w+\]", "", check_links.base_name(demangled))


def read_allow(path):
    """{name: line number} of the allow-list; a line without a reason is a
    fault reported as (line number, text)."""
    allowed, faults = {}, []
    with open(path) as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split(None, 1)
            if len(parts) < 2:
                faults.append("%s:%d: %s names no reason" % (os.path.relpath(path, root), n, parts[0]))
            allowed[parts[0]] = n
    return allowed, faults


def scan(paths):
    """(defined functions as {name: object}, every undefined name with the
    objects that use it)."""
    defined, used = {}, {}
    for path, kind, name in check_links.global_symbols(paths):
        if kind == "U":
            used.setdefault(name, set()).add(path)
        elif kind == "T":
            defined.setdefault(name, path)
    return defined, used


def vtable_entries(path):
    """Functions a virtual table or a type's data in the object points at: a
    virtual function is called through its table, not by name."""
    out = subprocess.run(["readelf", "-rW", "-C", path], check=True,
                         capture_output=True, text=True).stdout
    names, in_table = set(), False
    for line in out.splitlines():
        if line.startswith("Relocation section"):
            in_table = "._ZTV" in line or "._ZTC" in line
            continue
        if in_table:
            cols = line.split(None, 4)
            if len(cols) == 5:
                names.add(cols[4].rsplit(" + ", 1)[0].strip())
    return names


def source_of(build, path):
    """The source an object of DIR/<folder>/CMakeFiles/tw_<folder>.dir/ was
    compiled from, or None."""
    rel = os.path.relpath(path, build).split(os.sep)
    if len(rel) < 4 or rel[1] != "CMakeFiles" or not rel[-1].endswith(".o"):
        return None
    src = os.path.join(source_root, rel[0], *rel[3:])[:-2]
    return src if os.path.isfile(src) else None


_places = {}


def definition_place(path, name):
    """(file, line) that the object's line information gives for the
    function's definition, or None when the object has none."""
    if path not in _places:
        out = subprocess.run(["nm", "-l", "-C", "--defined-only", path], check=True,
                             capture_output=True, text=True).stdout
        places = {}
        for line in out.splitlines():
            cols = line.split(None, 2)
            if len(cols) == 3 and cols[1] == "T" and "\t" in cols[2]:
                symbol, where = cols[2].rsplit("\t", 1)
                file, _, number = where.rpartition(":")
                places[symbol] = (os.path.normpath(file), int(number) if number.isdigit() else 0)
        _places[path] = places
    return _places[path].get(name)


def defined_in_other_file(build, path, name):
    """Whether the object's line information puts the function's definition
    in a file other than the object's source: a library's header the file
    includes, say. Objects without it say nothing."""
    src = source_of(build, path)
    place = definition_place(path, name)
    if place is None or src is None:
        return False
    return not place[0].endswith(os.sep + os.path.relpath(src, source_root))


def without_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return "\n".join(l.split("//", 1)[0] for l in text.split("\n"))


def used_in_own_source(build, path, name, full_name):
    """Whether the function's own source names it more than once (once is
    its definition; a second is a call, or its address put in a table), or
    not at all (a library's header the file includes defines it). A
    function whose definition line does not name it (a macro expanding a
    list of rows made it) has its definition elsewhere: every mention in
    the source is then a use."""
    src = source_of(build, path)
    if src is None:
        return False
    with open(src, errors="replace") as f:
        raw = f.read()
    word = re.compile(r"(?<![\w])%s(?![\w])" % re.escape(name.rsplit("::", 1)[-1]))
    uses = len(word.findall(without_comments(raw)))
    place = definition_place(path, full_name)
    lines = raw.split("\n")
    if place is not None and 0 < place[1] <= len(lines) and not word.search(lines[place[1] - 1]):
        return uses != 0
    return uses != 1


def unreferenced(order, build):
    """(folder, name, object) of every exported function no other object uses."""
    paths = {f: list(objects(build, f)) for f in order}
    owner = {p: f for f in order for p in paths[f]}
    others = [os.path.join(d, n) for d, _, files in os.walk(build) for n in sorted(files)
              if n.endswith(".o") and os.path.join(d, n) not in owner
              and check_links.live_object(build, os.path.join(d, n))]
    defined, _ = scan(list(owner))
    _, used = scan(list(owner) + others)
    virtual = set()
    for f in order:
        for p in paths[f]:
            virtual |= vtable_entries(p)
    for name, path in sorted(defined.items()):
        folder = owner[path]
        if folder not in order or name in virtual or base_name(name) in ENTRY_POINTS:
            continue
        parts = base_name(name).split("::")
        if len(parts) >= 2 and parts[-1].lstrip("~") == parts[-2]:
            continue  # a constructor or destructor: the language calls it
        if any(u != path for u in used.get(name, ())):
            continue
        if defined_in_other_file(build, path, name) or used_in_own_source(build, path, base_name(name), name):
            continue
        yield folder, name, path


def main(argv):
    build = os.path.join(root, "build")
    rules = os.path.join(root, "tools", "layering.txt")
    allow = os.path.join(root, "tools", "unreferenced.txt")
    global source_root
    if "--source" in argv:
        source_root = os.path.abspath(argv[argv.index("--source") + 1])
    for flag in ("--build", "--rules", "--allow"):
        if flag in argv:
            value = os.path.abspath(argv[argv.index(flag) + 1])
            build, rules, allow = {"--build": (value, rules, allow),
                                   "--rules": (build, value, allow),
                                   "--allow": (build, rules, value)}[flag]
    order, _, _ = check_layering.read_rules(rules)
    if not any(True for f in order for _ in objects(build, f)):
        sys.exit("check_unreferenced: no objects under %s (build it first)" % build)
    allowed, faults = read_allow(allow)
    seen, per_folder = set(), {}
    for folder, name, path in unreferenced(order, build):
        key = base_name(name)
        per_folder[folder] = per_folder.get(folder, 0) + 1
        if "--list" in argv:
            print("%s: %s (%s)%s" % (folder, name, os.path.relpath(path, build),
                                     " listed" if key in allowed else ""))
        if key in allowed:
            seen.add(key)
        else:
            faults.append("%s defines %s, which nothing outside it uses: remove it, or "
                          "name it in %s with the reason it stays"
                          % (os.path.relpath(path, build), name, os.path.relpath(allow, root)))
    for key, n in sorted(allowed.items(), key=lambda kv: kv[1]):
        if key not in seen:
            faults.append("%s:%d: %s is not an unreferenced function of the objects"
                          % (os.path.relpath(allow, root), n, key))
    if "--list" in argv:
        for folder in order:
            if folder in per_folder:
                print("folder %s: %d" % (folder, per_folder[folder]))
        print("unreferenced functions: %d" % sum(per_folder.values()))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
