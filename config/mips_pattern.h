// MIPS R3000A instruction words as game.toml's pattern entries check them.
//
//   31    26 25   21 20   16 15   11 10    6 5     0
//  +--------+-------+-------+-------+-------+-------+
//  | opcode |  rs   |  rt   |  rd   | shamt | funct |  register form (SPECIAL)
//  +--------+-------+-------+-------+-------+-------+
//  | opcode |  rs   |  rt   |      immediate        |  immediate form
//  +--------+-------+-------+-----------------------+
//
// An entry's expected word is the instruction that must stand at its
// address; the predicates here say which instruction classes a key accepts.
#pragma once

#include "core/types.h"

constexpr u32 mips_opcode(u32 w) { return w >> 26; }
constexpr u32 mips_rs(u32 w) { return (w >> 21) & 31u; }
constexpr u32 mips_rt(u32 w) { return (w >> 16) & 31u; }
constexpr u32 mips_rd(u32 w) { return (w >> 11) & 31u; }
constexpr u32 mips_shamt(u32 w) { return (w >> 6) & 31u; }
constexpr u32 mips_funct(u32 w) { return w & 63u; }
constexpr u32 mips_imm(u32 w) { return w & 0xFFFFu; }
constexpr i32 mips_simm(u32 w) { return i32(i16(u16(w & 0xFFFFu))); }

// Primary opcodes used by the checks.
enum mips_opcode_value : u32 {
  k_mips_op_special = 0x00,
  k_mips_op_bne = 0x05,
  k_mips_op_addi = 0x08,
  k_mips_op_addiu = 0x09,
  k_mips_op_slti = 0x0A,
  k_mips_op_sltiu = 0x0B,
  k_mips_op_andi = 0x0C,
  k_mips_op_ori = 0x0D,
  k_mips_op_xori = 0x0E,
  k_mips_op_lui = 0x0F,
};

// SPECIAL function codes used by the checks.
enum mips_funct_value : u32 {
  k_mips_fn_sll = 0x00,
  k_mips_fn_srl = 0x02,
  k_mips_fn_sra = 0x03,
  k_mips_fn_sllv = 0x04,
  k_mips_fn_srlv = 0x06,
  k_mips_fn_srav = 0x07,
  k_mips_fn_add = 0x20,
  k_mips_fn_nor = 0x27,
  k_mips_fn_slt = 0x2A,
  k_mips_fn_sltu = 0x2B,
};

// SLT or SLTU (SPECIAL, funct 0x2A or 0x2B); every other field free.
constexpr bool mips_is_slt_or_sltu(u32 w) { return (w & 0xFC00003Eu) == 0x2Au; }
// SLTI or SLTIU; every other field free.
constexpr bool mips_is_slti_or_sltiu(u32 w) { return (w & 0xF8000000u) == 0x28000000u; }
// The signed register compare SLT with shamt 0; rs, rt and rd free.
constexpr bool mips_is_signed_slt(u32 w) {
  return mips_opcode(w) == k_mips_op_special && mips_funct(w) == k_mips_fn_slt && mips_shamt(w) == 0;
}
constexpr bool mips_is_slti(u32 w) { return mips_opcode(w) == k_mips_op_slti; }
// BNE rs, $zero, offset with rs not $zero.
constexpr bool mips_is_bne_reg_zero(u32 w) {
  return (w & 0xFC1F0000u) == 0x14000000u && (w & 0x03E00000u) != 0;
}
constexpr bool mips_is_addiu(u32 w) { return (w & 0xFC000000u) == 0x24000000u; }
// ORI or LUI (opcodes 0x0D and 0x0F).
constexpr bool mips_is_ori_or_lui(u32 w) { return (w & 0xF4000000u) == 0x34000000u; }
// ADDIU or ORI. The mask alone tells them from LUI only among the three
// opcodes above; on its own it would also take opcodes 0x19, 0x1D, 0x29 ...
constexpr bool mips_is_addiu_or_ori(u32 w) {
  return (mips_is_addiu(w) || mips_is_ori_or_lui(w)) && (w & 0x2C000000u) == 0x24000000u;
}
// ADDI or ADDIU.
constexpr bool mips_is_addi_or_addiu(u32 w) {
  return mips_opcode(w) == k_mips_op_addi || mips_opcode(w) == k_mips_op_addiu;
}

// ADDI or ADDIU rt, $zero, imm with the signed immediate in 1..1023 (rt free).
constexpr bool mips_is_small_load_from_zero(u32 w) {
  return mips_is_addi_or_addiu(w) && mips_rs(w) == 0 && mips_simm(w) >= 1 && mips_simm(w) <= 1023;
}
// The signed compares SLT (shamt 0) and SLTI.
constexpr bool mips_is_signed_compare(u32 w) { return mips_is_signed_slt(w) || mips_is_slti(w); }

// True when `w` is an ALU instruction that reads register `reg`: the
// immediate forms ADDI..XORI through rs; SLL, SRL, SRA through rt; the
// variable shifts and the three-register forms ADD..NOR, SLT, SLTU through rs
// or rt. LUI, other opcodes and other SPECIAL functions are not.
constexpr bool mips_alu_reads_reg(u32 w, u32 reg) {
  const u32 op = mips_opcode(w);
  if (op >= k_mips_op_addi && op <= k_mips_op_xori) return mips_rs(w) == reg;
  if (op != k_mips_op_special) return false;
  const u32 fn = mips_funct(w);
  const bool either = mips_rs(w) == reg || mips_rt(w) == reg;
  switch (fn) {
    case k_mips_fn_sll:
    case k_mips_fn_srl:
    case k_mips_fn_sra:
      return mips_rt(w) == reg;
    case k_mips_fn_sllv:
    case k_mips_fn_srlv:
    case k_mips_fn_srav:
    case k_mips_fn_slt:
    case k_mips_fn_sltu:
      return either;
    default:
      return fn >= k_mips_fn_add && fn <= k_mips_fn_nor && either;
  }
}
