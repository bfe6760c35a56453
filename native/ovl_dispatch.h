// Running native overlay code in place of the interpreter. A candidate runs
// only while the guest RAM it was built from is proven unchanged: page write
// generations make the common proof one sum, a CRC-32 of the live bytes
// settles every change, a store into a running candidate blacklists it for
// good, and a per-word negative cache answers repeated misses. Also the
// function-pointer log and the notices of the core (code writes, state
// loads, unwinds, thread switches).
#pragma once

#include "core/types.h"

struct cpu_state;

struct ovl_dispatch_counters {
  u64 gen_fastpath = 0, reval_attempts = 0, reval_crc_miss = 0, revalidations = 0, invalidations = 0,
      stale_blocked = 0, dispatch_native = 0, dispatch_interp_fallback = 0, segment_native = 0,
      segment_alias_interp = 0, self_mod_blacklists = 0, calls_total = 0, would_run = 0, lazy_loads = 0,
      negative_hits = 0;
  u32 last_write_pc = 0, last_write_addr = 0, last_write_size = 0;
};
extern ovl_dispatch_counters ovl_dispatch_stats;

int overlay_native_dispatch(cpu_state* ctx, u32 pc);
// The guard of one candidate: true when its RAM still holds the code it was
// built from (page generations, else a CRC and the code check), with the
// dispatcher's counters and state changes.
bool ovl_candidate_validate(int index);
int overlay_try_native(cpu_state* ctx, u32 pc);
int ovl_has_native_entry(u32 pc);

struct ovl_fp_regs {
  u32 r[34];  // r0-r31, HI, LO
};
void ovl_fp_log_capture_regs(ovl_fp_regs* dst, const cpu_state* ctx);
u32 ovl_fp_log_push(u32 address, const ovl_fp_regs* before, const cpu_state* ctx, int native);
u64 ovl_fp_log_count();

// The function-pointer log: the last OVL_FP_LOG_CAP records.
constexpr u32 OVL_FP_LOG_CAP = 65536;
struct ovl_fp_record {
  u64 seq, cycle;
  u32 addr, in_crc, out_crc;
  i32 native;
  u32 in[34], out[34];  // r0-r31, HI, LO before and after
};
// The record of sequence number seq while it is kept, else null.
const ovl_fp_record* ovl_fp_log_record(u64 seq);

// The native-call ring: one entry per native call, sequence 0 = empty.
constexpr u32 OVL_RING_CAP = 16384;
struct ovl_ring_entry {
  u32 addr, crc, frame;
  u64 seq;
  i32 returned;
};
const ovl_ring_entry& ovl_native_ring_at(u32 i);
// Sequence number of the newest entry (0: none yet).
u64 ovl_native_ring_seq();
// The entry with the most native calls since the last read, and the count;
// every count is reset. (0, 0) without PSX_RUNTIME_PERF_DIAG.
void ovl_perf_hottest_entry(u32* addr, u64* count);

u32 ovl_last_guard_crc(u32 ignored, u8* out);
void ovl_set_last_guard_crc(u32 crc);
void ovl_code_write_gen_bump();
// Every candidate is checked by CRC again on its next use; the list of
// regions recovery checked is emptied.
void ovl_force_revalidate();
// The same generation raised alone (a library was loaded).
void ovl_revalidation_gen_bump();
void ovl_regions_invalidate_after_load();
u32 ovl_blacklist_self_mod(u32 address, u32 size);
int ovl_shadow_note_escape();
void ovl_shadow_abort_check(u64 seq);
void ovl_shadow_abort();
u8 ovl_in_shadow();

// Back to the start state (tests and a restart).
void ovl_dispatch_reset();
