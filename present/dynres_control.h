// The two dynamic-resolution controllers: they decide the OpenGL internal
// scale level (1..32, level n renders at n times the console resolution)
// the host can sustain.
// - The GPU-load controller (render thread off) judges the busy share of
//   each frame period over windows of 0.5 s.
// - The render-cost controller (render thread on) judges the render
//   thread's cost per frame against the frame period over intervals of
//   0.25 s, and the time the emulation thread waited for the render thread.
// Both are pure state machines over plain records: one sample per host
// frame and the current time in, the wanted level out. They keep a level
// range, a forced level, a hold, an area model of how the load follows the
// level, a verification of every step two windows later (with an undo or a
// strike when a down step did not help), per-level cool-downs against
// oscillation, and counters with a reason text for the status reply.
//
// Times are f64 seconds on the caller's monotonic clock; a "load" is a
// share of the frame period. Emulation thread only.
#pragma once

#include "core/types.h"

constexpr i32 DYNRES_MAX_LEVEL = 32;

// ---- GPU-load controller ----

struct dynres_gpu_settings {
  double window_s;            // a window ends when the summed periods reach this
  double late_factor;         // late: interval above this times the period
  double gap_factor;          // gap: interval above this times the period
  double gap_hold_s;          // hold after a gap
  double busy_load;           // busy at this load with busy_late late frames
  i32 busy_late;
  double busy2_load;          // busy: two consecutive windows above this
  double down_target;         // a down step goes to a predicted load at or under this
  double down_spacing_s;      // minimum time since the last down step ...
  i32 down_spacing_late;      // ... unless the window had this many late frames
  double undo_ratio;          // undo when the drop is under this share of the predicted
  double undo_delay_s;        // the undo comes this long after the verdict
  double down_block_s;        // first down-step block after an undo
  double down_block_max_s;    // the block doubles up to this
  double down_block_reset_s;  // the block restarts after this long without an undo
  double up_load;             // an up step needs level + 1 predicted at or under this
  double up_credit_s;         // seconds of qualifying windows before an up step
  double up_spacing_s;        // since the last change when it was up or an undo
  double up_spacing_after_down_s;  // the same after a down step or before any change
  double relapse_window_s;    // leaving a level this soon after stepping up arms its cool-down
  double cooldown_s;          // first cool-down of a level
  double cooldown_max_s;      // cool-downs double up to this
  double cooldown_reset_s;    // a level's cool-down restarts after this long
  double scaled_share;        // initial share of the load that scales with area
  double share_rate;          // learning rate of the share
  double step_cost_s;         // initial estimate of one scale switch's duration
};

// One host frame as the GPU-load controller sees it.
struct dynres_gpu_frame {
  double period_s;    // the target frame period
  double interval_s;  // time since the previous frame
  double busy_s;      // the interval less the waits the frame loop takes out
  i32 skip;           // not representative (fast-forward, FMV, compile, ...)
};

struct dynres_gpu_controller {
  dynres_gpu_settings settings;
  i32 floor, ceiling, level, forced;  // forced: 0 none
  double scaled_share;
  // The open window.
  struct {
    double periods, busy, intervals;
    i32 frames, late;
  } open;
  // The last closed window.
  struct {
    double load, vblank_hz;  // vblank_hz: frames per second of interval
    i32 late, valid;
  } last;
  double previous_load;  // the window before the last (-1 none)
  double hold_until;
  double up_credit_s;
  i32 up_ready;          // an up step waits for a frame with enough idle time
  double last_change, last_down;
  i32 last_change_was_up;
  double last_up[DYNRES_MAX_LEVEL + 1];           // by level (-1e9 never)
  double up_blocked_until[DYNRES_MAX_LEVEL + 1];  // cool-downs by level
  double cooldown_len[DYNRES_MAX_LEVEL + 1];
  double down_blocked_until, down_block_len, last_undo;
  // The step being verified.
  struct {
    i32 pending, from, to, windows_since, was_down;
    double load_before, load_predicted;
  } verify;
  i32 undo_to;  // 0 none
  double undo_at;
  double step_cost_s;  // learned duration of one scale switch
  u64 downs, ups, undos, relapses, windows, held_windows;
  const char* last_reason;
  double last_reason_at;
  // Gaps that keep coming (each within one gap hold of the last) for
  // longer than one gap hold are the frame rate, not a hitch: a level so
  // heavy that its frames take several periods must still come down.
  double gap_since;  // first gap of the run (0: none)
  double last_gap;
};

void dynres_gpu_defaults(dynres_gpu_settings* s);
// Resets the record with the settings (null: defaults): ceiling clamped to
// 1..32, floor to 1..ceiling, level = start clamped to the range.
void dynres_gpu_init(dynres_gpu_controller* c, const dynres_gpu_settings* s, i32 floor,
                     i32 ceiling, i32 start);
// One frame (null: no sample); the wanted level.
i32 dynres_gpu_sample(dynres_gpu_controller* c, double now, const dynres_gpu_frame* f);
// Closes the open window (called by the sample step); the wanted level.
i32 dynres_gpu_window_end(dynres_gpu_controller* c, double now);
// Ignores samples until now + seconds (never shortens a hold).
void dynres_gpu_hold(dynres_gpu_controller* c, double now, double seconds);
// Freezes adaptation at the level (clamped to the range); 0 or less
// releases. Returns the level.
i32 dynres_gpu_force(dynres_gpu_controller* c, i32 level);
// Seconds left of the level's up-step cool-down (0 for a level above 32).
double dynres_gpu_cooldown_left(const dynres_gpu_controller* c, u32 level, double now);
// Learns the measured duration of a scale switch (weight 0.3).
void dynres_ema(dynres_gpu_controller* c, double seconds);
// The area model at the controller's share.
double dynres_gpu_predict(const dynres_gpu_controller* c, double load, i32 from, i32 to);

// ---- render-cost controller ----

struct dynres_cost_settings {
  double interval_s;          // an interval ends when the summed periods reach this
  double headroom;            // over budget at a load of 1 - headroom
  i32 over_intervals;         // soft over-budget intervals before a down step
  double hard_load;           // one interval suffices; fast descent may run
  double wait_over;           // a wait share at or above this is over budget
  double wait_quiet;          // a wait share under this is quiet
  double guest_late_factor;   // guest-bound: mean interval above this times the period ...
  double guest_cost_factor;   // ... and cost under this times the mean interval
  double up_load;             // up credit needs level + 1 predicted at or under this
  double up_credit_s;         // seconds of qualifying intervals before an up step
  double up_spacing_s;        // minimum time since the last change before an up step
  double strike_ratio;        // a down step that removed under this share is a strike
  double down_block_s;        // first down-step block after the second strike
  double down_block_max_s;
  double down_block_reset_s;
  double strike_expiry_s;     // a single strike older than this is forgotten
  double relapse_window_s;
  double cooldown_s;
  double cooldown_max_s;
  double cooldown_reset_s;
  double scaled_share;
  double share_rate;
  double gap_factor;          // an interval (less its wait) above this times the period
  double gap_hold_s;
  double min_measured;        // measured frames per sample an interval needs
  double descent_window_s;    // fast descent stays armed this long (0: never)
  double descent_target;      // fast descent's area-scaled cost target
};

// One host frame as the render-cost controller sees it.
struct dynres_cost_frame {
  double period_s;
  double interval_s;
  i32 frames;           // render-thread frames measured since the previous sample
  double cost_s;        // their render cost, frame generation included
  double wait_s;        // time the emulation thread waited for the render thread
  i32 skip;
  double generation_s;  // the part of cost_s spent generating in-between frames
};

struct dynres_cost_controller {
  dynres_cost_settings settings;
  i32 floor, ceiling, level, forced;
  double scaled_share;
  // The open interval.
  struct {
    double periods, intervals, cost, waits, generation;
    i32 samples, frames;
  } open;
  // The last closed interval.
  struct {
    double load, bp_share, guest_hz, base_load;
    i32 valid, guest_bound, over, over_streak;
  } last;
  double hold_until;
  double up_credit_s;
  double last_change, last_down;
  double last_up[DYNRES_MAX_LEVEL + 1];
  double up_blocked_until[DYNRES_MAX_LEVEL + 1];
  double cooldown_len[DYNRES_MAX_LEVEL + 1];
  double down_blocked_until, down_block_len, last_block;
  struct {
    i32 pending, from, to, intervals_since, was_down;
    double load_before, load_predicted, bp_before;
  } verify;
  struct {
    i32 set, from;
    double time;
  } strike;
  i32 descent_armed, descent_used;
  double descent_until;  // 0: not started
  u64 downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows,
      fast_downs;
  const char* last_reason;
  double last_reason_at;
};

void dynres_cost_defaults(dynres_cost_settings* s);
void dynres_cost_init(dynres_cost_controller* c, const dynres_cost_settings* s, i32 floor,
                      i32 ceiling, i32 start);
i32 dynres_cost_sample(dynres_cost_controller* c, double now, const dynres_cost_frame* f);
i32 dynres_cost_interval_end(dynres_cost_controller* c, double now);
void dynres_cost_hold(dynres_cost_controller* c, double now, double seconds);
i32 dynres_cost_force(dynres_cost_controller* c, i32 level);
double dynres_cost_cooldown_left(const dynres_cost_controller* c, u32 level, double now);
// Arms fast descent again (after a state load, at game entry, on resize).
void dynres_cost_rearm_descent(dynres_cost_controller* c);
// The highest level t below `level` with t^2 x load / level^2 at or under
// the descent target, not below the floor; else min(level, floor).
i32 dynres_cost_descent_target(const dynres_cost_controller* c, double load, i32 level);
double dynres_cost_predict(const dynres_cost_controller* c, double load, i32 from, i32 to);

// The area model: the load at level `to` from `load` measured at `from`,
// with `share` of it growing with the rendered area (load itself when
// either level is not positive).
double dynres_area_predict(double load, double share, i32 from, i32 to);
