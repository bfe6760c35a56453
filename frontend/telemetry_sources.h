// The counters of other subsystems that the telemetry lines report: the
// render thread's waits and busy time, the dynamic-resolution level and
// load, the frame-generation counters, the OpenGL upload counters, the
// execution core's dirty-code counters and the native overlay caches'
// counters. One read fills them all.
#pragma once

#include "core/types.h"
#include "native/native_telemetry.h"

// The native overlay and capture counters come first, as their owner
// fills them.
struct telemetry_sources : ovl_telemetry_counters {
  // Render thread: backpressure + ring-full + acquire waits, busy time.
  bool render_active;
  u64 render_wait_ns;
  u64 render_busy_ns;
  // Dynamic resolution and frame generation.
  i32 dynres_level;
  double dynres_load;
  u64 gen_frames;
  u64 real_frames;
  // OpenGL uploads and the renderer's CPU, texture and draw time (ms).
  u64 gl_upload_calls;
  u64 gl_upload_rects;
  u64 gl_upload_pixels;
  double gl_cpu_ms, gl_tex_ms, gl_draw_ms;
  // Execution core.
  u64 dirty_insns;
  u64 dirty_dispatches;
};
void telemetry_sources_read(telemetry_sources* out);
