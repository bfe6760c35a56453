// The decode cache's records and the decoder that fills them.
#include "core/interp_decode.h"

// Handles a decode cache miss: the word's key selects a handler kind, the register fields are
// split out, and the new record replaces the old one in its slot and is returned.
interp_decoded interp_decoded_table[INTERP_DECODED_WORDS];
u64 interp_decode_misses = 0;
i32 interp_threaded_enabled = 1;

u8 interp_decode_kind(u32 word) {
  switch (interp_op_key(word)) {
#define KIND_ALU(NAME, KEYS, ...) INTERP_CASES KEYS return IK_##NAME;
#define KIND_BRANCH(NAME, KEY, ...) case KEY: return IK_##NAME;
#define KIND_OTHER(NAME, KEYS) INTERP_CASES KEYS return IK_##NAME;
    INTERP_ALU_LIST(KIND_ALU)
    INTERP_BRANCH_LIST(KIND_BRANCH)
    INTERP_OTHER_LIST(KIND_OTHER)
#undef KIND_ALU
#undef KIND_BRANCH
#undef KIND_OTHER
    default:
      return IK_OTHER;
  }
}

// The index is not checked here; it must be below INTERP_DECODED_WORDS, as the masked address / 4
// is.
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
