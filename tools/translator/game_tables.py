"""The translated game unit: host functions, entry stubs and the game
dispatch table (rows, code extents, the per-word u16 index).

From the discovered guest functions and the translator options it builds the
host-function model (`emit_game.HostFn`): main functions and multi-entry
functions at function level, one block function per leader in block-level
and compact ranges. Then the rows: one entry row per entry (a multi-entry
function's entries point at their entry stubs), one resume row per resume
point (routed into the multi-entry function when it repeats the block), a
code extent per entry row, and the index with row number + 1 at each row
address. The source text, its header and a table manifest come out of
`emit_unit`, `emit_header` and `emit_manifest`.

The same input and options give the same text byte for byte.
"""

import hashlib
from dataclasses import dataclass

import discovery
import emit_game
import split_unit
from discovery import TranslateError
from emit_cpp import _u
from emit_game import HostFn

MAX_ROWS = 0xFFFF  # the per-word index holds row number + 1 in a u16



@dataclass
class GameRow:
    addr: int         # guest_addr
    resume: bool      # resume row (resume_pc = addr) or entry row (0)
    host: str         # host function or entry stub
    index: int = 0    # function_index (first extent of the host function)


def _block_addrs(img, fn, b, starts):
    """The instructions of the block at b inside fn, a final delay slot
    included."""
    have = set(fn.addrs)
    out = []
    a = b
    while a in have:
        ins = img.insn(a)
        out.append(a)
        if ins.is_transfer():
            out.append(a + 4)
            break
        if ins.cls == discovery.md.RESERVED:
            break
        a += 4
        if a in starts:
            break
    return out


def build_hosts(img, funcs, gopts):
    """The host functions of the unit, ordered by their first entry."""
    stem = gopts.stem
    hosts = []
    for fn in funcs:
        form = gopts.form_of(fn.entry)
        if form == "function":
            hosts.append(HostFn("main", "function", "%s_fn_%08x" % (stem, fn.entry), [fn.entry],
                                list(fn.addrs), list(fn.block_starts), (fn.entry, fn.end)))
            sec = sorted(e for e in gopts.secondary_entries if fn.entry < e < fn.end)
            if not sec:
                continue
            for e in sec:
                if e not in fn.block_starts:
                    raise TranslateError("secondary entry 0x%08x is no block start of 0x%08x"
                                         % (e, fn.entry))
            reach = set()
            for e in sec:
                seen, _, _, _ = discovery._trace(img, e, fn.entry, fn.end, False)
                reach |= seen
            starts = sorted((set(fn.block_starts) & reach) | set(sec))
            hosts.append(HostFn("multi", "function", "%s_me_%08x" % (stem, sec[0]), sec,
                                sorted(reach), starts, (fn.entry, fn.end)))
        else:
            starts = set(fn.block_starts)
            for b in fn.block_starts:
                addrs = _block_addrs(img, fn, b, starts)
                hosts.append(HostFn("main", form, "%s_blk_%08x" % (stem, b), [b], addrs, [b],
                                    (b, addrs[-1] + 4)))
    hosts.sort(key=lambda h: (h.entries[0], h.kind != "main"))
    return hosts


def stub_name(stem, e):
    return "%s_entry_%08x" % (stem, e)


def build_rows(hosts, gopts):
    """(rows sorted by address, extents by function index)."""
    entries = []   # (addr, host name, host)
    for h in hosts:
        if h.kind == "main":
            entries.append((h.entries[0], h.name, h))
        else:
            for e in h.entries:
                entries.append((e, stub_name(gopts.stem, e), h))
    entries.sort(key=lambda x: x[0])
    extents = []
    first_index = {}   # host name -> function index of its first entry
    rows = []
    entry_addrs = set()
    for i, (addr, name, h) in enumerate(entries):
        extents.append((h.extent[0], h.extent[1] - h.extent[0]))
        first_index.setdefault(h.name, i)
        rows.append(GameRow(addr, False, name, i))
        entry_addrs.add(addr)
    multi_of = {}  # guest function start -> multi host
    for h in hosts:
        if h.kind == "multi":
            multi_of[h.extent[0]] = h
    for h in hosts:
        if h.kind != "main":
            continue
        m = multi_of.get(h.extent[0]) if h.form == "function" else None
        for r in h.resume_points:
            if r in entry_addrs:
                continue
            if m is not None and r in m.starts:
                rows.append(GameRow(r, True, stub_name(gopts.stem, m.entries[0]),
                                    first_index[m.name]))
            else:
                rows.append(GameRow(r, True, h.name, first_index[h.name]))
    rows.sort(key=lambda x: x.addr)
    for a, b in zip(rows, rows[1:]):
        if a.addr == b.addr:
            raise TranslateError("two game dispatch rows for 0x%08X (%s, %s)" % (a.addr, a.host, b.host))
    if len(rows) > MAX_ROWS:
        raise TranslateError(
            "the game code needs %d dispatch rows; the per-word u16 index addresses at most %d"
            % (len(rows), MAX_ROWS))
    return rows, extents


def _range(img, rows, extents):
    start = img.base & 0x1FFFFFFF
    last = max(r.addr for r in rows) & 0x1FFFFFFF
    end = max((s + n) & 0x1FFFFFFF for s, n in extents)
    index_count = (last - start) // 4 + 1
    range_bytes = max(end - start, index_count * 4)
    return start, range_bytes, index_count


def emit_unit(img, funcs, gopts):
    hosts = build_hosts(img, funcs, gopts)
    rows, extents = build_rows(hosts, gopts)
    start, range_bytes, index_count = _range(img, rows, extents)
    stem = gopts.stem
    out = [
        "// Generated by tools/translator from %s; do not edit." % (gopts.source_name or "an image"),
        "// The translated game: %d host functions, %d dispatch rows, %d entries."
        % (len(hosts), len(rows), len(extents)),
        "#include <cstdint>",
        "",
        '#include "core/aot_abi.h"',
        '#include "core/clock_tu.h"',
        '#include "core/aot_tu.h"',
        '#include "core/game_dispatch.h"',
        '#include "core/lockstep.h"',
        '#include "%s.h"' % stem,
        "",
        "#pragma GCC diagnostic ignored \"-Wunused-label\"",
        "",
    ]
    out += emit_game.emit_host_functions(img, hosts, gopts)
    out.append("// ---- entry stubs ----")
    for h in hosts:
        if h.kind == "multi":
            for e in h.entries:
                out.append("void %s(cpu_state* ctx) { exec_current_block_key = %s; %s(ctx, %s); }"
                           % (stub_name(stem, e), _u(e), h.name, _u(e)))
    out.append("")
    out.append("// ---- game dispatch rows (ascending guest address) ----")
    out.append("static const game_dispatch_entry %s_rows[] = {" % stem)
    for r in rows:
        out.append("  {%s, %s, %du, 1u, %s}," % (_u(r.addr), _u(r.addr if r.resume else 0), r.index, r.host))
    out.append("};")
    out.append("static const game_code_extent %s_extents[] = {" % stem)
    for s, n in extents:
        out.append("  {%s, %du}," % (_u(s), n))
    out.append("};")
    index = [0] * index_count
    for i, r in enumerate(rows):
        index[((r.addr & 0x1FFFFFFF) - start) // 4] = i + 1
    out.append("static const u16 %s_index[%d] = {" % (stem, index_count))
    for k in range(0, index_count, 24):
        out.append("  " + ", ".join(str(v) for v in index[k:k + 24]) + ",")
    out.append("};")
    # The text translated, as the executable holds it: the runtime uses the
    # rows only while the registered executable text is this one.
    text = bytes(gopts.source_text)
    digest = hashlib.sha256(text).digest()
    out.append("static const game_text_source %s_source = {%s, %du, {%s}};"
               % (stem, _u(img.base), len(text), ", ".join("0x%02X" % b for b in digest)))
    out.append("const game_dispatch_table %s_table = {%s, %s, %s_index, %du, %s_rows, %du, %s_extents, %du, &%s_source};"
               % (stem, _u(start), _u(range_bytes), stem, index_count, stem, len(rows), stem, len(extents), stem))
    out.append("")
    out.append("// ---- listing ----")
    out.append("const game_unit_host %s_hosts[] = {" % stem)
    for h in hosts:
        main = h.name if h.kind == "main" else "nullptr"
        multi = h.name if h.kind == "multi" else "nullptr"
        out.append("  {%du, %du, %s, %s, %s, %du, %du, %s, %s},  // %s" % (
            0 if h.kind == "main" else 1, {"function": 0, "block": 1, "compact": 2}[h.form],
            _u(h.entries[0]), _u(h.extent[0]), _u(h.extent[1]), len(h.starts), len(h.entries),
            main, multi, h.name))
    out.append("};")
    out.append("const u32 %s_host_count = %du;" % (stem, len(hosts)))
    out.append("")
    return split_unit.unit_text.join(out)


def emit_header(img, funcs, gopts):
    hosts = build_hosts(img, funcs, gopts)
    stem = gopts.stem
    out = ["// Generated by tools/translator; do not edit.", "#pragma once", "",
           '#include "core/aot_abi.h"', '#include "core/game_dispatch.h"', "",
           "// One host function of the translated game, as the unit lists it.",
           "struct game_unit_host {",
           "  u32 kind;         // 0 single-entry, 1 multi-entry",
           "  u32 form;         // 0 function level, 1 block level, 2 compact",
           "  u32 entry;        // first entry",
           "  u32 start;        // code extent start (guest)",
           "  u32 end;          // code extent end (exclusive)",
           "  u32 block_count;  // block starts, entries included",
           "  u32 entry_count;  // entries",
           "  void (*fn)(cpu_state*);             // single-entry function or null",
           "  void (*multi)(cpu_state*, u32);     // multi-entry function or null",
           "};", ""]
    for h in hosts:
        if h.kind == "main":
            out.append("void %s(cpu_state* ctx);" % h.name)
        else:
            out.append("void %s(cpu_state* ctx, u32 entry_pc);" % h.name)
            for e in h.entries:
                out.append("void %s(cpu_state* ctx);" % stub_name(stem, e))
        for c in emit_game.chunk_plan(img, h, gopts):
            out.append("u32 %s(cpu_state* ctx, u32 at);" % c.name)
    out += ["extern const game_dispatch_table %s_table;" % stem,
            "extern const game_unit_host %s_hosts[];" % stem,
            "extern const u32 %s_host_count;" % stem, ""]
    return "\n".join(out)


def emit_manifest(img, funcs, gopts):
    """One fact per line: hosts, rows and extents, for the tests."""
    hosts = build_hosts(img, funcs, gopts)
    rows, extents = build_rows(hosts, gopts)
    start, range_bytes, index_count = _range(img, rows, extents)
    out = ["# Translated game tables (generated by tools/translator)", "format 1",
           "range 0x%08X 0x%08X %d" % (start, range_bytes, index_count),
           "rows %d" % len(rows), "entries %d" % len(extents)]
    for h in hosts:
        out.append("host %s %s 0x%08X 0x%08X 0x%08X %d %s" % (
            h.kind, h.form, h.entries[0], h.extent[0], h.extent[1], len(h.starts),
            " ".join("0x%08X" % s for s in h.starts)))
    for r in rows:
        out.append("row 0x%08X %s %d %s" % (r.addr, "resume" if r.resume else "entry", r.index, r.host))
    return "\n".join(out) + "\n"
