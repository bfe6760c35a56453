// The host frame body's state that survives from frame to frame, the guest
// frame period the pacer and presentation read, and the pacing values start-up
// and mods set.
#pragma once

#include "core/types.h"
#include "frontend/window_cadence.h"  // present_sync_host_refresh

// [0] the guest frame period in milliseconds, [1] the wall-clock pacer's
// period (0 or less: no pacer). A change of video standard sets both; the
// refresh sync may tune [1] to the panel.
extern double present_frame_period_ms[2];
constexpr double FRAME_PERIOD_NTSC_MS = 16.683350016683352;  // 1000 / 59.94
constexpr double FRAME_PERIOD_PAL_MS = 20.0;                 // 50 Hz

// Set while a mod's native VBlank rate is in force; the guest's video
// standard then leaves the period alone.
extern bool mod_pacing_lock;
// True once the host window exists.
extern bool host_window_exists;

// Frame blending as configured: mode (0 = off), host refresh rate (Hz),
// interpolation rate (frames per second, 0 = the display's) and blend kind.
struct frame_blend_settings {
  i32 mode = 0;
  double host_refresh_hz = 60.0;
  i32 rate = 0;
  i32 kind = 0;
};
extern frame_blend_settings frame_blend;

// What the frame body keeps between frames.
struct frame_body_state {
  bool present_pending = false;        // a state load asks for a present
  bool present_pending_restage = false;  // ... with VRAM re-staged first
  bool soft_frame_presented = false;   // keep-alive present: a software frame was shown
  u64 fps_start_ms = 0;                // FPS readout: measurement start time
  u64 fps_start_frame = 0;             //   and guest frame count then
  char base_title[256] = {};           // cached base window title
  double period_estimate_ms = 0.0;     // guest frame-period estimator
  u32 period_estimate_samples = 0;
  u32 tick_mod30_a = 0;                // counters that run modulo 30
  u32 tick_mod30_b = 0;
  u32 countdown = 0;
  u32 display_last_seen = 0;           // display-change detection
  u32 display_change_countdown = 0;
  bool display_active = false;         // display-activity check
  bool display_blank_seen = false;
  bool display_activity_logged = false;
  u32 audio_fade_in_frames = 0;        // pending audio fade-in
  const void* smooth_prev_frame = nullptr;  // presentation smoothing: previous frame
  u8 smooth_frame_key[16] = {};             //   its stored frame key
  bool smooth_history_valid = false;
};
extern frame_body_state frame_keep;
// The frame buffer the smoothing history points back to after a reset.
extern const void* frame_current_buffer;

// The present cadence's inputs, shared by the window, the frame loop and
// the present route.
struct present_pacing_state {
  i32 vsync_mode = 1;              // 0 off, 1 on, -1 adaptive, 2 variable refresh
  double host_refresh_hz = 0.0;    // the panel's refresh (0 unknown)
  double host_refresh_max_hz = 0.0;  // the largest refresh at the panel's size
  bool vsync_dropped = false;      // the 2D present dropped vsync after slow presents
  bool netplay_lockstep = false;   // netplay lockstep active
  bool interpolation_on = false;   // presentation-only frame interpolation on
};
extern present_pacing_state present_pacing;
