// The interpreter's decode cache: one pre-decoded record per word of the
// RAM window, for the threaded run of interp_run_seq.
//
// A record holds the instruction word it was made from, the handler kind
// and the register fields. It is a pure function of that word, so the cache
// needs no invalidation hook: every use compares the record's word with the
// word now in RAM and decodes again on a difference. Any write to code
// (a store of the guest, DMA into RAM, a state load, a host copy) is seen at
// the next execution of the changed word, and writes the isolated cache
// takes instead of RAM change nothing, exactly as for an uncached run.
//
// The table lives in zero-filled static storage: a record never written is
// all zero, which is the record of word 0 (SLL r0, r0, 0), so an untouched
// entry is already the correct decode of the word it compares equal to.
//
// Main thread only.
#pragma once

#include "core/bus.h"
#include "core/types.h"

// Handler kinds of the threaded run. ORDER KIND: interp_exec.cpp's label
// table follows this order; SLL must stay 0 (see above).
enum interp_kind : u8 {
  IK_SLL = 0,
  IK_SRL,
  IK_SRA,
  IK_SLLV,
  IK_SRLV,
  IK_SRAV,
  IK_ADDU,   // ADD and ADDU (no overflow exception)
  IK_SUBU,   // SUB and SUBU
  IK_AND,
  IK_OR,
  IK_XOR,
  IK_NOR,
  IK_SLT,
  IK_SLTU,
  IK_ADDIU,  // ADDI and ADDIU
  IK_SLTI,
  IK_SLTIU,
  IK_ANDI,
  IK_ORI,
  IK_XORI,
  IK_LUI,
  IK_BEQ,
  IK_BNE,
  IK_BLEZ,
  IK_BGTZ,
  IK_BLTZ,
  IK_BGEZ,
  IK_J,
  IK_JR,
  IK_LW,
  IK_SB,
  IK_SH,
  IK_SW,
  IK_LB,
  IK_LBU,
  IK_LH,
  IK_LHU,
  IK_MULT,
  IK_MULTU,
  IK_MFHI,
  IK_MFLO,
  IK_OTHER,  // everything else: the per-instruction step runs it
  IK_COUNT
};

// One pre-decoded instruction.
struct interp_decoded {
  u32 word;  // the instruction word the record was made from
  u8 kind;   // interp_kind
  u8 rs;     // bits 25..21
  u8 rt;     // bits 20..16
  u8 rd;     // bits 15..11
};
static_assert(sizeof(interp_decoded) == 8, "records are packed in pairs per cache line slot");

// One record per word of the 8 MiB RAM window, indexed by the masked
// physical address / 4.
constexpr u32 INTERP_DECODED_WORDS = BUS_RAM_WINDOW / 4;
extern interp_decoded interp_decoded_table[INTERP_DECODED_WORDS];

// The handler kind of a word (IK_OTHER for anything the threaded run
// leaves to the per-instruction step).
u8 interp_decode_kind(u32 word);

// Decodes word into its record at index (a miss: the record's word differs).
interp_decoded interp_decode_store(u32 index, u32 word);

// Decodes made since start (misses of the cache; the test of invalidation
// reads it).
extern u64 interp_decode_misses;

// 1 (the default): interp_run_seq runs known code through the decode cache
// and its threaded handlers; 0: every instruction through the
// per-instruction step, for comparisons (both give the same results).
extern i32 interp_threaded_enabled;

// The record of the word at index, decoded again when RAM holds another word.
inline __attribute__((always_inline)) interp_decoded interp_decoded_get(u32 index, u32 word) {
  const interp_decoded d = interp_decoded_table[index];
  if (__builtin_expect(d.word == word, 1)) return d;
  return interp_decode_store(index, word);
}
