/*
 * Drives two resolution controllers from the frame loop, one fed by frame timing and one by
 * render-thread cost, and samples one of them per frame. dynres_run_frame gathers the
 * measurements; dynres_run_step turns them into a sample, gets a level from the controller and
 * passes a changed one to the scale switch through apply. The state r carries the baselines, range
 * and forced level between frames and is shared with the two callback tables. dynres_run_start
 * must succeed first; before that, and after dynres_run_stop, a step does nothing.
 */
#include "frontend/dynres_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "diag/recorders.h"
#include "frontend/frame_body.h"
#include "frontend/frame_callback.h"
#include "frontend/frame_diag.h"
#include "frontend/frame_state.h"
#include "frontend/frame_telemetry.h"
#include "frontend/window_cadence.h"
#include "gl/surfaces/dynres_switch.h"
#include "platform/env_switches.h"

dynres_gpu_controller dynres_gpu;
dynres_cost_controller dynres_cost;

namespace {

struct run_state {
  bool running = false;
  bool threaded = false;     // which controller ran last
  bool have_last = false;    // the first frame only takes the baselines
  double last_now = 0;
  // The wait totals at the previous step; the inputs are running totals, so only the differences
  // belong to one frame.
  u64 last_pace_ns = 0, last_present_ns = 0;
  i32 floor = 1, ceiling = 1;
  i32 forced = 0;            // PSX_DYNRES_FORCE (0 none)
  u64 steps_seen = 0;        // dynres_steps.steps at the last ema feed
  i32 asked = 0;             // a level asked for that did not take (0 none)
};
run_state r;

double clock_now_s() {
  return static_cast<double>(telemetry_counter_now()) /
         static_cast<double>(telemetry_counter_frequency());
}

// Reads the level from the switch, not from a controller, whose own level may run ahead while a
// change is deferred.
i32 current_level() {
  dynres_switch_stats st{};
  dynres_stats_snapshot(&st);
  return st.level;
}

// ---- the frame callback's table ----

bool ops_threaded() {
  const dynres_thread_link* link = dynres_thread_link_get();
  return link != nullptr && link->running();
}
void ops_cost_hold(double now, double seconds) { dynres_cost_hold(&dynres_cost, now, seconds); }
void ops_cost_settle() { dynres_cost_rearm_descent(&dynres_cost); }
void ops_gpu_hold(double now, double seconds) { dynres_gpu_hold(&dynres_gpu, now, seconds); }

const dynres_controller_ops k_controller_ops = {
    ops_threaded, ops_cost_hold, ops_cost_settle, ops_gpu_hold, clock_now_s, dynres_run_frame,
};

// ---- the status reply's table ----

i32 ops_ceiling() { return dynres_ceiling_get(); }
i32 ops_floor() { return r.threaded ? dynres_cost.floor : dynres_gpu.floor; }
void ops_set_level(i32 level) { dynres_set_level(level); }
i32 ops_force(i32 level) {
  // Remembered so that hand_over can force the level again after it initialises a controller; 0 or
  // less counts as not forced. Both controllers are told now, and the cost controller's answer is
  // returned.
  r.forced = std::max(level, 0);
  dynres_gpu_force(&dynres_gpu, level);
  return dynres_cost_force(&dynres_cost, level);
}
double gpu_cooldown(i32 level, double now) {
  return dynres_gpu_cooldown_left(&dynres_gpu, static_cast<u32>(level), now);
}
double cost_cooldown(i32 level, double now) {
  return dynres_cost_cooldown_left(&dynres_cost, static_cast<u32>(level), now);
}
const char* hold_text(double hold_until) { return clock_now_s() < hold_until ? "held" : ""; }

// Returns false and leaves *out untouched while dynamic resolution is not running.
bool ops_status(dynres_controller_status* out) {
  if (!r.running) return false;
  dynres_switch_stats st{};
  dynres_stats_snapshot(&st);
  dynres_controller_status c;
  c.requested = st.ceiling;
  c.ceiling = st.ceiling;
  c.level = st.level;
  c.deferred = st.deferred;
  c.hr_reallocs = st.hr_reallocs;
  c.wide_reallocs = st.wide_reallocs;
  c.last_interval_ms = st.last_ms;
  c.last_prep_ms = st.last_prep_ms;
  c.last_seed_ms = st.last_seed_ms;
  c.last_rects_ms = st.last_rects_ms;
  c.last_wide_ms = st.last_wide_ms;
  // The reply comes from the controller that ran last; the idle one may hold old figures.
  if (r.threaded) {
    const dynres_cost_controller& k = dynres_cost;
    c.render_cost = true;
    c.floor = k.floor;
    c.forced = k.forced;
    c.load = k.last.load;
    c.headroom_share = k.settings.headroom;
    c.bp_share = k.last.bp_share;
    c.guest_hz = k.last.guest_hz;
    c.guest_bound = k.last.guest_bound;
    c.over = k.last.over;
    c.descent_armed = k.descent_armed;
    c.scaled_share = k.scaled_share;
    c.hold = hold_text(k.hold_until);
    c.last_reason = k.last_reason;
    c.hold_until_s = k.hold_until;
    c.down_blocked_until_s = k.down_blocked_until;
    c.downs = k.downs, c.ups = k.ups, c.undos = k.undos, c.relapses = k.relapses;
    c.windows = k.windows, c.held_windows = k.held_windows;
    c.guest_bound_windows = k.guest_bound_windows, c.thin_windows = k.thin_windows;
    c.fast_downs = k.fast_downs;
    // Stored as a function, so that the cooldown can be asked for per level; it must belong to the
    // same controller as the figures above.
    c.cooldown_left = cost_cooldown;
  } else {
    const dynres_gpu_controller& g = dynres_gpu;
    c.floor = g.floor;
    c.forced = g.forced;
    c.load = g.last.load;
    c.late = g.last.late;
    c.vblank_hz = g.last.vblank_hz;
    c.scaled_share = g.scaled_share;
    c.hold = hold_text(g.hold_until);
    c.last_reason = g.last_reason;
    c.hold_until_s = g.hold_until;
    c.down_blocked_until_s = g.down_blocked_until;
    c.downs = g.downs, c.ups = g.ups, c.undos = g.undos, c.relapses = g.relapses;
    c.windows = g.windows, c.held_windows = g.held_windows;
    c.cooldown_left = gpu_cooldown;
  }
  *out = c;
  return true;
}

const dynres_level_ops k_level_ops = {
    current_level, ops_ceiling, ops_floor, ops_set_level, ops_force, ops_status,
};

// The controller that takes over starts from the level in effect, with
// the forced level applied again.
void hand_over(bool threaded, i32 level) {
  // The controller is initialised first and forced second, so the initialisation cannot undo the
  // forced level.
  if (threaded)
    dynres_cost_init(&dynres_cost, nullptr, r.floor, r.ceiling, level);
  else
    dynres_gpu_init(&dynres_gpu, nullptr, r.floor, r.ceiling, level);
  if (r.forced > 0) {
    if (threaded)
      dynres_cost_force(&dynres_cost, r.forced);
    else
      dynres_gpu_force(&dynres_gpu, r.forced);
  }
  r.threaded = threaded;
}

// A changed level goes to the switch; the line says why. A switch that
// was refused leaves the controller at the level in effect; a deferred one
// stays pending and is tried again each frame (its line comes once).
void apply(i32 from, i32 want) {
  // Reason and load are read from the controller before the switch runs, for use in the log line.
  const char* reason = r.threaded ? dynres_cost.last_reason : dynres_gpu.last_reason;
  const double load = r.threaded ? dynres_cost.last.load : dynres_gpu.last.load;
  dynres_apply_level(want);
  // The outcome is judged by reading the level back: changed, deferred if the level is now
  // pending, otherwise refused.
  const i32 after = current_level();
  if (after != from) {
    std::printf("tarnwick: dynres %dx -> %dx at frame %llu (%s, load %.2f)\n", from, after,
                static_cast<unsigned long long>(host_frame_count), reason != nullptr ? reason : "",
                load);
    r.asked = 0;
  } else if (want != r.asked) {
    std::printf("tarnwick: dynres %dx -> %dx %s\n", from, want,
                dynres_pending_level() == want ? "deferred" : "refused");
    // Going from 3 to 4 while deferred logs once and sets asked to 4; later tries for 4 stay
    // silent until the level changes or another one is asked for.
    r.asked = want;
  }
  std::fflush(stdout);
  // Without this the controller would count from a level that never took effect. If 3 to 4 is
  // refused, both controllers go back to 3, each clamped to its own range. A pending level is left
  // alone, as it may still be taken.
  if (after != want && dynres_pending_level() != want) {
    dynres_gpu.level = std::clamp(after, dynres_gpu.floor, dynres_gpu.ceiling);
    dynres_cost.level = std::clamp(after, dynres_cost.floor, dynres_cost.ceiling);
  }
  // The switch's duration teaches the up-step scheduling.
  if (dynres_steps.steps != r.steps_seen) {
    r.steps_seen = dynres_steps.steps;
    dynres_ema(&dynres_gpu, dynres_steps.last_ms / 1000.0);
  }
}

}  // namespace

bool dynres_run_start(i32 min_lines) {
  const i32 ceiling = dynres_ceiling_get();
  if (ceiling <= 0) return false;
  // The reset has to come before the forced level is read, since it clears r.forced.
  r = run_state{};
  r.ceiling = ceiling;
  r.floor = video_scale_for_lines(min_lines, 0, 0, ceiling, 1000);
  // Both controllers start at the ceiling, so quality begins at its highest and is lowered from
  // there.
  dynres_gpu_init(&dynres_gpu, nullptr, r.floor, r.ceiling, r.ceiling);
  dynres_cost_init(&dynres_cost, nullptr, r.floor, r.ceiling, r.ceiling);
  if (const char* f = env_switch_value("PSX_DYNRES_FORCE")) {
    // atoi gives 0 for text that is not a number, and such a value forces nothing.
    const i32 level = std::atoi(f);
    if (level > 0) ops_force(level);
  }
  r.running = true;
  // Steps counted before this start are skipped, so an old duration is not fed to the controller.
  r.steps_seen = dynres_steps.steps;
  dynres_enabled = true;
  frame_callback_set_dynres_controllers(&k_controller_ops);
  dynres_set_level_ops(&k_level_ops);
  std::printf("tarnwick: dynres on: levels %dx..%dx\n", r.floor, r.ceiling);
  return true;
}

void dynres_run_stop() {
  if (!r.running) return;
  // The tables are withdrawn before the state is cleared; a second call returns early.
  frame_callback_set_dynres_controllers(nullptr);
  dynres_set_level_ops(nullptr);
  dynres_enabled = false;
  r = run_state{};
}

void dynres_telemetry(i32* level, double* load) {
  *level = r.running ? current_level() : 0;
  *load = !r.running ? 0.0 : r.threaded ? dynres_cost.last.load : dynres_gpu.last.load;
}

i32 dynres_run_step(const dynres_run_inputs& in) {
  if (!r.running) return 0;
  // The level at entry is the reference for the whole step: a hand-over starts from it, and a
  // switch is asked for only if the wanted level differs from it.
  const i32 level = current_level();
  if (in.threaded != r.threaded) hand_over(in.threaded, level);
  // With no earlier totals to subtract, the first frame would give a meaningless interval, so it
  // is not sampled.
  if (!r.have_last) {
    r.have_last = true;
    r.last_now = in.now_s;
    r.last_pace_ns = in.pace_wait_ns;
    r.last_present_ns = in.present_wait_ns;
    return level;
  }
  const double interval = in.now_s - r.last_now;
  // Turns both wait differences from nanoseconds to seconds. A 20 ms interval with 4 ms of pacing
  // and 1 ms of presentation waits leaves 15 ms of work for the timing controller.
  const double waits = static_cast<double>((in.pace_wait_ns - r.last_pace_ns) +
                                           (in.present_wait_ns - r.last_present_ns)) *
                       1e-9;
  r.last_now = in.now_s;
  r.last_pace_ns = in.pace_wait_ns;
  r.last_present_ns = in.present_wait_ns;
  i32 want;
  if (in.threaded) {
    const dynres_cost_frame f{in.period_s, interval,     in.frames, in.cost_s,
                              in.wait_s,   in.skip ? 1 : 0, in.generation_s};
    want = dynres_cost_sample(&dynres_cost, in.now_s, &f);
  } else {
    const dynres_gpu_frame f{in.period_s, interval, interval - waits, in.skip ? 1 : 0};
    want = dynres_gpu_sample(&dynres_gpu, in.now_s, &f);
  }
  // A level left pending (deferred during a render pass, or by turning
  // dynamic resolution off) is taken up before the controller's own.
  const i32 pending = dynres_pending_level();
  // The controller has already taken its sample, so its measurements go on while the pending level
  // overrides its answer.
  if (pending != 0 && pending != level) want = pending;
  if (want != level) apply(level, want);
  return current_level();
}

void dynres_run_frame() {
  if (!r.running) return;
  // Zero-initialised, so the cost fields stay 0 when the render thread is off or has no figures to
  // give.
  dynres_run_inputs in{};
  in.now_s = clock_now_s();
  // Milliseconds to seconds; a period of 0, as uncapped pacing sets it, is passed on as unknown.
  in.period_s = present_frame_period_ms[1] > 0 ? present_frame_period_ms[1] / 1000.0 : 0.0;
  in.pace_wait_ns = frame_pace_wait_ns;
  dynres_wait_ticks w{};
  dynres_wait_ticks_get(&w);
  in.present_wait_ns = w.capture + w.pass + w.compose + w.swap;
  in.skip = frame_fast != 0;
  const dynres_thread_link* link = dynres_thread_link_get();
  in.threaded = link != nullptr && link->running();
  if (in.threaded && link->cost_figures != nullptr) {
    dynres_cost_figures c{};
    if (link->cost_figures(&c)) {
      in.frames = c.frames;
      in.cost_s = c.cost_s;
      in.generation_s = c.generation_s;
      in.wait_s = c.wait_s;
    }
  }
  dynres_run_step(in);
}
