// The interpreter's timed RAM loads, inline: the load-delay bookkeeping and
// its cycle charges, for interp_load16_timed / interp_load32_timed and the
// threaded run's LW, which must charge exactly alike.
#pragma once

#include <cstring>

#include "core/aot_abi.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/clock_tu.h"
#include "core/cpu_state.h"
#include "core/interp.h"
#include "core/load_timing.h"
#include "core/lockstep.h"

// The interpreter's charge: scaled while the speed factor is not 1.0,
// committed at once under lockstep replay or conservative stepping, else the
// deferred charge of translated code (same rules). The same result as
// tu_add_cycles, with the rare cases tested first for the RAM loads.
static inline void interp_charge_inline(u32 n) {
  if (clock_ratio_q16 != CLOCK_RATIO_ONE) {
    interp_charge_cycles_scaled(n);
    return;
  }
  if (lockstep_replaying || clock_event_step_conservative) {
    clock_charge_inline(n);
    return;
  }
  tu_add_cycles(n);
}

// The register bookkeeping between a RAM load's two charges: the absorb
// counters of mask cleared, the pending load committed (to slot 0 when it
// is rt's own), a new budget of 5. Returns the committed register (32 =
// none was pending), which decides the second charge.
static inline __attribute__((always_inline)) u32 interp_ram_load_commit(cpu_state* ctx, u32 rt,
                                                                        u32 mask) {
  cpu_timing_clear(ctx, mask);
  const u32 j = (rt == ctx->ld_which) ? 0 : ctx->ld_which;
  ctx->absorb[j] = static_cast<u8>(ctx->ld_absorb);
  ctx->read_fudge = static_cast<u8>(j);
  ctx->ld_which = CPU_NO_REG;
  ctx->absorb[(j & 31) | ctx->absorb_which] = 0;
  ctx->absorb_which = 0;
  ctx->ld_absorb = 5;
  return j;
}

// The load-delay bookkeeping of an interpreted RAM load (switch on).
static inline void interp_ram_load_account(cpu_state* ctx, u32 rt, u32 mask) {
  u8& slot = ctx->absorb[ctx->absorb_which];
  if (slot > 0)
    --slot;
  else
    interp_charge_inline(1);
  const u32 j = interp_ram_load_commit(ctx, rt, mask);
  interp_charge_inline(j == CPU_NO_REG ? 7 : 5);
  ctx->ld_which = static_cast<u8>(rt);
}

// interp_ram_load_account while the clock is plain (speed 1.0, nothing
// pending, no conservative stepping, lockstep replay or scheduler run):
// when its charges stay below the deferral's limit, both only collect in
// clock_pending_cycles (outside translated functions the first one sets
// the limit from the distance to the deadline), which is done here at once
// with the same bookkeeping in between. False, with nothing done, when a
// charge would commit: the caller then does interp_ram_load_account. (One
// of the folds outside the commit rule that clock.h lists.)
static inline __attribute__((always_inline)) bool interp_ram_load_account_plain(cpu_state* ctx,
                                                                               u32 rt, u32 mask) {
  u8& slot = ctx->absorb[ctx->absorb_which];
  const u32 first = slot > 0 ? 0u : 1u;
  const u32 second = (rt != ctx->ld_which && ctx->ld_which == CPU_NO_REG) ? 7u : 5u;
  const bool outside_fn = exec_nesting_depth <= 0;
  u32 limit = 1;
  if (outside_fn) {
    if (clock_next_event > clock_cycles) {
      const u64 ahead = clock_next_event - clock_cycles;
      limit = ahead < CLOCK_DEFER_WINDOW ? static_cast<u32>(ahead) : CLOCK_DEFER_WINDOW;
    }
    if (first + second >= limit) return false;
  }
  if (first == 0) --slot;
  (void)interp_ram_load_commit(ctx, rt, mask);
  ctx->ld_which = static_cast<u8>(rt);
  clock_pending_cycles = first + second;
  if (outside_fn) clock_pending_limit = limit;
  return true;
}

// Whether a load must take the general path through the bus.
static inline bool interp_general_load(u32 address) {
  return lockstep_recording || lockstep_replaying || datashard_tracking ||
         address >= 0xC0000000u || (address & 0x1FFFFFFFu) >= BUS_RAM_WINDOW;
}

// The RAM word a load at address (not a general load) reads.
static inline __attribute__((always_inline)) u32 interp_ram_word(u32 address) {
  u32 v;
  std::memcpy(&v, bus_ram + ((address & 0x1FFFFFFFu) & bus_ram_mask & ~3u), 4);
  return v;
}

// The RAM halfword a load at address (not a general load) reads.
static inline __attribute__((always_inline)) u32 interp_ram_half(u32 address) {
  u16 v;
  std::memcpy(&v, bus_ram + ((address & 0x1FFFFFFFu) & bus_ram_mask & ~1u), 2);
  return v;
}

// interp_load32_timed's body: RAM served directly, anything else through
// the general timed load.
static inline __attribute__((always_inline)) u32 interp_load32_inline(cpu_state* ctx, u32 address,
                                                                      u32 rt, u32 touched_mask) {
  if (interp_general_load(address)) return cpu_load32_timed(ctx, address, rt, touched_mask);
  if (cpu_load_delay_mode > 0 || (cpu_load_delay_mode < 0 && cpu_load_delay_enabled()))
    interp_ram_load_account(ctx, rt, touched_mask);
  return interp_ram_word(address);
}
