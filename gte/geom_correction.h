// Geometry correction: the screen-position table and the render-pass undo.
//
// Every RTPS/RTPT result whose screen position is not clamped is recorded in
// a 2048 x 2048 table indexed by that position (row SY + 1024, column
// SX + 1024), so the GPU can recover a vertex's precise position from its
// integer position alone when its word carries no precision shadow. A
// render pass that re-runs guest drawing code brackets itself with
// geom_pass_begin / geom_pass_end: both the table and every precision shadow
// are put back exactly as they were (undo logs of first touches), or fully
// invalidated when that cannot be done.
#pragma once

#include "core/types.h"

// One table entry.
struct geom_correction_entry {
  i32 x, y;         // precise position, 16.16
  u32 generation;   // valid while equal to the geometry generation
  u32 ambiguous;    // two precise values met at this position
};
static_assert(sizeof(geom_correction_entry) == 16);

// Sets the option, clears the counters, allocates the table on first enable
// (a failed allocation turns the option off), bumps the generation and asks
// the widescreen engine to re-evaluate the need for tracking.
void geom_set_correction(int on);
int geom_correction_enabled();
// Counters (null outputs skipped).
void geom_correction_stats(u32* lookups, u32* hits, u32* stale, u32* ambiguous);
// The precise position recorded for the packed SXY word: 1 and X, Y (16.16).
int geom_correction_lookup(u32 sxy, i32* x, i32* y);
// The same without counting.
int geom_correction_peek(u32 sxy, i32* x, i32* y);
// 1 while a vertex may be recorded (table on, position fallback on, no
// nested suspension); the record of one (SX, SY within -1023..1022).
int geom_correction_accepts_positions();
void geom_correction_record(i32 sx, i32 sy, i64 px, i64 py);
// The geometry generation (starts at 1) and its bump (pending while nested
// suspension is open); a bump also clears both exact-NCLIP records.
u32 geom_generation();
void geom_correction_invalidate();
// Bumps the precision generation and the geometry generation.
void geom_invalidate_all();
// The resume of a nested suspension (precision tracking resumes too),
// which the native-overlay exception escape calls, and the depth.
void pgxp_resume_nested();
int geom_nested_depth();

// Render-pass checkpoint (nestable; only the outermost pair acts).
void geom_pass_begin();
void geom_pass_end();
// A pass is open; the precision generation at its begin.
int geom_pass_open();

// Tests: the table, counters, generation and logs back to the start.
void geom_correction_test_reset();
