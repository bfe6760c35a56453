// The present-dirty tile mask (32 rows of 64 tiles of 16 x 16 VRAM pixels)
// and the rules built on it: which VRAM writes mark tiles, which presents
// clear them, the split of a wrapped VRAM rectangle into the pieces the
// upload list gets, and when an oversize or wide present may be skipped
// because nothing it shows changed.
#pragma once

#include "core/types.h"

constexpr i32 PRESENT_VRAM_W = 1024;
constexpr i32 PRESENT_VRAM_H = 512;

// Sets / clears the tiles under a rectangle of VRAM pixels (clipped to
// 1024 x 512; an empty or outside rectangle does nothing).
void present_dirty_mark(i32 x, i32 y, i32 w, i32 h);
void present_dirty_clear(i32 x, i32 y, i32 w, i32 h);
// One uploaded VRAM rectangle reached the GPU surfaces: marks its tiles
// and counts one dirty mark (the renderer's upload flush calls it).
void present_note_upload(i32 x, i32 y, i32 w, i32 h);
// Every tile dirty (invalidate_present).
void present_dirty_mark_all();
// 1 when any tile under the rectangle (clipped to 1024 x 512) is set; 0 for
// an empty rectangle or one entirely outside VRAM.
int present_rect_dirty(i32 x, i32 y, i32 w, i32 h);
// 1 when any tile of the tile rows under lines [y, y + h) is set (the wide
// present compares whole rows).
int present_rows_dirty(i32 y, i32 h);
// Clears whole tile rows under lines [y, y + h).
void present_rows_clear(i32 y, i32 h);

// An inclusive VRAM rectangle.
struct present_vram_rect {
  i32 x0, y0, x1, y1;
};
// Cuts x, y, w, h (x wrapped at 1024, y at 512) at the VRAM edges into up
// to four pieces; the count (0 for an empty size).
i32 vram_dirty_pieces(i32 x, i32 y, i32 w, i32 h, present_vram_rect out[4]);
// Marks each piece for upload through the renderer's upload list (set with
// present_set_upload_marker; nothing without one).
void vram_note_dirty_rect(i32 x, i32 y, i32 w, i32 h);
void present_set_upload_marker(void (*mark)(i32 x0, i32 y0, i32 x1, i32 y1));

// What the skip test of an oversize or wide present looks at besides the
// present state.
struct present_skip_inputs {
  bool xr_wants_frames;       // an XR session wants every frame
  bool modal_overlay_open;    // a full-screen host overlay is shown
  bool pacing_eligible;       // the wall-clock pacer runs this frame
  bool blend_needs_present;   // temporal blending needs every present
};
// True when an oversize (path 0) or wide (path 1) present of the rectangle
// may be skipped: nothing forces a redraw, the last present was the same
// path with the same rectangle, no tile under it is dirty (whole rows for
// the wide present) and none of the inputs asks for the present.
bool present_unchanged(i32 path, i32 x, i32 y, i32 w, i32 h, const present_skip_inputs& in);

// 1 when any of dirty, no earlier capture or forced is set, or the size
// differs from the earlier one.
int present_frame_changed(int dirty, int no_earlier_capture, int forced, i32 width, i32 height, i32 earlier_width,
                          i32 earlier_height);
