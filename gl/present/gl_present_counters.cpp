/*
 * Closes a frame's bookkeeping: the running counts and the current native-wide state are copied
 * into the latch, then the counts start over for the next frame.
 */
#include "gl/present/gl_present_counters.h"

#include "widescreen/ws_tags.h"
#include "gl/draw/gl_pgxp_depth.h"
#include "gl/surfaces/gl_targets.h"
#include "gl/surfaces/gl_wide.h"

gl_present_counts gl_frame_counts;
gl_present_latch gl_present_latched{0, 0, -999999, 0, 0, 0, 0};

// Clear reason of a depth buffer invalidated by a new frame.
static constexpr i32 k_clear_new_frame = 4;

void gl_present_counters_roll(bool render_thread) {
  gl_present_latch& l = gl_present_latched;
  l.stretched = gl_frame_counts.stretched;
  l.other = gl_frame_counts.other;
  l.extreme = -999999;
  l.wide_in_use = gl_wide_ops.current != 0 ? 1 : 0;
  l.display_origin = gl_wide_ops.display_origin;
  l.wide_width = gl_wide.width;
  l.wide_margin = gl_wide.margin;
  // Must follow the copies above, or the latch would receive zeros instead of the finished frame's
  // counts.
  gl_frame_counts = gl_present_counts{};
  if (gl_pgxp_cfg.depth_used) gl_pgxp_depth_invalidate(k_clear_new_frame);
  if (!render_thread) ws_take_hud_debug_counts();
}
