// The XR bridge of a build without an XR runtime: the renderer-side
// commands keep the rules that do not depend on a runtime (no enabling
// while a pass or a frame is open, range checks of the native-surface and
// frame arguments, pair submission once per published pair), and the
// runtime interface below them answers "not_compiled" and zeros, so no XR
// session ever runs and every query returns an empty record.
// Emulation thread only.
#pragma once

#include "core/types.h"

// The runtime's state as the renderer sees it.
struct openxr_bridge_state {
  u32 compiled;
  u32 enabled;
  u32 initialized;
  u32 running;
  u32 state;
  u32 tracking;
  u32 frame_open;
  i32 result;
  const char* stage;     // "not_compiled" after an enable attempt
  u64 swapchain_format;
  u64 frames_begun, frames_submitted;
};

// Handed to callers whose record says size 240.
struct openxr_view_record {
  u32 size;      // 240
  u32 pad0;
  u64 sequence;
  i32 marker;    // -1
  u8 rest[240 - 20];
};
static_assert(sizeof(openxr_view_record) == 240);
// Handed to callers whose record says size 96.
struct openxr_input_record {
  u32 size;      // 96
  u32 pad0;
  u64 sequence;
  u8 rest[96 - 16];
};
static_assert(sizeof(openxr_input_record) == 96);

// ---- renderer-side commands ----
int openxr_enable(int enable);
u64 openxr_recenter();
int openxr_quad();
int openxr_native_surface(double distance, double width, double value);
int openxr_begin(u32 width, u32 height, double value);
int openxr_view();
int openxr_input(openxr_input_record* record);
int openxr_hands(openxr_view_record* record);
int openxr_end(int submit);
// The per-eye draw a runtime calls at a frame's end: the published eye
// image into the swapchain texture; 1 when drawn (never called here, where
// no runtime exists).
int openxr_eye_draw(u32 eye, u32 texture, u32 width, u32 height);
// Native-surface settings the commands keep.
struct openxr_native_settings {
  u8 on;
  u8 pending;
  double distance, width, value;
  u64 last_submitted_pair;
};
void openxr_native_settings_get(openxr_native_settings* out);

// ---- runtime interface (this build: none) ----
int openxr_rt_enable(int flag);
u64 openxr_rt_recenter();
int openxr_rt_view();
int openxr_rt_quad();
int openxr_rt_begin_frame(u32 width, u32 height, double value);
using openxr_eye_draw_fn = int (*)(u32 eye, u32 texture, u32 width, u32 height);
int openxr_rt_end_frame(openxr_eye_draw_fn draw);
int openxr_rt_input(openxr_input_record* record);
void openxr_rt_submit_pair(u64 pair, u64 clock);
void openxr_input_get(openxr_input_record* record);
int openxr_view_get(openxr_view_record* record);
void openxr_state_get(openxr_bridge_state* out);
int openxr_session_active();
int openxr_rt_handles_ready(u64 a, u64 b, u64 c, u64 d);
// Back to the start-up state (tests and renderer teardown).
void openxr_bridge_reset();
