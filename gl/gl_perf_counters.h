// The OpenGL performance counters kept by the per-frame upload step while
// the run's performance diagnostics are on: uploads of CPU-side VRAM
// changes (calls, rectangles, pixels) and the milliseconds the step spent in
// all, in uploading textures and in drawing the batches out. Written on the
// thread that holds the context, read from any thread.
#pragma once

#include "core/types.h"

struct gl_perf_counters {
  u64 upload_calls;
  u64 upload_rects;
  u64 upload_pixels;
  double cpu_ms;
  double tex_ms;
  double draw_ms;
};
static_assert(sizeof(gl_perf_counters) == 48);

// A copy of the counters.
void gl_perf_counters_snapshot(gl_perf_counters* out);
// True when the upload step keeps the counters (PSX_RUNTIME_PERF_DIAG on).
bool gl_perf_counters_enabled();
void gl_perf_counters_set_enabled(bool on);
// Adds one upload call of `rects` rectangles and `pixels` pixels.
void gl_perf_counters_add_upload(u64 rects, u64 pixels);
// Adds the step's times in nanoseconds.
void gl_perf_counters_add_times(u64 cpu_ns, u64 tex_ns, u64 draw_ns);
void gl_perf_counters_reset();
