// Guest CPU speed factor.
//
// The factor n (1..64) makes the guest CPU n times faster than the console's
// devices: every CPU cost (instruction steps, multiply/divide and GTE
// latencies, instruction fetches) is charged at 1/n of its cycles through the
// 16.16 ratio `clock_ratio_q16`, with a 16-bit fraction carried between
// charges, while VBlank, root counters, CD-ROM, SPU and DMA keep counting real
// cycles. Two gates hold the factor at 1: guest-memory conditions evaluated
// once per delivered VBlank (the factor applies only while all of them hold),
// and a suspension that only a forcing request lifts.
//
// Main thread only.
#pragma once

#include <bit>

#include "core/clock.h"
#include "core/types.h"

constexpr u32 TURBO_FACTOR_MAX = 64;
constexpr u32 TURBO_CONDITION_MAX = 8;

// Reads `size` (1..4) bytes of guest memory at a physical address.
using turbo_read_fn = u32 (*)(u32 address, u32 size);

// One memory condition; it holds when (read(address, size) & mask) == value.
struct turbo_condition {
  u32 address;  // physical address (guest address & 0x1FFFFFFF), size-aligned
  u32 size;     // 1, 2 or 4 bytes
  u32 mask;     // the given mask limited to the size's low bytes
  u32 value;    // the given value & mask
};

// The speed factor's part of a save state (12 bytes, little-endian words).
// The factor, the suspension and the conditions are configuration and are
// not part of it.
struct turbo_state_record {
  u32 ratio_fraction;  // clock_ratio_fraction
  u32 forced;          // turbo_forced
  u32 conditions_met;  // turbo_conditions_met
};
static_assert(sizeof(turbo_state_record) == 12);
static_assert(std::endian::native == std::endian::little,
              "the save record is stored as host words");

// ---- state (one instance) ----
extern u32 turbo_factor;         // configured factor, 1..64
extern u32 turbo_factor_active;  // factor in effect (1 while gated)
extern i32 turbo_suspended;      // the factor waits for a forcing request
extern i32 turbo_forced;         // forcing overrides the suspension (not the conditions)
extern turbo_read_fn turbo_read_callback;  // memory reader of the conditions
extern u32 turbo_condition_count;          // 0..8
extern turbo_condition turbo_conditions[TURBO_CONDITION_MAX];
extern i32 turbo_conditions_met;  // result of the last evaluation

// ---- configuration ----
// Back to the initial state: factor 1, not suspended or forced, no reader,
// no conditions, ratio 1.0 with no fraction.
void turbo_reset();
// 0 is taken as 1, values above 64 as 64; stores the factor and applies it.
void turbo_set_factor(u32 n);
// The configured factor (start-up's log line, netplay, the save writer).
u32 turbo_factor_setting();
// The factor in effect now.
u32 turbo_active_factor();
void turbo_set_suspended(int on);
void turbo_set_forced(int on);
// (A mod feature's forcing request, which the mod runtime's block can
// refuse, is turbo_set_forced_checked in modrt/mod_blocking.h.)
void turbo_set_read_callback(turbo_read_fn fn);
// 1 when added; 0 (nothing changes) for a ninth condition, a size other than
// 1, 2 or 4, or a physical address that is misaligned or outside main RAM and
// its mirror window (0x00800000 and above). Adding switches the factor off at
// once, until an evaluation finds every condition holding.
int turbo_add_condition(u32 address, u32 size, u32 mask, u32 value);
// Removes every condition (the factor applies ungated again).
void turbo_clear_conditions();
// Once per delivered VBlank: reads the conditions in order (stopping at the
// first that fails) and applies the factor when the result changed. Nothing
// without conditions or without a reader.
void turbo_eval_conditions();

// ---- save states ----
void turbo_state_save(turbo_state_record* rec);
// Restores the forcing flag and the condition result (the suspension and the
// conditions stay the live ones), applies them, then the carried fraction
// (0 while the ratio is 1.0). Returns the new clock_ratio_q16.
u32 turbo_state_load(const turbo_state_record* rec);

// Scales a CPU cost by the speed ratio: the cost times the ratio plus the
// carried fraction, whose low 16 bits are carried on; the result may be 0.
// Used by every scaled charge (stall latencies, fetch costs).
static inline u32 turbo_scale_cost(u32 n) {
  if (clock_ratio_q16 == CLOCK_RATIO_ONE) return n;
  const u64 t = static_cast<u64>(n) * clock_ratio_q16 + clock_ratio_fraction;
  clock_ratio_fraction = static_cast<u32>(t & 0xFFFF);
  return static_cast<u32>(t >> 16);
}
