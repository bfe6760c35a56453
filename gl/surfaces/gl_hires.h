// High-resolution windows: when the full VRAM surface does not fit at the
// internal scale, VRAM stays at 1x and the displayed areas are held at the
// scale in up to four vertical strips of whole columns. Placement (where a
// strip goes, merging strips), allocation within the GPU limit and the
// memory budget, and the native-wide centre copy. Context thread only.
#pragma once

#include "core/types.h"
#include "gl/gl_resources.h"

constexpr int GL_HIRES_MAX = 4;

struct hires_window {
  i32 x0, x1;          // VRAM columns, half-open; multiples of 64 (x1 may be 1024)
  gl_surface surface;  // (x1 - x0)s x 512s colour with depth-stencil
};
struct gl_hires_table {
  hires_window windows[GL_HIRES_MAX];  // in allocation order
  i32 count;
  i32 allocations;  // windows allocated so far
  u8 warned;        // one of the two refusal lines was printed
};
extern gl_hires_table gl_hires;

// The window that holds columns [x0, x1), allocating or merging windows as
// needed; null when window mode is off, the renderer is not active, the span
// is empty or nothing fits (the display then presents at 1x).
hires_window* gl_hires_window_fit(i32 x0, i32 x1);
// Allocates one window over [x0, x1) replacing the windows whose bit is set
// in replace_mask; null when refused (count, limit, budget or GL).
hires_window* gl_hires_window_alloc(i32 x0, i32 x1, u32 replace_mask);
// Releases every window.
void gl_hires_windows_release();
// Replays deferred drawing into the windows before one is read (the
// deferred queue of the batches).
void gl_flush_hires_window_updates();
// Bytes a window of columns [x0, x1) costs at scale s (colour and
// depth-stencil over 512 rows).
u64 gl_hires_window_cost(i32 x0, i32 x1, i32 s);

// Copies the displayed 4:3 area starting at VRAM column origin_x into the
// native-wide target target_fbo (0: framebuffer 0), when native-wide
// presentation is configured and the game does not draw wide.
void gl_wide_copy_center(u32 target_fbo, i32 origin_x);
