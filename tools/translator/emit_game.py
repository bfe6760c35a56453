"""C++ emitter of the ahead-of-time translator: the game forms.

Turns the guest functions of a game executable into host functions of three
forms, chosen per address range:

- function level: one single-entry host function per guest function (entry
  with depth, block key and resume switch), plus one multi-entry host
  function (ctx, entry pc) for a guest function with secondary entries;
- block level: one single-entry host function per block (its leader);
- compact: the block-level form with the out-of-line `tu_timing_step` per
  instruction and the general timed loads.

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
from discovery import TranslateError


def _u(v):
    return "0x%08Xu" % (v & 0xFFFFFFFF)


def _mask(*regs):
    m = 0
    for r in regs:
        m |= 1 << r
    return m


@dataclass
class GameOptions:
    """Translator choices for the game unit."""

    stem: str
    block_ranges: list = field(default_factory=list)    # [lo, hi) guest ranges in block form
    compact_ranges: list = field(default_factory=list)  # [lo, hi) guest ranges in compact form
    secondary_entries: set = field(default_factory=set)  # guest addresses entered fresh mid-function
    lockstep_hooks: bool = False       # verification build: announce every block start to lockstep
    mutate_subu: int = 0               # test only: address of a SUBU emitted with swapped operands
    source_name: str = ""

    def form_of(self, addr):
        for lo, hi in self.compact_ranges:
            if lo <= addr < hi:
                return "compact"
        for lo, hi in self.block_ranges:
            if lo <= addr < hi:
                return "block"
        return "function"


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

    def __init__(self, img, host, gopts, chain_targets):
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
        self.chain_targets = chain_targets   # entry address -> main host function name
        self.addr_set = set(host.addrs)

    # ---- the pieces that differ from the BIOS form ----
    def fetch(self, a, ind):
        # The block start fetches in its prologue; cached code fetches again
        # only at each new cache line.
        if a % 16 == 0 and a not in self.starts:
            self.line("cpu_fetch_hook(ctx, %s);" % _u(a), ind)

    def step(self, mask, ind):
        if self.compact:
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

    def emit(self):
        h = self.host
        out_sig = "void %s(cpu_state* ctx, u32 entry_pc)" % h.name if self.multi else \
            "void %s(cpu_state* ctx)" % h.name
        self.line("// %s %s function: guest 0x%08X..0x%08X, entries %s." % (
            h.form, "multi-entry" if self.multi else "single-entry", h.addrs[0], h.addrs[-1],
            ", ".join("0x%08X" % e for e in h.entries)), 0)
        self.line("%s {" % out_sig, 0)
        if not self.multi:
            self.line("exec_nesting_depth += 1;")
        resumes = h.resume_points
        if resumes:
            self.line("if (ctx->pc != 0) {")
            self.line("const u32 p = ctx->pc;", 2)
            self.line("ctx->pc = 0;", 2)
            self.line("switch (p) {", 2)
            for r in resumes:
                self.line("case %s: goto %s;" % (_u(r), self.label(r)), 3)
            self.line("default: break;", 3)
            self.line("}", 2)
            self.line("}")
        if self.multi:
            for e in h.entries:
                self.line("if (entry_pc == %s) goto %s;" % (_u(e), self.label(e)))
            self.line("return;")
        else:
            self.line("exec_current_block_key = %s;" % _u(h.entries[0]))
        addrs = h.addrs
        k = 0
        while k < len(addrs):
            a = addrs[k]
            if a in self.starts:
                self.block_start(a)
            ins = self.img.insn(a)
            if ins.is_transfer():
                self.transfer(a, ins)
                k += 2
                continue
            self.insn(a, ins, in_slot=None)
            k += 1
            if ins.cls == md.RESERVED:
                continue
            nxt = a + 4
            if k < len(addrs) and addrs[k] == nxt:
                continue
            self.fall_out(nxt)
        self.line("L_ret:", 0)
        if self.multi:
            self.line("return;")
        else:
            self.line("tu_return_path();")
        self.line("}", 0)
        self.line("", 0)
        return self.out

    def fall_out(self, nxt):
        """The code runs on into nxt, which this host function does not
        translate: chain into the main function there, or leave with it."""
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

    def go_to(self, t, ind):
        if t in self.starts:
            self.line("goto %s;" % self.label(t), ind)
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
        before = len(self.out)
        super().insn(a, ins, in_slot, ind)
        if ins.cls in (md.LOAD, md.STORE):
            self.align_check(a, ins, in_slot, before)
        if self.compact:
            for i in range(before, len(self.out)):
                self.out[i] = self.out[i].replace("tu_ram_load32_fast(", "cpu_load32_timed(") \
                                         .replace("tu_ram_load16_fast(", "cpu_load16_timed(")

    def align_check(self, a, ins, in_slot, before):
        """A misaligned word or halfword access raises the address error in
        place, as the interpreter does: nothing is accessed, EPC is the
        instruction (or its branch, with the branch-delay bit), BadVaddr the
        address; the function leaves without flush or block-exit hook."""
        op = ins.op
        if op not in ("lw", "lh", "lhu", "sw", "sh"):
            return
        bits = 3 if op in ("lw", "sw") else 1
        code = 4 if ins.cls == md.LOAD else 5
        for i in range(before, len(self.out)):
            if "const u32 addr =" in self.out[i]:
                pad = self.out[i][:len(self.out[i]) - len(self.out[i].lstrip())]
                epc = in_slot if in_slot is not None else a
                bd = " | 0x80000000u" if in_slot is not None else ""
                chk = (pad + "if ((addr & %du) != 0) { ctx->cop0[8] = addr; "
                       "ctx->cop0[13] = (ctx->cop0[13] & 0x7FFFFF83u)%s | %s; "
                       "const u32 sr = ctx->cop0[12]; ctx->cop0[12] = (sr & 0xFFFFFFC0u) | ((sr & 0xFu) << 2); "
                       "ctx->cop0[14] = %s; ctx->pc = (sr & 0x00400000u) != 0 ? 0xBFC00180u : 0x80000080u; "
                       "goto L_ret; }") % (bits, bd, _u(code << 2), _u(epc))
                self.out.insert(i + 1, chk)
                return
        raise TranslateError("0x%08x: no address in the access" % a)


def emit_compact_helpers(gopts):
    """The out-of-line timing step of the compact form (one call per
    instruction): the unit's step with the one-cycle charge, the clear of
    the named counters and the commit of the pending load."""
    return ["// The compact form's timing step, out of line.",
            "[[gnu::noinline]] static void %s_tu_timing_step(cpu_state* ctx, u32 mask) {" % gopts.stem,
            "  tu_timing_step_mask(ctx, mask);",
            "}", ""]


def emit_host_functions(img, hosts, gopts):
    chain_targets = {h.entries[0]: h.name for h in hosts if h.kind == "main"}
    out = []
    if any(h.form == "compact" for h in hosts):
        out += emit_compact_helpers(gopts)
    for h in hosts:
        out.extend(_GameEmitter(img, h, gopts, chain_targets).emit())
    return out
