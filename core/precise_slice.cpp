// Precise event slices (see precise_slice.h).
#include "core/precise_slice.h"

#include "core/aot_abi.h"
#include "core/bus_io.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/game_dispatch.h"
#include "core/interp.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "platform/env.h"

i32 exec_precise_slice_enabled = 0;
i32 precise_slice_active = 0;
precise_slice_record precise_slice_stats = {};

static env_flag s_slice_switch{"PSX_PRECISE_SLICE", env_on_test::on_if_one};
static env_flag s_always_switch{"PSX_PRECISE_ALWAYS", env_on_test::on_if_one};
static env_number s_margin_switch{"PSX_PRECISE_MARGIN", 0, 10};
static i32 s_always = -1;  // -1 until read
static i32 s_margin = -1;  // -1 until read

void precise_slice_init() {
  env_flag_forget(&s_slice_switch);
  exec_precise_slice_enabled = env_flag_on(&s_slice_switch) ? 1 : 0;
}

int precise_slice_interpreting() { return precise_slice_active; }

int precise_slice_always() {
  // Read on first use; later calls return the cached 0 or 1 until precise_slice_test_reset puts -1
  // back.
  if (s_always < 0) s_always = env_flag_on(&s_always_switch) ? 1 : 0;
  return s_always;
}

i32 precise_slice_margin() {
  if (s_margin < 0) {
    i64 v = env_number_get(&s_margin_switch);
    // Clamped to 0..0x7FFFFFFF so the value fits an i32 and cannot be mistaken for the unread mark
    // -1.
    if (v < 0) v = 0;
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    s_margin = static_cast<i32>(v);
  }
  return s_margin;
}

// An interrupt is deliverable when a source is pending, no exception is in progress, SR bit 0 is
// set and the source's own SR bit is open: bit 10 for irq_status, bits 8 and 9 for the software
// interrupts. With SR 0x401 an unmasked irq_status bit gives 1; with SR 0x001 the same bit gives
// 0.
int precise_slice_irq_deliverable(const cpu_state* ctx) {
  const u32 sr = ctx->cop0[COP0_SR];
  const u32 sw = sr & ctx->cop0[COP0_CAUSE] & 0x300u;
  if (((irq_status & irq_mask) | sw) == 0) return 0;
  if (cpu_in_exception()) return 0;
  if ((sr & 1u) == 0) return 0;
  return ((sr & 0x400u) | sw) != 0 ? 1 : 0;
}

// Outside the compiled range, on a page that needs interpretation, or a row
// of the game table: the dispatcher can take over at pc.
static int dispatchable(u32 pc) {
  return !game_code_in_range(pc) || bus_addr_needs_interp(pc & 0x1FFFFFFFu) || game_is_entry(pc);
}

static void record_exit_flags(u32 pc) {
  precise_slice_stats.exit_in_range = game_code_in_range(pc) ? 1u : 0u;
  precise_slice_stats.exit_needs_interp = bus_addr_needs_interp(pc & 0x1FFFFFFFu) ? 1u : 0u;
  precise_slice_stats.exit_dispatchable = dispatchable(pc) ? 1u : 0u;
}

// Takes the deliverable interrupt at p: the service runs with check pc p and
// site 7 (both restored); pc 0 left behind is set back to p. Returns the pc
// at which execution continues.
static u32 take_interrupt(cpu_state* ctx, u32 p) {
  precise_slice_stats.irq_pc = p;
  precise_slice_stats.irq_istat = irq_status;
  precise_slice_stats.irq_imask = irq_mask;
  precise_slice_stats.irq_sr = ctx->cop0[COP0_SR];
  ctx->pc = p;
  exec_irq_check_stamp = exec_dispatch_count;
  cpu_irq_service_at(ctx, p, 7);
  if (ctx->pc == 0) {
    ctx->pc = p;
    ++precise_slice_stats.pc0_restored;
  }
  ++precise_slice_stats.interrupts;
  return ctx->pc != 0 ? ctx->pc : p;
}

// Interprets from pc one instruction at a time, testing for an interrupt around each, so that it
// is taken at the boundary where it becomes deliverable. At most one is taken per slice. Returns 0
// before ctx is changed when no slice is needed, or 1 with the continuation in ctx->pc.
i32 precise_slice(cpu_state* ctx, u32 pc, u32 n, u32 flags) {
  // 1.
  if (exec_precise_slice_enabled == 0 || precise_slice_active != 0 || cpu_in_exception()) return 0;
  // 2, 3.
  const int always = precise_slice_always();
  const u64 margin = static_cast<u64>(precise_slice_margin());
  const u32 to_next = sched_cycles_to_next_event();
  const int d0 = precise_slice_irq_deliverable(ctx);
  if (!always && !d0) {
    // The 64-bit sum saturates instead of wrapping. With n 20 and margin 10 the limit is 30: an
    // event 30 cycles away starts a slice, one 31 away does so only when flags is nonzero.
    const u64 sum = static_cast<u64>(n) + margin;
    const u32 limit = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(sum);
    if (flags == 0 && to_next > limit) return 0;
  }

  // Enter.
  precise_slice_record& st = precise_slice_stats;
  st.entry_deliverable = d0 ? 1u : 0u;
  ++st.slices;
  ctx->pc = pc;
  // Saved so the exit can put the caller's values back; each break in the loop leads there.
  const i32 saved_active = precise_slice_active;
  const i32 saved_slow = dispatch_slow_active;
  const i32 saved_phase = exec_phase_code;
  precise_slice_active = 1;
  dispatch_slow_active = 1;
  exec_phase_code = EXEC_PHASE_SLOW_PATH;
  st.entry_pc = pc;
  st.entry_pc_copy = pc;
  st.entry_word = interp_read_code_word(pc);
  st.exit_pc = pc;
  st.end_reason = SLICE_END_NONE;
  st.iterations = 0;
  st.exit_flag = 0;
  record_exit_flags(pc);

  // One instruction per iteration.
  u32 p = pc;
  int taken = 0;  // J: an interrupt has been taken in this slice
  u32 reason = SLICE_END_NONE;
  u32 i = 0;
  for (;;) {
    int took_now = 0;
    bool check = true;
    // Catches an interrupt already deliverable on entry; later ones are found in step d, after an
    // instruction has run.
    if (!taken && precise_slice_irq_deliverable(ctx)) {
      // a. Before the instruction.
      p = take_interrupt(ctx, p);
      taken = 1;
      took_now = 1;
      if (dispatchable(p)) {
        reason = SLICE_END_DISPATCHABLE;
        st.exit_flag = 1;
        break;
      }
      // The instruction at the new pc waits for the next pass, but this pass still counts towards
      // the limit.
      check = false;
    }
    if (check) {
      // b. The instruction.
      interp_refusal.flag = 0;
      const u32 word = interp_read_code_word(p);
      u32 next = 0;
      const int r = interp_run(ctx, p, word, &next);
      ++exec_dispatch_count;
      // c.
      if (interp_refusal.flag) {
        // A nonzero r means the continuation is in ctx->pc; with 0 it is in next.
        p = r != 0 ? ctx->pc : next;
        interp_refusal.flag = 0;
        reason = SLICE_END_REFUSAL;
        if (took_now) st.exit_flag = 1;
        break;
      }
      // d.
      const int taken_before = taken;
      p = r == 0 ? next : ctx->pc;
      if (!taken && precise_slice_irq_deliverable(ctx)) {
        p = take_interrupt(ctx, p);
        taken = 1;
        took_now = 1;
      }
      ctx->pc = p;
      // e.
      if (exec_dispatch_reentry != 0) {
        reason = SLICE_END_BAIL;
        if (took_now) st.exit_flag = 1;
        break;
      }
      // Straight-line code stays in the slice even at a dispatchable pc; only a nonzero r, or an
      // interrupt taken in this slice, lets it end here.
      if (taken_before || took_now || r != 0) {
        if (dispatchable(p)) {
          reason = SLICE_END_DISPATCHABLE;
          st.exit_flag = 1;
          break;
        }
      }
    }
    // f.
    if (++i >= PRECISE_SLICE_MAX_ITERATIONS) {
      reason = SLICE_END_LIMIT;
      break;
    }
  }

  // Exit.
  st.end_reason = reason;
  // Counts completed passes only, so a break during the first pass records 0.
  st.iterations = i;
  precise_slice_active = saved_active;
  dispatch_slow_active = saved_slow;
  exec_phase_code = saved_phase;
  // Needed after a refusal, which leaves the loop before step d stores p in ctx->pc.
  ctx->pc = p;
  st.exit_pc = p;
  record_exit_flags(p);
  return 1;
}

void precise_slice_reset() {
  precise_slice_stats = {};
  precise_slice_active = 0;
}

// Marks the switches unread so the next use looks them up again; slices stay off until the enable
// flag is set again.
void precise_slice_test_reset() {
  precise_slice_reset();
  exec_precise_slice_enabled = 0;
  s_always = -1;
  s_margin = -1;
  env_flag_forget(&s_always_switch);
  env_number_forget(&s_margin_switch);
  env_flag_forget(&s_slice_switch);
}
