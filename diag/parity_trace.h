// The parity trace: guest function entries and thread switches of one guest
// thread (chosen by its TCB; 0 follows every thread), each with the words
// at up to six watched guest addresses and, per watch, the last store that
// touched it (pc, cycle, frame, TCB then current). A chosen trigger address
// freezes the ring until a reset. Off unless start-up or a debug command
// arms it; what it watches by default is the game's choice (core/game_rules).
#pragma once

#include "core/types.h"

inline constexpr u64 PARITY_CAPACITY = 0x20000;
inline constexpr i32 PARITY_WATCHES = 6;
// The word holding the pointer to the current thread's TCB pointer (the
// kernel's process control block).
inline constexpr u32 PARITY_PCB_PTR = 0x108;

// Record kinds (parity_kind_name).
enum : u32 {
  PARITY_DISPATCH = 0,
  PARITY_CHANGETHREAD = 1,
  PARITY_RFE = 2,
  PARITY_YIELD = 3,
  PARITY_SAVE = 4,
  PARITY_RESTORE = 5,
  PARITY_TRIGGER = 6,
};

struct parity_record {
  u64 seq;
  u32 frame;
  u32 kind;
  u64 cycle;
  u32 cur_tcb;
  u32 pc;
  u32 ra;
  u32 sp;
  u32 epc;    // word at target TCB + first offset (0 without a target)
  u32 state;  // word at target TCB + second offset
  u32 target; // function address or new TCB, per kind
  u32 w[PARITY_WATCHES];
  u32 wwpc[PARITY_WATCHES];
  u64 wwcy[PARITY_WATCHES];
  u32 wwf[PARITY_WATCHES];
  u32 wwt[PARITY_WATCHES];
};

// Nonzero while the watched-word latches need the bus's RAM stores (armed,
// not frozen, at least one watch): the bus tests it before calling
// parity_note_watch_hit.
extern i32 parity_watch_armed;

// Target TCB, trigger, the two value offsets and the watched addresses
// (count clamped to 0..6; null list: none). Clears the latches and the
// watch-hit ring, not the parity ring.
void parity_configure(u32 target, u32 trigger, u32 offset_a, u32 offset_b, const u32* watch, i32 count);
void parity_set_armed(i32 on);
int parity_armed();
int parity_frozen();
u64 parity_total();
// Both rings emptied, the freeze, the latches and the cached TCB cleared.
void parity_reset();

// Guest word reader handed to parity_record_transition.
using parity_word_reader = u32 (*)(void* ctx, u32 address);
// One function entry (kind 0) or thread switch (kind 3) when armed, not
// frozen and the current thread is the target's.
void parity_record_transition(u32 kind, u32 pc, u32 ra, u32 sp, u32 target, parity_word_reader reader,
                              void* reader_ctx);
// A guest store into RAM at offset (size 1, 2 or 4 bytes) by pc: latches
// every watch whose word it overlaps.
void parity_note_watch_hit(u32 offset, u32 size, u32 pc);
// The newest min(n, total, capacity) records, oldest first; the count.
u64 parity_copy_latest(parity_record* out, u64 n);
const char* parity_kind_name(u32 kind);
