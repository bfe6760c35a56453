#!/usr/bin/env python3
"""Turns a statically linked little-endian MIPS ELF into a PS-X EXE.

The PS-X EXE is a 2048-byte header followed by the payload: the bytes the
console copies to RAM at the load address. The payload here is the image of
every PT_LOAD segment from the lowest address to the end of the last file
bytes, gaps and the zero tails of earlier segments filled with zeros, then
padded with zeros to a multiple of 2048 bytes. The memory-only tail of the
last segment is the BSS and goes into the header's BSS fields.

Header words written (little-endian u32):
  0x000  "PS-X EXE"          magic
  0x010  entry pc            the ELF entry point
  0x014  initial gp          the value of the ELF symbol _gp (0 without one)
  0x018  load address        lowest PT_LOAD address
  0x01C  payload size        multiple of 2048
  0x020  data start / size   0 (no separate data block)
  0x028  BSS start           first byte after the last segment's file bytes
  0x02C  BSS size            bytes the loader clears
  0x030  stack base          --stack-base
  0x034  stack offset        --stack-size (added to the base by a BIOS loader)
  0x04C  marker text         --marker, zero-terminated
  0x7E0  "TRNWGRD1" + u32    guard record, only with --guard-size

Before writing, the header and payload are put through the same checks the
runtime's PS-X EXE reader applies (RAM windows, one segment for load address
and entry, payload within the 8 MiB window, BSS after the code or over zero
bytes only); an image that would be refused is not written. Output goes to a
temporary file renamed over the target, so a failed run leaves no file.

Exit status: 0 written, 1 refused (bad input or an image that would fail the
checks), 2 usage error.
"""

import argparse
import os
import struct
import sys
import tempfile

HEADER_SIZE = 2048
PAGE = 2048
RAM_WINDOW = 0x800000
MAGIC = b"PS-X EXE"
GUARD_MAGIC = b"TRNWGRD1"
GUARD_OFFSET = 0x7E0
MARKER_OFFSET = 0x4C
DEFAULT_MARKER = "tarnwick guest kit"
DEFAULT_STACK_BASE = 0x801FFF00

ELF_MACHINE_MIPS = 8
ELF_TYPE_EXEC = 2
PT_LOAD = 1
SHT_SYMTAB = 2

SEGMENT_NAMES = {0x00000000: "KUSEG", 0x80000000: "KSEG0", 0xA0000000: "KSEG1"}


class ImageError(Exception):
    """A reason the input cannot become a valid PS-X EXE."""


def in_main_ram(addr):
    """Whether a 32-bit address lies in the 8 MiB main-RAM window of
    KUSEG, KSEG0 or KSEG1."""
    return (addr & 0xE0000000) in SEGMENT_NAMES and (addr & 0x1FFFFFFF) < RAM_WINDOW


def read_elf(data):
    """Parses the parts of an ELF32 little-endian MIPS executable the
    converter needs. Returns (entry, segments, symbols): segments as a list of
    (vaddr, file_bytes, memsz) for the non-empty PT_LOAD entries in address
    order, symbols as a dict name -> value."""
    if len(data) < 52 or data[:4] != b"\x7fELF":
        raise ImageError("not an ELF file")
    if data[4] != 1 or data[5] != 1:
        raise ImageError("not a 32-bit little-endian ELF (a mipsel image is needed)")
    (e_type, e_machine, _version, e_entry, e_phoff, e_shoff, _flags, _ehsize,
     e_phentsize, e_phnum, e_shentsize, e_shnum, _shstrndx) = struct.unpack_from(
         "<HHIIIIIHHHHHH", data, 16)
    if e_machine != ELF_MACHINE_MIPS:
        raise ImageError("ELF machine is %d, not MIPS" % e_machine)
    if e_type != ELF_TYPE_EXEC:
        raise ImageError("ELF is not a linked executable (type %d)" % e_type)
    if e_phnum == 0 or e_phentsize < 32 or e_phoff + e_phnum * e_phentsize > len(data):
        raise ImageError("ELF program headers are missing or truncated")

    segments = []
    for i in range(e_phnum):
        (p_type, p_offset, p_vaddr, _paddr, p_filesz, p_memsz, _pflags,
         _align) = struct.unpack_from("<IIIIIIII", data, e_phoff + i * e_phentsize)
        if p_type != PT_LOAD or p_memsz == 0:
            continue
        if p_filesz > p_memsz or p_offset + p_filesz > len(data):
            raise ImageError("PT_LOAD segment at 0x%08X is truncated" % p_vaddr)
        if p_vaddr + p_memsz > 0x100000000:
            raise ImageError("PT_LOAD segment at 0x%08X wraps past 4 GiB" % p_vaddr)
        segments.append((p_vaddr, data[p_offset:p_offset + p_filesz], p_memsz))
    if not segments:
        raise ImageError("ELF has no loadable segment")
    segments.sort(key=lambda s: s[0])
    for (a, _, asz), (b, _, _) in zip(segments, segments[1:]):
        if a + asz > b:
            raise ImageError("PT_LOAD segments at 0x%08X and 0x%08X overlap" % (a, b))

    symbols = {}
    if e_shoff and e_shentsize >= 40 and e_shoff + e_shnum * e_shentsize <= len(data):
        sections = [struct.unpack_from("<IIIIIIIIII", data, e_shoff + i * e_shentsize)
                    for i in range(e_shnum)]
        for sh in sections:
            if sh[1] != SHT_SYMTAB or sh[6] >= len(sections):
                continue
            strtab = sections[sh[6]]
            str_off, str_size = strtab[4], strtab[5]
            sym_off, sym_size = sh[4], sh[5]
            if sym_off + sym_size > len(data) or str_off + str_size > len(data):
                raise ImageError("ELF symbol table is truncated")
            for off in range(sym_off, sym_off + sym_size - 15, 16):
                st_name, st_value = struct.unpack_from("<II", data, off)
                if st_name >= str_size:
                    continue
                start = str_off + st_name
                end = data.find(b"\0", start, str_off + str_size)
                name = data[start:end if end >= 0 else str_off + str_size]
                symbols.setdefault(name.decode("ascii", "replace"), st_value)
    return e_entry, segments, symbols


def build_payload(segments):
    """Lays the segments out from the lowest address. Returns (load address,
    payload padded to whole 2048-byte pages, BSS start, BSS size)."""
    load = segments[0][0]
    image = bytearray()
    for index, (vaddr, file_bytes, memsz) in enumerate(segments):
        image.extend(bytes(vaddr - load - len(image)))
        image.extend(file_bytes)
        if index + 1 < len(segments):
            image.extend(bytes(memsz - len(file_bytes)))
    last_vaddr, last_bytes, last_memsz = segments[-1]
    bss_start = last_vaddr + len(last_bytes)
    bss_size = last_memsz - len(last_bytes)
    if bss_size == 0:
        bss_start = 0
    if not image:
        raise ImageError("ELF has no bytes to load (only BSS)")
    image.extend(bytes(-len(image) % PAGE))
    return load, bytes(image), bss_start, bss_size


def check_image(header, payload):
    """Applies the runtime reader's header and layout checks. Raises
    ImageError with the reason of the first failing one; an entry point
    outside the payload (the reader's warning) is refused too."""
    if header[:8] != MAGIC:
        raise ImageError("bad magic")
    entry, _gp, load, size = struct.unpack_from("<IIII", header, 0x10)
    bss_start, bss_size = struct.unpack_from("<II", header, 0x28)
    if not in_main_ram(load):
        raise ImageError("load address 0x%08X is not in main RAM (KUSEG, KSEG0 or KSEG1, "
                         "first 8 MiB)" % load)
    if size == 0:
        raise ImageError("payload is empty")
    if size > RAM_WINDOW or (load & 0x7FFFFF) + size > RAM_WINDOW:
        raise ImageError("image 0x%08X-0x%08X overflows the 8 MiB RAM window"
                         % (load, (load + size) & 0xFFFFFFFF))
    if not in_main_ram(entry):
        raise ImageError("entry point 0x%08X is not in main RAM" % entry)
    if (entry & 0xE0000000) != (load & 0xE0000000):
        raise ImageError("entry point 0x%08X and load address 0x%08X are in different "
                         "segments" % (entry, load))
    if not load <= entry < load + size:
        raise ImageError("entry point 0x%08X is outside the payload [0x%08X, 0x%08X)"
                         % (entry, load, load + size))
    if len(payload) != size:
        raise ImageError("payload length %d differs from header size %d" % (len(payload), size))
    if bss_size:
        phys_load = load & 0x1FFFFFFF
        phys_bss = bss_start & 0x1FFFFFFF
        phys_end = ((load + size) & 0xFFFFFFFF) & 0x1FFFFFFF
        if phys_bss < phys_end:
            if phys_bss < phys_load:
                raise ImageError("BSS at 0x%08X begins before the code at 0x%08X"
                                 % (bss_start, load))
            if any(payload[phys_bss - phys_load:]):
                raise ImageError("BSS at 0x%08X overlaps non-zero payload bytes" % bss_start)
        if not in_main_ram(bss_start) or (bss_start & 0x7FFFFF) + bss_size > RAM_WINDOW:
            raise ImageError("BSS 0x%08X+0x%X does not fit in main RAM" % (bss_start, bss_size))


def make_header(entry, gp, load, payload_size, bss_start, bss_size, stack_base,
                stack_size, marker, guard_size):
    """Builds the 2048-byte header."""
    header = bytearray(HEADER_SIZE)
    header[0:8] = MAGIC
    struct.pack_into("<IIIIIIIIII", header, 0x10, entry, gp, load, payload_size,
                     0, 0, bss_start, bss_size, stack_base, stack_size)
    text = marker.encode("ascii")
    if len(text) >= GUARD_OFFSET - MARKER_OFFSET:
        raise ImageError("marker text is too long")
    header[MARKER_OFFSET:MARKER_OFFSET + len(text)] = text
    if guard_size:
        header[GUARD_OFFSET:GUARD_OFFSET + 8] = GUARD_MAGIC
        struct.pack_into("<I", header, GUARD_OFFSET + 8, guard_size)
    return bytes(header)


def convert(elf_bytes, stack_base=DEFAULT_STACK_BASE, stack_size=0,
            marker=DEFAULT_MARKER, guard_size=0):
    """Returns the complete PS-X EXE for an ELF image, or raises ImageError."""
    entry, segments, symbols = read_elf(elf_bytes)
    load, payload, bss_start, bss_size = build_payload(segments)
    if load & 3 or entry & 3:
        raise ImageError("load address 0x%08X and entry 0x%08X must be word aligned"
                         % (load, entry))
    if guard_size:
        if guard_size > 4096 or guard_size % 4:
            raise ImageError("guard size %d must be 4..4096 and a multiple of 4" % guard_size)
        if len(payload) < guard_size + 4:
            raise ImageError("guard size %d needs a payload of at least %d bytes"
                             % (guard_size, guard_size + 4))
    if stack_base and not in_main_ram(stack_base):
        raise ImageError("stack base 0x%08X is not in main RAM" % stack_base)
    header = make_header(entry, symbols.get("_gp", 0), load, len(payload), bss_start,
                         bss_size, stack_base, stack_size, marker, guard_size)
    check_image(header, payload)
    return header + payload


def write_atomically(path, data):
    """Writes data to path through a temporary file in the same folder."""
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".elf2psxexe-", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(tmp, 0o666 & ~umask)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def number(text):
    """Parses a decimal or 0x-prefixed hexadecimal u32."""
    value = int(text, 0)
    if not 0 <= value <= 0xFFFFFFFF:
        raise argparse.ArgumentTypeError("%s does not fit in 32 bits" % text)
    return value


def main(argv=None):
    parser = argparse.ArgumentParser(description="Convert a MIPS ELF into a PS-X EXE.")
    parser.add_argument("elf", help="input ELF executable")
    parser.add_argument("exe", help="output PS-X EXE")
    parser.add_argument("--stack-base", type=number, default=DEFAULT_STACK_BASE,
                        help="initial stack pointer (header 0x30, default 0x801FFF00)")
    parser.add_argument("--stack-size", type=number, default=0,
                        help="stack offset added to the base (header 0x34, default 0)")
    parser.add_argument("--marker", default=DEFAULT_MARKER,
                        help="marker text at header 0x4C (default '%s')" % DEFAULT_MARKER)
    parser.add_argument("--guard-size", type=number, default=0,
                        help="write a guard record of this many bytes (4..4096)")
    args = parser.parse_args(argv)

    try:
        with open(args.elf, "rb") as f:
            elf_bytes = f.read()
        exe = convert(elf_bytes, args.stack_base, args.stack_size, args.marker,
                      args.guard_size)
    except (ImageError, OSError, UnicodeEncodeError) as e:
        print("elf2psxexe: %s: %s" % (args.elf, e), file=sys.stderr)
        return 1
    try:
        write_atomically(args.exe, exe)
    except OSError as e:
        print("elf2psxexe: cannot write %s: %s" % (args.exe, e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
