"""The BIOS image as the translator sees it: its manifest, its three code
regions and the functions found in them.

A BIOS image holds code that runs in three places:
  rom     from the ROM itself (KSEG1 0xBFC00000 onward), keyed by its
          physical address;
  kernel  copied by the reset code into low RAM (the kernel window) and run
          there, keyed by its RAM address; its resume values are the KSEG1
          addresses of the ROM copy;
  shell   copied into RAM (0x80030000 onward) and run there, keyed by the
          physical address of its ROM copy; its resume values are the KSEG1
          addresses of that copy.

Which code exists, where the windows lie and which sites are special (patch
ranges, exception returns, thread switches) is read from the image's
manifest (written with the image; format in guest/bios/README.md), never
assumed. Only the lines used here are required; unknown lines are ignored.
"""

from dataclasses import dataclass, field
import hashlib
import struct
import zlib

import discovery
from discovery import TranslateError

ROM_BASE = 0xBFC00000
ROM_PHYS = 0x1FC00000


def _num(s):
    return int(s, 0)


@dataclass
class Manifest:
    """The facts of a BIOS manifest the translator uses."""

    image_size: int = 0
    image_sha256: str = ""
    reset: int = 0                         # reset vector address
    rom_code: tuple = (0, 0)               # [start, end) of code run from ROM (KSEG1)
    kernel: tuple = (0, 0, 0)              # RAM start, RAM end, ROM offset of the copy
    kernel_code: tuple = (0, 0)            # [start, end) of kernel code in RAM
    shell: tuple = (0, 0, 0, 0)            # ROM key, window length, RAM address, copy length
    shell_code: tuple = (0, 0)             # [start, end) of shell code (KSEG0 RAM)
    shell_entry: int = 0                   # physical entry of the shell
    deliver_event_return: int = 0          # DeliverEvent's callback anchor
    vectors: list = field(default_factory=list)      # (name, vector, target)
    call_tables: list = field(default_factory=list)  # (name, RAM address, count)
    patch_ranges: list = field(default_factory=list)  # (start, end, name)
    exception_returns: list = field(default_factory=list)  # (address, name)
    thread_switches: list = field(default_factory=list)   # (address, name)
    functions: list = field(default_factory=list)    # (start, end, region, name)
    entries: list = field(default_factory=list)      # (address, region, name)
    misses: list = field(default_factory=list)       # addresses known to have no translation


def read_manifest(path):
    m = Manifest()
    try:
        with open(path, "r", encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise TranslateError("cannot read manifest %s: %s" % (path, e))
    seen = set()
    for n, line in enumerate(lines, 1):
        parts = line.split("#", 1)[0].split()
        if not parts:
            continue
        kind, a = parts[0], parts[1:]
        try:
            if kind == "format":
                if a != ["1"]:
                    raise TranslateError("%s: unsupported manifest format %s" % (path, a))
            elif kind == "image_size":
                m.image_size = _num(a[0])
            elif kind == "image_sha256":
                m.image_sha256 = a[0].lower()
            elif kind == "reset":
                m.reset = _num(a[1])
            elif kind == "rom_code":
                m.rom_code = (_num(a[0]), _num(a[1]))
            elif kind == "kernel":
                m.kernel = (_num(a[0]), _num(a[1]), _num(a[2]))
            elif kind == "kernel_code":
                m.kernel_code = (_num(a[0]), _num(a[1]))
            elif kind == "shell":
                m.shell = (_num(a[0]), _num(a[1]), _num(a[2]), _num(a[3]))
            elif kind == "shell_code":
                m.shell_code = (_num(a[0]), _num(a[1]))
            elif kind == "shell_entry":
                m.shell_entry = _num(a[0])
            elif kind == "deliver_event_return":
                m.deliver_event_return = _num(a[0])
            elif kind == "vector":
                m.vectors.append((a[0], _num(a[1]), _num(a[2])))
            elif kind == "call_table":
                m.call_tables.append((a[0], _num(a[1]), _num(a[2])))
            elif kind == "patch_range":
                m.patch_ranges.append((_num(a[0]), _num(a[1]), a[2] if len(a) > 2 else ""))
            elif kind == "exception_return":
                m.exception_returns.append((_num(a[0]), a[1] if len(a) > 1 else ""))
            elif kind == "thread_switch":
                m.thread_switches.append((_num(a[0]), a[1] if len(a) > 1 else ""))
            elif kind == "function":
                m.functions.append((_num(a[0]), _num(a[1]), a[2], a[3] if len(a) > 3 else ""))
            elif kind == "entry":
                m.entries.append((_num(a[0]), a[1], a[2] if len(a) > 2 else ""))
            elif kind == "miss":
                m.misses.append(_num(a[0]))
            else:
                continue
        except (IndexError, ValueError):
            raise TranslateError("%s:%d: malformed line: %s" % (path, n, line))
        seen.add(kind)
    for need in ("image_size", "image_sha256", "reset", "rom_code", "kernel", "kernel_code",
                 "shell", "shell_code", "shell_entry"):
        if need not in seen:
            raise TranslateError("%s: manifest lacks its %s line" % (path, need))
    return m


class Region:
    """One code region: its image (guest addresses as the code runs) and how
    its addresses become dispatch keys and resume values."""

    def __init__(self, name, img, key_delta, resume_base):
        self.name = name
        self.img = img
        self.key_delta = key_delta        # key = (addr & 0x1FFFFFFF) + key_delta
        self.resume_base = resume_base    # resume value = resume_base + (addr - img.base)
        self.funcs = []

    def contains(self, addr):
        return self.img.contains(addr)

    def key(self, addr):
        return ((addr & 0x1FFFFFFF) + self.key_delta) & 0xFFFFFFFF

    def resume(self, addr):
        return (self.resume_base + (addr - self.img.base)) & 0xFFFFFFFF


@dataclass
class BiosImage:
    """The translated view of one BIOS image."""

    data: bytes
    manifest: Manifest
    regions: list
    patch_ranges: list      # emit_cpp.PatchRange, kernel RAM addresses
    fingerprint: int
    sha256: str


def fingerprint_of(data):
    """The image's 64-bit fingerprint: CRC-32 of the image in the low half
    (the value bus rules compare), the first four bytes of its SHA-256 in
    the high half."""
    crc = zlib.crc32(data) & 0xFFFFFFFF
    high = int(hashlib.sha256(data).hexdigest()[:8], 16)
    return (high << 32) | crc


def load(image_path, manifest_path, strict=True):
    """Reads the image and its manifest and finds every translated function."""
    import emit_cpp  # local: emit_cpp imports discovery, not this module
    try:
        with open(image_path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise TranslateError("cannot read BIOS image %s: %s" % (image_path, e))
    m = read_manifest(manifest_path)
    if len(data) != m.image_size:
        raise TranslateError("%s is %d bytes, its manifest says %d"
                             % (image_path, len(data), m.image_size))
    sha = hashlib.sha256(data).hexdigest()
    if sha != m.image_sha256:
        raise TranslateError("%s does not match its manifest (SHA-256 %s, manifest %s)"
                             % (image_path, sha, m.image_sha256))

    def rom_slice(off, length):
        if off < 0 or length < 0 or off + length > len(data):
            raise TranslateError("window [0x%X,+0x%X) lies outside the %d-byte image"
                                 % (off, length, len(data)))
        return data[off:off + length]

    rom_lo, rom_hi = m.rom_code
    k_lo, k_hi, k_off = m.kernel
    kc_lo, kc_hi = m.kernel_code
    s_key, s_len, s_ram, _ = m.shell
    sc_lo, sc_hi = m.shell_code
    if not (k_lo <= kc_lo <= kc_hi <= k_hi):
        raise TranslateError("kernel code [0x%X,0x%X) outside the kernel window [0x%X,0x%X)"
                             % (kc_lo, kc_hi, k_lo, k_hi))
    shell_base = 0x80000000 | s_ram
    if not (shell_base <= sc_lo <= sc_hi <= shell_base + s_len):
        raise TranslateError("shell code [0x%X,0x%X) outside the shell window" % (sc_lo, sc_hi))
    s_off = s_key - ROM_PHYS
    regions = [
        Region("kernel", discovery.Image(rom_slice(k_off + kc_lo - k_lo, kc_hi - kc_lo), kc_lo),
               0, ROM_BASE + k_off + (kc_lo - k_lo)),
        Region("rom", discovery.Image(rom_slice(rom_lo - ROM_BASE, rom_hi - rom_lo), rom_lo),
               0, rom_lo),
        Region("shell", discovery.Image(rom_slice(s_off + sc_lo - shell_base, sc_hi - sc_lo), sc_lo),
               s_key - s_ram, ROM_BASE + s_off + (sc_lo - shell_base)),
    ]

    def region_of(addr):
        for r in regions:
            if r.contains(addr):
                return r
        return None

    def kernel_word(addr):
        return struct.unpack_from("<I", data, k_off + addr - k_lo)[0]

    # Seeds: the declared functions and entry labels, the vector targets and
    # every code address of the call tables.
    seeds = [m.reset]
    seeds += [f[0] for f in m.functions if f[1] > f[0]]
    seeds += [e[0] for e in m.entries]
    seeds += [v[2] for v in m.vectors]
    for name, addr, count in m.call_tables:
        if not (k_lo <= addr and addr + 4 * count <= k_hi):
            raise TranslateError("call table %s at 0x%X outside the kernel window" % (name, addr))
        seeds += [kernel_word(addr + 4 * i) for i in range(count)]
    for s in seeds:
        if region_of(s) is None:
            raise TranslateError("code address 0x%08X lies in no code region" % s)

    entries = {r.name: set() for r in regions}
    work = list(seeds)
    while work:
        e = work.pop()
        r = region_of(e)
        if r is None or e in entries[r.name]:
            continue   # a call out of the image's code (a program's) is not ours
        entries[r.name].add(e)
        work.extend(discovery.calls_from(r.img, e, strict))

    # Patch ranges: kernel RAM code, the words as translated.
    prs = []
    for i, (ps, pe, name) in enumerate(sorted(m.patch_ranges)):
        if ps >= pe or ps & 3 or pe & 3 or not (kc_lo <= ps and pe <= kc_hi):
            raise TranslateError("patch range %s [0x%X,0x%X) is not word-aligned kernel code"
                                 % (name, ps, pe))
        if prs and ps < prs[-1].end:
            raise TranslateError("patch ranges overlap at 0x%X" % ps)
        prs.append(emit_cpp.PatchRange(ps, pe, tuple(kernel_word(a) for a in range(ps, pe, 4)), i))

    for r in regions:
        extra = [pr.end for pr in prs] if r.name == "kernel" else []
        r.funcs = discovery.discover_entries(r.img, sorted(entries[r.name]), strict, extra)

    # Declared sites must be what they claim.
    import mips_decoder as md
    for addr, name in m.exception_returns:
        r = region_of(addr)
        if r is None or r.img.insn(addr).cls != md.RFE:
            raise TranslateError("exception return %s at 0x%08X is not an rfe" % (name, addr))
    for addr, name in m.thread_switches:
        r = region_of(addr)
        if r is None or r.img.insn(addr).cls != md.JR:
            raise TranslateError("thread switch %s at 0x%08X is not a jr" % (name, addr))
    return BiosImage(data=data, manifest=m, regions=regions, patch_ranges=prs,
                     fingerprint=fingerprint_of(data), sha256=sha)
