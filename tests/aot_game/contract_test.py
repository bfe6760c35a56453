#!/usr/bin/env python3
"""The runtime call contract of translated code, checked on generated C++.

The translator is run over a synthetic image holding every instruction
class (game unit in its three forms, and the BIOS function form) and over
the guest kit programs given on the command line. On the C++ it writes:

(a) every instruction calls the runtime entry points its class needs, with
    the arguments in the form the runtime expects (register numbers, the
    instruction word, the guest pc, the sizes), in the required order;
(b) of all runtime entry points, only the results of `precise_slice`,
    `game_can_direct_call` and `hle_syscall` are tested, each followed by
    the control it steers; the fatal calls of BIOS code are always followed
    by the return; value entry points are only used as values and every
    other entry point is called for its effect alone.

The checks are also run over deliberately broken copies of the generated
text (a dropped argument, another result tested, a missing hook), which
they must reject.

    contract_test.py TOOLS_DIR [PROGRAM.exe ...]
"""

import os
import re
import struct
import sys
import tempfile
import unittest

TOOLS = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../tools/translator")
PROGRAMS = sys.argv[1:]
del sys.argv[1:]
sys.dont_write_bytecode = True
sys.path.insert(0, TOOLS)
import mips_decoder as md  # noqa: E402
import translate  # noqa: E402

BASE = 0x80010000

# ---- the entry points and how their results may be used ----
TESTED = {"precise_slice", "game_can_direct_call", "hle_syscall"}
FATAL = {"cpu_address_error_fatal", "cpu_break_fatal", "cpu_overflow_fatal"}
VALUE = {"cpu_load8_timed", "cpu_load16_timed", "cpu_load32_timed", "cpu_load32_region_timed",
         "cpu_mult_latency_signed", "cpu_mult_latency_unsigned", "gte_read_data",
         "gte_read_control", "ctx->read32"}
EFFECT = {"cpu_fetch_hook", "cpu_block_exit_hook", "dispatch_unknown_target",
          "cpu_exception_return_mark", "cpu_exception_thread_switch", "cpu_load_delay_enabled",
          "ctx->write32", "ctx->write16", "ctx->write8", "cpu_muldiv_begin", "cpu_muldiv_wait",
          "cpu_gte_wait", "cpu_gte_wait_load", "gte_command", "gte_write_data",
          "gte_write_control", "gte_swc2_hook", "pgxp_on_alu", "pgxp_on_load", "pgxp_on_store",
          "pgxp_on_muldiv", "pgxp_on_cop2_transfer"}
ARITY = {"cpu_fetch_hook": 2, "cpu_block_exit_hook": 2, "precise_slice": 4,
         "game_can_direct_call": 1, "hle_syscall": 1, "dispatch_unknown_target": 3,
         "cpu_exception_return_mark": 0, "cpu_exception_thread_switch": 0,
         "cpu_address_error_fatal": 3, "cpu_break_fatal": 3, "cpu_overflow_fatal": 1,
         "cpu_load8_timed": 4, "cpu_load32_timed": 4, "cpu_load16_timed": 4,
         "cpu_load32_region_timed": 2, "cpu_load_delay_enabled": 0, "ctx->read32": 1,
         "ctx->write32": 2, "ctx->write16": 2, "ctx->write8": 2,
         "cpu_mult_latency_signed": 1, "cpu_mult_latency_unsigned": 1, "cpu_muldiv_begin": 2,
         "cpu_muldiv_wait": 1, "cpu_gte_wait": 1, "cpu_gte_wait_load": 2, "gte_command": 2,
         "gte_read_data": 2, "gte_read_control": 2, "gte_write_data": 3, "gte_write_control": 3,
         "gte_swc2_hook": 2, "pgxp_on_alu": 5, "pgxp_on_load": 4, "pgxp_on_store": 4,
         "pgxp_on_muldiv": 6, "pgxp_on_cop2_transfer": 4}
# Never in game code. (A game's own exception handler may end in RFE, whose
# translation marks the return like kernel code does.)
BIOS_ONLY = FATAL | {"cpu_exception_thread_switch"}

_CALL = re.compile(r"(?<![\w>])(%s)\(" % "|".join(
    re.escape(n) for n in sorted(ARITY, key=len, reverse=True)))


def split_args(text, open_pos):
    """(argument texts, index after the closing parenthesis) of the call
    whose '(' is at open_pos."""
    depth, args, cur, i = 0, [], "", open_pos
    while i < len(text):
        c = text[i]
        if c == "(":
            depth += 1
            if depth > 1:
                cur += c
        elif c == ")":
            depth -= 1
            if depth == 0:
                if cur.strip():
                    args.append(cur.strip())
                return args, i + 1
            cur += c
        elif c == "," and depth == 1:
            args.append(cur.strip())
            cur = ""
        else:
            cur += c
        i += 1
    raise AssertionError("unbalanced call at %r" % text[open_pos - 20:open_pos + 40])


def calls(text):
    """Every entry-point call of text: (name, args, line, prefix, suffix)."""
    out = []
    for line in text.split("\n"):
        if line.lstrip().startswith("//"):
            continue
        for m in _CALL.finditer(line):
            args, end = split_args(line, m.end() - 1)
            out.append((m.group(1), args, line, line[:m.start()], line[end:]))
    return out


def use_of(prefix, suffix):
    """How a call's result is used: 'tested', 'value' or 'effect'."""
    p, s = prefix.rstrip(), suffix.lstrip()
    if re.match(r"(!=|==|&&|\|\||\?|<|>)", s) or re.search(r"(\bif \(|\bwhile \(|!|&&|\|\||\?)$", p):
        return "tested"
    if s.startswith(";") and (p.strip() == "" or p.endswith("{") or p.endswith(";")):
        return "effect"
    return "value"


def check_results(text, game):
    """(b): the result rules over the whole generated text; a list of faults."""
    faults = []
    lines = text.split("\n")
    for name, args, line, prefix, suffix in calls(text):
        use = use_of(prefix, suffix)
        where = line.strip()
        if len(args) != ARITY[name]:
            faults.append("%s takes %d arguments, given %d: %s" % (name, ARITY[name], len(args), where))
        if game and name in BIOS_ONLY:
            faults.append("game code calls %s: %s" % (name, where))
        if name in TESTED:
            if use != "tested":
                faults.append("the result of %s is not tested: %s" % (name, where))
            elif name == "game_can_direct_call":
                if not re.search(r"game_can_direct_call\([^()]*\) != 0\) \{$", line):
                    faults.append("game_can_direct_call does not guard a direct call: %s" % where)
            elif not re.search(re.escape(name) + r"\([^()]*\) != 0\) goto L_ret;$", line):
                faults.append("a nonzero %s does not leave through the return path: %s" % (name, where))
        elif use == "tested":
            faults.append("the result of %s is tested: %s" % (name, where))
        elif name in VALUE and use != "value":
            faults.append("the value of %s is dropped: %s" % (name, where))
        elif name not in VALUE and use != "effect":
            faults.append("the result of %s is used: %s" % (name, where))
    # A direct call follows the guard; otherwise the pc is stored.
    for i, line in enumerate(lines):
        m = re.search(r"game_can_direct_call\((0x[0-9A-F]{8})u\) != 0\) \{$", line)
        if m:
            if not re.match(r"\s*\w+\(ctx\);$", lines[i + 1]) or lines[i + 2].strip() != "} else {" \
                    or lines[i + 3].strip() != "ctx->pc = %su;" % m.group(1):
                faults.append("the direct call at line %d is not as required" % (i + 1))
        for f in FATAL:
            if re.search(r"\b%s\(" % f, line):
                tail = line.split(f, 1)[1]
                if "goto L_ret;" not in tail and lines[i + 1].strip() != "goto L_ret;":
                    faults.append("%s is not followed by the return: %s" % (f, line.strip()))
    return faults


# ---- per-instruction requirements ----
_HEAD = re.compile(r"^\s*// 0x([0-9A-F]{8})(?: \(delay slot\))?: ")


def segments(text):
    """guest address -> list of the code texts translating it (one per host
    function that holds it), from its comment up to the next instruction."""
    out, cur, buf = {}, None, []
    for line in text.split("\n"):
        m = _HEAD.match(line)
        if m or re.match(r"^(void |static |const |// ---- )", line):
            if cur is not None:
                out.setdefault(cur, []).append("\n".join(buf))
            cur, buf = (int(m.group(1), 16) if m else None), []
        if cur is not None:
            buf.append(line)
    if cur is not None:
        out.setdefault(cur, []).append("\n".join(buf))
    return out


def in_order(seg, patterns):
    """The first pattern not found after the previous one, or None."""
    pos = 0
    for p in patterns:
        m = re.compile(p, re.M).search(seg, pos)
        if not m:
            return p
        pos = m.end()
    return None


def U(v):
    return re.escape("0x%08Xu" % (v & 0xFFFFFFFF))


def mask(*regs):
    m = 0
    for r in regs:
        m |= 1 << r
    return m


STEP = r"(tu_timing_step_mask|\w+_tu_timing_step)\(ctx, 0x[0-9A-F]{8}u\);"
DATA_READ_DIRECT = {0, 2, 4, 6, 12, 13, 14, 20, 21, 22, 23, 24, 25, 26, 27, 30}
DATA_WRITE_DIRECT = {0, 2, 4, 6, 20, 21, 22, 23, 24, 25, 26, 27}
CTRL_DIRECT = set(range(0, 4)) | set(range(5, 12)) | set(range(13, 20)) | set(range(21, 26)) | {28}


def required(a, ins, game, compact):
    """The ordered call patterns the translation of ins at a must hold."""
    W, c, op = U(ins.word), ins.cls, ins.op
    rs, rt, rd = ins.rs, ins.rt, ins.rd
    if c in (md.ALU_R, md.SHIFT, md.SHIFTV, md.ALU_I, md.LUI):
        dest = rt if c in (md.ALU_I, md.LUI) else rd
        if dest == 0:
            return [STEP]
        return [STEP, r"ctx->gpr\[%d\] = r?" % dest, r"pgxp_on_alu\(ctx, %s, [^,]+, [^,]+, [^,]+\);" % W]
    if c == md.LOAD:
        m = U(mask(rs))
        if op == "lw" or op in ("lwl", "lwr"):
            fn = "cpu_load32_timed" if compact else "(tu_ram_load32_fast|cpu_load32_timed)"
        elif op in ("lh", "lhu"):
            fn = "cpu_load16_timed" if compact else "(tu_ram_load16_fast|cpu_load16_timed)"
        else:
            fn = "cpu_load8_timed"
        addr = r"addr & ~3u" if op in ("lwl", "lwr") else "addr"
        pats = [r"%s\(ctx, %s, %d, %s\)" % (fn, re.escape(addr), rt, m)]
        if rt != 0:
            pats += [r"ctx->gpr\[%d\] = v;" % rt, r"pgxp_on_load\(ctx, %s, addr, v\);" % W]
        return pats
    if c == md.STORE:
        write = {"sw": r"ctx->write32\(addr, v\);", "sh": r"ctx->write16\(addr, v & 0xFFFFu\);",
                 "sb": r"ctx->write8\(addr, v & 0xFFu\);"}.get(op)
        pats = [STEP, r"exec_store_pc = %s;" % U(a)]
        if write is None:
            pats += [r"ctx->read32\(al\)", r"ctx->write32\(al, merged\);"]
        else:
            pats.append(write)
        return pats + [r"pgxp_on_store\(ctx, %s, addr, v\);" % W]
    if c == md.MULDIV:
        lat = {"mult": r"cpu_mult_latency_signed\(a\)", "multu": r"cpu_mult_latency_unsigned\(a\)"}.get(op, "37u")
        return [STEP, r"ctx->lo = ", r"cpu_muldiv_begin\(ctx, %s\);" % lat,
                r"pgxp_on_muldiv\(ctx, %s, ctx->hi, ctx->lo, a, b\);" % W]
    if c == md.MFHILO:
        pats = [STEP, r"const u32 v = ctx->%s;" % op[2:]]
        if rd != 0:
            pats.append(r"ctx->gpr\[%d\] = v;" % rd)
        pats.append(r"cpu_muldiv_wait\(ctx\);")
        if rd != 0:
            pats.append(r"pgxp_on_alu\(ctx, %s, v, v, 0u\);" % W)
        return pats
    if c == md.MTHILO:
        return [STEP, r"ctx->%s = v;" % op[2:], r"pgxp_on_alu\(ctx, %s, v, v, 0u\);" % W]
    if c == md.SYSCALL:
        return [STEP, r"ctx->pc = %s;" % U(a), r"hle_syscall\(ctx\)"]
    if c == md.COP2:
        return [STEP, r"gte_command\(ctx, %s\);" % U(ins.word & 0x1FFFFFF)]
    if c in (md.MFC2, md.CFC2):
        if c == md.MFC2:
            src = r"ctx->gte_data\[%d\]" % rd if rd in DATA_READ_DIRECT else r"gte_read_data\(ctx, %du\)" % rd
        else:
            src = r"ctx->gte_ctrl\[%d\]" % rd if rd in CTRL_DIRECT else r"gte_read_control\(ctx, %du\)" % rd
        return [STEP, r"cpu_gte_wait_load\(ctx, %du\);" % rt, r"const u32 v = %s;" % src,
                r"pgxp_on_cop2_transfer\(ctx, %s, v, 0u\);" % W]
    if c in (md.MTC2, md.CTC2):
        if c == md.MTC2:
            dst = r"ctx->gte_data\[%d\] = v;" % rd if rd in DATA_WRITE_DIRECT else r"gte_write_data\(ctx, %du, v\);" % rd
        else:
            dst = r"ctx->gte_ctrl\[%d\] = v;" % rd if rd in CTRL_DIRECT else r"gte_write_control\(ctx, %du, v\);" % rd
        return [STEP, r"cpu_gte_wait\(ctx\);", dst, r"pgxp_on_cop2_transfer\(ctx, %s, v, 0u\);" % W]
    if c == md.LWC2:
        dst = r"ctx->gte_data\[%d\] = v;" % rt if rt in DATA_WRITE_DIRECT else r"gte_write_data\(ctx, %du, v\);" % rt
        return [STEP, r"cpu_gte_wait\(ctx\);", r"cpu_load32_region_timed\(ctx, addr\)", dst,
                r"pgxp_on_cop2_transfer\(ctx, %s, v, addr\);" % W]
    if c == md.SWC2:
        src = r"ctx->gte_data\[%d\]" % rt if rt in DATA_READ_DIRECT else r"gte_read_data\(ctx, %du\)" % rt
        return [STEP, r"cpu_gte_wait\(ctx\);", r"exec_store_pc = %s;" % U(a), r"const u32 v = %s;" % src,
                r"ctx->write32\(addr, v\);", r"gte_swc2_hook\(addr, %du\);" % rt,
                r"pgxp_on_cop2_transfer\(ctx, %s, v, addr\);" % W]
    if c == md.BREAK and not game:
        return [STEP, r"cpu_break_fatal\(ctx, %s, %s\);" % (U(ins.code20), U(a))]
    if c == md.RFE:
        return [STEP, r"cpu_exception_return_mark\(\);"]
    return []


def check_instructions(text, img, addrs, game, compact):
    """(a): the per-instruction calls, the block ends and the block starts."""
    faults = []
    segs = segments(text)
    for a in addrs:
        ins = img.insn(a)
        for seg in segs.get(a, []):
            if ins.is_transfer():
                # The slot, then the flush, then the hook with the continuing pc.
                tail = "\n".join(segs[a + 4][0].split("\n")) if a + 4 in segs else ""
                region = seg + "\n" + tail
                miss = in_order(region, [r"// 0x%08X \(delay slot\)" % (a + 4), r"tu_flush_cycles\(\);",
                                         r"cpu_block_exit_hook\(ctx, [^,()]+\);", r"(goto |ctx->pc = )"])
                if miss:
                    faults.append("0x%08x %s: block end lacks %s" % (a, ins.op, miss))
                continue
            miss = in_order(seg, required(a, ins, game, compact))
            if miss:
                faults.append("0x%08x %s: lacks %s" % (a, ins.op, miss))
    if game:
        lines = text.split("\n")
        for i, line in enumerate(lines):
            m = re.match(r"^L_([0-9a-f]{8}):;$", line)
            if not m:
                continue
            b = int(m.group(1), 16)
            j = i + 1
            if lines[j].strip().startswith("lockstep_block_boundary("):
                j += 1
            if not re.fullmatch(r"\s*if \(exec_precise_slice_enabled != 0 && precise_slice\(ctx, %s, "
                                r"[1-9]\d*u, 0u\) != 0\) goto L_ret;" % U(b), lines[j]) \
                    or lines[j + 1].strip() != "cpu_fetch_hook(ctx, 0x%08Xu);" % b:
                faults.append("block 0x%08x does not start with the slice call and the fetch" % b)
        # Each instruction on a 16-byte line boundary fetches (in its block start or itself).
        for a in addrs:
            if a % 16 == 0:
                for seg in segs.get(a, []):
                    if "cpu_fetch_hook(ctx, 0x%08Xu);" % a not in seg and \
                            "L_%08x:;" % a not in text:
                        faults.append("0x%08x: no fetch at the cache line" % a)
    return faults


# ---- the synthetic image ----
def R(funct, rs=0, rt=0, rd=0, sa=0):
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct


def I(op, rs, rt, imm):
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF)


def cop(n, sub, rt, rd):
    return ((16 + n) << 26) | (sub << 21) | (rt << 16) | (rd << 11)


NOP, JR_RA = 0, R(8, rs=31)
BODY = [R(33, 4, 5, 2), R(35, 4, 5, 3), R(32, 4, 5, 6), R(34, 4, 5, 7), R(36, 4, 5, 8),
        R(37, 4, 5, 9), R(38, 4, 5, 10), R(39, 4, 5, 11), R(42, 4, 5, 12), R(43, 4, 5, 13),
        R(0, 0, 5, 14, 3), R(2, 0, 5, 15, 4), R(3, 0, 5, 16, 5), R(4, 4, 5, 17), R(6, 4, 5, 18),
        R(7, 4, 5, 19), R(33, 4, 5, 0),
        I(8, 4, 2, 5), I(9, 4, 3, -1), I(10, 4, 6, 7), I(11, 4, 7, 7), I(12, 4, 8, 0xFF),
        I(13, 4, 9, 0xF0), I(14, 4, 10, 0x0F), I(15, 0, 11, 0x8001), I(9, 4, 0, 1),
        I(32, 29, 2, 0), I(36, 29, 3, 1), I(33, 29, 6, 2), I(37, 29, 7, 2), I(35, 29, 8, 4),
        I(34, 29, 9, 5), I(38, 29, 10, 6), I(35, 29, 0, 8),
        I(40, 29, 2, 0), I(41, 29, 3, 2), I(43, 29, 6, 4), I(42, 29, 7, 5), I(46, 29, 8, 6),
        R(24, 4, 5), R(25, 4, 5), R(26, 4, 5), R(27, 4, 5), R(16, rd=2), R(18, rd=3), R(18, rd=0),
        R(17, 4), R(19, 5),
        cop(0, 0, 2, 12), cop(2, 0, 2, 15), cop(2, 0, 3, 0), cop(2, 2, 6, 4), cop(2, 2, 7, 0),
        cop(2, 4, 8, 15), cop(2, 4, 9, 0), cop(2, 6, 10, 4), cop(2, 6, 11, 0),
        I(50, 29, 15, 0), I(50, 29, 0, 4), I(58, 29, 15, 8), I(58, 29, 0, 12), 0x4A180001,
        R(12)]
# A branch into the middle of straight code (a block that falls into the
# next), a call, a jump, a register call and the return.
TAIL_OFF = len(BODY) * 4
TAIL = [I(4, 0, 0, 2), NOP,                  # beq $0,$0 -> +12: skips one word
        R(33, 4, 5, 2),                      # the skipped word
        R(33, 4, 5, 3),                      # branch target: a new block
        I(5, 4, 5, -2), NOP,                 # bne back to the target
        0, 0]                                # jal sub, nop (filled in)


def program(bios):
    words = list(BODY)
    if bios:
        words += [R(13) | (0x12345 << 6), 0x42000010]   # break 0x12345, rfe
    jal_at = len(words) + len(TAIL) - 2
    words += TAIL
    sub = BASE + 4 * (jal_at + 2 + 4)
    words[jal_at] = (3 << 26) | ((sub >> 2) & 0x03FFFFFF)
    words[jal_at + 1] = NOP
    after = BASE + 4 * (jal_at + 2 + 4)
    words += [R(9, rs=25, rd=31), NOP, (2 << 26) | ((after >> 2) & 0x03FFFFFF), NOP]
    words += [JR_RA, NOP]                                 # sub: return
    return words, sub


def translate_words(words, seeds, out_dir, stem, extra):
    path = os.path.join(out_dir, stem + ".bin")
    with open(path, "wb") as f:
        f.write(b"".join(struct.pack("<I", w) for w in words))
    args = ["--image", path, "--base", hex(BASE), "--stem", stem, "--out-dir", out_dir]
    for s in seeds:
        args += ["--seed", hex(s)]
    rc = translate.main(args + extra)
    if rc != 0:
        raise AssertionError("translate failed for %s" % stem)
    with open(os.path.join(out_dir, stem + ".cpp")) as f:
        return f.read()


def translated_addrs(text):
    return sorted({int(m.group(1), 16) for m in map(_HEAD.match, text.split("\n")) if m})


class Contract(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        cls.units = {}
        words, sub = program(False)
        end = hex(BASE + 4 * len(words))
        game = ["--game-unit", "--discovery", "whole-image", "--code-end", end]
        span = "%s:%s" % (hex(BASE), end)
        cls.units["fn"] = translate_words(words, [BASE, sub], d, "c_fn", game)
        cls.units["blk"] = translate_words(words, [BASE, sub], d, "c_blk", game + ["--block-range", span])
        cls.units["cmp"] = translate_words(words, [BASE, sub], d, "c_cmp", game + ["--compact-range", span])
        bwords, bsub = program(True)
        cls.units["bios"] = translate_words(bwords, [BASE, bsub], d, "c_bios", ["--no-strict"])
        cls.images = {k: (words if k != "bios" else bwords) for k in cls.units}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def img(self, kind):
        return translate.discovery.Image(b"".join(struct.pack("<I", w) for w in self.images[kind]), BASE)

    def test_every_instruction_calls_its_entry_points_with_their_arguments(self):
        for kind, text in self.units.items():
            with self.subTest(kind):
                img = self.img(kind)
                addrs = translated_addrs(text)
                self.assertEqual(len(addrs), len(self.images[kind]), "every word is translated")
                self.assertEqual(check_instructions(text, img, addrs, kind != "bios", kind == "cmp"), [])

    def test_only_the_steering_results_are_tested(self):
        for kind, text in self.units.items():
            with self.subTest(kind):
                self.assertEqual(check_results(text, kind != "bios"), [])

    def test_every_entry_point_the_instructions_need_appears(self):
        seen = {k: {c[0] for c in calls(t)} for k, t in self.units.items()}
        game_need = {"cpu_fetch_hook", "cpu_block_exit_hook", "precise_slice", "hle_syscall",
                     "cpu_load8_timed", "cpu_load32_region_timed", "ctx->read32", "ctx->write32",
                     "ctx->write16", "ctx->write8", "cpu_mult_latency_signed",
                     "cpu_mult_latency_unsigned", "cpu_muldiv_begin", "cpu_muldiv_wait",
                     "cpu_gte_wait", "cpu_gte_wait_load", "gte_command", "gte_read_data",
                     "gte_read_control", "gte_write_data", "gte_write_control", "gte_swc2_hook",
                     "pgxp_on_alu", "pgxp_on_load", "pgxp_on_store", "pgxp_on_muldiv",
                     "pgxp_on_cop2_transfer"}
        for kind in ("fn", "blk", "cmp"):
            self.assertEqual(game_need - seen[kind], set(), kind)
        # The compact form takes the general timed loads; a block that runs
        # into the next block chains to it.
        self.assertTrue({"cpu_load32_timed", "cpu_load16_timed"} <= seen["cmp"])
        self.assertIn("game_can_direct_call", seen["blk"])
        self.assertIn("game_can_direct_call", seen["cmp"])
        self.assertTrue({"cpu_address_error_fatal", "cpu_break_fatal", "cpu_overflow_fatal",
                         "cpu_exception_return_mark", "hle_syscall"} <= seen["bios"])

    def test_the_kit_programs_keep_the_contract(self):
        if not PROGRAMS:
            self.skipTest("no kit programs given")
        for exe in PROGRAMS:
            with self.subTest(os.path.basename(exe)), tempfile.TemporaryDirectory() as d:
                with open(exe, "rb") as f:
                    data = f.read()
                t_addr = struct.unpack_from("<I", data, 0x18)[0]
                img = translate.discovery.Image(data[0x800:], t_addr)
                for form in ([], ["--compact-range", "0x80000000:0x80200000"]):
                    self.assertEqual(translate.main(["--image", exe, "--psx-exe", "--game-unit",
                                                     "--discovery", "whole-image", "--stem", "k",
                                                     "--out-dir", d] + form), 0)
                    with open(os.path.join(d, "k.cpp")) as f:
                        text = f.read()
                    self.assertEqual(check_results(text, True), [])
                    self.assertEqual(check_instructions(text, img, translated_addrs(text), True,
                                                        bool(form)), [])

    def test_the_checks_reject_a_broken_translation(self):
        text = self.units["fn"]
        img = self.img("fn")
        addrs = translated_addrs(text)
        broken = {
            "dropped slice argument": text.replace(", 0u) != 0) goto L_ret;", ") != 0) goto L_ret;", 1),
            "load result tested": re.sub(r"const u32 b = (cpu_load8_timed\([^;]*\));",
                                         r"if (\1 != 0) goto L_ret; const u32 b = 0;", text, count=1),
            "wait result used": text.replace("cpu_muldiv_wait(ctx);", "ctx->hi = cpu_muldiv_wait(ctx);", 1),
            "syscall result ignored": text.replace("if (hle_syscall(ctx) != 0) goto L_ret;", "hle_syscall(ctx);", 1),
            "store pc dropped": re.sub(r"exec_store_pc = [^;]*;", "", text, count=1),
            "pgxp word dropped": re.sub(r"pgxp_on_muldiv\(ctx, 0x[0-9A-F]{8}u, ", "pgxp_on_muldiv(ctx, ", text, count=1),
            "hook before flush": text.replace("tu_flush_cycles();\n    cpu_block_exit_hook(ctx, t);",
                                              "cpu_block_exit_hook(ctx, t);", 1),
            "wrong register": text.replace("cpu_gte_wait_load(ctx, 2u);", "cpu_gte_wait_load(ctx, 3u);", 1),
            "fatal call in game code": text.replace("hle_syscall(ctx) != 0) goto L_ret;",
                                                    "hle_syscall(ctx) != 0) goto L_ret;\n cpu_overflow_fatal(ctx); goto L_ret;", 1),
        }
        for what, b in broken.items():
            with self.subTest(what):
                self.assertNotEqual(b, text, "the mutation applies")
                self.assertNotEqual(check_results(b, True) + check_instructions(b, img, addrs, True, False), [])


if __name__ == "__main__":
    unittest.main()
