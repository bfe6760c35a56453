/*
 * Plans the render passes between two guest frames, learns their cost and finds the frames to show
 * at a position. The cost tracker's estimate and the tick budget limit how many phases the planner
 * returns; the lookups later search an ascending phase list, which pass_gen_insert keeps in order.
 * Except for the cached budget percentage, all state belongs to the caller.
 */
#include "present/pass_plan.h"
#include "platform/env_switches.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

u32 render_pass_plan_phases(const pass_plan_window* w, u32 phases[], u32* candidates) {
  if (candidates) *candidates = 0;
  if (w == nullptr || phases == nullptr || w->max_passes == 0) return 0;
  const double L = w->length, T = w->period, S = w->start;
  double P = w->next_present;
  // The negated comparisons also reject NaN, which a plain "<= 0" would let through.
  if (!(L > 0) || !std::isfinite(L) || !(T > 0) || !std::isfinite(T) || !std::isfinite(P) || !std::isfinite(S))
    return 0;
  // Moves P in whole periods to the first present after S: P 0, S 10, T 4 gives 12.
  if (P <= S) P += (std::floor((S - P) / T) + 1) * T;
  if (P >= S + L) return 0;
  double cand[64];
  u32 n = 0;
  // Present times as P + k T (not a running sum, whose rounding error could
  // let a present at the window's end in).
  for (u32 k = 0; n < 64; ++k) {
    const double t = P + k * T;
    if (!(t < S + L)) break;
    const double phase = (t - S) / L;
    if (phase >= 1.0) break;
    if (phase < 1.0 / 64) continue;
    cand[n++] = phase;
  }
  if (candidates) *candidates = n;
  if (n == 0) return 0;
  u32 take = std::min<u32>({n, w->max_passes, 16u});
  // A negative budget sets no limit. With an unknown cost one pass is allowed if there is any
  // budget, so that a cost can be measured; budget 10 at cost 3 allows 3.
  if (w->budget >= 0) {
    u32 affordable;
    if (w->cost > 0)
      affordable = static_cast<u32>(std::min(std::floor(w->budget / w->cost), 64.0));
    else
      affordable = w->budget > 0 ? 1u : 0u;
    take = std::min(take, affordable);
  }
  if (take == 0) return 0;
  u32 written = 0;
  i64 last = -1;
  for (u32 k = 0; k < take; ++k) {
    // With fewer passes than candidates, takes the middle of each equal share: 2 of 5 gives
    // indices 1 and 3, not the first two.
    const i64 idx = take == n ? k : std::min<i64>(static_cast<i64>(std::floor((k + 0.5) * n / take)), n - 1);
    if (idx == last) continue;
    last = idx;
    // Rounds to the nearest 16.16 step. The clamp matters for a phase just under 1, which would
    // otherwise round to 65536, the window's end.
    const double f = std::floor(cand[idx] * 65536.0 + 0.5);
    phases[written++] = static_cast<u32>(std::clamp(f, 1.0, 65535.0));
  }
  return written;
}

double pass_budget_ticks(double a, double b, double window, double fraction) {
  if (!(window > 0) || !(fraction > 0)) return 0;
  // Each term is floored at 0 by itself, so a negative a cannot eat into b: -5 and 100 at fraction
  // 0.8 give 80, if the window is that long.
  return std::min(window, (std::max(a, 0.0) + std::max(b, 0.0)) * std::min(1.0, fraction));
}

static i32 s_budget_percent = -1;

i32 pass_budget_percent() {
  // A negative value means not read yet. Text with trailing characters or a number out of range
  // leaves 80 in place.
  if (s_budget_percent >= 0) return s_budget_percent;
  s_budget_percent = 80;
  const char* v = env_switch_value("PSX_RENDER_PASS_BUDGET");
  if (v != nullptr && *v != '\0') {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end != v && *end == '\0' && n >= 5 && n <= 100) s_budget_percent = static_cast<i32>(n);
  }
  return s_budget_percent;
}

void pass_budget_percent_reset() { s_budget_percent = -1; }

u32 pass_gen_cap(i32 w, i32 h) {
  const i64 product = i64(w) * h * 4 * 3;
  if (product <= 0) return 17;
  // 1920x1080 needs 24883200 bytes per unit, giving 10; a product above 268435456 gives 0.
  return static_cast<u32>(std::min<i64>(17, 268435456LL / product));
}

double render_pass_cost_ema(double old_value, double new_value) {
  if (new_value < 0 || !std::isfinite(new_value)) return old_value;
  return old_value > 0 ? 0.75 * old_value + 0.25 * new_value : new_value;
}

void pass_cost_sample(pass_cost_tracker* t, double x, int skip) {
  if (t == nullptr || x < 0 || !std::isfinite(x)) return;
  // At most eight flagged samples in a row are dropped; the ninth is taken, so constant flagging
  // cannot starve the tracker.
  if (skip && t->skipped < 8) {
    ++t->skipped;
    return;
  }
  t->skipped = 0;
  t->plans_since_sample = 0;
  if (t->samples >= 3) {
    t->smoothed = t->smoothed > 0 ? 0.75 * t->smoothed + 0.25 * x : x;
    ++t->samples;
    return;
  }
  t->first[t->samples++] = x;
  if (t->samples < 3) return;
  double s[3] = {t->first[0], t->first[1], t->first[2]};
  std::sort(s, s + 3);
  // The median keeps one outlier from setting the estimate: 9, 2, 3 gives 3.
  t->smoothed = s[1];
  // Judges a finished probe. A cost at least a quarter lower returns to the 30-plan interval;
  // otherwise the wait grows 60, 120, 240, 480 and stays at 960.
  if (t->cost_before_probe > 0) {
    if (t->smoothed <= 0.75 * t->cost_before_probe)
      t->probe_interval = 0;
    else
      t->probe_interval = t->probe_interval == 0 ? 60 : 2 * std::min<u32>(t->probe_interval, 480);
    t->cost_before_probe = 0;
  }
}

double pass_cost_estimate(const pass_cost_tracker* t) { return t != nullptr && t->samples >= 3 ? t->smoothed : 0; }

int pass_cost_probe_due(pass_cost_tracker* t) {
  if (t == nullptr || t->samples < 3) return 0;
  ++t->plans_since_sample;
  if (t->plans_since_sample < (t->probe_interval == 0 ? 30u : t->probe_interval)) return 0;
  // Clearing the samples makes pass_cost_estimate return 0 until three new ones arrive; the old
  // cost is kept for the comparison then. Each accepted sample restarts the plan count, so a probe
  // comes due only after a run of plans without one.
  t->cost_before_probe = t->smoothed;
  t->samples = 0;
  t->skipped = 0;
  t->plans_since_sample = 0;
  return 1;
}

static int lookup(const u32* phases, u32 count, double x, int hold, bool bounded, pass_gen_pick* out) {
  if ((bounded && x > 4) || phases == nullptr || count == 0 || out == nullptr) return 0;
  const double v = x * 65536.0;
  pass_gen_pick p{0, 0, 0};
  if (v <= phases[0]) {
    p = {0, 0, 0};
  } else {
    u32 i = 1;
    while (i < count && !(phases[i] > v)) ++i;
    if (i >= count) {
      p = {count - 1, count - 1, 0};
    } else {
      const double span = double(phases[i]) - phases[i - 1];
      // Phases 16384 and 49152 at x 0.5 give v 32768 and a factor of 0.5. Within 1/256 of either
      // end that frame is shown alone.
      const double f = span == 0 ? 0 : (v - phases[i - 1]) / span;
      if (f <= 1.0 / 256)
        p = {i - 1, i - 1, 0};
      else if (f >= 255.0 / 256)
        p = {i, i, 0};
      else
        p = {i - 1, i, f};
    }
  }
  if (hold) {
    p.upper = p.lower;
    p.factor = 0;
  }
  *out = p;
  return 1;
}

int pass_gen_lookup(const u32* phases, u32 count, double x, int hold, pass_gen_pick* out) {
  return lookup(phases, count, x, hold, true, out);
}
int pass_gen_lookup_any(const u32* phases, u32 count, double x, pass_gen_pick* out) {
  return lookup(phases, count, x, 0, false, out);
}

i32 pass_slot_pick(i32 excluded, u32 busy_mask, const u64* values, u32 n) {
  if (n == 0 || values == nullptr) return -1;
  // Shifting a 32-bit mask by 32 or more is undefined, hence the limit. The fallback loop ignores
  // the busy mask and may return a busy slot.
  const u32 lim = std::min<u32>(n, 32);
  for (u32 i = 0; i < lim; ++i)
    if (static_cast<i32>(i) != excluded && (busy_mask >> i & 1u) == 0) return static_cast<i32>(i);
  i32 best = -1;
  for (u32 i = 0; i < n; ++i)
    if (static_cast<i32>(i) != excluded && (best < 0 || values[i] < values[best])) best = static_cast<i32>(i);
  return best;
}

i32 pass_slot_pick_oldest(u32 mask, const u64* values, u32 n) {
  i32 best = -1;
  if (values == nullptr) return -1;
  for (u32 i = 0; i < std::min<u32>(n, 32); ++i)
    if ((mask >> i & 1u) && (best < 0 || values[i] < values[best])) best = static_cast<i32>(i);
  return best;
}

u32 pass_gen_insert(u32* phases, u32* textures, u32* count, u32 phase, u32 texture) {
  u32 h = *count;
  while (h > 0 && phases[h - 1] > phase) --h;
  // Index 0 stays with the source frame even if its phase is larger. Both arrays need room for one
  // more entry.
  if (h < 1) h = 1;
  // Shifts from the top down so that no entry is overwritten before it is copied.
  for (u32 k = *count; k > h; --k) {
    phases[k] = phases[k - 1];
    textures[k] = textures[k - 1];
  }
  phases[h] = phase;
  textures[h] = texture;
  ++*count;
  return h;
}
