#!/usr/bin/env python3
"""A small R3000A interpreter used only by the BIOS image tests.

It runs the OpenBIOS image from the reset vector the way the console would
(branch delay slots, COP0 status stack, interrupt and SYSCALL exceptions
through the vectors, I_STAT/I_MASK), so the tests can check the boot
sequence, the kernel calls and the development EXE entry before the
translator and the runtime exist. It is deliberately simple: loads have no
delay, the caches and timing are not modelled, devices other than the
interrupt controller read as 0 (the CD-ROM reports an error; with a disc,
the drive model and DMA channel 3 serve it), and a VBlank is raised every
`vblank_period` instructions.

Anything the BIOS must never do fails the run with MachineError: ADD/ADDI/
SUB overflow, BREAK, a misaligned access, an unknown instruction or an
access outside the memory map.
"""

import struct

RAM_SIZE = 0x200000
ROM_SIZE = 0x80000


class MachineError(Exception):
    pass


def sx16(v):
    return v - 0x10000 if v & 0x8000 else v


class CdModel:
    """The CD-ROM controller as far as the BIOS's disc boot uses it: the
    index/status port, command and parameter FIFO, response FIFO, interrupt
    flags with acknowledge, and the data FIFO loaded on request. A command's
    interrupts are queued and become visible one at a time as each one is
    acknowledged; while ReadN runs, every acknowledged data-ready interrupt
    is followed by the next sector's. The disc is a 2048-byte-sector image."""

    def __init__(self, iso):
        self.iso = iso
        self.bank = 0
        self.params = []
        self.response = []
        self.current = None          # (type, response bytes, sector or None)
        self.queue = []
        self.data = b""
        self.data_pos = 0
        self.reading = False
        self.lba = 0
        self.commands = []

    def _sector(self, lba):
        off = lba * 2048
        return self.iso[off:off + 2048].ljust(2048, b"\0")

    def _raise(self, kind, resp, sector=None):
        self.queue.append((kind, resp, sector))
        self._advance()

    def _advance(self):
        if self.current is None and self.queue:
            self.current = self.queue.pop(0)
            self.response = list(self.current[1])

    def status(self):
        v = self.bank
        if not self.params:
            v |= 0x08
        v |= 0x10
        if self.response:
            v |= 0x20
        if self.data_pos < len(self.data):
            v |= 0x40
        return v

    def read(self, port):
        if port == 0:
            return self.status()
        if port == 1:
            return self.response.pop(0) if self.response else 0
        if port == 2:
            if self.data_pos < len(self.data):
                self.data_pos += 1
                return self.data[self.data_pos - 1]
            return 0
        if self.bank & 1:
            return 0xE0 | (self.current[0] if self.current else 0)
        return 0x1F

    def write(self, port, v):
        if port == 0:
            self.bank = v & 3
        elif port == 1 and self.bank == 0:
            self.command(v)
        elif port == 2 and self.bank == 0:
            self.params.append(v)
        elif port == 3 and self.bank == 0:
            if v & 0x80 and self.current and self.current[2] is not None:
                self.data, self.data_pos = self.current[2], 0
            elif not v & 0x80:
                self.data, self.data_pos = b"", 0
        elif port == 3 and self.bank == 1:
            if v & 0x40:
                self.params = []
            if v & 7 and self.current:
                was = self.current[0]
                self.current = None
                self.response = []
                if was == 1 and self.reading:
                    self.lba += 1
                    self.queue.append((1, [0x22], self._sector(self.lba)))
                self._advance()

    def command(self, cmd):
        self.commands.append(cmd)
        p, self.params = self.params, []
        bcd = lambda b: (b >> 4) * 10 + (b & 15)
        if cmd == 0x0A:                       # Init
            self.reading = False
            self._raise(3, [0x02])
            self._raise(2, [0x02])
        elif cmd in (0x01, 0x0E):             # GetStat, SetMode
            self._raise(3, [0x02])
        elif cmd == 0x02:                     # SetLoc
            m, sec, f = (bcd(x) for x in p[:3])
            self.lba = (m * 60 + sec) * 75 + f - 150
            self._raise(3, [0x02])
        elif cmd == 0x06:                     # ReadN
            self.reading = True
            self._raise(3, [0x22])
            self._raise(1, [0x22], self._sector(self.lba))
        elif cmd == 0x09:                     # Pause
            self.reading = False
            self._raise(3, [0x22])
            self._raise(2, [0x02])
        else:
            self._raise(5, [0x03, 0x40])


class Machine:
    def __init__(self, rom, vblank_period=20000, disc=None):
        if len(rom) != ROM_SIZE:
            raise MachineError(f"ROM is {len(rom)} bytes")
        self.rom = bytes(rom)
        self.ram = bytearray(RAM_SIZE)
        self.scratch = bytearray(1024)
        self.r = [0] * 32
        self.hi = self.lo = 0
        self.cop0 = [0] * 32
        self.cop0[12] = 0x00400000
        self.pc = 0xBFC00000
        self.next_pc = self.pc + 4
        self.i_stat = 0
        self.i_mask = 0
        self.steps = 0
        self.vblank_period = vblank_period
        self.io_writes = []
        self._in_delay = False
        # CD-ROM interrupt flags the drive reports (bank 1 of 0x1F801803);
        # 5 (error) makes a disc boot fail at once.
        self.cd_irq_flags = 5
        self.cd = CdModel(disc) if disc is not None else None
        self.dma3_madr = self.dma3_bcr = 0
        self.dma3_blocks = 0

    # ---- memory ----
    def _map(self, addr):
        phys = addr & 0x1FFFFFFF
        if phys < 0x800000:
            return self.ram, phys & (RAM_SIZE - 1)
        if 0x1FC00000 <= phys < 0x1FC00000 + ROM_SIZE:
            return self.rom, phys - 0x1FC00000
        if 0x1F800000 <= phys < 0x1F800400:
            return self.scratch, phys - 0x1F800000
        return None, phys

    def _io_read(self, phys, size):
        if phys == 0x1F801070:
            return self.i_stat
        if phys == 0x1F801074:
            return self.i_mask
        if self.cd and 0x1F801800 <= phys <= 0x1F801803:
            return self.cd.read(phys - 0x1F801800)
        if phys == 0x1F801803:
            return self.cd_irq_flags
        if 0x1F801000 <= phys < 0x1F803000 or phys == 0xFFFE0130 & 0x1FFFFFFF:
            return 0
        raise MachineError(f"read of unmapped 0x{phys:08X} at pc 0x{self.pc:08X}")

    def _dma3(self, chcr):
        """DMA channel 3 (CD-ROM to RAM): a start copies the block count
        times block size words from the drive's data FIFO at once."""
        if not (chcr & 0x01000000) or self.cd is None:
            return
        bcr = self.dma3_bcr
        words = (bcr & 0xFFFF) * max(1, bcr >> 16)
        self.dma3_blocks += 1
        addr = self.dma3_madr & 0x1FFFFC
        for i in range(4 * words):
            self.ram[(addr + i) & (RAM_SIZE - 1)] = self.cd.read(2)

    def _io_write(self, phys, value, size):
        self.io_writes.append((phys, value))
        if phys == 0x1F8010B0:
            self.dma3_madr = value
        elif phys == 0x1F8010B4:
            self.dma3_bcr = value
        elif phys == 0x1F8010B8:
            self._dma3(value)
        elif self.cd and 0x1F801800 <= phys <= 0x1F801803:
            self.cd.write(phys - 0x1F801800, value & 0xFF)
        elif phys == 0x1F801070:
            self.i_stat &= value
        elif phys == 0x1F801074:
            self.i_mask = value & 0x7FF
        elif 0x1F801000 <= phys < 0x1F803000 or (phys | 0xE0000000) == 0xFFFE0130:
            pass
        else:
            raise MachineError(f"write of unmapped 0x{phys:08X} at pc 0x{self.pc:08X}")

    def read(self, addr, size, signed=False):
        if addr % size:
            raise MachineError(f"misaligned {size}-byte read at 0x{addr:08X}, pc 0x{self.pc:08X}")
        mem, off = self._map(addr)
        if mem is None:
            return self._io_read(off, size)
        v = int.from_bytes(mem[off:off + size], "little")
        if signed and v >> (8 * size - 1):
            v -= 1 << (8 * size)
        return v & 0xFFFFFFFF

    def write(self, addr, value, size):
        if addr % size:
            raise MachineError(f"misaligned {size}-byte write at 0x{addr:08X}, pc 0x{self.pc:08X}")
        if self.cop0[12] & 0x10000:
            return  # cache isolated: the store goes to the cache
        mem, off = self._map(addr)
        if mem is None:
            self._io_write(off, value, size)
            return
        if mem is self.rom:
            raise MachineError(f"write into ROM at 0x{addr:08X}, pc 0x{self.pc:08X}")
        mem[off:off + size] = (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")

    def read32(self, addr):
        return self.read(addr, 4)

    def poke(self, addr, data):
        mem, off = self._map(addr)
        mem[off:off + len(data)] = data

    # ---- exceptions ----
    def exception(self, code, epc, in_delay):
        sr = self.cop0[12]
        self.cop0[12] = (sr & ~0x3F) | ((sr << 2) & 0x3C)
        cause = self.cop0[13] & ~0x8000007C
        cause |= code << 2
        if in_delay:
            cause |= 0x80000000
            epc = (epc - 4) & 0xFFFFFFFF
        self.cop0[13] = cause
        self.cop0[14] = epc
        self.pc = 0xBFC00180 if sr & 0x00400000 else 0x80000080
        self.next_pc = self.pc + 4
        self._in_delay = False

    def set_reg(self, n, v):
        if n:
            self.r[n] = v & 0xFFFFFFFF

    # ---- execution ----
    def run(self, stop_pc=None, max_steps=5_000_000):
        while self.steps < max_steps:
            if stop_pc is not None and self.pc == stop_pc:
                return True
            self.step()
        return False

    def step(self):
        self.steps += 1
        if self.vblank_period and self.steps % self.vblank_period == 0:
            self.i_stat |= 1
        sr = self.cop0[12]
        if (self.i_stat & self.i_mask) and (sr & 0x401) == 0x401:
            self.cop0[13] |= 0x400
            self.exception(0, self.pc, self._in_delay)
        pc = self.pc
        in_delay = self._in_delay
        word = self.read(pc, 4)
        self.pc = self.next_pc
        self.next_pc = (self.pc + 4) & 0xFFFFFFFF
        self._in_delay = False
        self.execute(word, pc, in_delay)

    def branch(self, target):
        self.next_pc = target & 0xFFFFFFFF
        self._in_delay = True

    def execute(self, w, pc, in_delay):
        op = w >> 26
        rs, rt, rd = (w >> 21) & 31, (w >> 16) & 31, (w >> 11) & 31
        sa, fn, imm = (w >> 6) & 31, w & 63, w & 0xFFFF
        r = self.r
        if op == 0:
            if fn == 0x00: self.set_reg(rd, r[rt] << sa)
            elif fn == 0x02: self.set_reg(rd, r[rt] >> sa)
            elif fn == 0x03: self.set_reg(rd, (r[rt] - ((r[rt] & 0x80000000) << 1)) >> sa)
            elif fn == 0x04: self.set_reg(rd, r[rt] << (r[rs] & 31))
            elif fn == 0x06: self.set_reg(rd, r[rt] >> (r[rs] & 31))
            elif fn == 0x07: self.set_reg(rd, (r[rt] - ((r[rt] & 0x80000000) << 1)) >> (r[rs] & 31))
            elif fn == 0x08: self.branch(r[rs])
            elif fn == 0x09:
                t = r[rs]
                self.set_reg(rd, pc + 8)
                self.branch(t)
            elif fn == 0x0C: self.exception(8, pc, in_delay)
            elif fn == 0x0D: raise MachineError(f"BREAK at 0x{pc:08X}")
            elif fn == 0x10: self.set_reg(rd, self.hi)
            elif fn == 0x11: self.hi = r[rs]
            elif fn == 0x12: self.set_reg(rd, self.lo)
            elif fn == 0x13: self.lo = r[rs]
            elif fn in (0x18, 0x19):
                a, b = r[rs], r[rt]
                if fn == 0x18:
                    a -= (a & 0x80000000) << 1
                    b -= (b & 0x80000000) << 1
                p = (a * b) & 0xFFFFFFFFFFFFFFFF
                self.lo, self.hi = p & 0xFFFFFFFF, p >> 32
            elif fn in (0x1A, 0x1B):
                a, b = r[rs], r[rt]
                if fn == 0x1A:
                    a -= (a & 0x80000000) << 1
                    b -= (b & 0x80000000) << 1
                if b == 0:
                    self.lo, self.hi = 0xFFFFFFFF, a & 0xFFFFFFFF  # no trap on the R3000A
                else:
                    q = abs(a) // abs(b)
                    if (a < 0) != (b < 0):
                        q = -q
                    self.lo, self.hi = q & 0xFFFFFFFF, (a - q * b) & 0xFFFFFFFF
            elif fn in (0x20, 0x22):
                raise MachineError(f"ADD/SUB (trapping) at 0x{pc:08X}")
            elif fn == 0x21: self.set_reg(rd, r[rs] + r[rt])
            elif fn == 0x23: self.set_reg(rd, r[rs] - r[rt])
            elif fn == 0x24: self.set_reg(rd, r[rs] & r[rt])
            elif fn == 0x25: self.set_reg(rd, r[rs] | r[rt])
            elif fn == 0x26: self.set_reg(rd, r[rs] ^ r[rt])
            elif fn == 0x27: self.set_reg(rd, ~(r[rs] | r[rt]))
            elif fn == 0x2A:
                self.set_reg(rd, int((r[rs] ^ 0x80000000) < (r[rt] ^ 0x80000000)))
            elif fn == 0x2B: self.set_reg(rd, int(r[rs] < r[rt]))
            else: raise MachineError(f"unknown SPECIAL 0x{w:08X} at 0x{pc:08X}")
        elif op == 1:
            v = r[rs] ^ 0x80000000
            taken = v >= 0x80000000 if rt & 1 else v < 0x80000000
            if rt & 0x10:
                self.set_reg(31, pc + 8)
            if taken:
                self.branch(pc + 4 + (sx16(imm) << 2))
            else:
                self._in_delay = True
        elif op in (2, 3):
            if op == 3:
                self.set_reg(31, pc + 8)
            self.branch(((pc + 4) & 0xF0000000) | ((w & 0x3FFFFFF) << 2))
        elif op in (4, 5, 6, 7):
            a, b = r[rs], r[rt]
            sa_ = a ^ 0x80000000
            taken = {4: a == b, 5: a != b, 6: sa_ <= 0x80000000, 7: sa_ > 0x80000000}[op]
            if taken:
                self.branch(pc + 4 + (sx16(imm) << 2))
            else:
                self._in_delay = True
        elif op == 8: raise MachineError(f"ADDI (trapping) at 0x{pc:08X}")
        elif op == 9: self.set_reg(rt, r[rs] + sx16(imm))
        elif op == 0x0A:
            self.set_reg(rt, int((r[rs] ^ 0x80000000) < ((sx16(imm) & 0xFFFFFFFF) ^ 0x80000000)))
        elif op == 0x0B: self.set_reg(rt, int(r[rs] < (sx16(imm) & 0xFFFFFFFF)))
        elif op == 0x0C: self.set_reg(rt, r[rs] & imm)
        elif op == 0x0D: self.set_reg(rt, r[rs] | imm)
        elif op == 0x0E: self.set_reg(rt, r[rs] ^ imm)
        elif op == 0x0F: self.set_reg(rt, imm << 16)
        elif op == 0x10:
            if rs == 0: self.set_reg(rt, self.cop0[rd])
            elif rs == 4: self.cop0[rd] = r[rt]
            elif rs == 0x10 and fn == 0x10:
                sr = self.cop0[12]
                self.cop0[12] = (sr & ~0xF) | ((sr >> 2) & 0xF)
            else: raise MachineError(f"unknown COP0 0x{w:08X} at 0x{pc:08X}")
        elif op in (0x20, 0x21, 0x23, 0x24, 0x25):
            addr = (r[rs] + sx16(imm)) & 0xFFFFFFFF
            size = {0x20: 1, 0x21: 2, 0x23: 4, 0x24: 1, 0x25: 2}[op]
            self.set_reg(rt, self.read(addr, size, signed=op in (0x20, 0x21)))
        elif op in (0x28, 0x29, 0x2B):
            addr = (r[rs] + sx16(imm)) & 0xFFFFFFFF
            self.write(addr, r[rt], {0x28: 1, 0x29: 2, 0x2B: 4}[op])
        elif op in (0x22, 0x26, 0x2A, 0x2E):
            addr = (r[rs] + sx16(imm)) & 0xFFFFFFFF
            base, k = addr & ~3, addr & 3
            cur = self.read(base, 4)
            if op == 0x22:   # lwl
                self.set_reg(rt, (r[rt] & (0x00FFFFFF >> (8 * k))) | (cur << (24 - 8 * k)))
            elif op == 0x26:  # lwr
                self.set_reg(rt, (r[rt] & (0xFFFFFF00 << (24 - 8 * k))) | (cur >> (8 * k)))
            elif op == 0x2A:  # swl
                v = (cur & (0xFFFFFF00 << (8 * k))) | (r[rt] >> (24 - 8 * k))
                self.write(base, v & 0xFFFFFFFF, 4)
            else:             # swr
                v = (cur & (0x00FFFFFF >> (24 - 8 * k))) | (r[rt] << (8 * k))
                self.write(base, v & 0xFFFFFFFF, 4)
        else:
            raise MachineError(f"unknown instruction 0x{w:08X} at 0x{pc:08X}")
