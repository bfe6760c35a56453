/*
 * Two feedback controllers pick a resolution level from frame timings, sharing templates for
 * set-up, forcing, cool-downs and blocks that rely on both records using the same field names. In
 * each, the sample function filters out skipped, held and gap frames, sums the rest into an open
 * window, and closes it once enough frame periods have gathered. The window-end function then
 * judges the last step, updates the learned share and decides on a down step or up credit. Steps
 * record what they expect in `verify`, which the second window afterwards compares with the
 * measured load. All state lives in the controller record, which must be initialised before its
 * first sample.
 */
#include "present/dynres_control.h"

#include <algorithm>
#include <cstring>

// Rendered area grows with the square of the level, and the rest of the load is taken as constant.
// A load of 0.5 with share 0.6 going from level 2 to 3 gives 0.5 * (0.6 * 2.25 + 0.4) = 0.875.
double dynres_area_predict(double load, double share, i32 from, i32 to) {
  if (from <= 0 || to <= 0) return load;
  const double ratio = static_cast<double>(to) * to / (static_cast<double>(from) * from);
  return load * (share * ratio + (1.0 - share));
}

// The share learned from a verified step: how much of the load followed
// the area change, clamped to 0.1..0.95, blended in at `rate`.
static double learn_share(double share, double rate, double load, double load_before, i32 from,
                          i32 to) {
  // A tiny earlier load would make the quotient below meaningless, and equal levels would make
  // `area` zero and divide by it.
  if (!(load_before > 0.05) || from == to) return share;
  const double area = static_cast<double>(to) * to / (static_cast<double>(from) * from) - 1.0;
  // Works in both directions, as the load change and the area change normally share a sign. From
  // level 2 to 1 the area change is -0.75; a load falling from 0.8 to 0.5 is -0.375, so the
  // observed share is 0.5. At rate 0.3 a share of 0.6 moves to 0.57.
  const double r = std::clamp((load / load_before - 1.0) / area, 0.1, 0.95);
  return share + (r - share) * rate;
}

// The down-step block after an undo or a second strike: the first length
// again when the last one is old, else the doubled one.
template <typename C>
static void block_down_steps(C* c, double now, double last, double first, double reset,
                             double max) {
  // `last` must be the time of the previous block, so callers update it after this call. With the
  // GPU defaults, undos within 300 s of one another block for 30, 60, 120, 240 and then 480 s.
  const double b = now - last > reset ? first : c->down_block_len;
  c->down_blocked_until = now + b;
  c->down_block_len = std::min(2.0 * b, max);
}

// Leaving `level` within the relapse window after stepping up to it blocks
// a return for its cool-down, which doubles each time.
template <typename C, typename S>
static void relapse_check(C* c, const S& s, i32 level, double now) {
  // `level` is the level being left, so this runs before the controller's level changes. With the
  // default settings, repeated relapses lock the level out for 10, 20, 40, 80 and then 160 s.
  if (now - c->last_up[level] < s.relapse_window_s) {
    c->up_blocked_until[level] = now + c->cooldown_len[level];
    c->cooldown_len[level] = std::min(2.0 * c->cooldown_len[level], s.cooldown_max_s);
    ++c->relapses;
  }
  // Forgetting the up step keeps one step from being counted as two relapses.
  c->last_up[level] = -1e9;
}

// Stores the pointer and not a copy, so the text must outlive the controller; the callers here
// pass string literals.
template <typename C>
static void set_reason(C* c, const char* reason, double now) {
  c->last_reason = reason;
  c->last_reason_at = now;
}

template <typename C, typename S>
static void init_common(C* c, const S& s, i32 floor, i32 ceiling, i32 start) {
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->settings = s;
  // The ceiling is settled first because it bounds the floor, and both bound the level; std::clamp
  // needs its low bound not above its high one. A floor of 0, ceiling of 40 and start of 50 become
  // 1, 32 and 32.
  c->ceiling = std::clamp(ceiling, 1, DYNRES_MAX_LEVEL);
  c->floor = std::clamp(floor, 1, c->ceiling);
  c->level = std::clamp(start, c->floor, c->ceiling);
  c->scaled_share = s.scaled_share;
  for (i32 l = 0; l <= DYNRES_MAX_LEVEL; ++l) {
    // A time far in the past means "no up step". Zero would look like a recent step on a clock
    // that is still near zero.
    c->last_up[l] = -1e9;
    c->up_blocked_until[l] = 0.0;
    c->cooldown_len[l] = s.cooldown_s;
  }
  c->down_block_len = s.down_block_s;
  c->last_reason = "start";
}

// A positive level freezes adaptation there (within the range); anything
// else releases it. The open window goes either way.
template <typename C>
static i32 force_level(C* c, i32 level, void (*window_reset)(C*)) {
  // Both sample functions return early while `forced` is set, so the level stays put until a
  // release, and adaptation then resumes from that same level.
  if (level > 0) {
    c->forced = c->level = std::clamp(level, c->floor, c->ceiling);
    c->last_reason = "forced";
  } else {
    c->forced = 0;
    c->last_reason = "force released";
  }
  window_reset(c);
  return c->level;
}

template <typename C>
static double cooldown_left(const C* c, u32 level, double now) {
  // The level is unsigned, so a negative number passed by a caller turns into a huge one and is
  // caught here too, before it can index the array.
  if (level > static_cast<u32>(DYNRES_MAX_LEVEL)) return 0.0;
  return std::max(0.0, c->up_blocked_until[level] - now);
}

// ---- GPU-load controller ----

void dynres_gpu_defaults(dynres_gpu_settings* s) {
  *s = dynres_gpu_settings{0.5,  1.1,  4.0,  1.0,  0.9,   2,    0.92, 0.8,  2.0,
                           6,    0.3,  1.0,  30.0, 480.0, 300.0, 0.75, 3.0,  3.0,
                           5.0,  10.0, 10.0, 160.0, 60.0, 0.6,  0.3,  0.004};
}

void dynres_gpu_init(dynres_gpu_controller* c, const dynres_gpu_settings* s, i32 floor,
                     i32 ceiling, i32 start) {
  dynres_gpu_settings d;
  if (s == nullptr) dynres_gpu_defaults(&d);
  init_common(c, s != nullptr ? *s : d, floor, ceiling, start);
  // -1 can't pass the "two busy windows" test, so a fresh controller needs two real windows for
  // it. The old `last_undo` makes the first block use its first length.
  c->previous_load = -1.0;
  c->last_undo = -1e9;
  c->step_cost_s = c->settings.step_cost_s;
}

double dynres_gpu_predict(const dynres_gpu_controller* c, double load, i32 from, i32 to) {
  return dynres_area_predict(load, c->scaled_share, from, to);
}

// Dropping `verify` means an interrupted step is neither undone nor learned from. A planned undo
// in `undo_to` is kept and can still run once windows close again.
static void gpu_window_reset(dynres_gpu_controller* c) {
  if (c->open.frames > 0) ++c->held_windows;
  c->open = {};
  c->previous_load = -1.0;
  c->up_credit_s = 0.0;
  c->up_ready = 0;
  c->verify = {};
}

void dynres_gpu_hold(dynres_gpu_controller* c, double now, double seconds) {
  // Negative seconds count as zero, but even then the open window and the up credit are lost.
  c->hold_until = std::max(c->hold_until, now + std::max(0.0, seconds));
  gpu_window_reset(c);
}

i32 dynres_gpu_force(dynres_gpu_controller* c, i32 level) {
  // Without this, an undo planned earlier would still move the level after the force is released.
  if (level > 0) c->undo_to = 0;
  return force_level(c, level, gpu_window_reset);
}

double dynres_gpu_cooldown_left(const dynres_gpu_controller* c, u32 level, double now) {
  return cooldown_left(c, level, now);
}

void dynres_ema(dynres_gpu_controller* c, double seconds) {
  // A measured 0.014 s moves an estimate of 0.004 s to 0.007 s. The sample function compares this
  // estimate with a frame's idle time before it steps up.
  if (seconds > 0) c->step_cost_s += (seconds - c->step_cost_s) * 0.3;
}

static i32 gpu_step_up(dynres_gpu_controller* c, double now, i32 to) {
  // Filled in before `level` changes, since it needs the old level as the starting point. The load
  // is that of the last closed window, as the open one is incomplete.
  c->verify = {1, c->level, to, 0, 0, c->last.load,
               dynres_gpu_predict(c, c->last.load, c->level, to)};
  c->level = to;
  c->last_up[to] = now;
  c->last_change = now;
  c->last_change_was_up = 1;
  c->up_credit_s = 0.0;
  c->up_ready = 0;
  c->previous_load = -1.0;
  ++c->ups;
  set_reason(c, "headroom", now);
  return to;
}

static i32 gpu_step_down(dynres_gpu_controller* c, double now, double load, const char* reason) {
  i32 t = c->level;
  // Takes the highest lower level whose predicted load meets the target, and settles for the floor
  // without testing it. At level 4 with load 1.3 and share 0.6, level 3 predicts 0.96 and level 2
  // predicts 0.715, so with a target of 0.8 it goes straight to 2.
  for (t = c->level - 1; t > c->floor; --t)
    if (dynres_gpu_predict(c, load, c->level, t) <= c->settings.down_target) break;
  t = std::max(t, c->floor);
  relapse_check(c, c->settings, c->level, now);
  c->verify = {1, c->level, t, 0, 1, load, dynres_gpu_predict(c, load, c->level, t)};
  c->level = t;
  c->last_down = c->last_change = now;
  c->last_change_was_up = 0;
  c->up_credit_s = 0.0;
  c->up_ready = 0;
  c->previous_load = -1.0;
  ++c->downs;
  set_reason(c, reason, now);
  return t;
}

i32 dynres_gpu_sample(dynres_gpu_controller* c, double now, const dynres_gpu_frame* f) {
  const dynres_gpu_settings& s = c->settings;
  if (c->forced != 0 || f == nullptr || f->period_s <= 0) return c->level;
  // Gaps are tracked before the skip and hold checks so that a run of them keeps building during
  // the hold that its first gap caused. If gaps still arrive once the run is longer than
  // `gap_hold_s`, they count as normal slow frames and reach the window; otherwise each would
  // start a new hold and a heavy level could never step down.
  const bool gap = f->interval_s > s.gap_factor * f->period_s;
  if (c->gap_since != 0.0 && now - c->last_gap > s.gap_hold_s) c->gap_since = 0.0;
  if (gap) {
    if (c->gap_since == 0.0) c->gap_since = now;
    c->last_gap = now;
  }
  const bool sustained = gap && now - c->gap_since > s.gap_hold_s;
  if (f->skip != 0) {
    gpu_window_reset(c);
    return c->level;
  }
  if (now < c->hold_until) {
    if (c->open.frames > 0) gpu_window_reset(c);
    return c->level;
  }
  if (gap && !sustained) {
    dynres_gpu_hold(c, now, s.gap_hold_s);
    set_reason(c, "gap", now);
    return c->level;
  }
  // The up step waits for a frame whose idle time can absorb a switch.
  const double busy = std::max(0.0, f->busy_s);
  // With a 16.7 ms period and 12 ms busy, 4.7 ms are idle, enough for a 4 ms switch. The frame
  // that triggers the step isn't added to the window. If no frame qualifies, `up_ready` stays set
  // until a window end or a reset changes it.
  if (c->up_ready != 0 && f->period_s - busy >= c->step_cost_s && c->level < c->ceiling)
    return gpu_step_up(c, now, c->level + 1);
  c->open.periods += f->period_s;
  c->open.busy += busy;
  c->open.intervals += f->interval_s;
  ++c->open.frames;
  if (f->interval_s > s.late_factor * f->period_s) ++c->open.late;
  // The length is counted in target periods, not elapsed time, so slow frames don't shorten the
  // sample count. The small tolerance absorbs rounding: thirty periods of 1/60 s may sum to
  // slightly under 0.5.
  if (c->open.periods >= s.window_s - 1e-9) return dynres_gpu_window_end(c, now);
  return c->level;
}

i32 dynres_gpu_window_end(dynres_gpu_controller* c, double now) {
  const dynres_gpu_settings& s = c->settings;
  // The window's figures.
  const double window = c->open.periods;
  // Busy time over target periods, so the load exceeds 1 when frames need longer than their
  // period.
  const double load = window > 0 ? c->open.busy / window : 0.0;
  const i32 late = c->open.late;
  c->last = {load, c->open.intervals > 0 ? c->open.frames / c->open.intervals : 0.0, late, 1};
  ++c->windows;
  c->open = {};
  // Verification of the last step on the second window after it (the
  // first straddles the switch).
  bool skipped = false;
  if (c->verify.pending != 0) {
    ++c->verify.windows_since;
    if (c->verify.windows_since < 2) {
      skipped = true;
    } else {
      c->verify.pending = 0;
      const double before = c->verify.load_before, predicted = c->verify.load_predicted;
      // With load 0.9 before and 0.66 predicted, the expected drop is 0.24. At a ratio of 0.3 the
      // real drop must reach 0.072, so a measured 0.85 is undone. Down steps are blocked at once,
      // while the undo itself waits for `undo_at`.
      if (c->verify.was_down != 0 && predicted < before &&
          (before - predicted) * s.undo_ratio > before - load) {
        block_down_steps(c, now, c->last_undo, s.down_block_s, s.down_block_reset_s,
                         s.down_block_max_s);
        c->last_undo = now;
        c->undo_to = c->verify.from;
        c->undo_at = now + s.undo_delay_s;
        set_reason(c, "down step did not lower the load (not resolution-bound)", now);
      } else {
        c->scaled_share = learn_share(c->scaled_share, s.share_rate, load, before,
                                      c->verify.from, c->verify.to);
      }
    }
  }
  // A due undo.
  bool undo_waiting = false;
  if (c->undo_to != 0) {
    if (now < c->undo_at) {
      undo_waiting = true;
    } else {
      const i32 target = std::clamp(c->undo_to, c->floor, c->ceiling);
      c->undo_to = 0;
      if (target != c->level) {
        c->level = target;
        // An undo counts as an upward change for the spacing of the next up step, but it leaves
        // `last_up` alone, so it isn't treated as a step up by the relapse check.
        c->last_change = now;
        c->last_change_was_up = 1;
        c->previous_load = -1.0;
        c->up_credit_s = 0.0;
        c->up_ready = 0;
        ++c->undos;
        set_reason(c, "undo", now);
        return target;
      }
    }
  }
  // An old up step gives the level its first cool-down length back.
  if (now - c->last_up[c->level] >= s.cooldown_reset_s) {
    c->cooldown_len[c->level] = s.cooldown_s;
    c->last_up[c->level] = -1e9;
  }
  // 5.
  const double previous = c->previous_load;
  // Stored before the early return below, so the window that straddles a step can still serve as
  // the first of two busy windows.
  c->previous_load = load;
  if (skipped || undo_waiting) return c->level;
  // Busy windows step down.
  const bool busy = (load >= s.busy_load && late >= s.busy_late) ||
                    (load > s.busy2_load && previous > s.busy2_load);
  if (busy) {
    c->up_credit_s = 0.0;
    c->up_ready = 0;
    // Many late frames override the spacing between down steps, but not the block left by an undo.
    if (c->level > c->floor && now >= c->down_blocked_until &&
        (now - c->last_down >= s.down_spacing_s || late >= s.down_spacing_late))
      return gpu_step_down(c, now, load,
                           late < s.busy_late ? "busy for two windows" : "busy with late frames");
    return c->level;
  }
  // Headroom earns up credit.
  if (c->level >= c->ceiling) {
    c->up_credit_s = 0.0;
    c->up_ready = 0;
    return c->level;
  }
  // Credit must be earned without a break. At level 2 with share 0.6, a load of 0.4 predicts 0.7
  // at level 3 and passes the default limit of 0.75; six such windows of 0.5 s give the 3 s
  // needed. A load of 0.45 predicts 0.79 and clears the credit.
  if (late == 0 && dynres_gpu_predict(c, load, c->level, c->level + 1) <= s.up_load)
    c->up_credit_s += window;
  else
    c->up_credit_s = 0.0;
  const double spacing = c->last_change_was_up != 0 ? s.up_spacing_s : s.up_spacing_after_down_s;
  // This only arms the step; the sample function takes it on a frame with enough idle time.
  c->up_ready = c->up_credit_s >= s.up_credit_s - 1e-9 && now - c->last_change >= spacing &&
                now >= c->up_blocked_until[c->level + 1];
  return c->level;
}

// ---- render-cost controller ----

void dynres_cost_defaults(dynres_cost_settings* s) {
  *s = dynres_cost_settings{0.25, 0.15, 2,    1.0,   0.05,  0.01,  1.03, 0.9, 0.7,
                            3.0,  2.0,  0.3,  20.0,  320.0, 300.0, 2.0,  10.0, 10.0,
                            160.0, 60.0, 0.8, 0.3,   4.0,   1.0,   0.5,  6.0,  0.78};
}

void dynres_cost_init(dynres_cost_controller* c, const dynres_cost_settings* s, i32 floor,
                      i32 ceiling, i32 start) {
  dynres_cost_settings d;
  if (s == nullptr) dynres_cost_defaults(&d);
  init_common(c, s != nullptr ? *s : d, floor, ceiling, start);
  c->last_block = -1e9;
  // `descent_until` stays 0 here, so the time limit starts with the first measured interval and
  // not during start-up.
  if (c->settings.descent_window_s > 0) c->descent_armed = 1;
}

double dynres_cost_predict(const dynres_cost_controller* c, double load, i32 from, i32 to) {
  return dynres_area_predict(load, c->scaled_share, from, to);
}

// Hold and force: the open interval, the over streak, the up credit and
// the pending verification go.
static void cost_window_reset(dynres_cost_controller* c) {
  // A strike and the state of the fast descent survive a hold or a force.
  if (c->open.samples > 0) ++c->held_windows;
  c->open = {};
  c->last.over_streak = 0;
  c->up_credit_s = 0.0;
  c->verify = {};
}

// Skipped and held frames only drop the open interval.
static void cost_drop_interval(dynres_cost_controller* c) {
  // Up credit, the over streak and a pending verification survive a skipped frame here, whereas
  // the GPU controller clears its credit and verification on one.
  if (c->open.samples > 0) ++c->held_windows;
  c->open = {};
}

void dynres_cost_hold(dynres_cost_controller* c, double now, double seconds) {
  c->hold_until = std::max(c->hold_until, now + std::max(0.0, seconds));
  cost_window_reset(c);
}

i32 dynres_cost_force(dynres_cost_controller* c, i32 level) {
  return force_level(c, level, cost_window_reset);
}

double dynres_cost_cooldown_left(const dynres_cost_controller* c, u32 level, double now) {
  return cooldown_left(c, level, now);
}

void dynres_cost_rearm_descent(dynres_cost_controller* c) {
  if (c->settings.descent_window_s <= 0) return;
  c->descent_armed = 1;
  c->descent_used = 0;
  // Zero makes the next measured interval start a full new descent window.
  c->descent_until = 0.0;
}

// Treats the whole load as proportional to area and ignores the learned share. At level 6 with
// load 1.5, level 5 gives 1.04 and level 4 gives 0.67, so a target of 0.78 selects 4.
i32 dynres_cost_descent_target(const dynres_cost_controller* c, double load, i32 level) {
  if (level > 0)
    for (i32 t = level - 1; t >= std::max(c->floor, 1); --t)
      if (static_cast<double>(t) * t * load / (static_cast<double>(level) * level) <=
          c->settings.descent_target)
        return t;
  return std::min(level, c->floor);
}

static i32 cost_step(dynres_cost_controller* c, double now, i32 to, bool down,
                     const char* reason) {
  const i32 from = c->level;
  // `last` must already describe the interval just closed, because its load and wait share become
  // the "before" figures of the verification.
  c->verify = {1, from, to, 0, down ? 1 : 0, c->last.load,
               dynres_cost_predict(c, c->last.load, from, to), c->last.bp_share};
  if (down) {
    relapse_check(c, c->settings, from, now);
    c->last_down = now;
    ++c->downs;
  } else {
    c->last_up[to] = now;
    ++c->ups;
  }
  c->level = to;
  c->last_change = now;
  c->last.over_streak = 0;
  c->up_credit_s = 0.0;
  set_reason(c, reason, now);
  return to;
}

i32 dynres_cost_sample(dynres_cost_controller* c, double now, const dynres_cost_frame* f) {
  const dynres_cost_settings& s = c->settings;
  if (c->forced != 0 || f == nullptr || f->period_s <= 0) return c->level;
  if (f->skip != 0 || now < c->hold_until) {
    cost_drop_interval(c);
    return c->level;
  }
  // Time spent waiting for the render thread is taken out, so a long queue wait counts as load and
  // not as a gap.
  if (f->interval_s - std::max(0.0, f->wait_s) > s.gap_factor * f->period_s) {
    dynres_cost_hold(c, now, s.gap_hold_s);
    set_reason(c, "gap", now);
    return c->level;
  }
  c->open.periods += f->period_s;
  c->open.intervals += f->interval_s;
  ++c->open.samples;
  // A sample without a measured frame still adds its period, interval and wait; the interval end
  // uses the ratio of frames to samples to spot thin data. Generation time is capped at the cost
  // so that `base_load` can't go negative.
  if (f->frames > 0 && f->cost_s >= 0) {
    c->open.frames += f->frames;
    c->open.cost += f->cost_s;
    c->open.generation += std::min(f->cost_s, std::max(0.0, f->generation_s));
  }
  if (f->wait_s > 0) c->open.waits += f->wait_s;
  if (c->open.periods >= s.interval_s - 1e-9) return dynres_cost_interval_end(c, now);
  return c->level;
}

i32 dynres_cost_interval_end(dynres_cost_controller* c, double now) {
  const dynres_cost_settings& s = c->settings;
  // The interval's sums; too few measured frames make it thin.
  const auto sums = c->open;
  c->open = {};
  ++c->windows;
  // With 15 samples and a minimum of 0.5, 7 measured frames are too few and 8 are enough. An empty
  // interval also leaves here, which keeps the divisions below from having a zero divisor. A
  // pending verification is dropped, so the step goes unjudged.
  if (sums.frames <= 0 || s.min_measured * sums.samples > sums.frames) {
    ++c->thin_windows;
    c->last.over_streak = 0;
    c->up_credit_s = 0.0;
    c->verify = {};
    return c->level;
  }
  // Its figures.
  const double period = sums.periods / sums.samples;
  const double cost = sums.cost / sums.frames;
  // Mean cost per measured frame over the mean period, so samples without a measurement don't
  // dilute it. Ten frames costing 120 ms in total against a 16.7 ms period give 0.72.
  const double load = cost / period;
  c->last.load = load;
  c->last.base_load = (sums.cost - sums.generation) / sums.frames / period;
  c->last.bp_share = sums.intervals > 0 ? sums.waits / sums.intervals : 0.0;
  c->last.guest_hz = sums.intervals > 0 ? sums.samples / sums.intervals : 0.0;
  c->last.valid = 1;
  const double bp = c->last.bp_share;
  // The fast-descent window starts with the first measured interval.
  if (c->descent_armed != 0 && c->descent_until == 0.0) c->descent_until = now + s.descent_window_s;
  if (c->descent_armed != 0 && now > c->descent_until) c->descent_armed = 0;
  bool descent_live = c->descent_armed != 0;
  // Guest-bound: the guest, not the render thread, sets the pace.
  const double mean_interval = sums.intervals / sums.samples;
  // With a 16.7 ms period, a mean interval of 20 ms, a cost of 10 ms and no waits, frames are late
  // though the renderer has time to spare. Lowering the level wouldn't help, so this rules out
  // "over budget" below.
  const bool guest_bound = bp < s.wait_quiet && mean_interval > s.guest_late_factor * period &&
                           s.guest_cost_factor * mean_interval > cost;
  c->last.guest_bound = guest_bound ? 1 : 0;
  if (guest_bound) ++c->guest_bound_windows;
  // Verification on the second interval after a step.
  bool skipped = false;
  if (c->verify.pending != 0) {
    ++c->verify.intervals_since;
    if (c->verify.intervals_since < 2) {
      skipped = true;
    } else {
      c->verify.pending = 0;
      const double before = c->verify.load_before, predicted = c->verify.load_predicted;
      // A down step that ended the queue waits has worked even if the measured cost barely fell,
      // so it isn't a strike.
      const bool wait_cleared = c->verify.bp_before >= s.wait_over && bp < s.wait_quiet;
      const bool strike = c->verify.was_down != 0 && predicted < before &&
                          (before - predicted) * s.strike_ratio > before - load && !wait_cleared;
      if (strike) {
        c->descent_armed = 0;
        if (c->strike.set == 0) {
          c->strike = {1, c->verify.from, now};
          set_reason(c, "down step removed less than predicted (one strike)", now);
          descent_live = false;
        } else {
          // Returns to the higher starting point of the two failed steps: after 6 to 5 and 5 to 4
          // it goes back to 6. A first strike only ends the fast descent and leaves the level as
          // it is.
          const i32 target =
              std::clamp(std::max(c->strike.from, c->verify.from), c->floor, c->ceiling);
          c->strike = {};
          block_down_steps(c, now, c->last_block, s.down_block_s, s.down_block_reset_s,
                           s.down_block_max_s);
          c->last_block = now;
          if (target != c->level) {
            c->level = target;
            c->last_change = now;
            ++c->undos;
          }
          c->last.over_streak = 0;
          c->up_credit_s = 0.0;
          set_reason(c, "two down steps did not lower the cost: undone, down steps blocked", now);
          return c->level;
        }
      } else {
        // A down step that worked clears an earlier strike; a verified up step leaves it in place.
        if (c->verify.was_down != 0) c->strike = {};
        c->scaled_share = learn_share(c->scaled_share, s.share_rate, load, before,
                                      c->verify.from, c->verify.to);
      }
    }
  }
  // Expiry of a single strike and of old cool-down lengths.
  if (c->strike.set != 0 && now - c->strike.time > s.strike_expiry_s) c->strike = {};
  if (now - c->last_up[c->level] >= s.cooldown_reset_s) {
    c->cooldown_len[c->level] = s.cooldown_s;
    c->last_up[c->level] = -1e9;
  }
  // The interval that straddles a step is too mixed to decide on, so it neither steps nor earns
  // credit.
  if (skipped) return c->level;
  // Over budget steps down (never while guest-bound).
  const bool over = !guest_bound && (bp >= s.wait_over || load >= 1.0 - s.headroom);
  c->last.over = over ? 1 : 0;
  if (over) {
    ++c->last.over_streak;
    c->up_credit_s = 0.0;
    const bool hard = bp >= s.wait_over || load >= s.hard_load;
    if (c->level <= c->floor) {
      set_reason(c, "over budget at the floor", now);
      return c->level;
    }
    // The streak was already counted above, so it keeps growing during a block and a soft overload
    // can step down in the first interval after it ends.
    if (now < c->down_blocked_until) return c->level;
    if (!hard && c->last.over_streak < s.over_intervals) return c->level;
    i32 target = c->level - 1;
    const char* reason = bp >= s.wait_over ? "queue full (render thread behind)"
                         : hard            ? "render cost over the interval"
                                           : "render cost over budget";
    if (descent_live) {
      if (load >= s.hard_load || c->last.over_streak >= s.over_intervals) {
        // Can drop several levels at once, such as 6 to 4 at load 1.5 with the default target. If
        // queue waits alone triggered the step on the first over-budget interval, it stays a
        // single level.
        target = std::max(dynres_cost_descent_target(c, load, c->level), c->floor);
        if (target < c->level - 1) {
          ++c->fast_downs;
          reason = "fast descent (predicted from area)";
        }
      }
      c->descent_used = 1;
    }
    return cost_step(c, now, target, true, reason);
  }
  // Headroom earns up credit.
  c->last.over_streak = 0;
  // Once a descent has been used, the first judged interval within budget ends it; later down
  // steps go one level at a time until it is armed again.
  if (c->descent_used != 0) c->descent_armed = 0;
  if (guest_bound) set_reason(c, "guest-bound (no step)", now);
  if (c->level >= c->ceiling) {
    c->up_credit_s = 0.0;
    return c->level;
  }
  if (bp < s.wait_quiet && dynres_cost_predict(c, load, c->level, c->level + 1) <= s.up_load)
    c->up_credit_s += sums.periods;
  else
    c->up_credit_s = 0.0;
  // Credit is kept when only the spacing or a cool-down stands in the way, so the step can follow
  // as soon as that ends if the intervals still qualify.
  if (c->up_credit_s >= s.up_credit_s - 1e-9 && now - c->last_change >= s.up_spacing_s &&
      now >= c->up_blocked_until[c->level + 1]) {
    // Disarmed so that a failed up step can't set off a drop of several levels.
    c->descent_armed = 0;
    return cost_step(c, now, c->level + 1, false, "headroom");
  }
  return c->level;
}
