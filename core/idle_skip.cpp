// Idle-loop skip: the detector, the interrupt horizon and the skip.
#include "core/idle_skip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/device_calls.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/idle_loop_proof.h"
#include "core/interp.h"
#include "core/irq_boundary_port.h"
#include "core/interp_sites.h"
#include "core/irq_service.h"
#include "core/lockstep.h"
#include "core/precise_slice.h"
#include "platform/env.h"
#include "platform/env_switches.h"

i32 idle_skip_switch = -1;
i32 idle_skip_suppress = 0;

u32 idle_pc = 0;
u8 idle_have_snapshot = 0;
u32 idle_snapshot[33];
u64 idle_snap_cycle = 0;
u64 idle_snap_writes = 0;
u64 idle_snap_io = 0;
u32 idle_period = 0;
i32 idle_counter_reg = -2;
i32 idle_delta = 0;
u32 idle_repeat = 0;
u32 idle_other_blocks = 0;
u8 idle_multi_block = 0;
u32 idle_iter_exits = 0;
u8 idle_proof_refused = 0;

u64 idle_skip_count = 0;
u64 idle_skipped_cycles = 0;
u32 idle_last_skip_pc = 0;
u32 idle_last_skip_period = 0;
idle_loop_stat idle_loop_stats[IDLE_LOOP_STATS];

// Reads PSX_IDLE_SKIP into the switch when it is still undecided: on when
// the value begins with '1', off otherwise (and when unset).
static void decide_switch() {
  if (idle_skip_switch < 0)
    idle_skip_switch = env_test_on_if_one(env_switch_value("PSX_IDLE_SKIP")) ? 1 : 0;
}

int idle_skip_enabled() {
  if (net_session_active() || irq_boundary().selfcheck_enabled()) return 0;
  decide_switch();
  return idle_skip_switch;
}

u32 sched_next_deadline() {
  const u32 mask = irq_mask;
  u32 h = vblank_cycles_left();
  // A transfer towards RAM changes words a wait loop may read, interrupt or
  // not: its next step bounds the skip too.
  const u32 q[5] = {timers_cycles_to_next_irq(mask), cdrom_cycles_to_next_event(mask),
                    dma_cycles_to_next_irq(mask), sio_cycles_to_next_event(mask), dma_cycles_to_next_ram_write()};
  for (u32 v : q)
    if (v < h) h = v;
  if (mask & (1u << 9)) {
    const u32 s = spu_sample_cycles_to_next();
    if (s < h) h = s;
  }
  return h < 1 ? 1 : h;
}

void idle_skip_reset_detector() {
  idle_pc = 0;
  idle_other_blocks = 0;
  idle_repeat = 0;
  idle_have_snapshot = 0;
  idle_counter_reg = -2;
  idle_snap_cycle = clock_cycles;
}

static void forget() {
  idle_pc = 0;
  idle_other_blocks = 0;
  idle_repeat = 0;
  idle_have_snapshot = 0;
}

static void clear_pattern() {
  idle_repeat = 0;
  idle_multi_block = 0;
  idle_iter_exits = 0;
  idle_proof_refused = 0;
  idle_period = 0;
  idle_counter_reg = -2;
  idle_delta = 0;
}

static void take_counts(u64 now) {
  idle_snap_cycle = now;
  idle_snap_writes = bus_raw_write_count;
  idle_snap_io = bus_io_access_count;
}

static void take_snapshot(const cpu_state* ctx, u64 now) {
  std::memcpy(idle_snapshot, &ctx->gpr[1], 31 * sizeof(u32));
  idle_snapshot[31] = ctx->hi;
  idle_snapshot[32] = ctx->lo;
  idle_have_snapshot = 1;
  take_counts(now);
}

// The statistics entry of a loop (pc and pattern), made when new; null
// when the table is full.
static idle_loop_stat* loop_stat(u32 pc, i32 kind, i32 delta, u32 period, u8 multi_block) {
  for (idle_loop_stat& e : idle_loop_stats) {
    if (e.pc == pc && e.kind == kind && e.delta == delta && e.period == period) return &e;
    if (e.pc == 0) {
      e = {};
      e.pc = pc;
      e.kind = kind;
      e.delta = delta;
      e.period = period;
      e.multi_block = multi_block;
      return &e;
    }
  }
  return nullptr;
}

static void refuse(idle_loop_stat* stat, idle_refusal why) {
  if (stat != nullptr) ++stat->refusals[why];
}

void idle_skip_check(cpu_state* ctx, u32 pc) {
  // Gates that leave the detector as it is (the switch off first: the
  // check runs at every block exit).
  if (idle_skip_switch == 0) return;
  if (lockstep_replaying || net_session_active() || irq_boundary().selfcheck_enabled()) return;
  decide_switch();
  if (idle_skip_switch == 0 || idle_skip_suppress != 0) return;
  // Gates that forget the candidate.
  if (pc == 0 || exc_in_exception != 0 || exec_dispatch_reentry != 0 || precise_slice_active != 0 ||
      lockstep_mode != 0) {
    forget();
    return;
  }
  const u64 now = clock_cycles;
  // A new candidate: after a write or an I/O access, or at another pc
  // when the candidate's loop cannot hold it (too long since its last
  // arrival, or more blocks than a wait loop has). Other pcs otherwise are
  // the loop's other blocks: a wait loop of several blocks comes back to its
  // first.
  const bool same_counts = bus_raw_write_count == idle_snap_writes && bus_io_access_count == idle_snap_io;
  if (same_counts && idle_pc != 0 && pc != idle_pc && now - idle_snap_cycle <= IDLE_SKIP_MAX_PERIOD &&
      idle_other_blocks < IDLE_LOOP_MAX_BLOCKS) {
    ++idle_other_blocks;
    return;
  }
  if (!same_counts || pc != idle_pc) {
    idle_pc = pc;
    clear_pattern();
    idle_have_snapshot = 0;
    idle_other_blocks = 0;
    take_counts(now);
    return;
  }
  const u8 multi_block = idle_other_blocks != 0 ? 1 : 0;
  const u32 exits = idle_other_blocks + 1;  // this arrival's and the other blocks'
  idle_other_blocks = 0;
  // Second arrival: the first snapshot.
  if (!idle_have_snapshot) {
    take_snapshot(ctx, now);
    clear_pattern();
    return;
  }
  // Classify.
  i32 kind = -1;
  i32 delta = 0;
  const bool hilo_same = ctx->hi == idle_snapshot[31] && ctx->lo == idle_snapshot[32];
  int changed = 0;
  u32 k = 0;
  for (u32 r = 1; r < 32; ++r) {
    if (ctx->gpr[r] != idle_snapshot[r - 1]) {
      ++changed;
      k = r;
    }
  }
  if (!hilo_same || changed > 1) {
    kind = -2;
  } else if (changed == 1) {
    const u32 step = ctx->gpr[k] - idle_snapshot[k - 1];
    if (step == 0xFFFFFFFFu || step == 1u) {
      kind = static_cast<i32>(k);
      delta = step == 1u ? 1 : -1;
    } else {
      kind = -2;
    }
  }
  const u64 p64 = now - idle_snap_cycle;
  // No pattern.
  if (kind == -2 || p64 < 1 || p64 > IDLE_SKIP_MAX_PERIOD) {
    clear_pattern();
    take_snapshot(ctx, now);
    return;
  }
  const u32 p = static_cast<u32>(p64);
  // A new pattern.
  if (p != idle_period || kind != idle_counter_reg || delta != idle_delta || multi_block != idle_multi_block ||
      exits != idle_iter_exits) {
    idle_period = p;
    idle_counter_reg = kind;
    idle_delta = delta;
    idle_multi_block = multi_block;
    idle_iter_exits = exits;
    idle_proof_refused = 0;
    idle_repeat = 1;
    take_snapshot(ctx, now);
    return;
  }
  // The same pattern again.
  const u32 r = idle_repeat;
  if (r <= 999999) idle_repeat = r + 1;
  take_snapshot(ctx, now);
  if (r < 3) return;
  // Skip to the interrupt horizon. The devices' answers count from the
  // cycle they were last stepped to, so they are brought up to now first (no
  // event falls due before the deadline, so this changes no device's state).
  if (idle_proof_refused) return;
  if (sched_last_cycle != clock_cycles) sched_sync_for_io();
  const u32 h = sched_next_deadline();
  idle_loop_stat* stat = loop_stat(pc, kind, delta, p, multi_block);
  if (h <= p) {
    refuse(stat, IDLE_REFUSE_HORIZON_NEAR);
    return;
  }
  // A loop of one block lands at or just past the horizon: its block exit
  // there is the first the event can be delivered at. A loop of several
  // blocks stops short of it, so that the event comes at whichever of the
  // loop's own block exits it would have come.
  const u64 iterations = multi_block ? (static_cast<u64>(h) - 1) / p : (static_cast<u64>(h) + p - 1) / p;
  // Iterations to skip: a counting loop's stop before its counter could end
  // it (a countdown at 1, a count up one short of a proven end).
  u64 m = iterations;
  if (kind >= 1 && delta < 0) {
    const u32 c = ctx->gpr[kind];
    m = c == 0 ? 0 : (iterations < static_cast<u64>(c) - 1 ? iterations : c - 1u);
  } else if (kind >= 1) {
    const idle_proof proof = idle_proof_counting_loop(ctx, pc, static_cast<u32>(kind));
    if (proof.result != IDLE_PROOF_OK) {
      if (stat != nullptr) stat->last_proof = proof.result;
      refuse(stat, IDLE_REFUSE_UNPROVEN);
      idle_proof_refused = 1;
      return;
    }
    m = idle_proof_iterations_allowed(proof, ctx->gpr[kind], iterations);
  }
  if (m == 0) {
    refuse(stat, kind >= 1 ? IDLE_REFUSE_COUNTER_END : IDLE_REFUSE_HORIZON_NEAR);
    return;
  }
  if (m * p > IDLE_SKIP_MAX_CYCLES) {
    refuse(stat, IDLE_REFUSE_HORIZON_FAR);
    return;
  }
  // The skipped exits are quiet passes: none of them may be the one that
  // runs the boundary hooks (counts c + 1 .. c + m * exits, with c the quiet
  // passes so far, must hold no multiple of the period).
  const u32 passes_left = IRQ_HOOK_PERIOD - 1u - irq_fast_exit_count % IRQ_HOOK_PERIOD;
  const u64 m_boundary = passes_left / exits;
  if (m_boundary == 0) {
    refuse(stat, IDLE_REFUSE_BOUNDARY);
    return;
  }
  if (m > m_boundary) m = m_boundary;
  const u64 skipped = m * p;
  if (kind >= 1) ctx->gpr[kind] += delta < 0 ? 0u - static_cast<u32>(m) : static_cast<u32>(m);
  const u32 passes = static_cast<u32>(m) * exits;
  irq_fast_exit_count += passes;
  svc_calls += passes;
  svc_idle += passes;
  // Count, charge, and start over from the state after the skip.
  ++idle_skip_count;
  idle_skipped_cycles += skipped;
  idle_last_skip_pc = pc;
  idle_last_skip_period = p;
  if (stat != nullptr) {
    ++stat->skips;
    stat->cycles += skipped;
  }
  clock_charge(static_cast<u32>(skipped));
  idle_repeat = 0;
  take_snapshot(ctx, clock_cycles);
}

void idle_skip_reset() {
  idle_pc = 0;
  idle_have_snapshot = 0;
  std::memset(idle_snapshot, 0, sizeof idle_snapshot);
  idle_snap_cycle = clock_cycles;
  idle_snap_writes = idle_snap_io = 0;
  clear_pattern();
  idle_skip_count = 0;
  idle_skipped_cycles = 0;
  idle_last_skip_pc = 0;
  idle_last_skip_period = 0;
  idle_skip_clear_loop_stats();
}

void idle_skip_test_reset() {
  idle_skip_switch = -1;
  idle_skip_suppress = 0;
  idle_skip_reset();
}

void idle_skip_clear_loop_stats() {
  for (idle_loop_stat& e : idle_loop_stats) e = {};
}

void idle_skip_report(std::FILE* out) {
  static const char* const k_refusal[IDLE_REFUSE_COUNT] = {
      "the event is due within one iteration", "the horizon is beyond the cap", "the counter would end the loop",
      "the counter's end is not proven", "the next exit runs the boundary services"};
  for (const idle_loop_stat& e : idle_loop_stats) {
    if (e.pc == 0) continue;
    char pattern[48];
    if (e.kind < 0)
      std::snprintf(pattern, sizeof pattern, "spin");
    else
      std::snprintf(pattern, sizeof pattern, "r%d counting %s", e.kind, e.delta < 0 ? "down" : "up");
    std::fprintf(out, "idle loop %08x (%s, %u cycles, %s): %llu skips, %llu cycles skipped", e.pc, pattern, e.period,
                 e.multi_block ? "several blocks" : "one block", static_cast<unsigned long long>(e.skips),
                 static_cast<unsigned long long>(e.cycles));
    for (u32 r = 0; r < IDLE_REFUSE_COUNT; ++r) {
      if (e.refusals[r] == 0) continue;
      std::fprintf(out, "; refused %llu times: %s", static_cast<unsigned long long>(e.refusals[r]), k_refusal[r]);
      if (r == IDLE_REFUSE_UNPROVEN) std::fprintf(out, " (%s)", idle_proof_result_name(e.last_proof));
    }
    std::fprintf(out, "\n");
  }
}
