"""Code discovery of the ahead-of-time translator.

From seeds (entry points, vector tables) it finds the translated functions
of an image: every function entry (the seeds and every JAL target reached
from them), each function's extent (entry to its last reachable instruction,
bounded by the next entry), its blocks (entry, in-function branch and jump
targets, the instruction after every branch or jump with its delay slot) and
its resume points (every block start other than the entry).

The result is plain data (`Function` records) that the emitters read; no
emitter logic lives here.
"""

from dataclasses import dataclass, field
import struct

import mips_decoder as md


class TranslateError(Exception):
    """Guest code the translator refuses (with the reason)."""


class Image:
    """Guest code bytes loaded at a guest base address."""

    def __init__(self, data, base):
        self.data = bytes(data)
        self.base = base & 0xFFFFFFFF
        self.end = self.base + (len(self.data) & ~3)

    def contains(self, addr):
        return self.base <= addr < self.end and (addr & 3) == 0

    def word(self, addr):
        if not self.contains(addr):
            raise TranslateError("address 0x%08x outside the image" % addr)
        return struct.unpack_from("<I", self.data, addr - self.base)[0]

    def insn(self, addr):
        return md.decode(self.word(addr))


@dataclass
class Function:
    """One translated function."""

    entry: int                                   # guest address of the entry
    end: int                                     # one past the last instruction
    addrs: list = field(default_factory=list)    # reachable instruction addresses, sorted
    block_starts: list = field(default_factory=list)  # sorted, entry first
    resume_points: list = field(default_factory=list)  # block starts but the entry
    calls: list = field(default_factory=list)    # JAL targets, in address order


def _successors(img, addr, ins):
    """(local successors, call targets, ends_path) of the instruction at addr
    when it is a transfer; the delay slot is part of the transfer."""
    c = ins.cls
    if c == md.BRANCH:
        return [ins.branch_target(addr), addr + 8], [], False
    if c == md.JUMP:
        return [ins.jump_target(addr)], [], True
    if c == md.JAL:
        return [addr + 8], [ins.jump_target(addr)], False
    if c == md.JALR:
        return [addr + 8], [], False
    if c == md.JR:
        return [], [], True
    raise AssertionError(c)


def _trace(img, start, lo, hi, strict):
    """Reachable instructions from start inside [lo, hi).

    Returns (addresses, branch targets inside, follow-on block starts,
    call targets, exits). Paths leave the range at its end and through
    targets outside it."""
    seen = set()
    targets = set()
    after = set()
    calls = set()
    work = [start]
    while work:
        a = work.pop()
        while lo <= a < hi and a not in seen:
            if not img.contains(a):
                break
            seen.add(a)
            ins = img.insn(a)
            if ins.cls == md.RESERVED:
                break   # the inline exception entry ends the path
            if ins.is_transfer():
                slot = a + 4
                if not (lo <= slot < hi) or not img.contains(slot):
                    raise TranslateError("0x%08x: delay slot outside the code" % a)
                sins = img.insn(slot)
                if sins.is_transfer():
                    raise TranslateError("0x%08x: branch in a delay slot" % a)
                seen.add(slot)
                succ, cl, _ = _successors(img, a, ins)
                calls.update(cl)
                for t in succ:
                    if t != a + 8:
                        targets.add(t)
                    else:
                        after.add(t)
                    if lo <= t < hi:
                        work.append(t)
                break
            a += 4
    return seen, targets, after, calls


def find_entries(img, seeds, strict=True):
    """All function entries: the seeds and the JAL targets reachable from
    them (transitively), inside the image."""
    entries = set()
    work = [s & 0xFFFFFFFF for s in seeds]
    while work:
        e = work.pop()
        if e in entries:
            continue
        if not img.contains(e):
            raise TranslateError("seed 0x%08x outside the image" % e)
        entries.add(e)
        _, _, _, calls = _trace(img, e, img.base, img.end, strict)
        for t in calls:
            if img.contains(t) and t not in entries:
                work.append(t)
    return sorted(entries)


def calls_from(img, entry, strict=True):
    """JAL targets on the paths from entry (followed to the image end)."""
    return sorted(_trace(img, entry, img.base, img.end, strict)[3])


def vector_table_seeds(img, table_addr, count):
    """Seeds read from a table of count code addresses at table_addr."""
    return [img.word(table_addr + 4 * k) for k in range(count)]


def discover(img, seeds, strict=True):
    """The functions of img reached from seeds, in address order."""
    return discover_entries(img, find_entries(img, seeds, strict), strict)


def discover_entries(img, entries, strict=True, extra_starts=()):
    """The functions of img that begin at the given entries (sorted, unique,
    inside img). extra_starts are further addresses that must begin a block
    wherever a function reaches them (for example the end of a range of code
    the running system rewrites)."""
    entries = sorted(set(entries))
    extra = set(extra_starts)
    funcs = []
    for k, e in enumerate(entries):
        limit = entries[k + 1] if k + 1 < len(entries) else img.end
        # Iterate: resume points (after calls) and branch targets inside the
        # range are further roots of the same function.
        seen, targets, after, calls = _trace(img, e, e, limit, strict)
        addrs = sorted(seen)
        end = addrs[-1] + 4
        starts = {e}
        for t in targets | after | extra:
            if e <= t < end and t in seen:
                starts.add(t)
        # A block cannot start at a delay slot.
        for a in addrs:
            ins = img.insn(a)
            if ins.is_transfer() and (a + 4) in starts:
                raise TranslateError(
                    "0x%08x: delay slot of 0x%08x is a branch target" % (a + 4, a))
        bs = sorted(starts)
        funcs.append(Function(entry=e, end=end, addrs=addrs, block_starts=bs,
                              resume_points=[b for b in bs if b != e],
                              calls=sorted(calls)))
    return funcs


def discover_whole_image(img, seeds, code_end, strict=True, extra_starts=()):
    """The functions of img when all of its code up to code_end is
    translated: the seeds, their JAL targets, and wherever code resumes after
    the end of a discovered function (zero words skipped as padding), until
    nothing new turns up."""
    code_end = min(code_end, img.end)
    entries = set(find_entries(img, seeds, strict))
    while True:
        funcs = discover_entries(img, entries, strict, extra_starts)
        new = set()
        for f in funcs:
            a = f.end
            while a < code_end and img.word(a) == 0:
                a += 4
            if a < code_end and a not in entries:
                new.add(a)
        if not new:
            return funcs
        entries |= set(find_entries(img, sorted(new), strict))
