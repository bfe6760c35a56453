"""MIPS I (R3000A) instruction decoder of the ahead-of-time translator.

decode(word) turns one little-endian instruction word into an `Insn` record:
its mnemonic, fields and class. Encodings are taken strictly: a word whose
must-be-zero fields are not zero is not an instruction of this CPU and
decodes as class "reserved", as do the coprocessor branches and every
opcode the R3000A does not implement. The instructions of the coprocessors
this console lacks (COP1, COP3, LWC1, LWC3, SWC1, SWC3) decode as class
"cop_absent": coprocessor-unusable while SR does not mark the coprocessor
usable, nothing otherwise. The COP0 words that name no operation on this
CPU (rs 1, 3, 5, 7 and 9 to 15, and the CO forms other than RFE: it has no
TLB) decode as class "cop0_none": nothing while coprocessor 0 is usable
(kernel mode or SR's CU0 set), coprocessor-unusable otherwise. Both render
as `.word` like a reserved word. Insn.text(pc) renders the instruction the way
GNU objdump prints it with `-M no-aliases,gpr-names=numeric,cp0-names=numeric`,
so the decoder can be checked word for word against that tool.

The decoder knows nothing about translation; code discovery and the emitters
read the record's class, fields and the register sets it reports.
"""

from dataclasses import dataclass

# Instruction classes (Insn.cls).
ALU_R = "alu_r"        # add addu sub subu and or xor nor slt sltu
SHIFT = "shift"        # sll srl sra (by sa)
SHIFTV = "shiftv"      # sllv srlv srav
ALU_I = "alu_i"        # addi addiu slti sltiu andi ori xori
LUI = "lui"
LOAD = "load"          # lb lbu lh lhu lw lwl lwr
STORE = "store"        # sb sh sw swl swr
MULDIV = "muldiv"      # mult multu div divu
MFHILO = "mfhilo"      # mfhi mflo
MTHILO = "mthilo"      # mthi mtlo
BRANCH = "branch"      # beq bne blez bgtz bltz bgez bltzal bgezal
JUMP = "jump"          # j
JAL = "jal"
JR = "jr"
JALR = "jalr"
SYSCALL = "syscall"
BREAK = "break"
MFC0 = "mfc0"
MTC0 = "mtc0"
RFE = "rfe"
MFC2 = "mfc2"
CFC2 = "cfc2"
MTC2 = "mtc2"
CTC2 = "ctc2"
LWC0 = "lwc0"
SWC0 = "swc0"
LWC2 = "lwc2"
SWC2 = "swc2"
COP2 = "cop2"          # GTE command (bit 25 set)
RESERVED = "reserved"
COP_ABSENT = "cop_absent"  # an instruction of coprocessor 1 or 3 (cop_number)
COP0_NONE = "cop0_none"    # a COP0 word that names no operation

TRANSFER_CLASSES = (BRANCH, JUMP, JAL, JR, JALR)


@dataclass(frozen=True)
class Insn:
    """One decoded instruction word."""

    word: int        # raw 32-bit word
    op: str          # canonical mnemonic ("reserved" for a non-instruction)
    cls: str         # instruction class, one of the constants above
    rs: int          # bits 21..25
    rt: int          # bits 16..20
    rd: int          # bits 11..15
    sa: int          # bits 6..10
    imm: int         # bits 0..15, unsigned

    @property
    def simm(self):
        """The immediate sign-extended (as a Python int)."""
        return self.imm - 0x10000 if self.imm & 0x8000 else self.imm

    @property
    def index(self):
        """The 26-bit jump index of J and JAL."""
        return self.word & 0x03FFFFFF

    @property
    def code20(self):
        """The 20-bit code field of SYSCALL and BREAK."""
        return (self.word >> 6) & 0xFFFFF

    @property
    def cop_number(self):
        """The coprocessor a COP, LWC or SWC instruction names."""
        return (self.word >> 26) & 3

    def is_transfer(self):
        """True for branches and jumps (the instructions with a delay slot)."""
        return self.cls in TRANSFER_CLASSES

    def branch_target(self, pc):
        """Target of a conditional branch at pc."""
        return (pc + 4 + (self.simm << 2)) & 0xFFFFFFFF

    def jump_target(self, pc):
        """Target of J or JAL at pc."""
        return ((pc + 4) & 0xF0000000) | (self.index << 2)

    def gpr_writes(self):
        """General registers (other than r0) this instruction writes."""
        c = self.cls
        if c in (ALU_R, SHIFT, SHIFTV, MFHILO):
            r = {self.rd}
        elif c in (ALU_I, LUI, LOAD, MFC0, MFC2, CFC2):
            r = {self.rt}
        elif c == JAL or (c == BRANCH and self.op in ("bltzal", "bgezal")):
            r = {31}
        elif c == JALR:
            r = {self.rd}
        else:
            r = set()
        r.discard(0)
        return r

    def text(self, pc):
        """The instruction as objdump prints it: mnemonic, tab, operands."""
        return _format(self, pc)


def _r(n):
    return "$%d" % n


def _hex(v):
    return "0x%x" % v


def _mem(i):
    return "%d(%s)" % (i.simm, _r(i.rs))


_SPECIAL = {
    0x00: ("sll", SHIFT), 0x02: ("srl", SHIFT), 0x03: ("sra", SHIFT),
    0x04: ("sllv", SHIFTV), 0x06: ("srlv", SHIFTV), 0x07: ("srav", SHIFTV),
    0x08: ("jr", JR), 0x09: ("jalr", JALR),
    0x0C: ("syscall", SYSCALL), 0x0D: ("break", BREAK),
    0x10: ("mfhi", MFHILO), 0x11: ("mthi", MTHILO),
    0x12: ("mflo", MFHILO), 0x13: ("mtlo", MTHILO),
    0x18: ("mult", MULDIV), 0x19: ("multu", MULDIV),
    0x1A: ("div", MULDIV), 0x1B: ("divu", MULDIV),
    0x20: ("add", ALU_R), 0x21: ("addu", ALU_R), 0x22: ("sub", ALU_R),
    0x23: ("subu", ALU_R), 0x24: ("and", ALU_R), 0x25: ("or", ALU_R),
    0x26: ("xor", ALU_R), 0x27: ("nor", ALU_R),
    0x2A: ("slt", ALU_R), 0x2B: ("sltu", ALU_R),
}

# Fields that must be zero per SPECIAL class: (rs, rt, rd, sa).
_SPECIAL_ZERO = {
    SHIFT: (1, 0, 0, 0), SHIFTV: (0, 0, 0, 1), JR: (0, 1, 1, 1),
    JALR: (0, 1, 0, 1), MFHILO: (1, 1, 0, 1), MTHILO: (0, 1, 1, 1),
    MULDIV: (0, 0, 1, 1), ALU_R: (0, 0, 0, 1),
}

_PRIMARY = {
    0x02: ("j", JUMP), 0x03: ("jal", JAL),
    0x04: ("beq", BRANCH), 0x05: ("bne", BRANCH),
    0x06: ("blez", BRANCH), 0x07: ("bgtz", BRANCH),
    0x08: ("addi", ALU_I), 0x09: ("addiu", ALU_I), 0x0A: ("slti", ALU_I),
    0x0B: ("sltiu", ALU_I), 0x0C: ("andi", ALU_I), 0x0D: ("ori", ALU_I),
    0x0E: ("xori", ALU_I), 0x0F: ("lui", LUI),
    0x20: ("lb", LOAD), 0x21: ("lh", LOAD), 0x22: ("lwl", LOAD),
    0x23: ("lw", LOAD), 0x24: ("lbu", LOAD), 0x25: ("lhu", LOAD),
    0x26: ("lwr", LOAD),
    0x28: ("sb", STORE), 0x29: ("sh", STORE), 0x2A: ("swl", STORE),
    0x2B: ("sw", STORE), 0x2E: ("swr", STORE),
    0x30: ("lwc0", LWC0), 0x38: ("swc0", SWC0),
    0x32: ("lwc2", LWC2), 0x3A: ("swc2", SWC2),
}

# The instructions of coprocessors 1 and 3, which this console lacks.
_COP_ABSENT = {0x11: "cop1", 0x13: "cop3", 0x31: "lwc1", 0x33: "lwc3", 0x39: "swc1", 0x3B: "swc3"}

_REGIMM = {0x00: "bltz", 0x01: "bgez", 0x10: "bltzal", 0x11: "bgezal"}


def decode(word):
    """Decodes one 32-bit instruction word into an Insn."""
    word &= 0xFFFFFFFF
    opc = word >> 26
    rs = (word >> 21) & 31
    rt = (word >> 16) & 31
    rd = (word >> 11) & 31
    sa = (word >> 6) & 31
    imm = word & 0xFFFF

    def mk(op, cls):
        return Insn(word, op, cls, rs, rt, rd, sa, imm)

    reserved = mk("reserved", RESERVED)
    if opc == 0x00:
        f = word & 63
        ent = _SPECIAL.get(f)
        if ent is None:
            return reserved
        op, cls = ent
        z = _SPECIAL_ZERO.get(cls)
        if z is not None:
            for must_zero, val in zip(z, (rs, rt, rd, sa)):
                if must_zero and val:
                    return reserved
        return mk(op, cls)
    if opc == 0x01:
        op = _REGIMM.get(rt)
        return mk(op, BRANCH) if op else reserved
    if opc in (0x06, 0x07) and rt != 0:   # blez, bgtz
        return reserved
    if opc == 0x0F and rs != 0:           # lui
        return reserved
    if opc == 0x10:                       # COP0
        if word & 0x7FF == 0 and rs in (0x00, 0x04):
            return mk("mfc0" if rs == 0 else "mtc0", MFC0 if rs == 0 else MTC0)
        if word == 0x42000010:
            return mk("rfe", RFE)
        if cop0_no_operation(word):
            return mk("cop0", COP0_NONE)
        return reserved
    if opc == 0x12:                       # COP2 (GTE)
        if word & (1 << 25):
            return mk("c2", COP2)
        if word & 0x7FF == 0 and rs in (0x00, 0x02, 0x04, 0x06):
            return mk(*{0: ("mfc2", MFC2), 2: ("cfc2", CFC2),
                        4: ("mtc2", MTC2), 6: ("ctc2", CTC2)}[rs])
        return reserved
    if opc in _COP_ABSENT:
        return mk(_COP_ABSENT[opc], COP_ABSENT)
    ent = _PRIMARY.get(opc)
    return mk(*ent) if ent else reserved


def cop0_no_operation(word):
    """True for a COP0 word that names no operation: rs 1, 3, 5, 7 and 9 to
    15, and the CO forms (rs 16 to 31) other than RFE (rs 16, function
    0x10). Not the moves (rs 0, 2, 4, 6) nor the BC0 branches (rs 8)."""
    rs = (word >> 21) & 31
    if rs >= 16:
        return not (rs == 16 and word & 0x3F == 0x10)
    return rs & 1 == 1 or rs > 8


def _format(i, pc):
    op, c = i.op, i.cls
    if c in (RESERVED, COP_ABSENT, COP0_NONE):
        return ".word\t0x%x" % i.word
    if c == ALU_R:
        if op in ("sub", "subu") and i.rs == 0:
            return "%s\t%s,%s" % ("neg" if op == "sub" else "negu", _r(i.rd), _r(i.rt))
        return "%s\t%s,%s,%s" % (op, _r(i.rd), _r(i.rs), _r(i.rt))
    if c == SHIFT:
        return "%s\t%s,%s,%s" % (op, _r(i.rd), _r(i.rt), _hex(i.sa))
    if c == SHIFTV:
        return "%s\t%s,%s,%s" % (op, _r(i.rd), _r(i.rt), _r(i.rs))
    if c == ALU_I:
        if op in ("andi", "ori", "xori"):
            return "%s\t%s,%s,%s" % (op, _r(i.rt), _r(i.rs), _hex(i.imm))
        return "%s\t%s,%s,%d" % (op, _r(i.rt), _r(i.rs), i.simm)
    if c == LUI:
        return "lui\t%s,%s" % (_r(i.rt), _hex(i.imm))
    if c in (LOAD, STORE, LWC0, SWC0, LWC2, SWC2):
        return "%s\t%s,%s" % (op, _r(i.rt), _mem(i))
    if c == MULDIV:
        if op in ("div", "divu"):
            return "%s\t$0,%s,%s" % (op, _r(i.rs), _r(i.rt))
        return "%s\t%s,%s" % (op, _r(i.rs), _r(i.rt))
    if c == MFHILO:
        return "%s\t%s" % (op, _r(i.rd))
    if c == MTHILO:
        return "%s\t%s" % (op, _r(i.rs))
    if c == BRANCH:
        t = _hex(i.branch_target(pc))
        if op in ("beq", "bne"):
            return "%s\t%s,%s,%s" % (op, _r(i.rs), _r(i.rt), t)
        return "%s\t%s,%s" % (op, _r(i.rs), t)
    if c in (JUMP, JAL):
        return "%s\t%s" % (op, _hex(i.jump_target(pc)))
    if c == JR:
        return "jr\t%s" % _r(i.rs)
    if c == JALR:
        if i.rd == 31:
            return "jalr\t%s" % _r(i.rs)
        return "jalr\t%s,%s" % (_r(i.rd), _r(i.rs))
    if c in (SYSCALL, BREAK):
        if c == SYSCALL:
            return "syscall" if i.code20 == 0 else "syscall\t%s" % _hex(i.code20)
        hi, lo = (i.word >> 16) & 0x3FF, (i.word >> 6) & 0x3FF
        if hi == 0 and lo == 0:
            return "break"
        if lo == 0:
            return "break\t%s" % _hex(hi)
        return "break\t%s,%s" % (_hex(hi), _hex(lo))
    if c in (MFC0, MTC0, MFC2, CFC2, MTC2, CTC2):
        return "%s\t%s,%s" % (op, _r(i.rt), _r(i.rd))
    if c == RFE:
        return "rfe"
    if c == COP2:
        return "c2\t%s" % _hex(i.word & 0x1FFFFFF)
    raise AssertionError(op)
