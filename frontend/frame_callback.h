// The host side of one guest video frame: the GPU's VBlank handler calls
// frame_callback once per guest VBlank (start-up registers it with
// gpu_set_frame_callback). It follows the guest's video standard, runs the
// frame body, makes the one attempt to start the render thread when asked,
// and feeds the dynamic-resolution controllers their frame timing.
#pragma once

#include "core/types.h"

void frame_callback();

// Why the dynamic-resolution controllers hold this frame, and how long.
struct dynres_freeze_inputs {
  bool game_started = false;
  bool game_started_before = false;  // the previous frame's flag
  bool frame_fast = false;           // fast-forward, load acceleration or FMV skip
  bool display_24bit_or_off = false;
  bool mdec_recent = false;          // a movie decoded within 2 VBlanks
  bool overlay_compile = false;
  bool resimulating = false;
  bool window_resized = false;       // the size changed after one was stored
  double savestate_hold = 0.0;       // a save-state load's hold (consumed)
};
struct dynres_freeze {
  const char* reason = nullptr;  // null: none
  double hold = 0.0;             // seconds
  bool frozen = false;
  bool short_cap = false;        // the render-cost controller holds at most 0.5 s
};
dynres_freeze dynres_freeze_decide(const dynres_freeze_inputs& in);
// The holds the two controllers take for a decision (seconds).
double dynres_cost_hold_seconds(const dynres_freeze& f);
double dynres_gpu_hold_seconds(const dynres_freeze& f);

// The two dynamic-resolution controllers as the OpenGL renderer gives them
// (render cost on the render thread, GPU load on the direct front). The
// callback measures only while dynamic resolution is enabled and the
// OpenGL renderer is up.
struct dynres_controller_ops {
  bool (*threaded)();                            // the render thread runs the front
  void (*cost_hold)(double now_s, double seconds);
  void (*cost_arm_settle)();                     // settle after the next interval
  void (*gpu_hold)(double now_s, double seconds);
  double (*now_s)();                             // the performance counter in seconds
  void (*frame_step)();                          // the frame's sample and level step
};
void frame_callback_set_dynres_controllers(const dynres_controller_ops* ops);

// The render thread's start-up, as the OpenGL backend gives it (null while
// there is none): true when the thread runs with `frames` in flight.
using render_thread_start_fn = bool (*)(i32 frames_in_flight);
void frame_callback_set_render_thread_start(render_thread_start_fn fn);
// The end-of-frame hand-over of the threaded renderer, run every frame while
// the render thread is requested (null while there is none).
void frame_callback_set_render_thread_handover(void (*fn)());
// The render thread's one start attempt was made (tests).
bool frame_callback_render_thread_tried();
// Back to the start of a run (tests; re-reads the switches).
void frame_callback_reset();
