#!/usr/bin/env python3
"""Checks the includes of the runtime's folders against tools/layering.txt.

Prints one line per include that goes against the folder order (a header of
a later folder) and per fault of a port header (an include of anything but
the base headers, or a declaration of data), and exits 1 when there is any;
`--list` prints the upward includes there are, each with the files that
make them; `--root DIR` checks the tree at DIR instead of this one."""

import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s+"(([a-z_]+)/[^"]+)"')


def read_rules(path, with_links=False):
    """The folder order, the base and port headers and, with `with_links`,
    the `link` lines as (line number, using folder, defining folder, names)."""
    order, base, ports, links = [], set(), set(), []
    with open(path) as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            word, *rest = line.split()
            if word == "order":
                order = rest
            elif word == "base":
                base.update(rest)
            elif word == "port":
                ports.update(rest)
            elif word == "link" and len(rest) >= 3:
                links.append((n, rest[0], rest[1], rest[2:]))
            else:
                sys.exit("%s:%d: unknown line %r" % (path, n, line))
    for h in sorted(base | ports):
        if not os.path.isfile(os.path.join(root, h)):
            sys.exit("%s: %s is listed but does not exist" % (path, h))
    for n, user, owner, _ in links:
        if user not in order or owner not in order or order.index(owner) <= order.index(user):
            sys.exit("%s:%d: a link line names a folder and one later in the order" % (path, n))
    if with_links:
        return order, base, ports, links
    return order, base, ports


ANY_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


# Namespace-scope statements that declare no object: types, aliases,
# templates, assertions and constants.
NOT_DATA = re.compile(r'^(struct|class|union|enum|using|typedef|template|static_assert|constexpr|'
                      r'inline\s+constexpr)\b')
# A function declaration: a name and a parameter list whose first token is
# not the '*' or '&' of a function pointer or reference object.
FUNCTION = re.compile(r'^[^=(]*\b[A-Za-z_]\w*\s*\((?!\s*[*&])')
SCOPE = re.compile(r'^\s*(namespace\b[^{]*|extern\s+"[^"]*"\s*)$')


def data_declarations(text):
    """(line, statement) of every namespace-scope statement that declares or
    defines an object: a variable, extern or not, or a function pointer.
    Bodies in braces are skipped (a type's members, a function's locals);
    a namespace's or an extern "C" block's contents are namespace scope."""
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', "\n".join(l.split("//", 1)[0] for l in text.split("\n")))
    scopes, stmt, start = [], "", 0
    for n, line in enumerate(text.split("\n"), 1):
        if line.lstrip().startswith("#"):
            continue
        for ch in line + " ":
            in_body = "body" in scopes
            if not in_body and not stmt.strip():
                start = n
            if ch == "{":
                if not in_body and SCOPE.match(stmt):
                    scopes.append("scope")
                    stmt = ""
                else:
                    scopes.append("body")
                    if not in_body:
                        stmt += "{"
                continue
            if ch == "}":
                kind = scopes.pop() if scopes else "scope"
                if kind == "body" and "body" not in scopes:
                    stmt += "}"
                    if not NOT_DATA.match(stmt.strip()):
                        stmt = ""  # the end of a function's body
                elif kind == "scope":
                    stmt = ""
                continue
            if in_body:
                continue
            if ch == ";":
                st = " ".join(stmt.split())
                if st and not NOT_DATA.match(st) and not FUNCTION.match(st):
                    yield start, st
                elif re.match(r"^(struct|class|union|enum)\b.*\}\s*\w", st):
                    yield start, st  # an object of a type defined in place
                stmt = ""
            else:
                stmt += ch


def port_faults(ports, base):
    """A port header includes the base headers and nothing else, so the
    folder that fills it never sees more of the caller than the calls, and
    declares no data, so what it holds is calls."""
    for h in sorted(ports):
        with open(os.path.join(root, h), errors="replace") as f:
            text = f.read()
        for n, line in enumerate(text.split("\n"), 1):
            m = ANY_INCLUDE.match(line)
            if m and m.group(1) not in base:
                yield "%s:%d: port header includes %s; a port includes only %s" % (
                    h, n, m.group(1), " ".join(sorted(base)))
        for n, stmt in data_declarations(text):
            yield "%s:%d: port header declares data (%s); a port declares only calls" % (h, n, stmt)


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


def module_folders(order, name):
    """The runtime folders that hold a module `name` (its .cpp or .h, in the
    folder or one of its sub-folders)."""
    found = []
    for folder in order:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            if name + ".cpp" in files or name + ".h" in files:
                found.append(folder)
                break
    return found


def misplaced_tests(order):
    """Test files tests/<folder>/<module>_test.cpp of a runtime folder whose
    module is not in that folder but in exactly one other: they belong
    beside it. Test areas that are not runtime folders (programs, demo
    runs, groups of devices) and tests named after a behaviour pass."""
    for folder in order:
        tests = os.path.join(root, "tests", folder)
        if not os.path.isdir(tests):
            continue
        for name in sorted(os.listdir(tests)):
            if not name.endswith("_test.cpp"):
                continue
            module = name[:-len("_test.cpp")]
            holders = module_folders(order, module)
            if folder not in holders and len(holders) == 1:
                yield "tests/%s/%s" % (folder, name), holders[0]


def main(argv):
    global root
    if "--root" in argv:
        root = os.path.abspath(argv[argv.index("--root") + 1])
    order, base, ports = read_rules(os.path.join(root, "tools", "layering.txt"))
    found = [(f, n, h) for f, n, h in upward_includes(order) if h not in base]
    if "--list" in argv:
        by = {}
        for f, n, h in found:
            by.setdefault(h, set()).add(f)
        for h in sorted(by):
            print("%s  <- %s" % (h, " ".join(sorted(by[h]))))
        return 0
    for f, n, h in found:
        print("%s:%d: includes %s, which its folder may not (tools/layering.txt)" % (f, n, h))
    faults = list(port_faults(ports, base))
    for test, owner in misplaced_tests(order):
        faults.append("%s tests a module of %s/: it belongs in tests/%s/" % (test, owner, owner))
    for line in faults:
        print(line)
    return 1 if found or faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
