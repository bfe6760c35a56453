"""The capture text against a model written from its description: seeded
random snapshots from the trace program; the page selection, the three
zones, the regions with their guard word, the base64 bytes, the address
lists, the segment lists and the FNV-1a hash must equal the model's."""
import base64
import subprocess
import sys

PAGE = 4096
RAM = 0x200000
WORDS = RAM // 4
SEG_BITS = 0x800000 // 4


class Lcg:
    def __init__(self, seed):
        self.x = seed

    def next(self):
        self.x = (self.x * 1103515245 + 12345) & 0xFFFFFFFF
        return self.x >> 8


def build(seed):
    r = Lcg(seed)
    ram = bytes(((((i * 2654435761) & 0xFFFFFFFF) + seed) & 0xFFFFFFFF) >> 13 & 0xFF for i in range(RAM))
    exe, entry, seg = set(), set(), set()
    exe.update({0xFFFC // 4, 0x10000 // 4, WORDS - 1})
    clusters = 8 + r.next() % 24
    for _ in range(clusters):
        at, run = r.next() % WORDS, 1 + r.next() % 40
        for w in range(at, min(at + run, WORDS)):
            exe.add(w)
        if r.next() % 2 == 0:
            entry.add(at)
            s = r.next() % 4
            if s < 3:
                seg.add((s, at))
    for _ in range(4):
        entry.add(r.next() % WORDS)
    start, end = r.next() % RAM, r.next() % RAM
    if start > end:
        start, end = end, start
    if r.next() % 3 == 0:
        start, end = 0, RAM
    widen = r.next() % 2 == 0
    floor = 0x10000 + r.next() % 0x1F0000
    return ram, exe, entry, seg, start, end, widen, floor


def select(exe, start, end, widen):
    pages = set()
    end = min(end, RAM)
    if start >= end:
        return pages
    first, last = start // PAGE, (end - 1) // PAGE
    if widen:
        if start >= PAGE:
            first -= 1
        if (last + 1) * PAGE < RAM:
            last += 1
    for p in range(first, last + 1):
        if any(w in exe for w in range(p * 1024, p * 1024 + 1024)):
            pages.add(p)
    return pages


def addr_list(words, base):
    return ", ".join('"0x%08X"' % ((w * 4) | base) for w in sorted(words))


def text(ram, exe, entry, seg, pages, floor):
    floor_page = max(floor // PAGE, 16)
    zones = [(0, 16), (16, floor_page), (floor_page, RAM // PAGE)]
    entries = []
    for lo, hi in zones:
        p = lo
        while p < hi:
            if p not in pages:
                p += 1
                continue
            q = p
            while q < hi and q in pages:
                q += 1
            start, end = p * PAGE, q * PAGE
            guard = 4 if RAM >= end + 4 else 0
            end += guard
            ws = range(start // 4, end // 4)
            if any(w in exe or w in entry for w in ws):
                ex = [w for w in ws if w in exe]
                en = [w for w in ws if w in entry]
                segs = [[w for w in en if (k, w) in seg] for k in range(3)]
                entries.append(
                    "  {\n"
                    '    "schema": "tarnwick overlay capture v3",\n'
                    '    "load_addr": "0x%08X",\n' % ((start & 0x7FF000) | 0x80000000)
                    + '    "size": %u,\n' % (end - start)
                    + '    "guard_bytes": %u,\n' % guard
                    + '    "bytes_b64": "%s",\n' % base64.b64encode(ram[start:end]).decode()
                    + '    "executed_pcs": [%s],\n' % addr_list(ex, 0x80000000)
                    + '    "dispatch_entry_pcs": [%s],\n' % addr_list(en, 0x80000000)
                    + '    "dispatch_entry_segments": {"kuseg": [%s], "kseg0": [%s], "kseg1": [%s]},\n'
                    % (addr_list(segs[0], 0), addr_list(segs[1], 0x80000000), addr_list(segs[2], 0xA0000000))
                    + '    "function_entry_pcs": [],\n'
                    + '    "seeds": [%s]\n' % addr_list(en, 0x80000000)
                    + "  }"
                )
            p = q
    return "[\n" + ",\n".join(entries) + "\n]\n"


def fnv64(data):
    h = 0x14650FB0739D0383
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def main():
    trace = sys.argv[1]
    failures = 0
    for seed in (1, 2, 3, 77, 1234, 99991):
        ram, exe, entry, seg, start, end, widen, floor = build(seed)
        out = subprocess.run([trace, str(seed)], check=True, capture_output=True).stdout
        head, hash_line, got = out.split(b"\n", 2)
        want_head = "start %u end %u widen %d floor %u" % (start, end, 1 if widen else 0, floor)
        want = text(ram, exe, entry, seg, select(exe, start, end, widen), floor).encode()
        ok = head.decode() == want_head and got == want and hash_line.decode() == "hash %016X" % fnv64(want)
        if not ok:
            failures += 1
            print("seed %d: mismatch (%s / %s)" % (seed, head.decode(), want_head))
            for i, (a, b) in enumerate(zip(got, want)):
                if a != b:
                    print("  first difference at byte %d: %r vs %r" % (i, got[i:i + 60], want[i:i + 60]))
                    break
    print("capture text model: %s" % ("all seeds agree" if failures == 0 else "%d seeds differ" % failures))
    sys.exit(1 if failures else 0)


main()
