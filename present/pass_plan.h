// Planning of in-between render passes: how many passes fit between two
// guest frames and at which phases, what a pass costs (a tracker that
// learns it from samples and probes now and then whether it got cheaper),
// and which generation frames an in-between present shows at a position in
// its window. Pure arithmetic on host counter ticks and 16.16 phases, on
// the emulation thread.
#pragma once

#include "core/types.h"

// ---- phase planning ----
// The plan's inputs in host counter ticks.
struct pass_plan_window {
  double next_present;  // P: next present time
  double period;        // T: present period
  double start;         // S: window start
  double length;        // L: window length
  double cost;          // C: cost estimate per pass (0 unknown)
  double budget;        // B: ticks the passes may use (< 0 unlimited)
  u32 max_passes;       // M
};
// Writes up to max_passes 16.16 phases (ascending, 1..65535) into phases;
// the number written. `candidates` (may be null) receives the present times
// that fell inside the window.
u32 render_pass_plan_phases(const pass_plan_window* w, u32 phases[], u32* candidates);
// Ticks the passes may use: min(window, (max(a,0) + max(b,0)) * min(1, fraction)),
// 0 when window or fraction is not above 0.
double pass_budget_ticks(double a, double b, double window, double fraction);
// PSX_RENDER_PASS_BUDGET in 5..100, else 80 (read once).
i32 pass_budget_percent();
void pass_budget_percent_reset();
// Textures one generation slot may hold for a capture of w x h pixels:
// min(17, 256 MiB / (w * h * 4 * 3)); 17 for a non-positive product.
u32 pass_gen_cap(i32 w, i32 h);

// ---- cost tracker ----
struct pass_cost_tracker {
  double smoothed;          // ticks per pass
  double first[3];          // the first three samples
  u32 samples;              // samples taken (first three, then more)
  u32 skipped;              // samples skipped in a row
  u32 plans_since_sample;
  u32 probe_interval;       // 0 means 30
  double cost_before_probe;
};
double render_pass_cost_ema(double old_value, double new_value);
void pass_cost_sample(pass_cost_tracker* t, double ticks, int skip);
double pass_cost_estimate(const pass_cost_tracker* t);
// 1 when a plan should be made as if the cost were unknown (a probe).
int pass_cost_probe_due(pass_cost_tracker* t);

// ---- in-between frame lookup ----
struct pass_gen_pick {
  u32 lower;     // frame index
  u32 upper;     // frame index (== lower when one frame alone)
  double factor; // weight of upper
};
// Frames for position x (in window lengths) over ascending phases; 0 when
// x > 4, phases is null or count is 0. With hold the lower frame alone.
int pass_gen_lookup(const u32* phases, u32 count, double x, int hold, pass_gen_pick* out);
int pass_gen_lookup_any(const u32* phases, u32 count, double x, pass_gen_pick* out);

// ---- slots ----
// First index below min(n, 32) neither excluded nor busy, else the
// non-excluded index with the smallest value; -1 for n = 0.
i32 pass_slot_pick(i32 excluded, u32 busy_mask, const u64* values, u32 n);
// The masked index with the smallest value; -1 when none.
i32 pass_slot_pick_oldest(u32 mask, const u64* values, u32 n);
// Inserts `phase` (with its texture) into a slot's ascending list after the
// source frame at index 0; count grows by one. The insert position.
u32 pass_gen_insert(u32* phases, u32* textures, u32* count, u32 phase, u32 texture);
