"""C++ emitter of the ahead-of-time translator: the BIOS function form.

Turns the `Function` records of discovery into one C++ translation unit:
one host function `void f(cpu_state*)` per guest function (entry with depth,
block key and resume switch; one label per block; the per-instruction
sequence of fetch hook, timing step, operation and precision hook; the BIOS
control transfers and the shared return path), followed by the unit's
listing of functions and resume points. The unit's helper copies come from
core/clock_tu.h and core/aot_tu.h, which the unit includes.

Instruction rules differ by family: "bios" checks alignment, ADD/ADDI/SUB
overflow and BREAK and stores the pc before SYSCALL; "game" wraps, tests
nothing and ignores the SYSCALL result.
"""

from dataclasses import dataclass, field

import mips_decoder as md
import split_unit
from discovery import TranslateError


@dataclass
class UnitOptions:
    """What the emitter needs besides the functions."""

    stem: str                          # C identifier prefix of the unit
    family: str = "bios"               # "bios" or "game" instruction rules
    strict: bool = True                # refuse instead of working around
    thread_switch_jr: set = field(default_factory=set)  # JR sites followed by cpu_exception_thread_switch
    source_name: str = ""              # input name for the header comment
    key_of: object = None              # guest address -> dispatch key (default: physical)
    resume_of: object = None           # guest address -> resume value (default: itself)
    patch_ranges: list = field(default_factory=list)  # PatchRange records: guarded code
    exception_returns: set = field(default_factory=set)  # RFE sites declared by the image

    def key(self, addr):
        return (self.key_of or dispatch_key)(addr)

    def resume(self, addr):
        return (self.resume_of or resume_value)(addr)

    def patch_range_of(self, addr):
        """The patch range holding addr, or None."""
        for pr in self.patch_ranges:
            if pr.start <= addr < pr.end:
                return pr
        return None

    def resume_points(self, fn):
        """The resume points of fn that get a resume case and a row: none
        inside a patch range (that code runs by the slow path once it is
        rewritten, so no row may lead into it)."""
        return [r for r in fn.resume_points if self.patch_range_of(r) is None]


@dataclass
class PatchRange:
    """Guest code the running system may rewrite: [start, end) and the words
    the translation was made from."""

    start: int
    end: int
    words: tuple
    index: int = 0

    def helper(self, stem):
        return "%s_patch_intact_%d" % (stem, self.index)


def emit_patch_checks(opts):
    """The unit's patch-range check helpers: each reads every word of its
    range through the bus read slot, in ascending order, and stops at the
    first word that differs from the translated one."""
    out = []
    for pr in opts.patch_ranges:
        out.append("// Patch range [0x%08X, 0x%08X): 1 while it holds the translated words."
                   % (pr.start, pr.end))
        out.append(split_unit.definition("static bool %s(cpu_state* ctx) {" % pr.helper(opts.stem),
                                         "static", pr.helper(opts.stem)))
        out.append("  static constexpr u32 words[%d] = {%s};" % (
            len(pr.words), ", ".join(_u(w) for w in pr.words)))
        out.append("  for (u32 i = 0; i < %du; ++i)" % len(pr.words))
        out.append("    if (ctx->read32(%s + 4u * i) != words[i]) return false;" % _u(pr.start))
        out.append("  return true;")
        out.append("}")
        out.append("")
    return out


def dispatch_key(entry):
    """Dispatch key of a function entry: its physical address."""
    return entry & 0x1FFFFFFF


def resume_value(addr):
    """The value a resume stub stores for a resume point at addr."""
    return addr & 0xFFFFFFFF


# The stores that write one value through one call: the call, the value and
# its size in bytes.
PLAIN_STORES = {"sw": ("write32", "v", 4), "sh": ("write16", "v & 0xFFFFu", 2),
                 "sb": ("write8", "v & 0xFFu", 1)}


def _u(v):
    return "0x%08Xu" % (v & 0xFFFFFFFF)


def _mask(*regs):
    m = 0
    for r in regs:
        m |= 1 << r
    return m


class _FunctionEmitter:
    def __init__(self, img, fn, opts):
        self.img = img
        self.fn = fn
        self.opts = opts
        self.bios = opts.family == "bios"
        self.starts = set(fn.block_starts)
        self.out = []

    def line(self, s, ind=1):
        self.out.append("  " * ind + s)

    def name(self):
        return "%s_fn_%08x" % (self.opts.stem, self.fn.entry)

    @staticmethod
    def label(addr):
        return "L_%08x" % addr

    def gpr(self, r):
        """The value of guest register r, read where it is emitted."""
        return "0u" if r == 0 else "ctx->gpr[%d]" % r

    def set_gpr(self, I, r, value):
        """Guest register r (never r0) = value. Called only on the
        instruction's own path, never under a condition of it."""
        I("ctx->gpr[%d] = %s;" % (r, value))

    def inside(self, addr):
        return addr in self.starts

    # ---- function skeleton ----
    def emit(self):
        fn = self.fn
        key = self.opts.key(fn.entry)
        resumes = self.opts.resume_points(fn)
        self.line("// Guest function 0x%08X..0x%08X, key 0x%08X." % (fn.entry, fn.end - 4, key), 0)
        self.out.append(split_unit.definition("void %s(cpu_state* ctx) {" % self.name(), "host", self.name()))
        self.line("exec_nesting_depth += 1;")
        self.line("exec_current_block_key = %s;" % _u(key))
        self.resume_switch(resumes)
        self.walk(fn.addrs)
        self.line("L_ret:", 0)
        self.line("tu_return_path();")
        self.line("}", 0)
        self.line("", 0)
        return self.out

    def resume_switch(self, resumes):
        """Entered with a resume value in cpu_state.pc (0: a fresh entry):
        clears it and goes to the resume point's label."""
        if not resumes:
            return
        self.line("if (ctx->pc != 0) {")
        self.line("const u32 p = ctx->pc;", 2)
        self.line("ctx->pc = 0;", 2)
        self.line("switch (p) {", 2)
        for r in resumes:
            self.line("case %s: goto %s;" % (_u(self.opts.resume(r)), self.label(r)), 3)
        self.line("default: break;", 3)
        self.line("}", 2)
        self.line("}")

    def walk(self, addrs):
        """The translated instructions addrs (ascending) in order: each
        block start's prologue, each transfer with its delay slot, each other
        instruction, and an exit wherever the code runs on past them."""
        k = 0
        while k < len(addrs):
            a = addrs[k]
            if a in self.starts:
                self.block_start(a)
            ins = self.img.insn(a)
            self.guard(a)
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

    def block_start(self, a):
        """What a block start begins with: its label."""
        self.line("%s:;" % self.label(a), 0)

    def fall_out(self, nxt):
        """The code runs on into nxt, which the function does not hold: it
        exits like a jump."""
        self.line("// falls through into 0x%08X" % nxt)
        self.leave_with(_u(nxt), 1)

    def guard(self, a):
        """Before an instruction of a patch range (not a delay slot: the
        guard in front of its branch covers it): when the range no longer
        holds the translated words, leave with the instruction's address."""
        pr = self.opts.patch_range_of(a)
        if pr is None:
            return
        self.line("// 0x%08X lies in patch range [0x%08X, 0x%08X)" % (a, pr.start, pr.end))
        self.line("if (!%s(ctx)) {" % pr.helper(self.opts.stem))
        self.leave_with(_u(a), 2)
        self.line("}")

    def fetch(self, a, ind):
        if a >= 0xA0000000 or a in self.starts or a % 16 == 0 or \
                self.opts.patch_range_of(a) is not None:
            self.line("cpu_fetch_hook(ctx, %s);" % _u(a), ind)

    def step(self, mask, ind):
        self.line("tu_timing_step_mask(ctx, %s);" % _u(mask), ind)

    def leave_with(self, t, ind):
        self.line("tu_flush_cycles();", ind)
        self.line("cpu_block_exit_hook(ctx, %s);" % t, ind)
        self.line("ctx->pc = %s;" % t, ind)
        self.line("goto L_ret;", ind)

    def go_to(self, t, ind):
        """After the hook: continue at constant target t."""
        if self.inside(t):
            self.line("goto %s;" % self.label(t), ind)
        else:
            self.line("ctx->pc = %s;" % _u(t), ind)
            self.line("goto L_ret;", ind)

    # ---- control transfers (BIOS form) ----
    def branch_head(self, a, ins):
        """A branch up to its delay slot: the step, `taken`, the link."""
        op, rs, rt = ins.op, ins.rs, ins.rt
        link = op in ("bltzal", "bgezal")
        if op in ("beq", "bne"):
            self.step(_mask(rs, rt), 2)
            cond = "%s %s %s" % (self.gpr(rs), "==" if op == "beq" else "!=", self.gpr(rt))
        else:
            self.step(_mask(rs, 31) if link else _mask(rs), 2)
            rel = {"blez": "<=", "bgtz": ">", "bltz": "<", "bgez": ">=",
                   "bltzal": "<", "bgezal": ">="}[op]
            cond = "static_cast<i32>(%s) %s 0" % (self.gpr(rs), rel)
        self.line("const bool taken = %s;" % cond, 2)
        if link:
            self.line("ctx->gpr[31] = %s;" % _u(a + 8), 2)

    def transfer(self, a, ins):
        slot_addr = a + 4
        slot = self.img.insn(slot_addr)
        W = _u(ins.word)
        self.line("// 0x%08X: %s" % (a, ins.text(a).replace("\t", " ")))
        self.fetch(a, 1)
        c, op = ins.cls, ins.op
        rs, rt = ins.rs, ins.rt
        self.line("{")
        if c == md.BRANCH:
            self.branch_head(a, ins)
            self.insn(slot_addr, slot, in_slot=a, ind=2)
            self.line("tu_flush_cycles();", 2)
            t = ins.branch_target(a)
            self.line("const u32 next = taken ? %s : %s;" % (_u(t), _u(a + 8)), 2)
            self.line("cpu_block_exit_hook(ctx, next);", 2)
            self.line("if (taken) {", 2)
            self.go_to(t, 3)
            self.line("}", 2)
            self.go_to(a + 8, 2)
        elif c == md.JUMP:
            self.step(0, 2)
            self.insn(slot_addr, slot, in_slot=a, ind=2)
            t = ins.jump_target(a)
            self.line("tu_flush_cycles();", 2)
            self.line("cpu_block_exit_hook(ctx, %s);" % _u(t), 2)
            self.go_to(t, 2)
        elif c == md.JAL:
            self.step(_mask(31), 2)
            self.line("ctx->gpr[31] = %s;" % _u(a + 8), 2)
            self.insn(slot_addr, slot, in_slot=a, ind=2)
            self.line("ctx->gpr[31] = %s;" % _u(a + 8), 2)
            self.leave_with(_u(ins.jump_target(a)), 2)
        elif c in (md.JR, md.JALR):
            rd = ins.rd if c == md.JALR else None
            self.step(_mask(rs) if rd is None else _mask(rs, rd), 2)
            # The jump register is read after the delay slot (the slot never
            # writes it); a slot or link that does write it is refused in
            # strict mode, else the register is read before the slot.
            clobber = rs in slot.gpr_writes() or (rd is not None and rd == rs and rs != 0)
            if clobber and self.opts.strict:
                raise TranslateError(
                    "0x%08x: delay slot or link writes the jump register $%d" % (a, rs))
            if clobber:
                self.line("const u32 t = %s;" % self.gpr(rs), 2)
            if rd is not None and rd != 0:
                self.line("ctx->gpr[%d] = %s;" % (rd, _u(a + 8)), 2)
            self.insn(slot_addr, slot, in_slot=a, ind=2)
            if not clobber:
                self.line("const u32 t = %s;" % self.gpr(rs), 2)
            if rd is not None and rd != 0:
                self.line("ctx->gpr[%d] = %s;" % (rd, _u(a + 8)), 2)
            # The pc is the value the hook was given: a handler nested in the
            # hook may change the register.
            self.line("tu_flush_cycles();", 2)
            self.line("cpu_block_exit_hook(ctx, t);", 2)
            self.line("ctx->pc = t;", 2)
            if c == md.JR and a in self.opts.thread_switch_jr:
                self.line("cpu_exception_thread_switch();", 2)
            self.line("goto L_ret;", 2)
        self.line("}")

    # ---- one non-transfer instruction ----
    def insn(self, a, ins, in_slot, ind=1):
        L = lambda s, i=0: self.line(s, ind + i)
        if in_slot is not None:
            L(self.insn_note("0x%08X (delay slot): %s" % (a, ins.text(a).replace("\t", " "))))
        else:
            L(self.insn_note("0x%08X: %s" % (a, ins.text(a).replace("\t", " "))))
        self.fetch(a, ind)
        W = _u(ins.word)
        c, op = ins.cls, ins.op
        rs, rt, rd = ins.rs, ins.rt, ins.rd
        simm = _u(ins.simm)
        L("{")
        I = lambda s: L(s, 1)
        if c == md.ALU_R:
            self.step(_mask(rd, rs, rt), ind + 1)
            I("const u32 a = %s;" % self.gpr(rs))
            I("const u32 b = %s;" % self.gpr(rt))
            if op in ("add", "sub") and self.bios:
                sign = "+" if op == "add" else "-"
                I("const i64 s = static_cast<i64>(static_cast<i32>(a)) %s static_cast<i64>(static_cast<i32>(b));" % sign)
                I("if (s < INT32_MIN || s > INT32_MAX) { ctx->pc = %s; cpu_overflow_fatal(ctx); goto L_ret; }" % _u(a))
                expr = "static_cast<u32>(s)"
            else:
                expr = {
                    "add": "a + b", "addu": "a + b", "sub": "a - b", "subu": "a - b",
                    "and": "a & b", "or": "a | b", "xor": "a ^ b", "nor": "~(a | b)",
                    "slt": "static_cast<i32>(a) < static_cast<i32>(b) ? 1u : 0u",
                    "sltu": "a < b ? 1u : 0u"}[op]
            if rd != 0:
                I("const u32 r = %s;" % expr)
                self.set_gpr(I, rd, "r")
                I("pgxp_on_alu(ctx, %s, r, a, b);" % W)
        elif c == md.SHIFT:
            self.step(_mask(rd, rt), ind + 1)
            if rd != 0:
                I("const u32 b = %s;" % self.gpr(rt))
                expr = {"sll": "b << %d", "srl": "b >> %d",
                        "sra": "static_cast<u32>(static_cast<i32>(b) >> %d)"}[op] % ins.sa
                I("const u32 r = %s;" % expr)
                self.set_gpr(I, rd, "r")
                I("pgxp_on_alu(ctx, %s, r, b, %du);" % (W, ins.sa))
        elif c == md.SHIFTV:
            self.step(_mask(rd, rt, rs), ind + 1)
            if rd != 0:
                I("const u32 b = %s;" % self.gpr(rt))
                I("const u32 s = %s;" % self.gpr(rs))
                expr = {"sllv": "b << (s & 31)", "srlv": "b >> (s & 31)",
                        "srav": "static_cast<u32>(static_cast<i32>(b) >> (s & 31))"}[op]
                I("const u32 r = %s;" % expr)
                self.set_gpr(I, rd, "r")
                I("pgxp_on_alu(ctx, %s, r, b, s);" % W)
        elif c == md.ALU_I:
            self.step(_mask(rt, rs), ind + 1)
            I("const u32 a = %s;" % self.gpr(rs))
            zimm = _u(ins.imm)
            if op == "addi" and self.bios:
                I("const i64 s = static_cast<i64>(static_cast<i32>(a)) + %d;" % ins.simm)
                I("if (s < INT32_MIN || s > INT32_MAX) { ctx->pc = %s; cpu_overflow_fatal(ctx); goto L_ret; }" % _u(a))
                expr, b = "static_cast<u32>(s)", simm
            else:
                expr, b = {
                    "addi": ("a + %s" % simm, simm), "addiu": ("a + %s" % simm, simm),
                    "slti": ("static_cast<i32>(a) < %d ? 1u : 0u" % ins.simm, simm),
                    "sltiu": ("a < %s ? 1u : 0u" % simm, simm),
                    "andi": ("a & %s" % zimm, zimm), "ori": ("a | %s" % zimm, zimm),
                    "xori": ("a ^ %s" % zimm, zimm)}[op]
            if rt != 0:
                I("const u32 r = %s;" % expr)
                self.set_gpr(I, rt, "r")
                I("pgxp_on_alu(ctx, %s, r, a, %s);" % (W, b))
        elif c == md.LUI:
            self.step(_mask(rt), ind + 1)
            if rt != 0:
                self.set_gpr(I, rt, _u(ins.imm << 16))
                I("pgxp_on_alu(ctx, %s, %s, 0u, 0u);" % (W, _u(ins.imm << 16)))
        elif c == md.LOAD:
            self.load(a, ins, I)
        elif c == md.STORE:
            self.store(a, ins, I, ind)
        elif c == md.MULDIV:
            self.step(_mask(rs, rt), ind + 1)
            I("const u32 a = %s;" % self.gpr(rs))
            I("const u32 b = %s;" % self.gpr(rt))
            if op == "mult":
                I("const i64 p = static_cast<i64>(static_cast<i32>(a)) * static_cast<i64>(static_cast<i32>(b));")
                I("ctx->hi = static_cast<u32>(static_cast<u64>(p) >> 32);")
                I("ctx->lo = static_cast<u32>(p);")
                lat = "cpu_mult_latency_signed(a)"
            elif op == "multu":
                I("const u64 p = static_cast<u64>(a) * b;")
                I("ctx->hi = static_cast<u32>(p >> 32);")
                I("ctx->lo = static_cast<u32>(p);")
                lat = "cpu_mult_latency_unsigned(a)"
            elif op == "div":
                I("if (b == 0) { ctx->lo = static_cast<i32>(a) >= 0 ? 0xFFFFFFFFu : 1u; ctx->hi = a; }")
                I("else if (a == 0x80000000u && b == 0xFFFFFFFFu) { ctx->lo = 0x80000000u; ctx->hi = 0; }")
                I("else { ctx->lo = static_cast<u32>(static_cast<i32>(a) / static_cast<i32>(b)); ctx->hi = static_cast<u32>(static_cast<i32>(a) % static_cast<i32>(b)); }")
                lat = "37u"
            else:
                I("if (b == 0) { ctx->lo = 0xFFFFFFFFu; ctx->hi = a; }")
                I("else { ctx->lo = a / b; ctx->hi = a % b; }")
                lat = "37u"
            self.muldiv_begin(I, lat)
            I("pgxp_on_muldiv(ctx, %s, ctx->hi, ctx->lo, a, b);" % W)
        elif c == md.MFHILO:
            self.step(_mask(rd), ind + 1)
            src = "ctx->hi" if op == "mfhi" else "ctx->lo"
            I("const u32 v = %s;" % src)
            if rd != 0:
                self.set_gpr(I, rd, "v")
            self.muldiv_wait(I)
            if rd != 0:
                I("pgxp_on_alu(ctx, %s, v, v, 0u);" % W)
        elif c == md.MTHILO:
            self.step(_mask(rs), ind + 1)
            I("const u32 v = %s;" % self.gpr(rs))
            I("%s = v;" % ("ctx->hi" if op == "mthi" else "ctx->lo"))
            I("pgxp_on_alu(ctx, %s, v, v, 0u);" % W)
        elif c == md.SYSCALL:
            self.step(0, ind + 1)
            if self.bios:
                I("ctx->pc = %s;" % _u(a))
                I("if (hle_syscall(ctx) != 0) goto L_ret;")
            else:
                I("hle_syscall(ctx);")
        elif c == md.BREAK:
            self.step(0, ind + 1)
            if self.bios:
                I("cpu_break_fatal(ctx, %s, %s);" % (_u(ins.code20), _u(a)))
                I("goto L_ret;")
            else:
                self.reserved(a, in_slot, I, code=9)
        elif c == md.MFC0:
            self.step(0, ind + 1)
            I("const u32 v = ctx->cop0[%d];" % rd)
            if rt != 0:
                self.set_gpr(I, rt, "v")
            I("ctx->ld_absorb = 0;")
            I("ctx->ld_which = %d;" % rt)
            if rt != 0:
                I("pgxp_on_alu(ctx, %s, v, 0u, 0u);" % W)
        elif c == md.MTC0:
            self.step(0, ind + 1)
            if rd == 13:
                # Only Cause bits 8-9 (the software interrupts) are writable.
                I("ctx->cop0[13] = (ctx->cop0[13] & ~0x300u) | (%s & 0x300u);" % self.gpr(rt))
            else:
                I("ctx->cop0[%d] = %s;" % (rd, self.gpr(rt)))
        elif c == md.RFE:
            self.step(0, ind + 1)
            I("const u32 sr = ctx->cop0[12];")
            I("ctx->cop0[12] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);")
            I("cpu_exception_return_mark();")
        elif c == md.LWC0:
            # MTC0 with the word from memory.
            self.step(0, ind + 1)
            self.cop_usable_check(a, in_slot, I, 0)
            I("const u32 v = cpu_load32_region_timed(ctx, %s + %s);" % (self.gpr(ins.rs), _u(ins.simm)))
            if rt == 13:
                I("ctx->cop0[13] = (ctx->cop0[13] & ~0x300u) | (v & 0x300u);")
            else:
                I("ctx->cop0[%d] = v;" % rt)
        elif c == md.SWC0:
            self.step(0, ind + 1)
            self.cop_usable_check(a, in_slot, I, 0)
            I("exec_store_pc = %s;" % _u(a))
            I("ctx->write32(%s + %s, ctx->cop0[%d]);" % (self.gpr(ins.rs), _u(ins.simm), rt))
        elif c in (md.MFC2, md.CFC2, md.MTC2, md.CTC2, md.LWC2, md.SWC2, md.COP2):
            self.cop2(a, ins, I, ind)
        elif c == md.RESERVED:
            self.step(0, ind + 1)
            self.reserved(a, in_slot, I, code=10)
        elif c == md.COP_ABSENT:
            # Coprocessors 1 and 3 do not exist: unusable unless SR marks
            # them usable, and then the instruction does nothing.
            self.step(0, ind + 1)
            self.cop_usable_check(a, in_slot, I, ins.cop_number)
        elif c == md.COP0_NONE:
            # A COP0 word that names no operation does nothing; coprocessor
            # unusable only in user mode (SR bit 1) with CU0 clear.
            self.step(0, ind + 1)
            I("if ((ctx->cop0[12] & 0x10000002u) == 0x00000002u) {")
            self.reserved(a, in_slot, lambda text: I("  " + text), code=11, cop=0)
            I("}")
        else:
            raise TranslateError("0x%08x: cannot translate %s" % (a, op))
        L("}")

    def cop_usable_check(self, a, in_slot, I, n):
        """Coprocessor-unusable (code 11, coprocessor n in Cause bits
        28-29) when SR's usable bit of coprocessor n is clear."""
        I("if ((ctx->cop0[12] & %s) == 0) {" % _u(1 << (28 + n)))
        self.reserved(a, in_slot, lambda text: I("  " + text), code=11, cop=n)
        I("}")

    def reserved(self, a, in_slot, I, code, cop=None):
        """Inline exception entry (reserved instruction, coprocessor
        unusable with the coprocessor's number `cop`, or a game BREAK)."""
        mask, bits = 0x7FFFFF83, code << 2
        if cop is not None:
            mask &= ~0x30000000
            bits |= cop << 28
        if in_slot is not None:
            # In a delay slot the exception belongs to the branch: EPC is the
            # branch address and the branch-delay bit is set.
            I("ctx->cop0[14] = %s;" % _u(in_slot))
            I("ctx->cop0[13] = (ctx->cop0[13] & %s) | 0x80000000u | %s;" % (_u(mask), _u(bits)))
        else:
            I("ctx->cop0[14] = %s;" % _u(a))
            I("ctx->cop0[13] = (ctx->cop0[13] & %s) | %s;" % (_u(mask), _u(bits)))
        I("const u32 sr = ctx->cop0[12];")
        I("ctx->cop0[12] = (sr & 0xFFFFFFC0u) | ((sr & 0xFu) << 2);")
        I("ctx->pc = (sr & 0x00400000u) != 0 ? 0xBFC00180u : 0x80000080u;")
        I("goto L_ret;")

    # ---- the calls an instruction makes, chosen where it is emitted ----
    # (an emitter of another form overrides them)
    def insn_note(self, text):
        """The comment line that names an instruction."""
        return "// " + text

    def address_taken(self, a, ins, I):
        """Right after an access's address is computed (nothing here)."""

    def leave_point(self, I):
        """Before a call that may read or change the timing state (nothing
        here: the block code keeps that state in cpu_state throughout)."""

    def plain_store(self, a, I, slot, val, size):
        """A byte, halfword or word store of `val` through ctx->`slot`."""
        I("ctx->%s(addr, %s);" % (slot, val))

    def ram_load_call(self, bits):
        """The function a RAM load of `bits` bits calls."""
        return "tu_ram_load%d_fast" % bits

    def muldiv_begin(self, I, lat):
        """Starts a multiply or divide of latency `lat`."""
        I("cpu_muldiv_begin(ctx, %s);" % lat)

    def muldiv_wait(self, I):
        """Waits for the multiply or divide a HI/LO read needs."""
        I("cpu_muldiv_wait(ctx);")

    def load(self, a, ins, I):
        op, rs, rt = ins.op, ins.rs, ins.rt
        W = _u(ins.word)
        I("const u32 addr = %s + %s;" % (self.gpr(rs), _u(ins.simm)))
        self.address_taken(a, ins, I)
        if self.bios and op in ("lh", "lhu", "lw"):
            I("if ((addr & %du) != 0) { cpu_address_error_fatal(ctx, addr, %s); goto L_ret; }"
              % (1 if op != "lw" else 3, _u(a)))
        m = _u(_mask(rs))
        if op == "lw":
            I("const u32 v = %s(ctx, addr, %d, %s);" % (self.ram_load_call(32), rt, m))
        elif op in ("lh", "lhu"):
            I("const u32 h = %s(ctx, addr, %d, %s);" % (self.ram_load_call(16), rt, m))
            I("const u32 v = %s;" % ("static_cast<u32>(static_cast<i32>(static_cast<i16>(h)))"
                                     if op == "lh" else "h & 0xFFFFu"))
        elif op in ("lb", "lbu"):
            I("const u32 b = cpu_load8_timed(ctx, addr, %d, %s);" % (rt, m))
            I("const u32 v = %s;" % ("static_cast<u32>(static_cast<i32>(static_cast<i8>(b)))"
                                     if op == "lb" else "b & 0xFFu"))
        else:
            I("const u32 m = %s(ctx, addr & ~3u, %d, %s);" % (self.ram_load_call(32), rt, m))
            if op == "lwl":
                I("const u32 s = (3u - (addr & 3u)) * 8u;")
                I("const u32 v = (%s & ~(0xFFFFFFFFu << s)) | (m << s);" % self.gpr(rt))
            else:
                I("const u32 s = (addr & 3u) * 8u;")
                I("const u32 v = (%s & ~(0xFFFFFFFFu >> s)) | (m >> s);" % self.gpr(rt))
        if rt != 0:
            self.set_gpr(I, rt, "v")
            I("pgxp_on_load(ctx, %s, addr, v);" % W)
        else:
            I("(void)v;")

    def store(self, a, ins, I, ind):
        op, rs, rt = ins.op, ins.rs, ins.rt
        W = _u(ins.word)
        self.step(_mask(rs, rt), ind + 1)
        I("const u32 addr = %s + %s;" % (self.gpr(rs), _u(ins.simm)))
        self.address_taken(a, ins, I)
        if self.bios and op in ("sh", "sw"):
            I("if ((addr & %du) != 0) { cpu_address_error_fatal(ctx, addr, %s); goto L_ret; }"
              % (1 if op == "sh" else 3, _u(a)))
        I("const u32 v = %s;" % self.gpr(rt))
        if op in PLAIN_STORES:
            I("exec_store_pc = %s;" % _u(a))
            slot, val, size = PLAIN_STORES[op]
            self.plain_store(a, I, slot, val, size)
        else:
            self.leave_point(I)
            I("exec_store_pc = %s;" % _u(a))
            I("const u32 al = addr & ~3u;")
            self.leave_point(I)
            I("const u32 old = ctx->read32(al);")
            if op == "swl":
                I("static constexpr u32 keep[4] = {0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u, 0u};")
                I("const u32 merged = (old & keep[addr & 3u]) | (v >> ((3u - (addr & 3u)) * 8u));")
            else:
                I("static constexpr u32 keep[4] = {0u, 0xFFu, 0xFFFFu, 0xFFFFFFu};")
                I("const u32 merged = (old & keep[addr & 3u]) | (v << ((addr & 3u) * 8u));")
            I("ctx->write32(al, merged);")
        I("pgxp_on_store(ctx, %s, addr, v);" % W)

    def cop2(self, a, ins, I, ind):
        op, rt, rd = ins.op, ins.rt, ins.rd
        W = _u(ins.word)
        self.step(0, ind + 1)
        data_read_direct = {0, 2, 4, 6, 12, 13, 14, 20, 21, 22, 23, 24, 25, 26, 27, 30}
        data_write_direct = {0, 2, 4, 6, 20, 21, 22, 23, 24, 25, 26, 27}
        ctrl_direct = set(range(0, 4)) | set(range(5, 12)) | set(range(13, 20)) | set(range(21, 26)) | {28}
        if op == "c2":
            I("gte_command(ctx, %s);" % _u(ins.word & 0x1FFFFFF))
            return
        if op in ("mfc2", "cfc2"):
            I("cpu_gte_wait_load(ctx, %du);" % rt)
            if op == "mfc2":
                src = ("ctx->gte_data[%d]" % rd) if rd in data_read_direct else "gte_read_data(ctx, %du)" % rd
            else:
                src = ("ctx->gte_ctrl[%d]" % rd) if rd in ctrl_direct else "gte_read_control(ctx, %du)" % rd
            I("const u32 v = %s;" % src)
            if rt != 0:
                self.set_gpr(I, rt, "v")
            I("pgxp_on_cop2_transfer(ctx, %s, v, 0u);" % W)
            return
        if op in ("mtc2", "ctc2"):
            I("cpu_gte_wait(ctx);")
            I("const u32 v = %s;" % self.gpr(rt))
            if op == "mtc2":
                I(("ctx->gte_data[%d] = v;" % rd) if rd in data_write_direct
                  else "gte_write_data(ctx, %du, v);" % rd)
            else:
                I(("ctx->gte_ctrl[%d] = v;" % rd) if rd in ctrl_direct
                  else "gte_write_control(ctx, %du, v);" % rd)
            I("pgxp_on_cop2_transfer(ctx, %s, v, 0u);" % W)
            return
        I("cpu_gte_wait(ctx);")
        I("const u32 addr = %s + %s;" % (self.gpr(ins.rs), _u(ins.simm)))
        if op == "lwc2":
            I("const u32 v = cpu_load32_region_timed(ctx, addr);")
            I(("ctx->gte_data[%d] = v;" % rt) if rt in data_write_direct
              else "gte_write_data(ctx, %du, v);" % rt)
        else:
            self.leave_point(I)
            I("exec_store_pc = %s;" % _u(a))
            I("const u32 v = %s;" % (("ctx->gte_data[%d]" % rt) if rt in data_read_direct
                                     else "gte_read_data(ctx, %du)" % rt))
            I("ctx->write32(addr, v);")
            I("gte_swc2_hook(addr, %du);" % rt)
        I("pgxp_on_cop2_transfer(ctx, %s, v, addr);" % W)


def function_name(opts, fn):
    return "%s_fn_%08x" % (opts.stem, fn.entry)


def emit_functions(img, funcs, opts):
    """The host functions of funcs, as source lines."""
    out = []
    for fn in funcs:
        out.extend(_FunctionEmitter(img, fn, opts).emit())
    return out


def emit_unit(img, funcs, opts):
    """The C++ source text of one unit holding funcs."""
    out = []
    out.append("// Generated by tools/translator from %s; do not edit." % (opts.source_name or "an image"))
    out.append("// %d functions, %s instruction rules." % (len(funcs), opts.family))
    out.append("#include <cstdint>")
    out.append("")
    out.append('#include "core/aot_abi.h"')
    out.append('#include "core/clock_tu.h"')
    out.append('#include "core/aot_tu.h"')
    out.append('#include "%s.h"' % opts.stem)
    out.append("")
    out.append("#pragma GCC diagnostic ignored \"-Wunused-label\"")
    out.append("")
    out.extend(emit_patch_checks(opts))
    out.extend(emit_functions(img, funcs, opts))
    out.append("const aot_unit_function %s_functions[] = {" % opts.stem)
    for fn in funcs:
        out.append("  {%s, %s, %s, %s_fn_%08x}," % (_u(opts.key(fn.entry)), _u(fn.entry),
                                                   _u(fn.end), opts.stem, fn.entry))
    out.append("};")
    out.append("const u32 %s_function_count = %d;" % (opts.stem, len(funcs)))
    rows = sorted((opts.resume(r), opts.key(fn.entry)) for fn in funcs
                  for r in opts.resume_points(fn))
    out.append("const aot_unit_resume %s_resumes[] = {" % opts.stem)
    for pc, key in rows:
        out.append("  {%s, %s}," % (_u(pc), _u(key)))
    if not rows:
        out.append("  {0u, 0u},")
    out.append("};")
    out.append("const u32 %s_resume_count = %d;" % (opts.stem, len(rows)))
    out.append("")
    return split_unit.unit_text.join(out)


def emit_header(funcs, opts):
    """The unit's header: its listing and its host functions."""
    out = ["// Generated by tools/translator; do not edit.", "#pragma once", "",
           '#include "core/aot_abi.h"', ""]
    for fn in funcs:
        out.append("void %s_fn_%08x(cpu_state* ctx);" % (opts.stem, fn.entry))
    out.append("extern const aot_unit_function %s_functions[];" % opts.stem)
    out.append("extern const u32 %s_function_count;" % opts.stem)
    out.append("extern const aot_unit_resume %s_resumes[];" % opts.stem)
    out.append("extern const u32 %s_resume_count;" % opts.stem)
    out.append("")
    return "\n".join(out)
