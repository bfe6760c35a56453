"""C++ emitter of the ahead-of-time translator: the game forms.

Turns the guest functions of a game executable into host functions of three
forms, chosen per address range:

- function level: one single-entry host function per guest function (entry
  with depth, block key and resume switch), plus one multi-entry host
  function (ctx, entry pc) for a guest function with secondary entries;
- block level: one single-entry host function per block (its leader);
- compact: the block-level form with the out-of-line `tu_timing_step` per
  instruction and the general timed loads.

A function-level guest function larger than the chunk size is emitted as
chunks of consecutive blocks, each a host function of its own, which its
host function runs one after another (`chunk_plan`, `emit_chunk_driver`).

Every block start announces itself to `precise_slice` while precise slices
are on and fetches its first instruction; a fall-through into another host
function chains through `game_can_direct_call`; calls, jumps and returns
leave through the dispatcher. The instruction translations are those of
emit_cpp with the "game" rules; the differences of game code (the JAL, JR
and JALR order, SYSCALL, the alignment exception, the exits) live here.
The host-function model (`HostFn`) is built by game_tables, which also
builds the rows.
"""

from dataclasses import dataclass, field

import emit_cpp
import mips_decoder as md
import split_unit
from discovery import TranslateError
from emit_cpp import _mask, _u




@dataclass
class GameOptions:
    """Translator choices for the game unit."""

    stem: str
    block_ranges: list = field(default_factory=list)    # [lo, hi) guest ranges in block form
    compact_ranges: list = field(default_factory=list)  # [lo, hi) guest ranges in compact form
    secondary_entries: set = field(default_factory=set)  # guest addresses entered fresh mid-function
    lockstep_hooks: bool = False       # verification build: announce every block start to lockstep
    mutate_subu: int = 0               # test only: address of a SUBU emitted with swapped operands
    fast_copies: bool = True           # fast copies of the function- and block-level blocks
    chunk_instructions: int = 0        # guest instructions per chunk of a large function (0: default)
    source_name: str = ""
    source_text: bytes = b""           # the executable's text as the file holds it (before patches)

    def chunk_size(self):
        return self.chunk_instructions or CHUNK_INSTRUCTIONS

    def form_of(self, addr):
        for lo, hi in self.compact_ranges:
            if lo <= addr < hi:
                return "compact"
        for lo, hi in self.block_ranges:
            if lo <= addr < hi:
                return "block"
        return "function"


# A function-level host function of more guest instructions than this is
# emitted in chunks of about this many: one host function per chunk of
# consecutive blocks, run by the guest function's own host function (see
# emit_chunk_driver). The compiler's cost of one host function grows faster
# than its size (its passes walk the whole control-flow graph of thousands
# of labels and gotos), so without a bound one large guest function becomes
# the longest compile of the build; chunks keep every host function near the
# size of an ordinary one. A guest function this small or smaller stays one
# host function, so the loops of ordinary functions keep every goto.
CHUNK_INSTRUCTIONS = 128


@dataclass
class HostFn:
    """One generated host function."""

    kind: str            # "main" (single-entry) or "multi" (ctx, entry pc)
    form: str            # "function", "block" or "compact"
    name: str
    entries: list        # entry addresses (main: one)
    addrs: list          # guest instructions translated, ascending
    starts: list         # block starts, ascending (entries included)
    extent: tuple        # (start, end) of the guest code the rows check
    chain_next: dict = field(default_factory=dict)  # fall-through address -> host function name

    @property
    def resume_points(self):
        es = set(self.entries)
        return [s for s in self.starts if s not in es]


class _GameEmitter(emit_cpp._FunctionEmitter):
    """One host function of game code."""

    def __init__(self, img, host, gopts, chain_targets, fn_starts=None, general_copies=()):
        uopts = emit_cpp.UnitOptions(stem=gopts.stem, family="game", strict=False)
        fake = type("F", (), {})()
        fake.entry, fake.end = host.extent
        fake.addrs = host.addrs
        fake.block_starts = host.starts
        fake.resume_points = host.resume_points
        super().__init__(img, fake, uopts)
        self.host = host
        self.gopts = gopts
        self.compact = host.form == "compact"
        self.multi = host.kind == "multi"
        self.chunk = host.kind == "chunk"
        # Every block start of the guest function; in a chunk, self.starts
        # holds only the chunk's own and the others are reached through the
        # chunk driver.
        self.fn_starts = set(fn_starts) if fn_starts is not None else self.starts
        self.chain_targets = chain_targets   # entry address -> main host function name
        self.addr_set = set(host.addrs)
        self.fast_on = gopts.fast_copies and not self.compact and not gopts.lockstep_hooks
        self.ft = None                       # FastTiming while a fast copy is emitted
        self.in_fast_insn = False            # inside fast_insn: calls take their chain forms
        self.held = None                     # HeldUse while a fast instruction keeps registers in locals
        self.access_in_slot = None           # the branch of the instruction emitted, if in a slot
        # Blocks that get the general fast copy beside the quiet one (see
        # fast_block), and those that a quiet copy enters backwards with a
        # state that is not quiet: the emitter is run again until the second
        # set is in the first.
        self.general_copies = set(general_copies)
        self.general_wanted = set()
        self.in_quiet_copy = False
        self.copy_block = 0

    # ---- the pieces that differ from the BIOS form ----
    def fetch(self, a, ind):
        # The block start fetches in its prologue; cached code fetches again
        # only at each new cache line.
        if self.ft is not None:
            return  # a fast copy tests its fetches itself
        needed = a % 16 == 0 and a not in self.starts
        top = self.fast_on and ind == 1
        if needed:
            if top:
                self.line("G_%08x:;" % a, 0)
            self.line("cpu_fetch_hook(ctx, %s);" % _u(a), ind)
        if top:
            self.line("H_%08x:;" % a, 0)

    def step(self, mask, ind):
        if self.ft is not None:
            for l in self.ft.step(mask):
                self.line(l, ind)
            return
        if self.compact or self.fast_on:
            # Out of line: inline, the step is most of the cost of compiling
            # the block code, which beside fast copies runs only where they
            # cannot.
            self.line("%s_tu_timing_step(ctx, %s);" % (self.gopts.stem, _u(mask)), ind)
        else:
            self.line("tu_timing_step_mask(ctx, %s);" % _u(mask), ind)

    def block_len(self, b):
        """Instructions from block start b to the end of its block, a final
        delay slot included."""
        n = 0
        a = b
        while a in self.addr_set:
            ins = self.img.insn(a)
            n += 1
            if ins.is_transfer():
                return n + 1
            if ins.cls == md.RESERVED:
                return n
            a += 4
            if a in self.starts:
                return n
        return n

    def block_start(self, b):
        self.line("%s:;" % self.label(b), 0)
        if self.gopts.lockstep_hooks:
            self.line("lockstep_block_boundary(%s, ctx);" % _u(b & 0x1FFFFFFF))
        self.line("if (exec_precise_slice_enabled != 0 && precise_slice(ctx, %s, %du, 0u) != 0) goto L_ret;"
                  % (_u(b), self.block_len(b)))
        self.line("cpu_fetch_hook(ctx, %s);" % _u(b))
        if self.fast_on:
            self.line("if (tu_fast_ok(ctx)) goto F_%08x;" % b)

    def emit(self):
        h = self.host
        if self.chunk:
            self.line("// Chunk of a %s function: guest 0x%08X..0x%08X; returns the block start it"
                      " continues at in another chunk, or 0 when the function leaves." % (
                          h.form, h.addrs[0], h.addrs[-1]), 0)
            out_sig = "u32 %s(cpu_state* ctx, u32 at)" % h.name
        else:
            out_sig = "void %s(cpu_state* ctx, u32 entry_pc)" % h.name if self.multi else \
                "void %s(cpu_state* ctx)" % h.name
            self.line("// %s %s function: guest 0x%08X..0x%08X, entries %s." % (
                h.form, "multi-entry" if self.multi else "single-entry", h.addrs[0], h.addrs[-1],
                ", ".join("0x%08X" % e for e in h.entries)), 0)
        self.out.append(split_unit.definition("%s {" % out_sig, "host", h.name))
        if self.fast_on:
            self.line("u32 f_aw = 0, f_s = 0, f_k = 0, f_cyc = 0, f_room = 0, f_q = 0, f_qroom = 0;")
            self.fg_decl_at = len(self.out)
            self.fg_used = set()
            self.gc = {}
        if self.chunk:
            # The driver passes a block start of this chunk; the first
            # instruction's code follows the switch.
            cases = [b for b in sorted(h.starts) if b != h.addrs[0]]
            if cases:
                self.line("switch (at) {")
                for b in cases:
                    self.line("case %s: goto %s;" % (_u(b), self.label(b)), 2)
                self.line("default: break;", 2)
                self.line("}")
        elif not self.multi:
            self.line("exec_nesting_depth += 1;")
        self.resume_switch([] if self.chunk else h.resume_points)
        if self.multi:
            for e in h.entries:
                self.line("if (entry_pc == %s) goto %s;" % (_u(e), self.label(e)))
            self.line("return;")
        elif not self.chunk:
            self.line("exec_current_block_key = %s;" % _u(h.entries[0]))
        self.walk(h.addrs)
        if self.fast_on:
            self.line("goto L_ret;")
            for b in sorted(self.starts):
                if b in self.addr_set:
                    self.fast_block(b)
            if self.fg_used:
                self.out.insert(self.fg_decl_at, "  u32 %s;" % ", ".join(
                    "fg_%d = 0" % r for r in sorted(self.fg_used)))
        self.line("L_ret:", 0)
        if self.chunk:
            self.line("return 0u;")
        elif self.multi:
            self.line("return;")
        else:
            self.line("tu_return_path();")
        self.line("}", 0)
        self.line("", 0)
        return self.out

    def fall_out(self, nxt):
        """The code runs on into nxt, which this host function does not
        translate: on into another chunk of the function, chain into the main
        function there, or leave with it."""
        if self.in_other_chunk(nxt):
            self.line("// runs on into the chunk holding 0x%08X" % nxt)
            self.line("return %s;" % _u(nxt))
            return
        target = self.chain_targets.get(nxt)
        if target is not None:
            self.line("// falls through into 0x%08X" % nxt)
            self.line("if (game_can_direct_call(%s) != 0) {" % _u(nxt))
            self.line("%s(ctx);" % target, 2)
            self.line("} else {")
            self.line("ctx->pc = %s;" % _u(nxt), 2)
            self.line("}")
            self.line("goto L_ret;")
        else:
            self.line("// runs off the translated code at 0x%08X" % nxt)
            self.leave_with(_u(nxt), 1)

    def in_other_chunk(self, t):
        """t is a block start of the guest function in another chunk."""
        return t in self.fn_starts and t not in self.starts

    def go_to(self, t, ind):
        if t in self.starts:
            self.line("goto %s;" % self.label(t), ind)
        elif self.in_other_chunk(t):
            self.line("return %s;" % _u(t), ind)
        else:
            self.line("ctx->pc = %s;" % _u(t), ind)
            self.line("goto L_ret;", ind)

    def slot_exception_check(self, ind):
        """After a delay slot that may raise an exception in place: the
        slot left the vector in cpu_state.pc; the transfer does not happen."""

    def transfer(self, a, ins):
        c = ins.cls
        if c in (md.BRANCH, md.JUMP):
            return super().transfer(a, ins)
        slot_addr = a + 4
        slot = self.img.insn(slot_addr)
        self.line("// 0x%08X: %s" % (a, ins.text(a).replace("\t", " ")))
        self.fetch(a, 1)
        self.line("{")
        if c == md.JAL:
            self.step(_mask(31), 2)
            self.line("ctx->gpr[31] = %s;" % _u(a + 8), 2)
            self.line("const u32 t = %s;" % _u(ins.jump_target(a)), 2)
        else:
            rs = ins.rs
            rd = ins.rd if c == md.JALR else None
            self.step(_mask(rs) if rd is None else _mask(rs, rd), 2)
            self.line("const u32 t = %s;" % self.gpr(rs), 2)
            if rd is not None and rd != 0:
                self.line("ctx->gpr[%d] = %s;" % (rd, _u(a + 8)), 2)
        self.insn(slot_addr, slot, in_slot=a, ind=2)
        self.line("tu_flush_cycles();", 2)
        self.line("cpu_block_exit_hook(ctx, t);", 2)
        self.line("ctx->pc = t;", 2)
        self.line("goto L_ret;", 2)
        self.line("}")

    def insn(self, a, ins, in_slot, ind=1):
        if ins.cls == md.SYSCALL:
            # The syscall exception needs the SYSCALL's own address as EPC,
            # and a redirected guest continues where the handler returns.
            self.line("// 0x%08X: syscall" % a, ind)
            self.fetch(a, ind)
            self.line("{", ind)
            self.step(0, ind + 1)
            self.line("ctx->pc = %s;" % _u(in_slot if in_slot is not None else a), ind + 1)
            self.line("if (hle_syscall(ctx) != 0) goto L_ret;", ind + 1)
            self.line("ctx->pc = 0;", ind + 1)
            self.line("}", ind)
            return
        if ins.cls == md.ALU_R and ins.op == "subu" and a == self.gopts.mutate_subu:
            # Test only: the operands swapped, for the verification tests.
            ins = md.decode((ins.word & ~(0x3FF << 16)) | (ins.rt << 21) | (ins.rs << 16))
        self.access_in_slot = in_slot
        super().insn(a, ins, in_slot, ind)

    def ram_load_call(self, bits):
        # Compact code takes the general timed load: no inline RAM path.
        return "cpu_load%d_timed" % bits if self.compact else super().ram_load_call(bits)

    def insn_note(self, text):
        return ("// fast: " if self.in_fast_insn else "// ") + text

    def address_taken(self, a, ins, I):
        """A misaligned word or halfword access raises the address error in
        place, as the interpreter does: nothing is accessed, EPC is the
        instruction (or its branch, with the branch-delay bit), BadVaddr the
        address; the function leaves without flush or block-exit hook (a fast
        copy writes its sum first)."""
        op = ins.op
        if op not in ("lw", "lh", "lhu", "sw", "sh"):
            return
        bits = 3 if op in ("lw", "sw") else 1
        code = 4 if ins.cls == md.LOAD else 5
        in_slot = self.access_in_slot
        epc = in_slot if in_slot is not None else a
        cause = (code << 2) | (0x80000000 if in_slot is not None else 0)
        leave = self.sync() + " goto L_ret;" if self.in_fast_insn else "goto L_ret;"
        I("if ((addr & %du) != 0) { tu_address_error(ctx, addr, %s, %s); %s }"
          % (bits, _u(cause), _u(epc), leave))

    def leave_point(self, I):
        if self.in_fast_insn:
            self.call_unheld()
            I(SYNC)

    def plain_store(self, a, I, slot, val, size):
        if not self.in_fast_insn:
            return super().plain_store(a, I, slot, val, size)
        # A RAM store nothing observes stays inline (and in the chain).
        self.reloading(I, "if (!tu_ram_store_fast(ctx, addr, %s, %du, %s)) { %s ctx->%s(addr, %s); "
                       % (val, size, _u(a), self.sync(), slot, val), "}")

    def muldiv_begin(self, I, lat):
        if not self.in_fast_insn:
            return super().muldiv_begin(I, lat)
        self.call_unheld()
        I("tu_chain_muldiv_begin(ctx, %s, f_k, f_cyc, f_room, f_q);" % lat)

    def muldiv_wait(self, I):
        if not self.in_fast_insn:
            return super().muldiv_wait(I)
        self.call_unheld()
        I("tu_chain_muldiv_wait(ctx, f_k, f_cyc, f_room, f_q);")
        for r in self.ft.after_counter_call():
            I(r)

    # ---- fast copies (see FastTiming below) ----
    def load(self, a, ins, I):
        if self.ft is None:
            return super().load(a, ins, I)
        op, rs, rt = ins.op, ins.rs, ins.rt
        I("const u32 addr = %s + %s;" % (self.gpr(rs), _u(ins.simm)))
        self.address_taken(a, ins, I)
        mask = _mask(rs)
        if op in ("lb", "lbu"):
            # RAM that no hook observes: the general account inline.
            self.call_unheld()
            I("u32 b;")
            I("if ((addr & 0x1FFFFFFFu) < 0x800000u && addr < 0xC0000000u && "
              "(record_frame_armed | cpu_poll_proof_value | lockstep_recording) == 0 && "
              "dma_access_depth <= 0) {")
            ram = self.ft.copy()
            for l in ram.load_account(rt, mask, commit=True):
                I("  " + l)
            I("  b = bus_ram_ptr[addr & 0x1FFFFFFFu & bus_ram_mask];")
            I("} else {")
            gen = self.ft.copy()
            I("  " + SYNC)
            I("  b = cpu_load8_timed(ctx, addr, %d, %s);" % (rt, _u(mask)))
            for l in gen.after_general_load(rt):
                I("  " + l)
            I("}")
            self.ft = ram.merge(gen)
            I("const u32 v = %s;" % ("static_cast<u32>(static_cast<i32>(static_cast<i8>(b)))"
                                     if op == "lb" else "b & 0xFFu"))
        else:
            word = op not in ("lh", "lhu")
            at = "addr & ~3u" if op in ("lwl", "lwr") else "addr"
            var = "m" if op in ("lwl", "lwr") else ("v" if op == "lw" else "h")
            I("u32 %s;" % var)
            I("if ((addr & 0x1FFFFFFFu) < 0x800000u) {")
            ram = self.ft.copy()
            for l in ram.load_account(rt, mask):
                I("  " + l)
            if word:
                I("  std::memcpy(&%s, bus_ram_ptr + ((%s) & 0x1FFFFFFFu & bus_ram_mask), 4);" % (var, at))
            else:
                I("  u16 x; std::memcpy(&x, bus_ram_ptr + ((%s) & 0x1FFFFFFFu & bus_ram_mask), 2); %s = x;"
                  % (at, var))
            I("} else {")
            gen = self.ft.copy()
            I("  " + self.sync())
            self.reloading(I, "  %s = cpu_load%d_timed(ctx, %s, %d, %s); "
                           % (var, 32 if word else 16, at, rt, _u(mask)))
            for l in gen.after_general_load(rt):
                I("  " + l)
            I("}")
            self.ft = ram.merge(gen)
            if op in ("lh", "lhu"):
                I("const u32 v = %s;" % ("static_cast<u32>(static_cast<i32>(static_cast<i16>(h)))"
                                         if op == "lh" else "h & 0xFFFFu"))
            elif op == "lwl":
                I("const u32 s = (3u - (addr & 3u)) * 8u;")
                I("const u32 v = (%s & ~(0xFFFFFFFFu << s)) | (m << s);" % self.gpr(rt))
            elif op == "lwr":
                I("const u32 s = (addr & 3u) * 8u;")
                I("const u32 v = (%s & ~(0xFFFFFFFFu >> s)) | (m >> s);" % self.gpr(rt))
        if rt != 0:
            self.set_gpr(I, rt, "v")
        else:
            I("(void)v;")

    @staticmethod
    def fast_capable(ins):
        return ins.cls in FAST_CLASSES

    def fast_insn(self, a, ins, in_slot, ind):
        """One instruction in the fast copy: the block code's translation
        with the fast step, the sum written before each call and exception
        exit. The precision hooks stay: they read only the values they are
        passed, so they need neither the sum nor the registers written back,
        and the copy runs while precision tracking records."""
        if not self.holds_regs(ins):
            self.flush_regs(ind)
            self.in_fast_insn = True
            self.insn(a, ins, in_slot, ind)
            self.in_fast_insn = False
            return
        top = len(self.out)
        self.held = HeldUse()
        self.in_fast_insn = True
        self.insn(a, ins, in_slot, ind)
        self.in_fast_insn = False
        use, self.held = self.held, None
        # The registers it reads first are loaded after its comment line;
        # the calls that may change cpu_state read every held one again.
        loads = sorted(r for r in use.reads if r not in self.gc)
        for r in loads:
            self.gc[r] = False
        reload = self.reload_text()
        for at, tail in use.reloads:
            line = self.out[at]
            self.out[at] = line[:len(line) - tail] + reload + line[len(line) - tail:]
        self.out[top + 1:top + 1] = ["  " * ind + "fg_%d = ctx->gpr[%d];" % (r, r) for r in loads]
        for r in use.writes:
            self.gc[r] = True
        self.fg_used.update(use.reads, use.writes)

    # ---- guest registers in host locals ----
    # Inside a fast copy the guest registers an instruction reads or writes
    # are kept in locals (fg_<n>) from their first use on: a chain of
    # dependent instructions then stays in host registers. self.gc maps each
    # register held so to whether its local is newer than cpu_state (dirty).
    # Dirty locals are written back wherever the copy calls anything or
    # leaves, and a call's path reads the held ones again after it, so that
    # every call and every exit sees cpu_state as the block code leaves it.
    # While such an instruction is emitted, self.held records what it does:
    # gpr() and set_gpr() name the locals and note the register, sync()
    # writes the dirty ones back before leaving the chain, reloading() marks
    # a call after which they are read again.

    @staticmethod
    def holds_regs(ins):
        """The fast form of ins keeps registers in locals: it calls nothing
        (ALU, shifts, LUI, MTHI/MTLO), or only on the exits and the general
        path of a word or halfword RAM load, or the slow path of a byte,
        halfword or word store, which write the locals back and read them
        again. The others (byte loads, SWL/SWR, multiply and divide, HI/LO
        reads) run with every register in cpu_state; their calls assert it
        (call_unheld)."""
        if ins.cls == md.LOAD:
            return ins.op not in ("lb", "lbu")
        if ins.cls == md.STORE:
            return ins.op in emit_cpp.PLAIN_STORES
        return ins.cls not in (md.MULDIV, md.MFHILO)

    def call_unheld(self):
        """Before a call of a fast instruction that does not keep registers
        in locals."""
        if self.held is not None:
            raise TranslateError("a call in a fast instruction that holds registers in locals")

    def gpr(self, r):
        if r == 0 or self.held is None:
            return super().gpr(r)
        self.held.reads.add(r)
        return "fg_%d" % r

    def set_gpr(self, I, r, value):
        if self.held is None:
            return super().set_gpr(I, r, value)
        self.held.writes.append(r)
        I("fg_%d = %s;" % (r, value))

    def sync(self):
        """Leaves the chain: the dirty locals written back, the sum
        written."""
        return self.wb_text() + SYNC

    def reloading(self, I, head, tail=""):
        """The line head + tail, whose call (in head) may change cpu_state's
        registers: the held locals are read again before tail, once the
        instruction's registers are all known."""
        I(head + tail)
        if self.held is not None:
            self.held.reloads.append((len(self.out) - 1, len(tail)))

    def wb_text(self):
        return "".join("ctx->gpr[%d] = fg_%d; " % (r, r) for r in sorted(self.gc) if self.gc[r])

    def reload_text(self):
        return "".join("fg_%d = ctx->gpr[%d]; " % (r, r) for r in sorted(self.gc))

    def flush_regs(self, ind):
        """Writes the dirty locals back and forgets every held register."""
        text = self.wb_text()
        if text:
            self.line(text.strip(), ind)
        self.gc = {}

    def fast_slot(self, slot_addr, slot, branch, ind, tail):
        """The delay slot in a fast copy, then tail(known, ind): known is
        False where the slot ran as block code (the copy's knowledge is
        gone). A slot that starts a cache line runs in the copy while its
        fetch costs nothing, as block code otherwise."""
        if self.fast_capable(slot):
            if slot_addr % 16 != 0:
                self.fast_insn(slot_addr, slot, branch, ind)
                self.flush_regs(ind)
                tail(True, ind)
                return
            self.line("if (tu_fetch_free(%s)) {" % _u(slot_addr), ind)
            ft, gc = self.ft.copy(), dict(self.gc)
            self.fast_insn(slot_addr, slot, branch, ind + 1)
            self.flush_regs(ind + 1)
            tail(True, ind + 1)
            self.line("}", ind)
            self.ft, self.gc = ft, gc
        self.flush_regs(ind)
        self.line(SYNC, ind)
        ft, self.ft = self.ft, None
        self.insn(slot_addr, slot, in_slot=branch, ind=ind)
        self.ft = ft
        tail(False, ind)

    def fast_go(self, t, ind, calm, known):
        """Continue at constant target t from a fast copy (the sum written).
        A block of another chunk is entered through its block code, which
        takes its own fast copy when it may."""
        if self.in_other_chunk(t):
            self.line(SYNC, ind)
            self.line("return %s;" % _u(t), ind)
            return
        if t not in self.starts:
            self.line(SYNC, ind)
            self.line("ctx->pc = %s;" % _u(t), ind)
            self.line("goto L_ret;", ind)
            return
        checks = self.ft.entry_checks() if known else None
        if checks is not None:
            quiet = self.ft.quiet_entry()
            if not quiet and self.in_quiet_copy and t <= self.copy_block:
                # A back edge of the quiet copy: F_t gets its body.
                self.general_wanted.add(t)
            conds = (["calm"] if calm else []) + ([] if quiet else checks) + \
                ["tu_fetch_free(%s)" % _u(t)]
            self.line("if (%s) goto %s_%08x;" % (" && ".join(conds), "Z" if quiet else "F", t), ind)
        self.line(SYNC, ind)
        self.line("goto %s;" % self.label(t), ind)

    def fast_transfer(self, a, ins):
        c = ins.cls
        slot_addr = a + 4
        slot = self.img.insn(slot_addr)
        rs, rt = ins.rs, ins.rt
        self.flush_regs(1)
        self.line("// fast: 0x%08X: %s" % (a, ins.text(a).replace("\t", " ")))
        self.line("{")
        if c == md.BRANCH:
            self.branch_head(a, ins)
            t = ins.branch_target(a)

            def tail(known, ind):
                self.line("const u32 next = taken ? %s : %s;" % (_u(t), _u(a + 8)), ind)
                self.line("const bool calm = tu_chain_exit(ctx, next, %s);" % CHAIN, ind)
                self.line("if (taken) {", ind)
                self.fast_go(t, ind + 1, True, known)
                self.line("}", ind)
                self.fast_go(a + 8, ind, True, known)
            self.fast_slot(slot_addr, slot, a, 2, tail)
        elif c == md.JUMP:
            self.step(0, 2)
            t = ins.jump_target(a)

            def tail(known, ind):
                self.line("const bool calm = tu_chain_exit(ctx, %s, %s);" % (_u(t), CHAIN), ind)
                self.fast_go(t, ind, True, known)
            self.fast_slot(slot_addr, slot, a, 2, tail)
        else:
            if c == md.JAL:
                self.step(_mask(31), 2)
                self.line("ctx->gpr[31] = %s;" % _u(a + 8), 2)
                self.line("const u32 t = %s;" % _u(ins.jump_target(a)), 2)
            else:
                rd = ins.rd if c == md.JALR else None
                self.step(_mask(rs) if rd is None else _mask(rs, rd), 2)
                self.line("const u32 t = %s;" % self.gpr(rs), 2)
                if rd is not None and rd != 0:
                    self.line("ctx->gpr[%d] = %s;" % (rd, _u(a + 8)), 2)

            def tail(known, ind):
                self.line(SYNC, ind)
                self.line("tu_flush_cycles();", ind)
                self.line("cpu_block_exit_hook(ctx, t);", ind)
                self.line("ctx->pc = t;", ind)
                self.line("goto L_ret;", ind)
            self.fast_slot(slot_addr, slot, a, 2, tail)
        self.line("}")

    def fast_block(self, b):
        """The fast copies of block b: Z_b takes the quiet state (no load
        pending, the absorbing register's counter 0), where every charge is
        known; F_b any state tu_fast_ok accepts. Most entries are quiet, and
        the general copy costs as many lines to build as the quiet one, so
        F_b has a body only where a quiet copy jumps back to b (a loop's
        back edge) with a state that is not quiet (a load in the branch's
        slot, a counter still absorbing): there the loop would run one block
        as block code each time round. Everywhere else F_b tests the state,
        takes Z_b when it is quiet and sends it to the block code after the
        block start otherwise, which runs that one block as block code (its
        exit enters the next block's fast copy again)."""
        self.line("F_%08x:;" % b, 0)
        self.line("f_aw = ctx->absorb_which; f_s = ctx->absorb[f_aw];")
        self.line("if (f_s == 0 && ctx->ld_which == %d) goto Z_%08x;" % (CPU_NO_REG, b))
        if b in self.general_copies:
            self.fast_body(b, FastTiming())
        else:
            self.line("%s goto H_%08x;" % (SYNC, b))
        self.line("Z_%08x:;" % b, 0)
        self.fast_body(b, FastTiming(quiet=True))

    def fast_body(self, b, ft):
        self.ft = ft
        self.in_quiet_copy = ft.quiet_entry()
        self.copy_block = b
        self.gc = {}
        a = b
        while True:
            ins = self.img.insn(a)
            if a % 16 == 0 and a != b:
                self.line("if (!tu_fetch_free(%s)) { %s%s goto G_%08x; }" % (_u(a), self.wb_text(), SYNC, a))
            if ins.is_transfer():
                self.fast_transfer(a, ins)
                break
            if not self.fast_capable(ins):
                self.flush_regs(1)
                self.line("%s goto H_%08x;" % (SYNC, a))
                break
            self.fast_insn(a, ins, None, 1)
            nxt = a + 4
            if nxt not in self.addr_set:
                self.flush_regs(1)
                self.line(SYNC)
                self.ft = None
                self.fall_out(nxt)
                break
            if nxt in self.starts:
                # Into the next block's copy with the sum still open.
                self.flush_regs(1)
                self.fast_go(nxt, 1, False, True)
                break
            a = nxt
        self.ft = None
        self.gc = {}


def emit_compact_helpers(gopts):
    """The out-of-line timing step of the compact form and of the block code
    beside fast copies (one call per instruction): the unit's step with the
    one-cycle charge, the clear of the named counters and the commit of the
    pending load."""
    return ["// The timing step of the compact form and of block code beside fast copies, out of line.",
            "[[gnu::noinline]] static void %s_tu_timing_step(cpu_state* ctx, u32 mask) {" % gopts.stem,
            "  tu_timing_step_mask(ctx, mask);",
            "}", ""]


def chunk_plan(img, host, gopts):
    """The chunks of a function-level host function of more instructions
    than the chunk size: HostFn records of kind "chunk", each a run of about
    that many consecutive instructions, in ascending order; [] when the
    function stays one host function. A chunk begins only at a block start
    that is no delay slot, so a transfer and its slot stay together; its
    first instruction is the first of its run."""
    size = gopts.chunk_size()
    if host.form != "function" or len(host.addrs) <= size:
        return []
    starts = set(host.starts)
    addr_set = set(host.addrs)
    runs = [[]]
    for a in host.addrs:
        if len(runs[-1]) >= size and a in starts and \
                not (a - 4 in addr_set and img.insn(a - 4).is_transfer()):
            runs.append([])
        runs[-1].append(a)
    if len(runs) == 1:
        return []
    return [HostFn("chunk", host.form, "%s_c%d" % (host.name, i), [r[0]], r,
                   [b for b in host.starts if r[0] <= b <= r[-1]], host.extent)
            for i, r in enumerate(runs)]


def emit_chunk_driver(host, chunks):
    """The host function of a guest function emitted in chunks: what the
    whole function's prologue does (the nesting depth, the resume switch,
    the entry and its block key), then the chunks, each run until it returns
    the block start of another chunk the code goes on at, or 0 when the
    function leaves; then the whole function's return path."""
    out = []

    def L(s, ind=1):
        out.append("  " * ind + s)

    multi = host.kind == "multi"
    out.append("// %s %s function: guest 0x%08X..0x%08X, entries %s, in %d chunks." % (
        host.form, "multi-entry" if multi else "single-entry", host.addrs[0], host.addrs[-1],
        ", ".join("0x%08X" % e for e in host.entries), len(chunks)))
    out.append(split_unit.definition("void %s(cpu_state* ctx, u32 entry_pc) {" % host.name if multi else
                                     "void %s(cpu_state* ctx) {" % host.name, "host", host.name))
    if not multi:
        L("exec_nesting_depth += 1;")
    L("u32 at = 0;")
    resumes = host.resume_points
    if resumes:
        L("if (ctx->pc != 0) {")
        L("const u32 p = ctx->pc;", 2)
        L("ctx->pc = 0;", 2)
        L("switch (p) {", 2)
        for k in range(0, len(resumes), 6):
            L(" ".join("case %s:" % _u(r) for r in resumes[k:k + 6]), 3)
        L("at = p;", 4)
        L("break;", 4)
        L("default: break;", 3)
        L("}", 2)
        L("}")
    L("if (at == 0) {")
    if multi:
        L("switch (entry_pc) {", 2)
        L(" ".join("case %s:" % _u(e) for e in host.entries), 3)
        L("at = entry_pc;", 4)
        L("break;", 4)
        L("default: return;", 3)
        L("}", 2)
    else:
        L("exec_current_block_key = %s;" % _u(host.entries[0]), 2)
        L("at = %s;" % _u(host.addrs[0]), 2)
    L("}")
    L("do {")
    for i, c in enumerate(chunks):
        call = "at = %s(ctx, at);" % c.name
        if i + 1 == len(chunks):
            L("else %s" % call, 2)
        else:
            L("%sif (at < %s) %s" % ("else " if i else "", _u(chunks[i + 1].addrs[0]), call), 2)
    L("} while (at != 0);")
    L("return;" if multi else "tu_return_path();")
    out.append("}")
    out.append("")
    return out


def emit_one_host(img, host, gopts, chain_targets, fn_starts=None):
    """One host function's lines. Which blocks need the general fast copy
    is known only once every fast copy of the function is emitted (a loop's
    back edge enters an earlier block), so the function is emitted again
    with the blocks found until no new one turns up."""
    general = set()
    while True:
        e = _GameEmitter(img, host, gopts, chain_targets, fn_starts, general)
        out = e.emit()
        if e.general_wanted <= general:
            return out
        general |= e.general_wanted


def emit_host_functions(img, hosts, gopts):
    chain_targets = {h.entries[0]: h.name for h in hosts if h.kind == "main"}
    out = []
    fast = gopts.fast_copies and not gopts.lockstep_hooks
    if any(h.form == "compact" or fast for h in hosts):  # the step's callers
        out += emit_compact_helpers(gopts)
    for h in hosts:
        chunks = chunk_plan(img, h, gopts)
        if not chunks:
            out.extend(emit_one_host(img, h, gopts, chain_targets))
            continue
        out.extend(emit_chunk_driver(h, chunks))
        for c in chunks:
            out.extend(emit_one_host(img, c, gopts, chain_targets, h.starts))
    return out


# ---- fast copies ----
#
# Beside the block code above, every block of a function- or block-level
# host function gets fast copies (labels F_<pc>, Z_<pc>; see fast_block)
# that run while tu_fast_ok holds (core/aot_fast.h): the timing model's
# state is known to the translator where the code fixes it (the pending load
# register, the budget of a load, the read fudge, counters it has set) and
# kept in host locals where it is not (f_aw: the absorbing register, f_s:
# its counter; f_k: cycles charged since the last sum), each step writing
# the same values to cpu_state as the block code; the precision hooks are
# left out (the tracker is off). Anything the copy does not take (an
# instruction class, a load outside RAM, a fetch that misses) goes to the
# block code at that instruction with the state written back (labels G_<pc>
# before the fetch, H_<pc> after it). Block exits that call nothing form
# chains whose commits and quiet passes stay in locals too (f_cyc, f_room,
# f_q, f_qroom; tu_chain_exit), written back wherever the copy calls
# anything or leaves (SYNC); RAM stores nothing observes are done inline
# (tu_ram_store_fast).

CPU_NO_REG = 32

FAST_CLASSES = (md.ALU_R, md.SHIFT, md.SHIFTV, md.ALU_I, md.LUI, md.LOAD, md.STORE,
                md.MULDIV, md.MFHILO, md.MTHILO)
SYNC = "tu_chain_leave(f_k, f_cyc, f_room, f_q);"
CHAIN = "f_k, f_cyc, f_room, f_q, f_qroom"


@dataclass
class HeldUse:
    """What one fast instruction that keeps registers in locals does with
    them: the registers it reads, those it writes, and the lines (index in
    the output, length after the point) where a call's path reads the held
    locals again."""

    reads: set = field(default_factory=set)
    writes: list = field(default_factory=list)
    reloads: list = field(default_factory=list)


class FastTiming:
    """What the translator knows of the timing state at a point of a fast
    copy. None = not known (the value is in cpu_state, or in f_aw / f_s)."""

    LA = "ld_absorb"    # kab value: the counter holds what ld_absorb holds

    def __init__(self, quiet=False):
        self.lw = CPU_NO_REG if quiet else None  # ld_which (never 0 at a copy's entry)
        self.la = None        # ld_absorb
        self.rf = None        # read_fudge
        self.aw = None        # absorb_which (None: only in f_aw)
        self.s0 = quiet       # absorb[absorb_which] is 0 while aw is None
        self.kab = {0: 0}     # absorb[i] known for these i (int, or LA)

    def copy(self):
        t = FastTiming()
        t.lw, t.la, t.rf, t.aw, t.s0, t.kab = self.lw, self.la, self.rf, self.aw, self.s0, dict(self.kab)
        return t

    def awx(self):
        return "f_aw" if self.aw is None else "%du" % self.aw

    def kint(self, i):
        v = self.kab.get(i)
        return v if isinstance(v, int) else None

    def s_known(self):
        if self.aw is None:
            return 0 if self.s0 else None
        return self.kint(self.aw)

    def quiet_entry(self):
        """The quiet copy may be entered: no load pending, the absorbing
        register's counter and r0's are 0."""
        return self.lw == CPU_NO_REG and self.s_known() == 0 and self.kint(0) == 0

    def _store_absorb(self, out, i, v):
        """absorb[i] = v (i constant; v an int, or None for ld_absorb)."""
        if v is None:
            if self.la is not None:
                v = self.la
            else:
                if self.kab.get(i) == self.LA:
                    return
                out.append("ctx->absorb[%d] = static_cast<u8>(ctx->ld_absorb);" % i)
                self.kab[i] = self.LA
                return
        if self.kab.get(i) == v:
            return
        out.append("ctx->absorb[%d] = %d;" % (i, v))
        self.kab[i] = v

    def _reload_s(self, out):
        """f_s = absorb[absorb_which] after absorb_which or the counter
        changed."""
        k = self.s_known()
        if k is not None:
            out.append("f_s = %du;" % k)
        else:
            out.append("f_s = ctx->absorb[%s];" % self.awx())

    def _charge_or_absorb(self, out):
        s = self.s_known()
        if s is not None:
            if s > 0:
                self.kab[self.aw] = s - 1
                out.append("ctx->absorb[%d] = %d; f_s = %du;" % (self.aw, s - 1, s - 1))
            else:
                out.append("f_k += 1;")
            return
        out.append("if (f_s != 0) { f_s -= 1; ctx->absorb[%s] = static_cast<u8>(f_s); } "
                   "else { f_k += 1; }" % self.awx())
        if self.aw is not None:
            self.kab.pop(self.aw, None)

    def _clear(self, out, mask):
        mask &= ~1
        if not mask:
            return
        for r in range(1, 32):
            if mask >> r & 1:
                self._store_absorb(out, r, 0)
        if self.aw is None:
            if not self.s0:
                out.append("if (((%su >> f_aw) & 1u) != 0) f_s = 0;" % ("0x%08X" % mask))
        elif mask >> self.aw & 1:
            out.append("f_s = 0;")

    def _absorb_and_clear(self, mask):
        """Parts one and two of every step: absorb or charge one cycle,
        clear the named registers' counters."""
        out = []
        self._charge_or_absorb(out)
        self._clear(out, mask)
        return out

    def step(self, mask):
        out = self._absorb_and_clear(mask)
        if self.lw is None:
            # The pending load of whoever ran before the copy: its register
            # (not r0) is committed the general way.
            out.append("{ const u32 w = ctx->ld_which; ctx->absorb[w] = ctx->ld_absorb; "
                       "ctx->read_fudge = static_cast<u8>(w); f_aw |= w & 31u; "
                       "ctx->absorb_which = static_cast<u8>(f_aw); ctx->ld_which = %d; "
                       "f_s = ctx->absorb[f_aw]; }" % CPU_NO_REG)
            self.lw, self.rf, self.aw, self.s0 = CPU_NO_REG, None, None, False
            self.kab = {0: self.kab[0]} if 0 in self.kab else {}
            return out
        w = self.lw
        self._store_absorb(out, w, None)
        if self.rf != w:
            out.append("ctx->read_fudge = %d;" % w)
            self.rf = w
        if w & 31:
            assert self.aw is not None, "a register load pending with the absorbing register unknown"
            naw = self.aw | (w & 31)
            if naw != self.aw:
                self.aw = naw
                out.append("f_aw = %du; ctx->absorb_which = %d;" % (naw, naw))
            self._reload_s(out)
        elif self.aw is not None and self.aw == w:
            self._reload_s(out)
        if self.lw != CPU_NO_REG:
            out.append("ctx->ld_which = %d;" % CPU_NO_REG)
            self.lw = CPU_NO_REG
        return out

    @staticmethod
    def _charge(expr, commit):
        """The load's latency charge: added to the sum (the word and
        halfword fast path), or committed with the pending cycles first as
        the general account does (byte loads)."""
        if not commit:
            return "f_k += %s;" % expr
        return "tu_chain_commit(%s, f_k, f_cyc, f_room, f_q);" % expr

    def load_account(self, rt, mask, commit=False):
        """The RAM load's bookkeeping: tu_ram_load_account, or with commit
        the general account of a RAM load with the model on."""
        out = self._absorb_and_clear(mask)
        if self.lw is None:
            out.append("{ const u32 lv = ctx->ld_which; const u32 w = lv == %du ? 0u : lv; "
                       "ctx->absorb[w] = ctx->ld_absorb; ctx->read_fudge = static_cast<u8>(w); "
                       "ctx->absorb[f_aw | (w & 31u)] = 0; %s }"
                       % (rt, self._charge("5u | ((w >> 4) & 2u)", commit)))
            self.kab = {}
            self.rf = None
        else:
            w = 0 if self.lw == rt else self.lw
            self._store_absorb(out, w, None)
            if self.rf != w:
                out.append("ctx->read_fudge = %d;" % w)
                self.rf = w
            if self.aw is not None:
                self._store_absorb(out, self.aw | (w & 31), 0)
            else:
                assert w & 31 == 0
                if not self.s0:
                    out.append("ctx->absorb[f_aw] = 0;")
                    self.kab = {i: v for i, v in self.kab.items() if v == 0}
            out.append(self._charge("%du" % (5 | ((w >> 4) & 2)), commit))
        if self.aw != 0:
            out.append("f_aw = 0u; ctx->absorb_which = 0;")
        self.aw, self.s0 = 0, False
        if self.la != 5:
            out.append("ctx->ld_absorb = 5;")
            self.la = 5
            self.kab = {i: v for i, v in self.kab.items() if v != self.LA}
        out.append("ctx->ld_which = %d;" % rt)
        self.lw = rt
        self._reload_s(out)
        return out

    def after_general_load(self, rt):
        """After cpu_loadN_timed with the model on: the general account left
        absorb_which 0 and the load pending for rt."""
        self.aw, self.lw, self.la, self.rf, self.s0, self.kab = 0, rt, None, None, False, {}
        return ["f_aw = 0u; f_s = ctx->absorb[0];"]

    def after_counter_call(self):
        """After a call that may change the absorbing register's counter."""
        if self.aw is not None:
            self.kab.pop(self.aw, None)
        self.s0 = False
        return ["f_s = ctx->absorb[%s];" % self.awx()]

    def merge(self, other):
        """The state where two paths meet (each has written f_s)."""
        t = FastTiming()
        for k in ("lw", "la", "rf", "aw"):
            a, b = getattr(self, k), getattr(other, k)
            setattr(t, k, a if a == b else None)
        t.s0 = t.aw is None and self.s0 and other.s0
        t.kab = {i: v for i, v in self.kab.items() if other.kab.get(i) == v}
        return t

    def entry_checks(self):
        """What must hold to enter a fast copy from here (C++ conditions;
        empty when the translator knows it holds; None when it cannot)."""
        conds = []
        if self.lw is None:
            conds.append("ctx->ld_which != 0")
        elif self.lw == 0:
            return None
        k0 = self.kint(0)
        if k0 is None:
            conds.append("ctx->absorb[0] == 0")
        elif k0 != 0:
            return None
        return conds
