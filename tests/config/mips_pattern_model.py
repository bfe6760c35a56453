#!/usr/bin/env python3
"""Model of the instruction classes game.toml's pattern entries accept,
written from the field descriptions (opcode, rs, rt, rd, shamt, funct,
immediate), not from the masks the runtime uses.

    mips_pattern_model.py SEED COUNT

prints COUNT lines "WORD REG FLAGS": a word in hex, a register 0..31 and one
0/1 character per class in the order of CLASSES below. The words are drawn
from SEED with a bias towards the opcodes, functions, registers and
immediates the classes are about.
"""
import random
import sys


def fields(w):
    return {
        "op": w >> 26, "rs": (w >> 21) & 31, "rt": (w >> 16) & 31, "rd": (w >> 11) & 31,
        "shamt": (w >> 6) & 31, "funct": w & 63, "imm": w & 0xFFFF,
        "simm": (w & 0xFFFF) - 0x10000 if w & 0x8000 else w & 0xFFFF,
    }


def slt_or_sltu(f):  # SLT or SLTU: SPECIAL with funct 0x2A or 0x2B
    return f["op"] == 0 and f["funct"] in (0x2A, 0x2B)


def slti_or_sltiu(f):  # opcodes 0x0A and 0x0B
    return f["op"] in (0x0A, 0x0B)


def signed_slt(f):  # SLT with shamt 0
    return f["op"] == 0 and f["funct"] == 0x2A and f["shamt"] == 0


def slti(f):
    return f["op"] == 0x0A


def bne_reg_zero(f):  # BNE with rt $zero and rs not $zero
    return f["op"] == 0x05 and f["rt"] == 0 and f["rs"] != 0


def addiu(f):
    return f["op"] == 0x09


def ori_or_lui(f):
    return f["op"] in (0x0D, 0x0F)


def addiu_or_ori(f):  # among ADDIU, ORI and LUI: not LUI
    return f["op"] in (0x09, 0x0D)


def addi_or_addiu(f):
    return f["op"] in (0x08, 0x09)


def small_load_from_zero(f):  # ADDI/ADDIU rt, $zero, imm with imm in 1..1023
    return addi_or_addiu(f) and f["rs"] == 0 and 1 <= f["simm"] <= 1023


def signed_compare(f):
    return signed_slt(f) or slti(f)


def alu_reads_reg(f, reg):
    if 0x08 <= f["op"] <= 0x0E:  # ADDI, ADDIU, SLTI, SLTIU, ANDI, ORI, XORI
        return f["rs"] == reg
    if f["op"] != 0:
        return False
    if f["funct"] in (0x00, 0x02, 0x03):  # SLL, SRL, SRA
        return f["rt"] == reg
    if f["funct"] in (0x04, 0x06, 0x07) or 0x20 <= f["funct"] <= 0x27 or f["funct"] in (0x2A, 0x2B):
        return f["rs"] == reg or f["rt"] == reg
    return False


CLASSES = [slt_or_sltu, slti_or_sltiu, signed_slt, slti, bne_reg_zero, addiu, ori_or_lui, addiu_or_ori,
           addi_or_addiu, small_load_from_zero, signed_compare]

OPS = [0x00, 0x05, 0x04, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x23, 0x2B]
FUNCTS = [0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x18, 0x20, 0x21, 0x23, 0x27, 0x28, 0x29,
          0x2A, 0x2B, 0x2C, 0x3F]
IMMS = [0, 1, 2, 0x100, 1023, 1024, 0x7FFF, 0x8000, 0xFFFF]


def draw(rng):
    reg = rng.choice([0, 1, 4, 31, rng.randrange(32)])
    if rng.random() < 0.1:
        return rng.getrandbits(32), reg
    op = rng.choice(OPS)
    rs = rng.choice([0, reg, rng.randrange(32)])
    rt = rng.choice([0, reg, rng.randrange(32)])
    if op == 0:
        low = (rng.choice([0, reg, rng.randrange(32)]) << 11) | (rng.choice([0, 0, rng.randrange(32)]) << 6)
        low |= rng.choice(FUNCTS)
    else:
        low = rng.choice(IMMS + [rng.getrandbits(16)])
    return (op << 26) | (rs << 21) | (rt << 16) | low, reg


def main():
    rng = random.Random(int(sys.argv[1]))
    for _ in range(int(sys.argv[2])):
        w, reg = draw(rng)
        f = fields(w)
        flags = "".join("1" if c(f) else "0" for c in CLASSES) + ("1" if alu_reads_reg(f, reg) else "0")
        print(f"{w:08X} {reg} {flags}")


if __name__ == "__main__":
    main()
