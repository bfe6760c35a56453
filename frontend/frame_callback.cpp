#include "frontend/frame_callback.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/frontend_values.h"
#include "frontend/pacing.h"
#include "core/fn_entry_hook.h"
#include "devices/mdec.h"
#include "diag/exit_handlers.h"
#include "frontend/frame_body.h"
#include "frontend/frame_state.h"
#include "frontend/window_cadence.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer.h"
#include "platform/host_sdl.h"
#include "gl/framegen/framegen_control.h"
#include "state/selfcheck.h"
#include "gl/present/present_gl.h"
#include "platform/env_switches.h"

namespace {
struct callback_state {
  bool render_thread_tried = false;
  render_thread_start_fn start = nullptr;
  void (*handover)() = nullptr;
  const dynres_controller_ops* dynres = nullptr;
  // Dynamic-resolution bookkeeping.
  bool measured = false;             // the first frame took the baselines
  bool game_started_before = false;
  i32 window_w = 0, window_h = 0;    // 0: not measured yet
};
callback_state s;

bool env_on_first_char(const char* name) {
  const char* v = env_switch_value(name);
  return v != nullptr && v[0] != '\0' && v[0] != '0';
}
i32 env_positive(const char* name, i32 fallback) {
  const char* v = env_switch_value(name);
  if (v == nullptr) return fallback;
  const i32 n = std::atoi(v);
  return n <= 0 ? fallback : n;
}
}  // namespace

void frame_callback_set_render_thread_start(render_thread_start_fn fn) { s.start = fn; }
void frame_callback_set_render_thread_handover(void (*fn)()) { s.handover = fn; }
bool frame_callback_render_thread_tried() { return s.render_thread_tried; }
void frame_callback_reset() {
  const render_thread_start_fn start = s.start;
  void (*handover)() = s.handover;
  const dynres_controller_ops* dynres = s.dynres;
  s = callback_state{};
  s.start = start;
  s.handover = handover;
  s.dynres = dynres;
}
void frame_callback_set_dynres_controllers(const dynres_controller_ops* ops) { s.dynres = ops; }


dynres_freeze dynres_freeze_decide(const dynres_freeze_inputs& in) {
  dynres_freeze f;
  if (!in.game_started) {
    f = {"boot", 0.0, true, false};
  } else if (!in.game_started_before) {
    f = {"game entry", 5.0, false, false};
  }
  if (in.frame_fast) f = {"fast-forward", 1.0, true, false};
  if (in.display_24bit_or_off || in.mdec_recent) f = {"FMV or no display", 1.0, true, false};
  if (in.overlay_compile) f = {"overlay compile", 1.0, true, false};
  if (in.resimulating) f = {"resim", 1.0, true, false};
  if (in.window_resized) {
    f.reason = "window resize";
    f.hold = 1.0;
  }
  f.short_cap = !f.frozen && f.hold > 0.0 && f.reason != nullptr && std::strcmp(f.reason, "game entry") == 0;
  if (in.savestate_hold > 0.0) {
    if (in.savestate_hold > f.hold) f.short_cap = !f.frozen;
    f.hold = std::max(f.hold, in.savestate_hold);
    f.reason = "savestate load";
  }
  return f;
}

double dynres_cost_hold_seconds(const dynres_freeze& f) { return f.short_cap ? std::min(0.5, f.hold) : f.hold; }
double dynres_gpu_hold_seconds(const dynres_freeze& f) { return f.hold; }

// The render thread is started once, on the first frame that asks.
static void start_render_thread_once() {
  if (!env_on_first_char("PSX_RENDER_THREAD") || s.render_thread_tried) return;
  s.render_thread_tried = true;
  const i32 frames = env_positive("PSX_RENDER_THREAD_FRAMES", 2);
  const bool framegen = env_on_first_char("PSX_FRAME_GEN");
  if (gl_renderer_created && renderer_kind() == 1 && s.start != nullptr && s.start(frames)) {
    std::printf("tarnwick: render thread on (OpenGL, %d frame(s) in flight)\n", frames);
    if (framegen) {
      frame_generation_method(fe.frame_generation_method == 1 ? 1 : 0);
      frame_generation(1);
      std::printf("tarnwick: Smooth motion (frame generation) on (render thread, from surplus only)\n");
    }
  } else {
    std::printf("tarnwick: render thread requested but not started (needs the OpenGL backend without "
                "netplay, frame interpolation or a 24-bit display)\n");
    if (framegen) std::printf("tarnwick: Smooth motion (frame generation) needs the render thread; off\n");
  }
  std::fflush(stdout);
}

// The end-of-frame hand-over of the threaded renderer, every frame.
static void render_thread_handover() {
  if (s.handover != nullptr && env_on_first_char("PSX_RENDER_THREAD")) s.handover();
}

// Frame generation's per-frame timing (panel refresh and guest frame
// rate, 0 where unknown) and the main thread's cadence check.
static void framegen_frame_timing() {
  if (!framegen_enabled()) return;
  const double refresh = present_pacing.host_refresh_hz;
  const double guest = present_frame_period_ms[0] > 0.0 ? 1000.0 / present_frame_period_ms[0] : 0.0;
  framegen_set_timing(refresh, guest);
  framegen_end_of_frame(static_cast<double>(host_ticks_ms()) / 1000.0);
}

// Dynamic resolution: why the controllers hold this frame. The first
// measured frame only takes the baselines.
static void dynres_hold_controllers() {
  if (!dynres_enabled || !gl_renderer_created || s.dynres == nullptr) return;
  const dynres_controller_ops& c = *s.dynres;
  if (!s.measured) {
    s.measured = true;
    return;
  }
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  dynres_freeze_inputs in;
  in.game_started = exec_game_started() != 0;
  in.game_started_before = s.game_started_before;
  in.frame_fast = frame_fast != 0;
  in.display_24bit_or_off = d.depth24 != 0 || d.disabled != 0;
  in.mdec_recent = mdec_active_within(2);
  i32 w = 0, h = 0;
  if (host_window_exists && host_window_size_in_pixels(window_current(), &w, &h) &&
      (w != s.window_w || h != s.window_h)) {
    in.window_resized = s.window_w != 0;
    s.window_w = w;
    s.window_h = h;
  }
  in.savestate_hold = fe_run.post_load_allowance;  // set by a save-state load
  fe_run.post_load_allowance = 0.0;
  s.game_started_before = in.game_started;
  const dynres_freeze f = dynres_freeze_decide(in);
  const double now = c.now_s();
  if (c.threaded()) {
    const bool settle = f.reason != nullptr && (std::strcmp(f.reason, "savestate load") == 0 ||
                                                std::strcmp(f.reason, "game entry") == 0 ||
                                                std::strcmp(f.reason, "window resize") == 0);
    if (settle) c.cost_arm_settle();
    if (f.hold > 0.0) c.cost_hold(now, dynres_cost_hold_seconds(f));
  } else if (f.hold > 0.0) {
    c.gpu_hold(now, dynres_gpu_hold_seconds(f));
  }
}

// The running controller takes the frame's sample; a changed level goes
// to the scale switch.
static void dynres_step_controllers() {
  if (!dynres_enabled || !gl_renderer_created || s.dynres == nullptr) return;
  if (s.dynres->frame_step != nullptr) s.dynres->frame_step();
}

void frame_callback() {
  exit_handlers_poll();
  video_standard_pacing();        // NTSC or PAL pacing
  frame_body_result result;
  frame_body(&result);            // the frame's host work
  selfcheck_host_frame();         // rollback self-check: record, replay, restore
  start_render_thread_once();     // the one render-thread attempt
  render_thread_handover();       // the context back to the render thread
  framegen_frame_timing();        // frame generation's rates and cadence
  dynres_hold_controllers();      // dynamic-resolution holds
  dynres_step_controllers();      // dynamic-resolution sample and level
  // Netplay sessions do not exist here: the callback never paces itself.
}
