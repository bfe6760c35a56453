// The dynamic-resolution scale switch of the OpenGL renderer: enabling
// dynamic resolution and building its resources, taking a level change
// from the frame loop (handing it to the render thread when one runs), and
// the switch itself on the thread that owns the context: the batches are
// drained, the scaled VRAM surface is folded down to a 1x copy, the
// displayed area and the drawing area are kept at full detail, the surface
// is made at the new scale, the 1x copy is expanded into it, the detailed
// areas go back, the native-wide surfaces are rescaled and the
// scale-dependent uniforms and caches follow. A switch asked for during a
// render pass is deferred (its level stays pending).
//
// Levels are 1..ceiling, the ceiling being the surface's scale when dynamic
// resolution was enabled. Context thread only, except the snapshots.
#pragma once

#include "core/types.h"
#include "gl/surfaces/dynres_link.h"

// What the last switches did, for the status reply.
struct dynres_switch_stats {
  i32 level;
  i32 ceiling;
  i32 pending;
  i32 reserved;
  u64 steps;
  u64 deferred;
  u64 refused;
  i32 last_from;
  i32 last_to;
  double last_ms;        // the whole switch
  double last_prep_ms;   // the drain
  double last_seed_ms;   // fold, detailed areas out, allocation and expand
  double last_rects_ms;  // detailed areas back
  double last_wide_ms;   // native-wide surfaces and the scratch trim
  i32 last_rects;        // detailed areas the last switch kept
  u64 hr_reallocs;
  u64 wide_reallocs;
};

// The six wait accumulators, in this order.
struct dynres_wait_ticks {
  u64 capture, pass, compose, swap, compose_count, swap_count;
};

// Turns dynamic resolution on or off (named sync "set_dynamic_resolution"
// first). Returns the ceiling (0: unavailable), or !!on before the
// renderer is ready. Unavailable with high-resolution windows, the
// CPU-authoritative dual raster or a surface below 2x. Off asks, through
// the pending level, for a return to the ceiling.
i32 set_dynamic_resolution(i32 on);
// The three programs and the 1x scratch, built once; 1 when they exist.
i32 dynres_build_programs();
// The ceiling while enabled and the renderer is ready, else 0.
i32 dynres_ceiling_get();
// Switches to the level (clamped to 1..ceiling), or hands it to the render
// thread; 1 when it is current or was handed over.
i32 dynres_set_level(i32 level);
// Records the level as pending unless the render thread took it; 0 without
// a ceiling.
// Hands the level to the render thread (kind-36 record); 1 when handled.
// 0 when no render thread runs, on the render thread, while the context is
// held, with a 24-bit display (after a "depth24" sync) or when the ring
// refused (after a "dyn_step" sync): the caller then switches directly.
i32 dynres_request_threaded(i32 level);
// The switch (see above): 1 on success or no change, 0 when deferred or
// refused (refusals change no surface).
i32 dynres_switch_scale(i32 level);
// The level a deferral or disabling left for the frame loop (0 none).
i32 dynres_pending_level();
void dynres_stats_snapshot(dynres_switch_stats* out);
void dynres_wait_ticks_get(dynres_wait_ticks* out);

// Back to the state before any enabling; the switches are read again
// (tests).
void dynres_switch_reset();
