/*
 * Charges guest time for instruction fetches by comparing the pc with one stored tag per cached
 * word. Both fetch entries run the same inline function: a hit returns at once, a cached miss
 * rewrites the line's tags, and the scaled cost goes to the clock. Isolated stores edit the same
 * tags. A shadow run goes through snapshot, swap-in and restore in that order, with
 * icache_snapshot_state making a step taken out of turn do nothing.
 */
#include "core/icache.h"

#include <cstring>

#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/turbo.h"
#include "platform/env.h"

u32 icache_tags[ICACHE_WORDS];
i32 icache_active = -1;
u32 icache_saved_tags[ICACHE_WORDS];
u32 icache_live_tags[ICACHE_WORDS];
i32 icache_snapshot_state = ICACHE_SNAPSHOT_NONE;

static env_flag s_switch{"PSX_ICACHE", env_on_test::on_unless_zero};

int icache_enabled() { return env_flag_on(&s_switch) ? 1 : 0; }

void icache_forget_switch() {
  env_flag_forget(&s_switch);
  icache_active = -1;
}

void icache_reset() {
  icache_active = icache_enabled();
  for (u32& t : icache_tags) t = ICACHE_RESET_TAG;
}

// The replay and on/off tests shared by fetches and isolated stores.
static inline bool model_live() {
  // A replay must not disturb the live tags or charge time for them; once swapped, it works on the
  // saved copy.
  if (lockstep_replaying && icache_snapshot_state != ICACHE_SNAPSHOT_SWAPPED) return false;
  if (icache_active < 0) icache_active = icache_enabled();
  return icache_active != 0;
}

// The fetch model (shared by both entries).
static inline void fetch(cpu_state* ctx, u32 pc) {
  // With the model off nothing happens, hit or miss: the cheapest test first.
  if (icache_active == 0) return;
  // A hit does nothing in any state, so it is tested before the switches.
  const u32 slot = (pc >> 2) & (ICACHE_WORDS - 1);
  if (icache_tags[slot] == pc) return;
  if (!model_live()) return;

  // A miss ends the absorb window of the load in flight.
  ctx->absorb[ctx->absorb_which] = 0;
  ctx->absorb_which = 0;

  u32 cost;
  if (pc >= ICACHE_UNCACHED_BASE) {
    cost = ICACHE_UNCACHED_COST;
  } else {
    // A miss at 0x80010008 has w = 2: the line becomes 0x80010002, 0x80010006, 0x80010008,
    // 0x8001000C, so two words are valid, and the cost is 5.
    const u32 w = (pc >> 2) & 3;
    const u32 base = pc & ~0xFu;
    u32* line = &icache_tags[slot & ~3u];
    for (u32 k = 0; k < 4; ++k) {
      const u32 tag = base + 4 * k + 2;
      line[k] = k >= w ? (tag & ~2u) : tag;
    }
    cost = ICACHE_REFILL_COST - w;
  }
  cost = turbo_scale_cost(cost);
  if (cost != 0) clock_commit_pending_first(cost);
}

u32 icache_tag(u32 pc) { return icache_tags[(pc >> 2) & (ICACHE_WORDS - 1)]; }

void icache_fetch(cpu_state* ctx, u32 pc) { fetch(ctx, pc); }

void cpu_fetch_hook(cpu_state* ctx, u32 pc) { fetch(ctx, pc); }

void icache_isolated_write(u32 cache_control, u32 address, u32 value) {
  if (!model_live()) return;
  if ((cache_control & 7u) == 0 || (cache_control & 0x800u) == 0) return;
  // In a tag test, bit k of v makes word k valid: 5 at an aligned address validates words 0 and 2.
  // Otherwise v is 0 and all four become invalid.
  const u32 v = (cache_control & 4u) ? value << ((address & 3) * 8) : 0;
  const u32 base = address & ~0xFu;
  u32* line = &icache_tags[(address & 0xFF0u) / 4];
  for (u32 k = 0; k < 4; ++k) line[k] = ((v >> k) & 1) ? base + 4 * k : base + 4 * k + 2;
}

int icache_snapshot() {
  if (icache_snapshot_state != ICACHE_SNAPSHOT_NONE) return 0;
  std::memcpy(icache_saved_tags, icache_tags, sizeof icache_tags);
  icache_snapshot_state = ICACHE_SNAPSHOT_SAVED;
  return 1;
}

int icache_swap_in_snapshot() {
  if (icache_snapshot_state != ICACHE_SNAPSHOT_SAVED) return 0;
  // The live tags must be set aside before the next copy overwrites them.
  std::memcpy(icache_live_tags, icache_tags, sizeof icache_tags);
  std::memcpy(icache_tags, icache_saved_tags, sizeof icache_tags);
  icache_snapshot_state = ICACHE_SNAPSHOT_SWAPPED;
  return 1;
}

void icache_restore() {
  if (icache_snapshot_state != ICACHE_SNAPSHOT_SWAPPED) return;
  std::memcpy(icache_tags, icache_live_tags, sizeof icache_tags);
  icache_snapshot_state = ICACHE_SNAPSHOT_NONE;
}

void icache_restore_reset() {
  // In state SAVED the live tags are still in place, so dropping the snapshot is enough.
  if (icache_snapshot_state == ICACHE_SNAPSHOT_SWAPPED)
    std::memcpy(icache_tags, icache_live_tags, sizeof icache_tags);
  icache_snapshot_state = ICACHE_SNAPSHOT_NONE;
}
