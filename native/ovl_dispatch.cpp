/*
 * Decides for a guest address whether native overlay code may run in place of the interpreter, and
 * runs it. A call passes the cheap filters, then the negative cache, then the chain of candidates
 * at that address; the first one whose guest RAM proves unchanged is run directly or under the
 * shadow comparison. If none fits, region recovery gets one chance to load a library before the
 * miss is cached. An answer of 1 means the call was handled, 0 that the interpreter must do it.
 * Generation counters tie the cached answers to the state of RAM and of the loaded libraries.
 */
#include "native/ovl_dispatch.h"

#include <cstring>

#include "core/bus.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "platform/hash.h"
#include "core/irq_service.h"
#include "core/native_gates.h"
#include "diag/recorders.h"
#include "native/ovl_cache.h"
#include "native/ovl_loader.h"
#include "native/ovl_region.h"
#include "native/ovl_runtime.h"
#include "native/ovl_shadow.h"

ovl_dispatch_counters ovl_dispatch_stats;

namespace {

// A remembered miss. It counts only while all three generations still equal the current ones, so
// raising one of them outdates every entry without touching the table.
struct neg_entry {
  u32 pc, dirty_gen, code_gen, forced_gen;
};
using ring_entry = ovl_ring_entry;
using fp_record = ovl_fp_record;
struct perf_entry {
  u32 addr;
  u64 count;
};

// Both generations start at 1 and skip 0, so a zeroed cache entry can never look current.
u32 s_code_gen = 1;
u32 s_forced_gen = 1;
neg_entry s_neg[16384];
ring_entry s_ring[16384];
u64 s_ring_seq = 0;
fp_record* s_fp = nullptr;  // 65,536 records, made on first use
u64 s_fp_seq = 0;
perf_entry s_perf[256];
u32 s_last_crc = 0;
ovl_flush_fn s_flush = nullptr;  // flush of the library whose code runs now

// The arguments are ignored: whatever was written, the library now running is flushed. Calls with
// (0, 0) use this to force a flush.
void observe_flush(u32, u32) {
  if (s_flush) s_flush();
}

void bump(u32* g) {
  if (++*g == 0) {
    // After 0xFFFFFFFF the counter wraps to 0, and entries stamped long ago could match again as
    // it climbs. The table is cleared and counting restarts at 1.
    std::memset(s_neg, 0, sizeof s_neg);
    *g = 1;
  }
}

// Accepts the three MIPS segments that show the same physical memory; a pc such as 0xC0001000 is
// left to the interpreter.
bool seg_ok(u32 s) { return s == 0x00000000u || s == 0x80000000u || s == 0xA0000000u; }

int fallback() {
  ++ovl_dispatch_stats.dispatch_interp_fallback;
  return 0;
}

// 33 words from r1 on: r1 to r31, HI and LO. The array must have the 34-word layout of
// ovl_fp_regs.
u32 regs_crc(const u32* r) { return util_crc32(r + 1, 33 * sizeof(u32)); }

// Validates candidate `i` found by the exact lookup: true when it may run.
bool validate(int i, bool state1_shortcut) {
  ovl_candidate& c = ovl_candidate_at(i);
  u32 sum = ovl_candidate_gen_sum(c);
  // An equal sum means no page under the candidate was written since the last check, so the
  // earlier verdict stands without reading the code.
  if (c.state == OVL_CAND_VALID && sum == c.stored_sum) {
    ++ovl_dispatch_stats.gen_fastpath;
    return true;
  }
  // The same reasoning for a failed check: unchanged bytes would fail again, so the CRC is not
  // repeated and no counter moves.
  if (state1_shortcut && c.state == OVL_CAND_STALE && sum == c.stored_sum) return false;
  ++ovl_dispatch_stats.reval_attempts;
  u32 crc = 0;
  bool in_ram = ovl_candidate_live_crc(c, &crc);
  s_last_crc = crc;
  // Stored whether the check passes or fails, so that either verdict can be reused until a page is
  // written again.
  c.stored_sum = sum;
  if (in_ram && crc == c.crc && ovl_code_check(c.range_start, c.range_len, c.range_count)) {
    // A valid candidate can come here because something else on its page was written. It passes
    // without being counted again; only a change of state moves registered.
    if (c.state != OVL_CAND_VALID) {
      ++ovl_dispatch_stats.revalidations;
      c.state = OVL_CAND_VALID;
      ++ovl_loader_stats.registered;
    }
    return true;
  }
  ++ovl_dispatch_stats.reval_crc_miss;
  if (c.state == OVL_CAND_VALID) {
    ++ovl_dispatch_stats.invalidations;
    if (ovl_loader_stats.registered > 0) --ovl_loader_stats.registered;
  }
  c.state = OVL_CAND_STALE;
  ++ovl_dispatch_stats.stale_blocked;
  return false;
}

// No candidate answered: region recovery loads an indexed library that
// covers pc and whose code is in RAM now (a library whose load registers
// nothing is not tried again).
bool recover_for(u32 pc) {
  if (!ovl_recover_region(pc & 0xE0000000u, pc & 0x1FFFFFFFu)) return false;
  ++ovl_dispatch_stats.lazy_loads;
  return true;
}

int native_call(cpu_state* ctx, int ci, u32 pc) {
  ovl_candidate& c = ovl_candidate_at(ci);
  // would_run counts calls that had a valid candidate but were left to the interpreter.
  if (!ovl_native_exec_get()) {
    ++ovl_dispatch_stats.would_run;
    return fallback();
  }
  if (ovl_native_block_hit(c.entry)) {
    ++ovl_dispatch_stats.would_run;
    return fallback();
  }
  ring_entry& ring = s_ring[s_ring_seq & 0x3FFF];
  // The slot is chosen before the sequence is raised, so the first call gets sequence 1 in slot 0
  // and 0 stays free to mean empty. The last field stays 0 until the call has come back.
  ring = {c.entry, c.crc, static_cast<u32>(host_frame_count), ++s_ring_seq, 0};
  ++ovl_dispatch_stats.calls_total;
  u32 saved_in_progress = ovl_in_progress_pc;
  ovl_in_progress_pc = c.entry;
  if (ovl_perf_diag) {
    // Picks one of 256 slots: entry 0x10000 gives slot 0 and 0x10004 gives slot 0xB1. A different
    // entry in the same slot takes it over and counts from 1, so the counts are approximate.
    perf_entry& p = s_perf[((c.entry >> 2) * 0xB1u) & 0xFFu];
    if (p.addr == c.entry) {
      ++p.count;
    } else {
      p.addr = c.entry;
      p.count = 1;
    }
  }
  // Calls nested deeper than the array are still counted but not recorded, which keeps the
  // decrement at the end balanced. Readers must clamp the count before indexing.
  if (ovl_native_stack_count < OVL_STACK_CAP) ovl_native_stack[ovl_native_stack_count] = ci;
  ++ovl_native_stack_count;
  ++ovl_dispatch_stats.dispatch_native;

  i32 phase = exec_phase_code;
  void (*saved_observer)(u32, u32) = bus_write_observer;
  ovl_flush_fn saved_flush = s_flush;
  // The outer library is flushed while s_flush still points at it; after the switch its flush
  // could no longer be reached through the observer.
  if (saved_observer) saved_observer(0, 0);
  s_flush = ovl_owner_flush(c.owner);
  bus_write_observer = s_flush ? &observe_flush : nullptr;
  exec_phase_code = 2;
  (void)pc;
  c.fn(ctx);
  // Tested afresh, because a shadow abort during the call may have cleared the observer. It must
  // run before the two restores below, while s_flush still belongs to this library.
  if (bus_write_observer) bus_write_observer(0, 0);
  bus_write_observer = saved_observer;
  s_flush = saved_flush;
  exec_phase_code = phase;

  if (ovl_irq.post_pump && !ovl_shadow_running) {
    bool skip = false;
    if (ovl_irq.budget != 0) {
      u64 now = clock_now();
      // Spaces out the interrupt checks. With a budget of 500 and a last check at 1000, a return
      // at 1300 is skipped and one at 1600 checks and becomes the new last check. A last_check of
      // all ones means none was made yet.
      if (ovl_irq.last_check != ~0ull && now - ovl_irq.last_check < ovl_irq.budget) {
        ++ovl_irq.suppressed_checks;
        skip = true;
      } else {
        ovl_irq.last_check = now;
      }
    }
    if (!skip) {
      if (ctx->pc != 0)
        cpu_block_exit_hook(ctx, ctx->pc);
      else
        cpu_irq_service(ctx);
    }
  }
  if (ovl_native_stack_count > 0) --ovl_native_stack_count;
  ring.returned = 1;
  ovl_in_progress_pc = saved_in_progress;
  // A raised bailout withdraws the dispatch from the count and answers 0, so the caller goes on in
  // the interpreter. calls_total and the ring entry remain.
  if (ovl_bailout.flag) {
    ovl_bailout.flag = 0;
    --ovl_dispatch_stats.dispatch_native;
    return fallback();
  }
  return 1;
}

int dispatch_inner(cpu_state* ctx, u32 pc) {
  u32 seg = pc & 0xE0000000u;
  if (!seg_ok(seg)) return fallback();
  u32 addr = pc & 0x1FFFFFFFu;
  // Resident addresses bypass both the negative cache and region recovery; for them only the
  // candidate chain counts.
  bool resident = addr >= 0x10000u && addr < overlay_region_floor && bus_addr_needs_interp(addr) == 0;
  // Addresses 64 KB apart share a slot, such as 0x80010000 and 0x80020000, and so do segment
  // aliases. The entry keeps the full pc to tell them apart.
  neg_entry& neg = s_neg[(pc >> 2) & 0x3FFF];
  if (!resident && neg.pc == pc && neg.dirty_gen == bus_dirty_generation && neg.code_gen == s_code_gen &&
      neg.forced_gen == s_forced_gen) {
    ++ovl_dispatch_stats.negative_hits;
    return fallback();
  }
  bool first_pass = true;
  for (;;) {
    for (int i = ovl_candidate_chain(addr); i >= 0; i = ovl_candidate_at(i).next) {
      ovl_candidate& c = ovl_candidate_at(i);
      // The chain is keyed by the address without its segment, so code registered for another
      // segment must be passed over here.
      if (c.segment != seg || c.state == OVL_CAND_BLACKLISTED) continue;
      // Several overlays can share one address at different times. A candidate that fails is
      // passed over, and the next one may be the code now in RAM.
      if (!validate(i, true)) continue;
      if (ovl_cps_probe.addr == addr) {
        ++ovl_cps_probe.hits;
        ovl_cps_probe.candidate = i;
        ovl_cps_probe.entry = c.entry;
        ovl_cps_probe.ranges = c.range_count;
        ovl_cps_probe.outcome = c.interp_only ? 3 : -1;
      }
      if (c.interp_only) return fallback();
      // The shadow comparison replaces the plain native call and never starts inside another one.
      if (ovl_diff_mode && ovl_shadow_applies(i, addr) && addr >= 0x10000u && !ovl_shadow_running) {
        if (ovl_cps_probe.addr == addr) ovl_cps_probe.outcome = 5;
        if (ovl_shadow_run(ctx, i, pc)) return 1;
        return fallback();
      }
      return native_call(ctx, i, pc);
    }
    // No exact candidate: recover the region, once.
    if (first_pass && !resident && recover_for(pc)) {
      // Recovery may have added candidates, so the chain is searched again. Clearing the flag
      // limits this to one retry and lets the loop end.
      first_pass = false;
      continue;
    }
    break;
  }
  // Stamped with the generations as they stand after recovery, so a change made during it does not
  // outdate the entry at once.
  if (!resident) neg = {pc, bus_dirty_generation, s_code_gen, s_forced_gen};
  if (ovl_cps_probe.addr == addr) {
    ++ovl_cps_probe.hits;
    ovl_cps_probe.outcome = 0;
  }
  return fallback();
}

}  // namespace

bool ovl_candidate_validate(int index) { return validate(index, true); }

int overlay_native_dispatch(cpu_state* ctx, u32 pc) {
  if (ovl_native_ready.load(std::memory_order_acquire) != 1) return 0;
  int r = dispatch_inner(ctx, pc);
  if ((pc & 0xE0000000u) != 0x80000000u) {
    if (r)
      ++ovl_dispatch_stats.segment_native;
    else
      ++ovl_dispatch_stats.segment_alias_interp;
  }
  return r;
}

int overlay_try_native(cpu_state* ctx, u32 pc) {
  if (ovl_native_ready.load(std::memory_order_acquire) != 1 || !ovl_native_exec_get()) return 0;
  if (!seg_ok(pc & 0xE0000000u)) return 0;
  u32 seg = pc & 0xE0000000u, addr = pc & 0x1FFFFFFFu;
  bool known = false;
  for (int i = ovl_candidate_chain(addr); i >= 0 && !known; i = ovl_candidate_at(i).next)
    known = ovl_candidate_at(i).segment == seg;
  // With neither a candidate in this segment nor a lazy record for this pc, the answer is 0 before
  // the dispatcher runs, and no fallback is counted.
  if (!known && ovl_lazy_find_exact(pc) < 0) return 0;
  int log = ovl_fp_log_enabled();
  ovl_fp_regs before;
  // Must be taken before the dispatch, which changes the registers in place.
  if (log) ovl_fp_log_capture_regs(&before, ctx);
  bool defer = ovl_unit_defer_enabled() != 0;
  if (defer) ++ovl_native_call_depth;
  int r = overlay_native_dispatch(ctx, pc);
  if (defer) --ovl_native_call_depth;
  if (log && r == 1) ovl_fp_log_push(addr, &before, ctx, 1);
  return r;
}

// Only the entry bitmap is consulted. The guard is not run, so a non-zero answer does not promise
// that a dispatch will run native code.
int ovl_has_native_entry(u32 pc) {
  if (ovl_native_ready.load(std::memory_order_acquire) != 1) return 0;
  return ovl_entry_bitmap_test(pc);
}

void ovl_fp_log_capture_regs(ovl_fp_regs* dst, const cpu_state* ctx) {
  std::memcpy(dst->r, ctx->gpr, sizeof ctx->gpr);
  dst->r[32] = ctx->hi;
  dst->r[33] = ctx->lo;
}

u32 ovl_fp_log_push(u32 address, const ovl_fp_regs* before, const cpu_state* ctx, int native) {
  // One record takes 304 bytes, so the log costs about 19 MiB and is allocated only when something
  // is logged.
  if (s_fp == nullptr) s_fp = new fp_record[65536]();
  ovl_fp_regs after;
  ovl_fp_log_capture_regs(&after, ctx);
  fp_record& r = s_fp[s_fp_seq & 0xFFFF];
  r.seq = s_fp_seq++;
  r.cycle = clock_now();
  r.addr = address & 0x1FFFFFFFu;
  std::memcpy(r.in, before->r, sizeof r.in);
  std::memcpy(r.out, after.r, sizeof r.out);
  r.in_crc = regs_crc(r.in);
  r.out_crc = regs_crc(r.out);
  r.native = native;
  return r.out_crc;
}

u64 ovl_fp_log_count() { return s_fp_seq; }

const ovl_fp_record* ovl_fp_log_record(u64 seq) {
  // With s_fp_seq at 70000, record 4464 is the oldest one kept, while 4463 has been overwritten
  // and gives null.
  if (s_fp == nullptr || seq >= s_fp_seq || s_fp_seq - seq > OVL_FP_LOG_CAP) return nullptr;
  return &s_fp[seq & (OVL_FP_LOG_CAP - 1)];
}

const ovl_ring_entry& ovl_native_ring_at(u32 i) { return s_ring[i & (OVL_RING_CAP - 1)]; }
u64 ovl_native_ring_seq() { return s_ring_seq; }

void ovl_perf_hottest_entry(u32* addr, u64* count) {
  u32 best_addr = 0;
  u64 best = 0;
  if (ovl_perf_diag) {
    for (perf_entry& p : s_perf) {
      if (p.count > best) {
        best = p.count;
        best_addr = p.addr;
      }
      // Only the count is cleared, so each read covers the time since the previous one.
      p.count = 0;
    }
  }
  if (addr != nullptr) *addr = best_addr;
  if (count != nullptr) *count = best;
}

void ovl_set_last_guard_crc(u32 crc) { s_last_crc = crc; }

u32 ovl_last_guard_crc(u32, u8* out) {
  if (out) *out = 0;
  return s_last_crc;
}

void ovl_code_write_gen_bump() { bump(&s_code_gen); }

void ovl_force_revalidate() {
  bump(&s_forced_gen);
  ovl_regions_checked_clear();
}

// The negative cache compares this generation, so misses remembered before a load are looked up
// again.
void ovl_revalidation_gen_bump() { bump(&s_forced_gen); }

void ovl_regions_invalidate_after_load() {
  // Flipping the top bit makes a sum that was current differ, so the next validation misses both
  // shortcuts and computes the CRC. The state itself is kept.
  for (int i = 0; i < ovl_candidate_count(); ++i) ovl_candidate_at(i).stored_sum ^= 0x80000000u;
}

u32 ovl_blacklist_self_mod(u32 address, u32 size) {
  u32 a0 = address & 0x1FFFFFFFu;
  // The end is kept in 64 bits so that a large size cannot wrap. Ranges are half open: a write at
  // 0x10010 does not touch a range of 0x10 bytes starting at 0x10000.
  u64 a1 = static_cast<u64>(a0) + size;
  int depth = ovl_native_stack_count < OVL_STACK_CAP ? ovl_native_stack_count : OVL_STACK_CAP;
  for (int k = 0; k < depth; ++k) {
    ovl_candidate& c = ovl_candidate_at(ovl_native_stack[k]);
    if (c.state == OVL_CAND_BLACKLISTED) continue;
    for (int r = 0; r < c.range_count; ++r) {
      u64 s = c.range_start[r], e = s + c.range_len[r];
      if (a0 < e && s < a1) {
        if (c.state == OVL_CAND_VALID && ovl_loader_stats.registered > 0) --ovl_loader_stats.registered;
        // The running call is not stopped here; the dispatcher skips the candidate from the next
        // lookup on.
        c.state = OVL_CAND_BLACKLISTED;
        ++ovl_dispatch_stats.self_mod_blacklists;
        ovl_dispatch_stats.last_write_pc = exec_store_pc;
        ovl_dispatch_stats.last_write_addr = address;
        ovl_dispatch_stats.last_write_size = size;
        ovl_set_last_message("blacklist self-mod entry 0x%08X (write 0x%08X)", c.entry, address);
        break;
      }
    }
  }
  // Answers the native call depth, not the number of candidates blacklisted.
  return static_cast<u32>(ovl_native_stack_count);
}

int ovl_shadow_note_escape() { return ovl_shadow_mark_escape(); }

void ovl_shadow_abort_check(u64 seq) {
  if (ovl_native_ready.load(std::memory_order_acquire) != 1) return;
  if (bus_write_observer) {
    // The flush goes through s_flush, so it has to happen before both pointers are cleared and
    // before the shadow run is ended.
    bus_write_observer(0, 0);
    bus_write_observer = nullptr;
    s_flush = nullptr;
  }
  ovl_shadow_end(seq, false);
}

void ovl_shadow_abort() {
  if (ovl_native_ready.load(std::memory_order_acquire) != 1) return;
  if (bus_write_observer) {
    bus_write_observer(0, 0);
    bus_write_observer = nullptr;
    s_flush = nullptr;
  }
  ovl_shadow_end(0, true);
}

u8 ovl_in_shadow() { return ovl_shadow_running; }

void ovl_dispatch_reset() {
  ovl_dispatch_stats = {};
  s_code_gen = s_forced_gen = 1;
  // The cache must be cleared together with the generations: entries stamped 1 in an earlier run
  // would otherwise count as current again.
  std::memset(s_neg, 0, sizeof s_neg);
  std::memset(s_ring, 0, sizeof s_ring);
  s_ring_seq = 0;
  // The log's memory is kept for reuse; with the sequence at 0 none of its old records can be
  // fetched.
  s_fp_seq = 0;
  std::memset(s_perf, 0, sizeof s_perf);
  s_last_crc = 0;
  s_flush = nullptr;
  ovl_shadow_reset();
}
