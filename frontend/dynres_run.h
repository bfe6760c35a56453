// Dynamic resolution in the running frame loop: the two controllers for
// the process, their set-up from the configured range, the per-frame step
// that builds each frame's sample (the render thread's cost figures while
// it runs, else the frame's own timing less the pacer's and the present's
// waits), hands a changed level to the scale switch and feeds the switch's
// measured duration back, the hand-over between the controllers when the
// render thread starts or stops, the pick-up of a deferred level, one log
// line per step, and the tables through which the frame callback and the
// status reply reach all this. Emulation thread only.
#pragma once

#include "core/types.h"
#include "present/dynres_control.h"

// The frame's measurements beside the clock.
struct dynres_run_inputs {
  double now_s;          // the frame loop's clock
  double period_s;       // the guest frame period (0 unknown)
  u64 pace_wait_ns;      // the pacer's waits so far (running total)
  u64 present_wait_ns;   // presentation's waits so far (running total)
  bool skip;             // fast-forward, load acceleration
  bool threaded;         // the render thread runs the front
  i32 frames;            // render thread: frames measured since the last step
  double cost_s, generation_s, wait_s;  // their cost and the emulation thread's wait
};

// Starts dynamic resolution over the renderer's ceiling with a floor that
// shows `min_lines` lines (PSX_DYNRES_FORCE forces a level); registers the
// controller tables with the frame callback and the status reply. False
// (nothing registered) when the renderer gives no ceiling.
bool dynres_run_start(i32 min_lines);
// Unregisters and forgets the controllers.
void dynres_run_stop();
// One frame with the host's own measurements (the frame callback's step).
void dynres_run_frame();
// One frame with given measurements; the level in effect afterwards.
i32 dynres_run_step(const dynres_run_inputs& in);

// The controllers (status, tests).
extern dynres_gpu_controller dynres_gpu;
extern dynres_cost_controller dynres_cost;
// The level in effect and the running controller's last load, for the
// telemetry lines (0 and 0 while dynamic resolution does not run).
void dynres_telemetry(i32* level, double* load);
