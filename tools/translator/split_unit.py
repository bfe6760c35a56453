"""Splitting one translated unit into translation units of bounded size.

A translated unit is one C++ file: includes, a few file-scope helpers, the
host functions (each a top-level `void NAME(...) {` ... `}` definition, or
`u32 NAME(...) {` for the chunks of a large game function, all declared in
the unit's header) and the tables that point at them. The emitters say
where each definition opens as they write it (`definition` lines, gathered
into a `unit_text`), so the split reads no C++. One file
of a large program takes one compiler process many minutes while the other
cores wait; split, the parts build in parallel.

Part 0 keeps the file as it was, without the host functions the other parts
took: every table, helper and assertion stays where it was. Parts 1..N-1
hold the prologue (the lines before the first definition: includes and
pragmas), copies of the file-scope `static` helper functions that precede
the first host function (internal linkage, so each part has its own), and
their share of the host functions in the unit's order. Host functions are
dealt out largest first to the part with the fewest lines (part 0 starts
with the lines it keeps), which keeps the longest compile close to the
longest single function.

The number of parts can follow the unit's size: `parts_for_lines` gives the
count that keeps each part near a budget of lines, so a larger program gets
more parts, not larger ones. The build declares its part files before the
translator runs; when it declared more than the unit needs, the extra parts
are written empty (they cost the compiler next to nothing).
"""

# Lines per part when the count follows the unit's size: a part of this size
# compiles at -O2 in about 15 s on one core and under 300 MB, and a unit of
# many such parts keeps every job of a parallel build busy to its end.
DEFAULT_PART_LINES = 6000

# The most parts a unit may have: enough parts of the default budget for
# every instruction the console's 2 MB of RAM can hold.
MAX_PARTS = 8192

# Generated lines per guest instruction, for a part count before the unit is
# written: a little above what the game forms run at (33 to 42), as a guess
# too high only leaves parts empty while one too low makes the build
# configure again.
ESTIMATED_LINES_PER_INSTRUCTION = 48

class definition(str):
    """The line that opens a top-level definition, marked with what it
    defines: `kind` "host" (a host function the unit's header declares,
    which may move to another part) or "static" (a file-scope helper, which
    each part that precedes nothing else copies), and its `name`."""

    def __new__(cls, text, kind, name):
        line = super().__new__(cls, text)
        line.kind = kind
        line.name = name
        return line


class unit_text(str):
    """A unit's text with its definitions: `defs` holds (kind, name, line)
    for each `definition` line it was joined from, line counted from 0."""

    @classmethod
    def join(cls, lines):
        text = cls("\n".join(lines))
        text.defs = []
        at = 0
        for line in lines:
            if isinstance(line, definition):
                text.defs.append((line.kind, line.name, at))
            at += line.count("\n") + 1
        return text


def _items(text, lines):
    """(kind, first, end, name) for each definition: end is exclusive and
    takes the closing brace (the first line that is only "}"), and the
    comment block right above the opening line goes with it."""
    out = []
    for kind, name, at in text.defs:
        j = at + 1
        while j < len(lines) and lines[j] != "}":
            j += 1
        if j == len(lines):
            raise ValueError("unterminated definition of %s at line %d" % (name, at + 1))
        first = at
        while first > 0 and lines[first - 1].startswith("//"):
            first -= 1
        out.append((kind, first, j + 1, name))
    return out


def split(text, parts, stem, header):
    """The unit's text (a `unit_text`) as `parts` texts (part 0 first). Only
    host functions move, and each must be declared in the unit's header:
    part 0 and the others call it through that declaration. With parts 1,
    or a unit without host functions, part 0 is the text itself and the
    others say they are empty."""
    if parts < 1:
        raise ValueError("parts must be at least 1")
    if not isinstance(text, unit_text):
        raise TypeError("split takes a unit_text, as the emitters write it")
    lines = text.split("\n")
    items = _items(text, lines)
    hosts = [it for it in items if it[0] == "host"]
    for it in hosts:
        if it[3] + "(" not in header:
            raise ValueError("host function %s is not declared in the unit's header" % it[3])
    if parts == 1 or not hosts:
        return [text] + [empty_part(stem, p) for p in range(1, parts)]
    first_host = hosts[0][1]
    prologue_end = items[0][1]
    statics = [it for it in items if it[0] == "static" and it[1] < first_host]
    load = [0] * parts
    load[0] = len(lines) - sum(h[2] - h[1] for h in hosts)
    owner = {}
    for it in sorted(hosts, key=lambda h: (-(h[2] - h[1]), h[1])):
        p = min(range(parts), key=lambda k: (load[k], k))
        owner[it[1]] = p
        load[p] += it[2] - it[1]
    taken = set()
    bodies = [[] for _ in range(parts)]
    for it in hosts:
        p = owner[it[1]]
        if p != 0:
            bodies[p].append("\n".join(lines[it[1]:it[2]]))
            taken.update(range(it[1], it[2]))
    part0 = "\n".join(line for k, line in enumerate(lines) if k not in taken)
    head = "\n".join(lines[:prologue_end]).rstrip("\n")
    helpers = "\n\n".join("\n".join(lines[s[1]:s[2]]) for s in statics)
    out = [part0]
    for p in range(1, parts):
        if not bodies[p]:
            out.append(empty_part(stem, p))
            continue
        text_p = head + "\n"
        text_p += "// Part %d of %s: host functions only; the tables are in part 0.\n" % (p, stem)
        text_p += "#pragma GCC diagnostic ignored \"-Wunused-function\"\n\n"
        if helpers:
            text_p += helpers + "\n\n"
        text_p += "\n\n".join(bodies[p]) + "\n"
        out.append(text_p)
    return out


def empty_part(stem, p):
    return "// Generated by tools/translator: part %d of %s, empty.\n" % (p, stem)


def parts_for_lines(text, part_lines):
    """The part count that keeps each part near `part_lines` lines: the
    unit's lines over the budget, rounded up (one function larger than the
    budget still fills a part of its own)."""
    if part_lines < 1:
        raise ValueError("part_lines must be at least 1")
    return max(1, -(-text.count("\n") // part_lines))


def estimated_parts(instructions, part_lines):
    """The part count a unit of that many guest instructions is likely to
    need, capped at what the build accepts."""
    lines = max(0, instructions) * ESTIMATED_LINES_PER_INSTRUCTION
    return min(MAX_PARTS, max(1, -(-lines // part_lines)))


def part_name(stem, p):
    return stem + ".cpp" if p == 0 else "%s_p%d.cpp" % (stem, p)
