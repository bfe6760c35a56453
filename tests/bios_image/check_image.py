#!/usr/bin/env python3
"""Checks of the OpenBIOS image itself (run by ctest, one check per test).

  size           the image is exactly 524,288 bytes
  layout         every loadable ELF section sits at its ROM offset in the image;
                 kernel at ROM 0x1E4D4 with its first function at 0x540, shell at
                 ROM 0xA500 with its entry at 0x80030000
  reset          the word at ROM offset 0 jumps to the reset code
  vectors        the stub templates the kernel installs at 0x80/0xA0/0xB0/0xC0 have
                 the lui/addiu/jr/nop form and lead to their handlers; the call
                 dispatchers index by t1 (r9)
  tables         the A0/B0/C0 numbers of bios_calls.h lead to the named functions
  manifest       the manifest agrees with the image and the ELF
  audit          the kit's R3000A audit passes on the ELF
  code_check     no ADD/ADDI/SUB/BREAK, no jump delay slot writing its register
  checker_selftest  the code check finds planted faults
  deterministic  relinking the same objects gives the same image bytes
  oversize       a section padded beyond its window fails to link with its message
  boot_devexe    booted from the reset vector (mini_r3000.py), the kernel is
                 installed, the shell returns and the probe EXE placed at the
                 development entry runs its kernel-call checks
  boot_devexe_bad  broken development blocks are refused with their status
                 word and the BIOS halts cleanly when the disc fails too
  boot_cdrom     with no development block, the BIOS reads SYSTEM.CNF's BOOT
                 line from a disc (ISO9660 image made with genisoimage, served
                 by the test interpreter's CD-ROM model) and starts that EXE;
                 a disc without SYSTEM.CNF boots PSX.EXE; a missing file halts
"""

import argparse
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile

ROM_BASE = 0xBFC00000
ROM_SIZE = 0x80000


class Fail(Exception):
    pass


def expect(cond, msg):
    if not cond:
        raise Fail(msg)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def symbols(a):
    out = run([a.readelf, "-sW", a.elf]).stdout
    syms = {}
    for line in out.splitlines():
        p = line.split()
        if len(p) >= 8 and p[0].endswith(":") and p[3] not in ("FILE", "SECTION"):
            try:
                syms[p[7]] = (int(p[1], 16), int(p[2], 0))
            except ValueError:
                pass
    return syms


def image(a):
    with open(a.image, "rb") as f:
        return f.read()


def word(img, off):
    return struct.unpack_from("<I", img, off)[0]


def manifest(a):
    recs = {}
    with open(a.manifest) as f:
        for line in f:
            p = line.split()
            if p and not p[0].startswith("#"):
                recs.setdefault(p[0], []).append(p[1:])
    return recs


def check_size(a):
    n = os.path.getsize(a.image)
    expect(n == ROM_SIZE, f"image is {n} bytes, expected {ROM_SIZE}")


def sections(a):
    """(name, vma, lma, size) of every loadable section (objdump -h)."""
    out = run([a.objdump, "-h", a.elf]).stdout.splitlines()
    res = []
    for i, line in enumerate(out):
        p = line.split()
        if len(p) == 7 and p[0].isdigit():
            flags = out[i + 1] if i + 1 < len(out) else ""
            if "LOAD" in flags and "ALLOC" in flags:
                res.append((p[1], int(p[3], 16), int(p[4], 16), int(p[2], 16)))
    return res


def check_layout(a):
    img = image(a)
    secs = sections(a)
    expect(len(secs) >= 6, f"only {len(secs)} loadable sections in the ELF")
    with tempfile.TemporaryDirectory() as tmp:
        for name, vma, lma, size in secs:
            expect(ROM_BASE <= lma and lma + size <= ROM_BASE + ROM_SIZE,
                   f"{name} loads at 0x{lma:08X}, outside the ROM")
            raw = os.path.join(tmp, "s.bin")
            r = run([a.objcopy, "-O", "binary", "-j", name, a.elf, raw])
            expect(r.returncode == 0, f"objcopy {name}: {r.stderr}")
            with open(raw, "rb") as f:
                data = f.read()
            off = lma - ROM_BASE
            expect(img[off:off + len(data)] == data,
                   f"{name} bytes are not at ROM offset 0x{off:X}")
    syms = symbols(a)
    by_name = {s[0]: s for s in secs}
    expect(by_name[".kernel_header"][1:3] == (0x500, 0xBFC1E4D4),
           "kernel header is not at RAM 0x500 / ROM 0xBFC1E4D4")
    expect(img[0x1E4D4:0x1E4D4 + 16] == b"OpenBIOS kernel\0", "kernel header text missing")
    expect(by_name[".kernel_text"][1] == 0x540, "first kernel function is not at 0x540")
    kernel_end = syms["__kernel_copy_end"][0]
    expect(0x540 < kernel_end <= 0x4BA0, f"kernel copy ends at 0x{kernel_end:X}")
    expect(by_name[".shell_text"][1:3] == (0x80030000, 0xBFC0A500),
           "shell is not at RAM 0x80030000 / ROM 0xBFC0A500")
    expect(syms["shell_entry"][0] == 0x80030000, "shell_entry is not the shell's first word")
    shell_end = syms["__shell_copy_end"][0]
    expect(shell_end - 0x80030000 <= 0x13D44, "shell outgrows its window")
    expect(syms["__rom_code_end"][0] <= 0xBFC0A500, "ROM code runs into the shell")


def check_reset(a):
    img = image(a)
    syms = symbols(a)
    w0, w1 = word(img, 0), word(img, 4)
    expect(w0 >> 26 == 2, f"word 0 is 0x{w0:08X}, not a j")
    target = (ROM_BASE & 0xF0000000) | ((w0 & 0x03FFFFFF) << 2)
    expect(target == syms["rom_reset"][0],
           f"reset vector jumps to 0x{target:08X}, rom_reset is 0x{syms['rom_reset'][0]:08X}")
    expect(w1 == 0, "reset vector delay slot is not a nop")
    # The reset code sets SR to BEV only and installs a stack.
    off = syms["rom_reset"][0] - ROM_BASE
    expect(word(img, off) == 0x3C080040, "rom_reset does not begin with lui t0, 0x0040 (SR.BEV)")
    expect(word(img, off + 4) == 0x40886000, "rom_reset does not write SR next")


def kernel_word(img, addr):
    return word(img, 0x1E4D4 + addr - 0x500)


def stub_target(w0, w1):
    lo = w1 & 0xFFFF
    return (((w0 & 0xFFFF) << 16) + (lo - 0x10000 if lo & 0x8000 else lo)) & 0xFFFFFFFF


def check_vectors(a):
    img = image(a)
    syms = symbols(a)
    tmpl = syms["kernel_vector_templates"][0]
    cases = [("exception", 26, "kernel_exception_entry"), ("a0", 8, "kernel_a0_dispatch"),
             ("b0", 8, "kernel_b0_dispatch"), ("c0", 8, "kernel_c0_dispatch")]
    for i, (name, reg, handler) in enumerate(cases):
        w = [kernel_word(img, tmpl + 16 * i + 4 * k) for k in range(4)]
        expect(w[0] & 0xFFFF0000 == (0x3C000000 | reg << 16), f"{name}: word0 0x{w[0]:08X} is not lui r{reg}")
        expect(w[1] & 0xFFFF0000 == (0x24000000 | reg << 21 | reg << 16),
               f"{name}: word1 0x{w[1]:08X} is not addiu r{reg}, r{reg}")
        expect(w[2] == (reg << 21 | 8), f"{name}: word2 0x{w[2]:08X} is not jr r{reg}")
        expect(w[3] == 0, f"{name}: word3 is not a nop")
        target = stub_target(w[0], w[1])
        expect(target == syms[handler][0], f"{name}: stub leads to 0x{target:08X}, not {handler}")
    # Form 1 of the call vectors, exactly as the dispatcher matches it.
    for i in (1, 2, 3):
        w = [kernel_word(img, tmpl + 16 * i + 4 * k) for k in range(4)]
        expect(w[0] & 0xFFFF0000 == 0x3C080000 and w[1] & 0xFFFF0000 == 0x25080000
               and w[2] == 0x01000008 and w[3] == 0, "call stub is not in form 1")
    # Each dispatcher's first real instruction tests t1 (r9), the function number.
    for handler in ("kernel_a0_dispatch", "kernel_b0_dispatch", "kernel_c0_dispatch"):
        addr = syms[handler][0]
        while kernel_word(img, addr) == 0:
            addr += 4
        w = kernel_word(img, addr)
        expect(w >> 26 == 0x0B and (w >> 21) & 31 == 9,
               f"{handler}: first instruction 0x{w:08X} is not sltiu on t1")


def parse_calls_header(path):
    nums = {}
    with open(path) as f:
        for line in f:
            m = re.match(r"#define\s+(A0|B0|C0)_(\w+)\s+(0x[0-9A-Fa-f]+)", line)
            if m:
                nums[(m.group(1), m.group(2))] = int(m.group(3), 16)
    return nums


def check_tables(a):
    img = image(a)
    syms = symbols(a)
    nums = parse_calls_header(a.calls_header)
    expected = {
        ("A0", "STRCMP"): "kernel_strcmp", ("A0", "STRNCMP"): "kernel_strncmp",
        ("A0", "STRCPY"): "kernel_strcpy", ("A0", "STRLEN"): "kernel_strlen",
        ("A0", "MEMCPY"): "kernel_memcpy", ("A0", "MEMSET"): "kernel_memset",
        ("A0", "MEMMOVE"): "kernel_memmove", ("A0", "MEMCMP"): "kernel_memcmp",
        ("A0", "TOUPPER"): "kernel_toupper", ("A0", "TOLOWER"): "kernel_tolower",
        ("A0", "SETJMP"): "kernel_setjmp", ("A0", "LONGJMP"): "kernel_longjmp",
        ("B0", "DELIVEREVENT"): "kernel_b0_deliver_event", ("B0", "OPENEVENT"): "kernel_open_event",
        ("B0", "CLOSEEVENT"): "kernel_close_event", ("B0", "WAITEVENT"): "kernel_wait_event",
        ("B0", "TESTEVENT"): "kernel_test_event", ("B0", "ENABLEEVENT"): "kernel_enable_event",
        ("B0", "DISABLEEVENT"): "kernel_disable_event", ("B0", "OPENTHREAD"): "kernel_open_thread",
        ("B0", "CLOSETHREAD"): "kernel_close_thread", ("B0", "CHANGETHREAD"): "kernel_change_thread",
        ("B0", "RETURNFROMEXCEPTION"): "kernel_return_from_exception",
        ("A0", "ENQ_CD_INTR"): "kernel_enqueue_cd_intr", ("A0", "DEQ_CD_INTR"): "kernel_dequeue_cd_intr",
        ("A0", "96_INIT"): "kernel_link_cd_init", ("A0", "96_REMOVE"): "kernel_dequeue_cd_intr",
        ("A0", "CD_ASYNC_SEEKL"): "kernel_cd_async_seek_l",
        ("A0", "CD_ASYNC_GETSTATUS"): "kernel_cd_async_get_status",
        ("A0", "CD_ASYNC_READSECTOR"): "kernel_cd_async_read_sector",
        ("A0", "CD_ASYNC_SETMODE"): "kernel_cd_async_set_mode",
        ("A0", "CD_GETLBN"): "kernel_link_cd_get_lbn", ("A0", "CD_READSECTOR"): "kernel_link_cd_read_sector",
        ("A0", "CD_GETSTATUS"): "kernel_link_cd_get_status",
        ("B0", "CARD_WRITE"): "kernel_link_card_write", ("B0", "CARD_READ"): "kernel_link_card_read",
        ("A0", "CARD_INFO"): "kernel_link_card_info",
    }
    # The console's usual numbers for the functions the runtime relies on.
    usual = {("A0", "STRCMP"): 0x17, ("A0", "STRLEN"): 0x1B, ("A0", "MEMCPY"): 0x2A,
             ("A0", "TOUPPER"): 0x25, ("B0", "DELIVEREVENT"): 0x07, ("B0", "OPENEVENT"): 0x08,
             ("B0", "DISABLEEVENT"): 0x0D, ("B0", "OPENTHREAD"): 0x0E, ("B0", "CHANGETHREAD"): 0x10,
             ("A0", "96_INIT"): 0x71, ("A0", "96_REMOVE"): 0x72, ("A0", "ENQ_CD_INTR"): 0xA2,
             ("A0", "DEQ_CD_INTR"): 0xA3, ("A0", "CD_ASYNC_SEEKL"): 0x78,
             ("A0", "CD_ASYNC_GETSTATUS"): 0x7C, ("A0", "CD_ASYNC_READSECTOR"): 0x7E,
             ("A0", "CD_ASYNC_SETMODE"): 0x81, ("A0", "CD_GETLBN"): 0xA4,
             ("A0", "CD_READSECTOR"): 0xA5, ("A0", "CD_GETSTATUS"): 0xA6,
             ("B0", "CARD_WRITE"): 0x4E, ("B0", "CARD_READ"): 0x4F, ("A0", "CARD_INFO"): 0xAB}
    for key, num in usual.items():
        expect(nums.get(key) == num, f"{key[0]}:{key[1]} is 0x{nums.get(key, -1):X}, not 0x{num:02X}")
    unknown = syms["kernel_call_unknown"][0]
    for table, count_name in (("A0", "COUNT"), ("B0", "COUNT"), ("C0", "COUNT")):
        base, size = syms[f"kernel_{table.lower()}_table"]
        expect(size == 4 * nums[(table, count_name)], f"{table} table size {size}")
        for i in range(size // 4):
            t = kernel_word(img, base + 4 * i)
            expect(syms["__kernel_text_start"][0] <= t < syms["__kernel_text_end"][0],
                   f"{table}:{i:02X} leads to 0x{t:08X}, outside the kernel code")
    for (table, name), fn in expected.items():
        base = syms[f"kernel_{table.lower()}_table"][0]
        t = kernel_word(img, base + 4 * nums[(table, name)])
        expect(t == syms[fn][0], f"{table}:{name} leads to 0x{t:08X}, not {fn}")
        expect(t != unknown, f"{table}:{name} is not implemented")


def check_manifest(a):
    img = image(a)
    syms = symbols(a)
    m = manifest(a)
    expect(m["format"] == [["1"]], "manifest format is not 1")
    expect(m["image_sha256"][0][0] == hashlib.sha256(img).hexdigest(), "manifest SHA-256 differs")
    expect(int(m["image_size"][0][0], 16) == ROM_SIZE, "manifest image size")
    expect(m["kernel"][0] == ["0x00000500", "0x00004BA0", "0x0001E4D4"], "kernel record")
    expect(m["shell_entry"][0] == ["0x00030000"], "shell entry record")
    code_lo, code_hi = (int(x, 16) for x in m["kernel_code"][0])
    expect(code_lo == 0x540, "kernel code does not start at 0x540")
    data = [(int(s, 16), int(e, 16)) for s, e, _ in m.get("data", [])]
    expect(len(m.get("patch_range", [])) >= 1, "no patch range declared")
    for s, e, name in m["patch_range"]:
        s, e = int(s, 16), int(e, 16)
        expect(code_lo <= s < e <= code_hi, f"patch range {name} outside the kernel code")
        expect(not any(ds < e and s < de for ds, de in data), f"patch range {name} overlaps data")
    for addr, name in m["exception_return"]:
        addr = int(addr, 16)
        off = addr - ROM_BASE if addr >= ROM_BASE else 0x1E4D4 + addr - 0x500
        expect(word(img, off) == 0x42000010, f"exception return {name} is not rfe")
        expect(word(img, off - 4) == 0x03400008, f"exception return {name} does not follow jr k0")
    for addr, name in m["thread_switch"]:
        addr = int(addr, 16)
        off = addr - ROM_BASE if addr >= ROM_BASE else 0x1E4D4 + addr - 0x500
        expect(word(img, off) == 0x03E00008, f"thread switch {name} is not jr ra")
    names = {r[1] for r in m["thread_switch"]}
    expect({"kernel_longjmp", "rom_longjmp"} <= names, "both non-local jump routines must be declared")
    der = int(m["deliver_event_return"][0][0], 16)
    expect(kernel_word(img, der - 8) & 0xFC1FFFFF == 0x0000F809, "deliver_event_return does not follow a jalr")
    funcs = {r[3]: int(r[0], 16) for r in m["function"]}
    for name in ("kernel_exception_entry", "kernel_init", "rom_reset", "shell_entry", "kernel_longjmp"):
        expect(funcs.get(name) == syms[name][0], f"function {name} missing or misplaced")
    vec = {r[0]: (int(r[1], 16), int(r[2], 16)) for r in m["vector"]}
    expect(vec["a0"] == (0xA0, syms["kernel_a0_dispatch"][0]), "vector a0 record")
    expect(vec["exception"] == (0x80, syms["kernel_exception_entry"][0]), "exception vector record")


def check_audit(a):
    r = run([sys.executable, a.audit, "--quiet", "--objdump", a.objdump, a.elf])
    expect(r.returncode == 0, "R3000A audit failed:\n" + r.stdout + r.stderr)


def check_code(a):
    r = run([sys.executable, a.code_check, "--objdump", a.objdump, a.elf, a.manifest])
    expect(r.returncode == 0, "code check failed:\n" + r.stderr)


def check_checker_selftest(a):
    src = """
    .set noreorder
    .text
    .globl f
f:  add $t0, $t1, $t2
    jr $t0
    move $t0, $zero
    break 7
    jr $ra
    nop
"""
    with tempfile.TemporaryDirectory() as tmp:
        s = os.path.join(tmp, "bad.S")
        o = os.path.join(tmp, "bad.o")
        man = os.path.join(tmp, "bad.manifest")
        with open(s, "w") as f:
            f.write(src)
        with open(man, "w") as f:
            f.write("format 1\nthread_switch 0x0000000C bad\n")
        r = run([a.cc, "-march=r3000", "-mfp32", "-msoft-float", "-EL", "-mno-abicalls", "-fno-pic", "-c", s, "-o", o])
        expect(r.returncode == 0, "could not assemble the planted faults: " + r.stderr)
        r = run([sys.executable, a.code_check, "--objdump", a.objdump, o, man])
        expect(r.returncode == 1, f"code check returned {r.returncode} on planted faults")
        for needle in ("add is fatal", "break is fatal", "writes its jump register t0",
                       "0x0000000C: declared thread-switch site is not jr ra"):
            expect(needle in r.stderr, f"code check did not report '{needle}':\n{r.stderr}")


def link_args(a):
    with open(a.link_args) as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def check_deterministic(a):
    with tempfile.TemporaryDirectory() as tmp:
        elf = os.path.join(tmp, "again.elf")
        binf = os.path.join(tmp, "again.bin")
        r = run(link_args(a) + ["-o", elf])
        expect(r.returncode == 0, "relink failed: " + r.stderr)
        r = run([sys.executable, a.make_image, "--objcopy", a.objcopy, elf, binf])
        expect(r.returncode == 0, "make_image failed: " + r.stderr)
        with open(binf, "rb") as f:
            again = f.read()
    expect(again == image(a), "relinking the same objects gives different image bytes")


def check_oversize(a):
    cases = [
        (None, None),
        ("OPENBIOS_TEST_KERNEL_PAD=0x4000", "the kernel section outgrows its 0x46A0-byte window"),
        ("OPENBIOS_TEST_SHELL_PAD=0x14000", "the boot shell section outgrows its 0x13D44-byte window"),
        ("OPENBIOS_TEST_ROM_PAD=0xA000", "the ROM code section outgrows its window"),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        for sym, message in cases:
            elf = os.path.join(tmp, "pad.elf")
            extra = [f"-Wl,--defsym={sym}"] if sym else []
            r = run(link_args(a) + extra + ["-o", elf])
            if message is None:
                expect(r.returncode == 0, "the unpadded control link failed: " + r.stderr)
                os.unlink(elf)
                continue
            expect(r.returncode != 0, f"link with {sym} succeeded")
            expect(message in r.stderr, f"link with {sym} did not say '{message}':\n{r.stderr}")
            expect(not os.path.exists(elf), f"link with {sym} left an ELF behind")


DEVBOOT_ADDR, DEVBOOT_MAGIC = 0x801A0000, 0x58455754
PROBE_CHECKS = ["strcmp", "strncmp", "strlen", "toupper", "strcpy", "memops", "unknown",
                "ev_open", "ev_mark", "ev_call", "ev_disabled", "ev_close",
                "thread_open", "thread_ran", "thread_back", "thread_close",
                "critical", "vblank", "longjmp"]


def machine(a):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import mini_r3000
    return mini_r3000, mini_r3000.Machine(image(a))


def place_devexe(m, exe, size=None, check=None):
    size = len(exe) if size is None else size
    check = (~(DEVBOOT_MAGIC ^ size)) & 0xFFFFFFFF if check is None else check
    m.poke(DEVBOOT_ADDR, struct.pack("<4I", DEVBOOT_MAGIC, size, check, 0) + exe)


def elf_symbols(a, elf):
    out = run([a.readelf, "-sW", elf]).stdout
    syms = {}
    for line in out.splitlines():
        p = line.split()
        if len(p) >= 8 and p[0].endswith(":"):
            try:
                syms[p[7]] = int(p[1], 16)
            except ValueError:
                pass
    return syms


def manifest_variable(a, name):
    for r in manifest(a).get("variable", []):
        if r[2] == name:
            return int(r[0], 16)
    raise Fail(f"manifest has no variable {name}")


def check_boot_devexe(a):
    mod, m = machine(a)
    with open(a.probe_exe, "rb") as f:
        exe = f.read()
    psyms = elf_symbols(a, a.probe_elf)
    place_devexe(m, exe)
    try:
        reached = m.run(stop_pc=psyms["_tw_exit"], max_steps=3_000_000)
    except mod.MachineError as e:
        raise Fail(f"the machine stopped: {e}")
    expect(reached, f"probe exit not reached after {m.steps} steps (pc 0x{m.pc:08X})")
    # Kernel copied, vectors and kernel words installed.
    syms = symbols(a)
    img = image(a)
    expect(bytes(m.ram[0x500:0x4BA0]) == img[0x1E4D4:0x1E4D4 + 0x46A0],
           "the kernel window RAM 0x500..0x4BA0 differs from its ROM copy")
    tmpl = syms["kernel_vector_templates"][0]
    for i, vec in enumerate((0x80, 0xA0, 0xB0, 0xC0)):
        expect(bytes(m.ram[vec:vec + 16]) == img[0x1E4D4 + tmpl - 0x500 + 16 * i:][:16],
               f"vector 0x{vec:X} not installed")
    rd = lambda addr: m.read32(addr)
    expect(rd(0x108) == syms["kernel_pcb"][0], "0x108 does not point at the PCB")
    expect(rd(0x110) == syms["kernel_tcbs"][0] and rd(0x114) % 192 == 0, "TCB table words")
    expect(rd(0x120) == syms["kernel_evcbs"][0] and rd(0x124) % 28 == 0, "EvCB table words")
    expect(rd(manifest_variable(a, "rom_boot_stage")) == 5, "boot stage is not 'development EXE'")
    expect(rd(DEVBOOT_ADDR) == 0 and rd(DEVBOOT_ADDR + 12) == 1,
           "development block not consumed / accepted")
    base = psyms["probe_results"]
    failed = [n for i, n in enumerate(PROBE_CHECKS) if rd(base + 4 * i) != 1]
    expect(not failed, "probe checks failed: " + ", ".join(
        f"{n}={rd(base + 4 * PROBE_CHECKS.index(n))}" for n in failed))
    expect(rd(base + 4 * len(PROBE_CHECKS)) == 0x600DC0DE, "probe did not finish")
    expect(rd(psyms["tw_exit_code"]) == 0, "probe main did not return 0")


def check_boot_devexe_bad(a):
    with open(a.probe_exe, "rb") as f:
        exe = f.read()
    bad_id = b"PS-X EXF" + exe[8:]
    huge = bytearray(exe)
    struct.pack_into("<I", huge, 0x1C, 0x00400000)
    cases = [
        ("bad check word", dict(exe=exe, check=0x12345678), 0x80000001),
        ("bad header id", dict(exe=bad_id), 0x80000002),
        ("body larger than the file", dict(exe=bytes(huge)), 0x80000002),
        ("size below one header", dict(exe=exe, size=0x100), 0x80000003),
    ]
    for name, kw, status in cases:
        mod, m = machine(a)
        place_devexe(m, **kw)
        syms = symbols(a)
        try:
            reached = m.run(stop_pc=syms["rom_halt"][0], max_steps=3_000_000)
        except mod.MachineError as e:
            raise Fail(f"{name}: the machine stopped: {e}")
        expect(reached, f"{name}: rom_halt not reached (pc 0x{m.pc:08X})")
        expect(m.read32(DEVBOOT_ADDR + 12) == status,
               f"{name}: status 0x{m.read32(DEVBOOT_ADDR + 12):08X}, expected 0x{status:08X}")
        expect(m.read32(manifest_variable(a, "rom_boot_stage")) == 0xE0, f"{name}: boot stage")
        expect(m.read32(manifest_variable(a, "rom_boot_error")) == 2, f"{name}: CD error not recorded")
        expect(m.read32(0x80010000) == 0, f"{name}: the refused EXE was copied anyway")


def make_iso(tmp, files):
    import shutil
    tool = shutil.which("genisoimage")
    if not tool:
        raise Fail("genisoimage not found (tools/setup-deps.sh installs it)")
    root = os.path.join(tmp, "root")
    for rel, data in files.items():
        path = os.path.join(root, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    iso = os.path.join(tmp, "disc.iso")
    r = run([tool, "-quiet", "-o", iso, "-V", "PROBE", root])
    expect(r.returncode == 0, "genisoimage failed: " + r.stderr)
    with open(iso, "rb") as f:
        return f.read()


def check_boot_cdrom(a):
    with open(a.probe_exe, "rb") as f:
        exe = f.read()
    psyms = elf_symbols(a, a.probe_elf)
    syms = symbols(a)
    cases = [
        ("BOOT line", {"SYSTEM.CNF": b"BOOT = cdrom:\\PROBE.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n",
                       "PROBE.EXE": exe}, "exit"),
        ("BOOT into a directory, lower case", {"SYSTEM.CNF": b"  boot=cdrom:\\GAME\\probe.exe;1\n",
                                               "GAME/PROBE.EXE": exe}, "exit"),
        ("no SYSTEM.CNF", {"PSX.EXE": exe}, "exit"),
        ("BOOT names a missing file", {"SYSTEM.CNF": b"BOOT = cdrom:\\NOPE.EXE;1\n", "PROBE.EXE": exe}, 4),
        ("EXE with a bad header", {"SYSTEM.CNF": b"BOOT = cdrom:\\PROBE.EXE;1\n",
                                   "PROBE.EXE": b"NOT AN EXE" + exe[10:]}, 5),
    ]
    for name, files, outcome in cases:
        with tempfile.TemporaryDirectory() as tmp:
            iso = make_iso(tmp, files)
        mod, m = machine(a)
        m.cd = mod.CdModel(iso)
        stop = psyms["_tw_exit"] if outcome == "exit" else syms["rom_halt"][0]
        try:
            reached = m.run(stop_pc=stop, max_steps=6_000_000)
        except mod.MachineError as e:
            raise Fail(f"{name}: the machine stopped: {e}")
        stage = m.read32(manifest_variable(a, "rom_boot_stage"))
        error = m.read32(manifest_variable(a, "rom_boot_error"))
        expect(reached, f"{name}: not reached after {m.steps} steps (pc 0x{m.pc:08X}, stage 0x{stage:X}, "
                        f"error {error}, commands {m.cd.commands[-8:]})")
        if outcome == "exit":
            expect(stage == 7, f"{name}: boot stage 0x{stage:X}, expected 7")
            base = psyms["probe_results"]
            failed = [n for i, n in enumerate(PROBE_CHECKS) if m.read32(base + 4 * i) != 1]
            expect(not failed, f"{name}: probe checks failed: {failed}")
            # SYSTEM.CNF's TCB and EVENT size the kernel's tables (8 and 32
            # without them).
            tcbs, events = (4, 16) if b"TCB" in files.get("SYSTEM.CNF", b"") else (8, 32)
            expect(m.read32(0x114) == tcbs * 192 and m.read32(0x124) == events * 28,
                   f"{name}: table sizes 0x{m.read32(0x114):X}/0x{m.read32(0x124):X}, "
                   f"expected {tcbs} TCBs and {events} EvCBs")
        else:
            expect(stage == 0xE0 and error == outcome,
                   f"{name}: stage 0x{stage:X} error {error}, expected halt with error {outcome}")


def check_cdrom_files(a):
    """The "cdrom:" file device and LoadExec from the disc (cd_files/main.c):
    a 300 KiB file read in three pieces with lseek lands whole in RAM (its
    SHA-256 matches), a missing file fails with ENOENT, the child starts."""
    import random
    with open(a.cd_files_exe, "rb") as f:
        exe = f.read()
    with open(a.cd_child_exe, "rb") as f:
        child = f.read()
    psyms = elf_symbols(a, a.cd_files_elf)
    data = random.Random(300).randbytes(300 * 1024 + 123)
    mid = 150001
    files = {"SYSTEM.CNF": b"BOOT = cdrom:\\FILES.EXE;1\r\n", "FILES.EXE": exe,
             "DATA.BIN": data, "CHILD.EXE": child}
    with tempfile.TemporaryDirectory() as tmp:
        iso = make_iso(tmp, files)
    mod, m = machine(a)
    m.cd = mod.CdModel(iso)
    try:
        reached = m.run(stop_pc=psyms["_tw_exit"], max_steps=40_000_000)
    except mod.MachineError as e:
        raise Fail(f"the machine stopped: {e}")
    res = [m.read32(0x80100000 + 4 * i) for i in range(41)]
    expect(reached, f"not reached after {m.steps} steps (pc 0x{m.pc:08X}, results {res[:11]})")
    expect(res[0] == 0x444F4E45, f"the program did not finish: {res[:11]}")
    expect(res[1] == 2, f"fd {res[1]}")
    expect(res[2:7] == [1000, mid, len(data) - mid, 1000, mid - 1000], f"reads/seeks {res[2:7]}")
    expect(res[7] == 2, f"close {res[7]}")
    expect(res[8] == 0xFFFFFFFF and res[9] == 2, f"missing file: {res[8]:X} errno {res[9]}")
    got = bytes(m.ram[0x40000:0x40000 + len(data)])
    expect(hashlib.sha256(got).hexdigest() == hashlib.sha256(data).hexdigest(),
           "the file read through cdrom: differs (SHA-256)")
    expect(res[10] == 1 and res[40] == 0x4B494421, f"LoadExec {res[10]}, child marker 0x{res[40]:X}")
    # Whole sectors of the file (and the child's body) came by DMA channel 3.
    expect(m.dma3_blocks >= len(data) // 2048 - 2, f"{m.dma3_blocks} DMA blocks")


CHECKS = {
    "size": check_size, "layout": check_layout, "reset": check_reset,
    "vectors": check_vectors, "tables": check_tables, "manifest": check_manifest,
    "audit": check_audit, "code_check": check_code, "checker_selftest": check_checker_selftest,
    "deterministic": check_deterministic, "oversize": check_oversize,
    "boot_devexe": check_boot_devexe, "boot_devexe_bad": check_boot_devexe_bad,
    "boot_cdrom": check_boot_cdrom, "cdrom_files": check_cdrom_files,
}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("check", choices=sorted(CHECKS))
    for opt in ("image", "manifest", "elf", "link-args", "objdump", "objcopy", "readelf",
                "cc", "audit", "code-check", "make-image", "calls-header"):
        ap.add_argument("--" + opt, required=True)
    ap.add_argument("--probe-exe")
    ap.add_argument("--probe-elf")
    ap.add_argument("--cd-files-exe")
    ap.add_argument("--cd-files-elf")
    ap.add_argument("--cd-child-exe")
    a = ap.parse_args()
    try:
        CHECKS[a.check](a)
    except Fail as e:
        print(f"bios_image.{a.check}: FAIL: {e}", file=sys.stderr)
        return 1
    print(f"bios_image.{a.check}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
