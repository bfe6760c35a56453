// The per-present counter latch: the backdrop-stretch counts of the frame
// just presented (primitives drawn stretched and the others, while a
// native-wide target is current) with the native-wide state they were made
// under, latched at each present for the backdrop-stretch report.
#pragma once

#include "core/types.h"

// Counts of the frame being drawn (the batches add to them).
struct gl_present_counts {
  u64 stretched;  // primitives of a backdrop-stretch class
  u64 other;      // every other primitive drawn into a native-wide target
};
extern gl_present_counts gl_frame_counts;

// What the last present latched.
struct gl_present_latch {
  u64 stretched, other;
  i32 extreme;          // latched extreme value (-999999 after a roll)
  u8 wide_in_use;       // the native-wide target was in use
  i32 display_origin;
  i32 wide_width;       // native-wide width and side margin
  i32 wide_margin;
};
extern gl_present_latch gl_present_latched;

// Latches and resets the frame's counts; when depth testing was used the
// depth buffer is marked for a clear before the next primitive (a new
// frame). Outside the render thread (render_thread false) the HUD debug
// counters are taken and cleared too.
void gl_present_counters_roll(bool render_thread);
