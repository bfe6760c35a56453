/*
 * Runs one call of a candidate twice from the same input and start clock, interpreted first and
 * native second, and compares the outcomes. ovl_shadow_applies decides whether a call is compared,
 * and ovl_shadow_run does both halves and files the verdict in the candidate, the counters and the
 * records. The file-level state ties these to the two ways a native half can be cut short:
 * ovl_shadow_mark_escape flags it while the run goes on, and ovl_shadow_end cleans up when an
 * unwind has skipped the rest of ovl_shadow_run.
 */
#include "native/ovl_shadow.h"

#include <cstring>

#include "core/bios_backend.h"
#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "core/lockstep.h"
#include "core/nested_clock.h"
#include "gte/geom_correction.h"
#include "gte/pgxp.h"
#include "native/ovl_dispatch.h"
#include "native/ovl_loader.h"
#include "native/ovl_runtime.h"

ovl_shadow_counters ovl_shadow_stats;

namespace {

// With 16 records per entry, one entry that keeps diverging cannot fill the list; it takes at
// least 32 different entries to reach 512. Divergences beyond either limit are still counted.
constexpr std::size_t MAX_RECORDS = 512;
constexpr int MAX_PER_ENTRY = 16;

struct saved_state {
  u32 irq_on, native_exec;
  i32 phase, reentry;
  u32 last_key;
  u64 irq_calls, irq_suppressed;
};

std::vector<ovl_divergence> s_records;
ovl_captured_divergence s_first;
// Not negative only while the native half runs, which is how the escape functions tell the two
// halves apart.
int s_target = -1;
int s_running_ci = -1;
u8 s_escaped = 0;
// The exception entry count when the run began; ovl_shadow_end uses it to tell whether an unwind
// stayed inside the run.
u64 s_seq_at_start = 0;
saved_state s_saved;

// Needed only after an unwind, when the end of ovl_shadow_run is not reached. A normal finish puts
// back just the irq switch and native_exec, since the interpreter's other effects stand.
void restore_saved() {
  ovl_irq.on = s_saved.irq_on;
  ovl_set_native_exec(s_saved.native_exec);
  exec_phase_code = s_saved.phase;
  exec_dispatch_reentry = s_saved.reentry;
  exec_last_dispatch_key = s_saved.last_key;
  ovl_irq.calls = s_saved.irq_calls;
  ovl_irq.suppressed = s_saved.irq_suppressed;
}

bool ranges_overlap(const ovl_candidate& a, const ovl_candidate& b) {
  for (int i = 0; i < a.range_count; ++i)
    for (int j = 0; j < b.range_count; ++j) {
      // The ends are exclusive and computed in 64 bits, so a range reaching the top of the address
      // space does not wrap. 0x1000 with length 0x100 ends at 0x1100 and does not overlap a range
      // that starts there.
      u64 a0 = a.range_start[i], a1 = a0 + a.range_len[i], b0 = b.range_start[j], b1 = b0 + b.range_len[j];
      if (a0 < b1 && b0 < a1) return true;
    }
  return false;
}

// The first field that differs, in the order of the kinds.
bool compare(const cpu_state& n, const cpu_state& i, ovl_divergence* d) {
  // Returns true so that a caller can fill the record and leave in one statement. If r4 is 7
  // natively and 9 interpreted, the record gets kind 2, index 4, values 7 and 9.
  auto set = [d](i32 kind, i32 index, u32 nv, u32 iv) {
    d->kind = kind;
    d->index = index;
    d->native_value = nv;
    d->interp_value = iv;
    return true;
  };
  if (n.pc != i.pc) return set(1, -1, n.pc, i.pc);
  for (int r = 0; r < 32; ++r)
    if (n.gpr[r] != i.gpr[r]) {
      d->reg = r;
      return set(2, r, n.gpr[r], i.gpr[r]);
    }
  if (n.hi != i.hi) {
    d->hi_flag = 1;
    return set(3, -1, n.hi, i.hi);
  }
  if (n.lo != i.lo) {
    d->lo_flag = 1;
    return set(4, -1, n.lo, i.lo);
  }
  for (int r = 0; r < 32; ++r)
    if (n.cop0[r] != i.cop0[r]) return set(5, r, n.cop0[r], i.cop0[r]);
  for (int r = 0; r < 32; ++r)
    if (n.gte_data[r] != i.gte_data[r]) return set(6, r, n.gte_data[r], i.gte_data[r]);
  for (int r = 0; r < 32; ++r)
    if (n.gte_ctrl[r] != i.gte_ctrl[r]) return set(7, r, n.gte_ctrl[r], i.gte_ctrl[r]);
  if (n.hilo_ready_cycle != i.hilo_ready_cycle)
    return set(8, -1, static_cast<u32>(n.hilo_ready_cycle), static_cast<u32>(i.hilo_ready_cycle));
  if (n.gte_ready_cycle != i.gte_ready_cycle)
    return set(9, -1, static_cast<u32>(n.gte_ready_cycle), static_cast<u32>(i.gte_ready_cycle));
  for (int r = 0; r < 33; ++r)
    if (n.absorb[r] != i.absorb[r]) return set(10, r, n.absorb[r], i.absorb[r]);
  if (n.absorb_which != i.absorb_which) return set(11, -1, n.absorb_which, i.absorb_which);
  if (n.read_fudge != i.read_fudge) return set(12, -1, n.read_fudge, i.read_fudge);
  if (n.ld_which != i.ld_which) return set(13, -1, n.ld_which, i.ld_which);
  if (n.ld_absorb != i.ld_absorb) return set(14, -1, n.ld_absorb, i.ld_absorb);
  // The caller must have filled both cycle counts in d before the call.
  if (d->native_cycles != d->interp_cycles)
    return set(15, -1, static_cast<u32>(d->native_cycles), static_cast<u32>(d->interp_cycles));
  return false;
}

}  // namespace

bool ovl_shadow_applies(int ci, u32 addr) {
  const ovl_candidate& c = ovl_candidate_at(ci);
  if (ovl_diff_addr != 0) {
    // Drops the top three address bits, so 0x80012340 is looked up as 0x00012340.
    u32 d = ovl_diff_addr & 0x1FFFFFFFu;
    if (d == c.entry) return true;
    for (int r = 0; r < c.range_count; ++r)
      if (d >= c.range_start[r] && d - c.range_start[r] < c.range_len[r]) return true;
    // Code that shares bytes with a valid candidate entered at the diff address is compared too,
    // even when the address lies outside its own ranges.
    for (int k = ovl_candidate_chain(d); k >= 0; k = ovl_candidate_at(k).next)
      if (ovl_candidate_at(k).state == OVL_CAND_VALID && ranges_overlap(ovl_candidate_at(k), c)) return true;
    return false;
  }
  // These limits hold only without a diff address; with one, a candidate is still accepted after
  // 32 passes.
  return !(addr < 0x10000u || ovl_shadow_running || c.diff_passes > 31);
}

int ovl_shadow_run(cpu_state* ctx, int ci, u32 pc) {
  // Refuses before any state is changed, so the caller can interpret from an untouched ctx.
  if (cpu_in_exception()) {
    ++ovl_shadow_stats.interior_gated;
    return 0;
  }
  ovl_candidate& c = ovl_candidate_at(ci);
  ovl_shadow_running = 1;
  s_running_ci = ci;
  s_seq_at_start = exc_entry_count;
  s_saved = {ovl_irq.on, ovl_native_exec_get(), exec_phase_code, exec_dispatch_reentry, exec_last_dispatch_key,
             ovl_irq.calls, ovl_irq.suppressed};
  ovl_irq.on = 1;
  ovl_set_native_exec(0);
  s_escaped = 0;
  // Taken before the interpreter overwrites ctx, because the native half must start from the same
  // registers.
  const cpu_state input = *ctx;
  const u64 start = clock_now();
  const u32 ra = ctx->gpr[31];

  // Interpreter half: native dispatch is off, so the slow path interprets.
  bool recording = icache_snapshot() && lockstep_record_begin();
  dispatch_slow_path(ctx, pc, ra);
  i32 ops = 0, disturbed = 0;
  bool recorded = recording && lockstep_record_end(&ops, &disturbed);
  ++ovl_shadow_stats.shadow_calls;
  const cpu_state interp = *ctx;
  const u64 interp_end = clock_now();
  // Without a complete recording there is nothing to replay, so the native half is skipped. The
  // call has already been carried out in ctx, hence 1: a 0 would make the caller run it again.
  if (!recorded) {
    ++ovl_shadow_stats.skipped_device;
    icache_restore_reset();
    ovl_shadow_running = 0;
    s_running_ci = -1;
    ovl_set_native_exec(s_saved.native_exec);
    ovl_irq.on = s_saved.irq_on;
    return 1;
  }

  // Native half, on a copy of the input, against the recording.
  const u32 key_before = exec_last_dispatch_key;
  const i32 reentry_before = exec_dispatch_reentry;
  const u64 calls_before = ovl_irq.calls, suppressed_before = ovl_irq.suppressed;
  cpu_state copy = input;
  bool ran = false;
  u64 native_end = start;
  // The steps stop at the first that fails, leaving ran false and native_end equal to start. A
  // replay may have begun by then, so it is ended further down on its own flag, not on ran.
  if (lockstep_replay_begin() && icache_swap_in_snapshot() && clock_override_begin(start) &&
      pgxp_enter_native_overlay()) {
    s_target = ci;
    i32 phase = exec_phase_code;
    void (*saved_observer)(u32, u32) = bus_write_observer;
    if (saved_observer) saved_observer(0, 0);
    ovl_flush_fn flush = ovl_owner_flush(c.owner);
    exec_phase_code = 2;
    c.fn(&copy);
    if (flush) flush();
    // Follows the code the function continues into until it returns to ra. pc is cleared before
    // each call, so a call that sets no new pc ends the loop, as does an escape through
    // exec_dispatch_reentry.
    for (int n = 0; n < 8192 && copy.pc != 0 && copy.pc != ra && exec_dispatch_reentry == 0; ++n) {
      u32 next = copy.pc;
      copy.pc = 0;
      exec_phase_code = 3;
      bios_backend_call(&copy, next, ra);
    }
    bus_write_observer = saved_observer;
    s_target = -1;
    exec_phase_code = phase;
    pgxp_leave_native_overlay();
    native_end = clock_override_end();
    ran = true;
  }
  icache_restore();
  ovl_divergence d;
  bool replay_ok = false;
  if (lockstep_replaying) {
    i32 replayed = 0, mkind = 0;
    replay_ok = lockstep_replay_end(&replayed, &mkind, &d.trace_pc, &d.trace_addr, &d.trace_expected,
                                    &d.trace_actual) == 1;
    d.replay_ops = static_cast<u32>(replayed);
    d.trace_kind = mkind;
  }
  icache_restore_reset();
  // These were read after the interpreter half, so the native half leaves no trace in them.
  exec_last_dispatch_key = key_before;
  exec_dispatch_reentry = reentry_before;
  ovl_irq.calls = calls_before;
  ovl_irq.suppressed = suppressed_before;

  d.seq = ovl_shadow_stats.shadow_calls;
  d.entry = c.entry;
  d.trace_ops = static_cast<u32>(ops);
  d.native_cycles = native_end - start;
  d.interp_cycles = interp_end - start;
  bool differs = false;
  // A half that did not run or replay properly is not worth comparing, so it is tested first. Kind
  // 18 appears only when all compared fields agree.
  if (!ran || !replay_ok) {
    d.kind = 16;
    differs = true;
  } else if (compare(copy, interp, &d)) {
    differs = true;
  } else if (s_escaped) {
    d.kind = 18;
    differs = true;
  }
  if (!differs) {
    // Stops at 32, the first value that ovl_shadow_applies turns away.
    if (c.diff_passes < 32) ++c.diff_passes;
  } else {
    // The passes must be consecutive: a divergence after 20 of them starts the count again from 0.
    c.diff_passes = 0;
    c.interp_only = 1;
    ++ovl_shadow_stats.divergences;
    // Tests the flag and not the kind, since an escaped run often differs in some field and is
    // then filed under that kind. Only a valid candidate is taken off the registered count.
    if (s_escaped && c.state != OVL_CAND_BLACKLISTED) {
      if (c.state == OVL_CAND_VALID && ovl_loader_stats.registered > 0) --ovl_loader_stats.registered;
      c.state = OVL_CAND_BLACKLISTED;
      ovl_set_last_message("blacklist shadow scheduler divergence 0x%08X", c.entry);
    }
    // Kept until the next reset. If the native function was never called, the native registers
    // here are simply the input.
    if (!s_first.set) {
      s_first.set = true;
      s_first.entry = c.entry;
      std::memcpy(s_first.native_gpr, copy.gpr, sizeof copy.gpr);
      std::memcpy(s_first.interp_gpr, interp.gpr, sizeof interp.gpr);
      s_first.native_hi = copy.hi;
      s_first.native_lo = copy.lo;
      s_first.interp_hi = interp.hi;
      s_first.interp_lo = interp.lo;
    }
    int same_entry = 0;
    for (const ovl_divergence& r : s_records) same_entry += r.entry == c.entry;
    if (s_records.size() < MAX_RECORDS && same_entry < MAX_PER_ENTRY) s_records.push_back(d);
  }
  ovl_irq.on = s_saved.irq_on;
  ovl_shadow_running = 0;
  s_running_ci = -1;
  ovl_set_native_exec(s_saved.native_exec);
  return 1;
}

// Answers 0 outside a native half, where nothing is marked. Setting the reentry flag stops the
// continuation loop in ovl_shadow_run.
int ovl_shadow_mark_escape() {
  if (s_target < 0) return 0;
  s_escaped = 1;
  exec_dispatch_reentry = 1;
  return 1;
}

// An unwind with a seq above the count at the start leaves the run active, unless any_frame is
// set.
void ovl_shadow_end(u64 seq, bool any_frame) {
  if (!ovl_shadow_running || (!any_frame && seq > s_seq_at_start)) return;
  // The unwind came out of the native half, so the candidate loses its passes and is interpreted
  // from now on.
  if (s_target >= 0) {
    ovl_candidate& c = ovl_candidate_at(s_target);
    c.diff_passes = 0;
    c.interp_only = 1;
    pgxp_leave_native_overlay();
  }
  clock_override_end();
  icache_restore_reset();
  lockstep_reset();
  ++ovl_shadow_stats.escapes;
  if (s_target >= 0) {
    ++ovl_shadow_stats.escapes_native;
    pgxp_resume_nested();
  }
  // Comes after the teardown calls, so the saved values are the last written; s_target is cleared
  // later still because both tests above read it.
  restore_saved();
  ovl_shadow_running = 0;
  s_running_ci = -1;
  s_target = -1;
}

const std::vector<ovl_divergence>& ovl_divergences() { return s_records; }
const ovl_captured_divergence& ovl_first_divergence() { return s_first; }

// The pass counts and interp_only marks belong to the candidates and stay as they are.
void ovl_shadow_reset() {
  ovl_shadow_stats = {};
  s_records.clear();
  s_first = {};
  s_target = s_running_ci = -1;
  s_escaped = 0;
}
