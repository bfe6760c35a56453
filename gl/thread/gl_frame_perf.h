// Frame performance aggregates of the OpenGL backend: for every frame whose
// GPU time a timer query measured (the render thread's frames), its times
// and counts are added to running sums and maxima, kept apart for frames
// drawn with the native-wide (16:9) picture and for 4:3 frames; the debug
// command frame_perf reads their averages. Also the primitive counts the
// textured share is taken from. Written on the thread that owns the GL
// context; read after the named synchronisation with the render thread.
#pragma once

#include "core/types.h"

// One timed frame (milliseconds and counts).
struct perf_frame_sample {
  double total_ms;         // the frame's cost: the larger of CPU and GPU time
  double emu_cpu_ms;       // emulation time of the frame (0 when not measured)
  double present_wall_ms;  // wall time in the present's buffer swap
  double scene_gpu_ms;     // GPU time of the frame's drawing
  double present_gpu_ms;   // GPU time of the present (0 when not split)
  double prims;            // primitives drawn
  double mirror_gpu_ms, mirror_passes;  // wide mirror passes (0 when none)
  double cpu_flush_ms;     // CPU time drawing textured batches out
  double cpu_wide_ms;      // CPU time of the wide copies (0 when not measured)
  double batches;          // batches drawn out
  double wide_sets;        // wide targets in use
  double fbo_creates;      // framebuffers made
  u8 wide;                 // drawn with the native-wide picture
};

// Averages and maxima over the frames of one selection.
struct perf_aggregate_record {
  double n;
  double total_ms_avg, total_ms_max, emu_cpu_ms_avg, present_wall_ms_avg;
  double scene_gpu_ms_avg, scene_gpu_ms_max, present_gpu_ms_avg, present_gpu_ms_max;
  double prims_avg, mirror_gpu_ms_avg, mirror_gpu_ms_max, mirror_passes_avg;
  double cpu_flush_ms_avg, cpu_wide_ms_avg, batches_avg, wide_sets_avg, fbo_creates_avg;
};

// Adds one timed frame (a few additions per frame).
void perf_frame_record(const perf_frame_sample& s);
// Fills `out` for all frames (selector -1), wide frames (1) or 4:3 frames
// (0) and returns its frame count (0 and a zero record when none was timed).
i32 perf_aggregate(i32 selector, perf_aggregate_record* out);

// Primitive counts: every primitive recorded as drawn, and the textured
// ones among them.
struct perf_prim_counts {
  u64 prims, textured;
};
extern perf_prim_counts gl_perf_prims;
// The number of primitives drawn; `fraction` gets the textured share (0.0
// when none was drawn).
u64 perf_prim_split(double* fraction);

// Everything back to zero (tests and an explicit clear).
void perf_aggregate_reset();
