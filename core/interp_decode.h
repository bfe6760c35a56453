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

// ---- the instruction list ----
// The ALU operations and conditional branches, each written once. The
// threaded run's handlers, the plain per-instruction forms and the full
// execution table (with its widescreen and precision hooks around the same
// values) are all expanded from these lists, and so are the decoder's kinds.
//
// An instruction's key (interp_op_key) is its primary opcode, 0x40 + the
// function of SPECIAL, or 0x80 + the rt field of REGIMM.
//
// The register fields an operation names (its absorb counters are cleared by
// the timing step): INTERP_RS, INTERP_RT, INTERP_RD.
enum : u8 { INTERP_RS = 1, INTERP_RT = 2, INTERP_RD = 4, INTERP_RA = 8 };

// X(name, (keys), destination field, fields named, precision operands a, b,
//   value). Operands and values are written over the registers r and the
// fields rs, rt, sa (bits 10..6), simm (the sign-extended immediate) and
// uimm (the zero-extended immediate). ORDER KIND: SLL first (kind 0).
#define INTERP_ALU_LIST(X)                                                                          \
  X(SLL, (0x40), rd, INTERP_RT | INTERP_RD, r[rt], sa, r[rt] << sa)                                \
  X(SRL, (0x42), rd, INTERP_RT | INTERP_RD, r[rt], sa, r[rt] >> sa)                                \
  X(SRA, (0x43), rd, INTERP_RT | INTERP_RD, r[rt], sa,                                             \
    static_cast<u32>(static_cast<i32>(r[rt]) >> sa))                                               \
  X(SLLV, (0x44), rd, INTERP_RS | INTERP_RT | INTERP_RD, r[rt], r[rs], r[rt] << (r[rs] & 31))      \
  X(SRLV, (0x46), rd, INTERP_RS | INTERP_RT | INTERP_RD, r[rt], r[rs], r[rt] >> (r[rs] & 31))      \
  X(SRAV, (0x47), rd, INTERP_RS | INTERP_RT | INTERP_RD, r[rt], r[rs],                             \
    static_cast<u32>(static_cast<i32>(r[rt]) >> (r[rs] & 31)))                                     \
  /* ADD and ADDU: no overflow exception */                                                        \
  X(ADDU, (0x60, 0x61), rd, INTERP_RS | INTERP_RT | INTERP_RD, r[rs], r[rt], r[rs] + r[rt])        \
  X(SUBU, (0x62, 0x63), rd, INTERP_RS | INTERP_RT | INTERP_RD, r[rs], r[rt], r[rs] - r[rt])        \
  X(AND, (0x64), rd, INTERP_RS | INTERP_RT | INTERP_RD, r[rs], r[rt], r[rs] & r[rt])                \
  X(OR, (0x65), rd, INTERP_RS | INTERP_RT | INTERP_RD, r[rs], r[rt], r[rs] | r[rt])                 \
  X(XOR, (0x66), rd, INTERP_RS | INTERP_RT | INTERP_RD, r[rs], r[rt], r[rs] ^ r[rt])                \
  X(NOR, (0x67), rd, INTERP_RS | INTERP_RT | INTERP_RD, r[rs], r[rt], ~(r[rs] | r[rt]))             \
  X(SLT, (0x6A), rd, INTERP_RS | INTERP_RT | INTERP_RD, r[rs], r[rt],                              \
    static_cast<u32>(static_cast<i32>(r[rs]) < static_cast<i32>(r[rt])))                           \
  X(SLTU, (0x6B), rd, INTERP_RS | INTERP_RT | INTERP_RD, r[rs], r[rt],                             \
    static_cast<u32>(r[rs] < r[rt]))                                                               \
  /* ADDI and ADDIU: no overflow exception */                                                      \
  X(ADDIU, (0x08, 0x09), rt, INTERP_RS | INTERP_RT, r[rs], simm, r[rs] + simm)                     \
  X(SLTI, (0x0A), rt, INTERP_RS | INTERP_RT, r[rs], simm,                                          \
    static_cast<u32>(static_cast<i32>(r[rs]) < static_cast<i32>(simm)))                            \
  X(SLTIU, (0x0B), rt, INTERP_RS | INTERP_RT, r[rs], simm, static_cast<u32>(r[rs] < simm))         \
  X(ANDI, (0x0C), rt, INTERP_RS | INTERP_RT, r[rs], uimm, r[rs] & uimm)                            \
  X(ORI, (0x0D), rt, INTERP_RS | INTERP_RT, r[rs], uimm, r[rs] | uimm)                             \
  X(XORI, (0x0E), rt, INTERP_RS | INTERP_RT, r[rs], uimm, r[rs] ^ uimm)                            \
  X(LUI, (0x0F), rt, INTERP_RT, uimm, 0u, uimm << 16)

// X(name, key, fields named, taken). BLTZAL and BGEZAL (keys 0x90, 0x91)
// take BLTZ's and BGEZ's condition and link; the full table adds them.
#define INTERP_BRANCH_LIST(X)                                               \
  X(BEQ, 0x04, INTERP_RS | INTERP_RT, r[rs] == r[rt])                       \
  X(BNE, 0x05, INTERP_RS | INTERP_RT, r[rs] != r[rt])                       \
  X(BLEZ, 0x06, INTERP_RS, static_cast<i32>(r[rs]) <= 0)                    \
  X(BGTZ, 0x07, INTERP_RS, static_cast<i32>(r[rs]) > 0)                     \
  X(BLTZ, 0x80, INTERP_RS, static_cast<i32>(r[rs]) < 0)                     \
  X(BGEZ, 0x81, INTERP_RS, static_cast<i32>(r[rs]) >= 0)

// The other kinds the threaded run handles itself: X(name, (keys)).
#define INTERP_OTHER_LIST(X)                                                           \
  X(J, (0x02))                                                                         \
  X(JR, (0x48))                                                                        \
  X(LW, (0x23))                                                                        \
  X(SB, (0x28))                                                                        \
  X(SH, (0x29))                                                                        \
  X(SW, (0x2B))                                                                        \
  X(LB, (0x20))                                                                        \
  X(LBU, (0x24))                                                                       \
  X(LH, (0x21))                                                                        \
  X(LHU, (0x25))                                                                       \
  X(MULT, (0x58))                                                                      \
  X(MULTU, (0x59))                                                                     \
  X(MFHI, (0x50))                                                                      \
  X(MFLO, (0x52))

// Case labels of a key list: INTERP_CASES (0x60, 0x61).
#define INTERP_CASE_1_(a) case a:
#define INTERP_CASE_2_(a, b) case a: case b:
#define INTERP_NKEYS_(...) INTERP_NKEYS_PICK_(__VA_ARGS__, 2, 1, 0)
#define INTERP_NKEYS_PICK_(a, b, n, ...) n
#define INTERP_CAT_(a, b) INTERP_CAT2_(a, b)
#define INTERP_CAT2_(a, b) a##b
#define INTERP_CASES(...) INTERP_CAT_(INTERP_CASE_, INTERP_CAT_(INTERP_NKEYS_(__VA_ARGS__), _))(__VA_ARGS__)

// The key of an instruction word (see above).
inline constexpr u32 interp_op_key(u32 word) {
  const u32 op = word >> 26;
  if (op == 0) return 0x40u | (word & 0x3Fu);
  if (op == 1) return 0x80u | ((word >> 16) & 31u);
  return op;
}

// Handler kinds of the threaded run, in list order: the ALU kinds, the
// branches, the other handled kinds, IK_OTHER. ORDER KIND: interp_exec's
// label table follows this order; SLL must stay 0 (see above).
enum interp_kind : u8 {
#define INTERP_KIND_(NAME, ...) IK_##NAME,
  INTERP_ALU_LIST(INTERP_KIND_)
  INTERP_BRANCH_LIST(INTERP_KIND_)
  INTERP_OTHER_LIST(INTERP_KIND_)
#undef INTERP_KIND_
  IK_OTHER,  // everything else: the per-instruction step runs it
  IK_COUNT
};
static_assert(IK_SLL == 0, "a zero-filled record is the decode of word 0");
static_assert(IK_LUI == 20 && IK_BEQ == 21 && IK_BGEZ == 26, "ALU kinds, then branches");
static_assert(IK_OTHER == 41 && IK_COUNT == 42, "one handler label per kind");

// The fields an ALU or branch kind names (0 for the others), by kind.
struct interp_kind_fields_table {
  u8 fields[IK_COUNT];
};
inline constexpr interp_kind_fields_table interp_make_kind_fields() {
  interp_kind_fields_table t{};
#define INTERP_FIELDS_ALU_(NAME, KEYS, DEST, FIELDS, ...) t.fields[IK_##NAME] = (FIELDS);
#define INTERP_FIELDS_BRANCH_(NAME, KEY, FIELDS, ...) t.fields[IK_##NAME] = (FIELDS);
  INTERP_ALU_LIST(INTERP_FIELDS_ALU_)
  INTERP_BRANCH_LIST(INTERP_FIELDS_BRANCH_)
#undef INTERP_FIELDS_ALU_
#undef INTERP_FIELDS_BRANCH_
  return t;
}
inline constexpr interp_kind_fields_table interp_kind_fields = interp_make_kind_fields();

// The value of ALU kind `kind` (a constant at every use but the threaded
// run's delay slot).
inline __attribute__((always_inline)) u32 interp_alu_value(u32 kind, const u32* r, u32 word, u32 rs,
                                                            u32 rt) {
  const u32 simm = static_cast<u32>(static_cast<i32>(static_cast<i16>(word & 0xFFFFu)));
  const u32 uimm = word & 0xFFFFu;
  const u32 sa = (word >> 6) & 31;
  (void)simm, (void)uimm, (void)sa;
  switch (kind) {
#define INTERP_VALUE_(NAME, KEYS, DEST, FIELDS, A, B, VALUE) \
  case IK_##NAME:                                            \
    return VALUE;
    INTERP_ALU_LIST(INTERP_VALUE_)
#undef INTERP_VALUE_
    default:
      __builtin_unreachable();
  }
}

// Runs ALU kind `kind` into its destination register.
inline __attribute__((always_inline)) void interp_alu_exec(u32 kind, u32* r, u32 word, u32 rs, u32 rt,
                                                           u32 rd) {
  const u32 v = interp_alu_value(kind, r, word, rs, rt);
  r[kind >= IK_ADDIU ? rt : rd] = v;
  r[0] = 0;
}
#define INTERP_DEST_(NAME, KEYS, DEST, ...) \
  static_assert((IK_##NAME >= IK_ADDIU) == (INTERP_DEST_IS_RT_##DEST), "I-type kinds write rt");
#define INTERP_DEST_IS_RT_rt 1
#define INTERP_DEST_IS_RT_rd 0
INTERP_ALU_LIST(INTERP_DEST_)
#undef INTERP_DEST_

// Whether branch kind `kind` is taken.
inline __attribute__((always_inline)) bool interp_branch_taken(u32 kind, const u32* r, u32 rs, u32 rt) {
  (void)rt;
  switch (kind) {
#define INTERP_TAKEN_(NAME, KEY, FIELDS, TAKEN) \
  case IK_##NAME:                               \
    return TAKEN;
    INTERP_BRANCH_LIST(INTERP_TAKEN_)
#undef INTERP_TAKEN_
    default:
      __builtin_unreachable();
  }
}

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
