// Idle-loop skip: the detector, the interrupt horizon and the skip.
#include "core/idle_skip.h"

#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom_events.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/interp.h"
#include "core/interp_links.h"
#include "core/lockstep.h"
#include "core/memory_links.h"
#include "devices/device_horizon.h"
#include "devices/device_timing.h"
#include "platform/env.h"
#include "state/state_services.h"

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

u64 idle_skip_count = 0;
u64 idle_skipped_cycles = 0;
u32 idle_last_skip_pc = 0;
u32 idle_last_skip_period = 0;

// Reads PSX_IDLE_SKIP into the switch when it is still undecided: on when
// the value begins with '1', off otherwise (and when unset).
static void decide_switch() {
  if (idle_skip_switch < 0)
    idle_skip_switch = env_test_on_if_one(std::getenv("PSX_IDLE_SKIP")) ? 1 : 0;
}

int idle_skip_enabled() {
  if (net_session_active() || selfcheck_enabled()) return 0;
  decide_switch();
  return idle_skip_switch;
}

u32 sched_next_deadline() {
  const u32 mask = irq_mask;
  u32 h = vblank_cycles_left();
  const u32 q[4] = {timers_cycles_to_next_irq(mask), cdrom_cycles_to_next_event(mask),
                    dma_cycles_to_next_irq(mask), sio_cycles_to_next_event(mask)};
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
  idle_repeat = 0;
  idle_have_snapshot = 0;
  idle_counter_reg = -2;
  idle_snap_cycle = clock_cycles;
}

static void forget() {
  idle_pc = 0;
  idle_repeat = 0;
  idle_have_snapshot = 0;
}

static void clear_pattern() {
  idle_repeat = 0;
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

void idle_skip_check(cpu_state* ctx, u32 pc) {
  // 1. Gates that leave the detector as it is.
  if (lockstep_replaying || net_session_active() || selfcheck_enabled()) return;
  decide_switch();
  if (idle_skip_switch == 0 || idle_skip_suppress != 0) return;
  // 2. Gates that forget the candidate.
  if (pc == 0 || cpu_in_exception() || exec_dispatch_reentry != 0 ||
      precise_slice_interpreting() || lockstep_mode != 0) {
    forget();
    return;
  }
  const u64 now = clock_cycles;
  // 3. A new candidate.
  if (pc != idle_pc || bus_raw_write_count != idle_snap_writes ||
      bus_io_access_count != idle_snap_io) {
    idle_pc = pc;
    clear_pattern();
    idle_have_snapshot = 0;
    take_counts(now);
    return;
  }
  // 4. Second arrival: the first snapshot.
  if (!idle_have_snapshot) {
    take_snapshot(ctx, now);
    clear_pattern();
    return;
  }
  // 5. Classify.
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
    if (ctx->gpr[k] - idle_snapshot[k - 1] == 0xFFFFFFFFu) {
      kind = static_cast<i32>(k);
      delta = -1;
    } else {
      kind = -2;
    }
  }
  const u64 p64 = now - idle_snap_cycle;
  // 6. No pattern.
  if (kind == -2 || p64 < 1 || p64 > IDLE_SKIP_MAX_PERIOD) {
    clear_pattern();
    take_snapshot(ctx, now);
    return;
  }
  const u32 p = static_cast<u32>(p64);
  // 7. A new pattern.
  if (p != idle_period || kind != idle_counter_reg || delta != idle_delta) {
    idle_period = p;
    idle_counter_reg = kind;
    idle_delta = delta;
    idle_repeat = 1;
    take_snapshot(ctx, now);
    return;
  }
  // 8. The same pattern again.
  const u32 r = idle_repeat;
  if (r <= 999999) idle_repeat = r + 1;
  take_snapshot(ctx, now);
  if (r < 3) return;
  // 9. Skip to the interrupt horizon.
  const u32 h = sched_next_deadline();
  if (h <= p) return;
  const u64 iterations = (static_cast<u64>(h) + p - 1) / p;
  u64 skipped = 0;
  if (kind >= 1) {
    const u32 c = ctx->gpr[kind];
    u64 m = c == 0 ? 0 : (iterations < static_cast<u64>(c) - 1 ? iterations : c - 1u);
    if (m == 0) return;
    skipped = m * p;
    if (skipped > IDLE_SKIP_MAX_CYCLES) return;
    ctx->gpr[kind] = c - static_cast<u32>(m);
  } else {
    skipped = iterations * p;
    if (skipped > IDLE_SKIP_MAX_CYCLES) return;
  }
  // 10. Count, charge, and start over from the state after the skip.
  ++idle_skip_count;
  idle_skipped_cycles += skipped;
  idle_last_skip_pc = pc;
  idle_last_skip_period = p;
  clock_charge(static_cast<u32>(skipped));
  idle_repeat = 0;
  take_snapshot(ctx, clock_cycles);
}

void idle_skip_test_reset() {
  idle_skip_switch = -1;
  idle_skip_suppress = 0;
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
}
