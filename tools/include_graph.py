#!/usr/bin/env python3
"""Measures the include graph of the runtime's folders.

Reads the folder order from tools/layering.txt (or --order "a b c ...") and
prints:
  - the number of upward includes (an #include of a header of a folder later
    in the order), counting the port headers apart;
  - the folder-to-folder edges that run upwards, with their include counts;
  - the cycles of the file graph (a .h and its .cpp are one node): the number
    of strongly connected groups of more than one node and the largest one;
  - the largest file of core/ and its largest function (by lines).

  tools/include_graph.py [--order "platform diag ..."] [--pairs A B] [--files]

--pairs A B lists every include between folders A and B (both ways);
--files lists the files of the largest cycle."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layering  # noqa: E402  (the rules reader)

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s+"(([a-z_0-9]+)/[^"]+)"')


def read_layering():
    order, base, ports = check_layering.read_rules(os.path.join(root, "tools", "layering.txt"))
    return order, ports, base


def sources(folders):
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def includes(rel):
    out = []
    with open(os.path.join(root, rel), errors="replace") as f:
        for n, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                out.append((n, m.group(1), m.group(2)))
    return out


def node(rel):
    return os.path.splitext(rel)[0]


def strongly_connected(graph):
    # Tarjan's algorithm, iterative.
    index, low, on, stack, out = {}, {}, set(), [], []
    counter = [0]
    for start in graph:
        if start in index:
            continue
        work = [(start, iter(graph[start]))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on.add(start)
        while work:
            v, it = work[-1]
            advanced = False
            for w in it:
                if w not in graph:
                    continue
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on.add(w)
                    work.append((w, iter(graph[w])))
                    advanced = True
                    break
                if w in on:
                    low[v] = min(low[v], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                group = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    group.append(w)
                    if w == v:
                        break
                out.append(group)
    return out


def largest_function(rel):
    """The longest top-level brace block that opens a function (a block at
    file or namespace level whose declaration, begun at column 0, has a
    parameter list), as (lines, first line, name)."""
    best = (0, 0, "")
    with open(os.path.join(root, rel), errors="replace") as f:
        lines = f.read().split("\n")
    depth, start, name, decl, decl_line = 0, None, "", "", 0
    outer = 0  # depth of namespace blocks around the current line
    for i, line in enumerate(lines, 1):
        code = re.sub(r'"([^"\\]|\\.)*"|\'([^\'\\]|\\.)*\'|//.*$', "", line)
        if depth == outer and start is None:
            if not decl and code.strip() and not code.startswith((" ", "\t", "#")):
                decl, decl_line = "", i
            if code.strip() and not code.startswith("#"):
                decl += code + " "
            if "{" in code:
                head = decl.split("{", 1)[0]
                if head.lstrip().startswith("namespace"):
                    outer += 1
                    decl = ""
                elif "(" in head and not re.match(r'\s*(struct|enum|union|class)\b', head) and "=" not in head.split("(", 1)[0]:
                    start = decl_line or i
                    m = re.findall(r'([A-Za-z_][A-Za-z_0-9:]*)\s*\(', head)
                    name = m[-1] if m else "?"
                    if m and m[-1] in ("__attribute__", "alignas"):
                        name = m[0]
                    named = [x for x in m if x not in ("__attribute__", "always_inline", "noinline", "alignas", "hot", "cold", "flatten")]
                    name = named[0] if named else "?"
                decl = ""
            elif code.rstrip().endswith((";", "}")):
                decl = ""
        depth += code.count("{") - code.count("}")
        if start is not None and depth == outer:
            n = i - start + 1
            if n > best[0]:
                best = (n, start, name)
            start = None
            decl = ""
        if depth < outer:
            outer = depth
    return best


def main(argv):
    order, ports, base = read_layering()
    if "--order" in argv:
        order = argv[argv.index("--order") + 1].split()
    rank = {f: i for i, f in enumerate(order)}
    files = list(sources(order))
    upward, port_up, folder_edges = 0, 0, {}
    graph = {}
    pair_lines = []
    pairs = None
    if "--pairs" in argv:
        i = argv.index("--pairs")
        pairs = {argv[i + 1], argv[i + 2]}
    for rel in files:
        folder = rel.split("/", 1)[0]
        graph.setdefault(node(rel), set())
        for n, header, target in includes(rel):
            if target not in rank or header in base:
                continue
            graph[node(rel)].add(node(header))
            if pairs and {folder, target} == pairs and folder != target:
                pair_lines.append("%s:%d -> %s" % (rel, n, header))
            if rank[target] > rank[folder]:
                if header in ports:
                    port_up += 1
                else:
                    upward += 1
                folder_edges[(folder, target)] = folder_edges.get((folder, target), 0) + 1
    groups = [g for g in strongly_connected(graph) if len(g) > 1]
    groups.sort(key=len, reverse=True)
    print("order: %s" % " ".join(order))
    print("upward includes: %d (of them to port headers: %d)" % (upward + port_up, port_up))
    print("upward folder edges: %d" % len(folder_edges))
    for (a, b), c in sorted(folder_edges.items(), key=lambda kv: (rank[kv[0][0]], rank[kv[0][1]])):
        print("  %s -> %s: %d" % (a, b, c))
    print("include cycles (groups of more than one file): %d" % len(groups))
    if groups:
        big = groups[0]
        folders = sorted(set(n.split("/", 1)[0] for n in big), key=lambda f: rank[f])
        print("largest cycle: %d files across %s" % (len(big), " ".join(folders)))
        if "--files" in argv:
            for n in sorted(big):
                print("  " + n)
    core = [f for f in files if f.startswith("core/")]
    sizes = []
    for rel in core:
        with open(os.path.join(root, rel), errors="replace") as f:
            sizes.append((sum(1 for _ in f), rel))
    sizes.sort(reverse=True)
    print("largest file of core/: %s (%d lines)" % (sizes[0][1], sizes[0][0]))
    funcs = sorted(((largest_function(rel), rel) for rel in core if rel.endswith(".cpp")), reverse=True)
    (n, line, name), rel = funcs[0]
    print("largest function of core/: %s in %s:%d (%d lines)" % (name, rel, line, n))
    for line in pair_lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
