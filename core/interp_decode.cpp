// The decode cache's records and the decoder that fills them.
#include "core/interp_decode.h"

interp_decoded interp_decoded_table[INTERP_DECODED_WORDS];
u64 interp_decode_misses = 0;
i32 interp_threaded_enabled = 1;

// SPECIAL functs by kind (IK_OTHER where the threaded run does not handle it).
static constexpr u8 special_kind(u32 fn) {
  switch (fn) {
    case 0x00: return IK_SLL;
    case 0x02: return IK_SRL;
    case 0x03: return IK_SRA;
    case 0x04: return IK_SLLV;
    case 0x06: return IK_SRLV;
    case 0x07: return IK_SRAV;
    case 0x08: return IK_JR;
    case 0x10: return IK_MFHI;
    case 0x12: return IK_MFLO;
    case 0x18: return IK_MULT;
    case 0x19: return IK_MULTU;
    case 0x20: case 0x21: return IK_ADDU;
    case 0x22: case 0x23: return IK_SUBU;
    case 0x24: return IK_AND;
    case 0x25: return IK_OR;
    case 0x26: return IK_XOR;
    case 0x27: return IK_NOR;
    case 0x2A: return IK_SLT;
    case 0x2B: return IK_SLTU;
    default: return IK_OTHER;
  }
}

static constexpr u8 primary_kind(u32 op) {
  switch (op) {
    case 0x02: return IK_J;
    case 0x04: return IK_BEQ;
    case 0x05: return IK_BNE;
    case 0x06: return IK_BLEZ;
    case 0x07: return IK_BGTZ;
    case 0x08: case 0x09: return IK_ADDIU;
    case 0x0A: return IK_SLTI;
    case 0x0B: return IK_SLTIU;
    case 0x0C: return IK_ANDI;
    case 0x0D: return IK_ORI;
    case 0x0E: return IK_XORI;
    case 0x0F: return IK_LUI;
    case 0x20: return IK_LB;
    case 0x21: return IK_LH;
    case 0x23: return IK_LW;
    case 0x24: return IK_LBU;
    case 0x25: return IK_LHU;
    case 0x28: return IK_SB;
    case 0x29: return IK_SH;
    case 0x2B: return IK_SW;
    default: return IK_OTHER;
  }
}

u8 interp_decode_kind(u32 word) {
  const u32 op = word >> 26;
  if (op == 0) return special_kind(word & 0x3Fu);
  if (op == 1) {
    const u32 rt = (word >> 16) & 31;
    return rt == 0 ? IK_BLTZ : rt == 1 ? IK_BGEZ : IK_OTHER;
  }
  return primary_kind(op);
}

interp_decoded interp_decode_store(u32 index, u32 word) {
  ++interp_decode_misses;
  interp_decoded d;
  d.word = word;
  d.kind = interp_decode_kind(word);
  d.rs = static_cast<u8>((word >> 21) & 31);
  d.rt = static_cast<u8>((word >> 16) & 31);
  d.rd = static_cast<u8>((word >> 11) & 31);
  interp_decoded_table[index] = d;
  return d;
}
