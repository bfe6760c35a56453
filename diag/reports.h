// Diagnostics services of the fatal paths and the guest-thread paths: the
// dispatch-miss ring, the dispatch-tail ring and the guest-thread transition
// ring. The last-run report is diag/run_report.h.
//
// Stand-in header: the diagnostics module replaces it.
#pragma once

#include "core/types.h"
#include "diag/run_report.h"

// Records a dispatch miss in the miss ring and the per-address counts.
void dbg_dispatch_miss_note(u32 pc, u32 key, u32 ra, u32 a0, u32 a1);
// Misses recorded so far.
u64 dbg_dispatch_miss_total();
// The miss of sequence number `seq` while the ring still holds it.
bool dbg_dispatch_miss_entry(u64 seq, u32* pc, u32* key, u32* ra, u32* a0, u32* a1);

// Size and entries of the dispatch-tail ring (both 0: nothing feeds it).
u64 dbg_dispatch_tail_total();
u32 dbg_dispatch_tail_at(u16 index);

// The guest-thread transition ring is armed.
int parity_armed();
// Reader of guest words handed to parity_record_transition.
using parity_word_reader = u32 (*)(void* ctx, u32 address);
// Appends a transition record when the ring is armed and the target matches.
void parity_record_transition(u32 kind, u32 pc, u32 ra, u32 sp, u32 target_tcb,
                              parity_word_reader reader, void* reader_ctx);
