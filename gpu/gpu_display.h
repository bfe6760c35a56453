// What the console displays at this moment, filled on demand from the GP1
// display registers (never stored), and the split-screen half marks that the
// drawing-area commands feed.
#pragma once

#include "core/types.h"

struct gpu_display_state {
  i32 display_x;          // VRAM x of the displayed picture's top-left pixel
  i32 display_y;          // VRAM y of that pixel
  i32 width;              // displayed width, at most 640
  i32 height;             // displayed lines (at most 512 in 15-bit mode)
  i32 frame_height;       // 15-bit: = height; 24-bit: the standard's full frame
  i32 frame_top;          // 24-bit: frame line where the visible range begins
  i32 skipped_top_lines;  // 24-bit: programmed lines above the first visible
  i32 screen_offset_y;    // centre of the visible range minus the nominal one
  i32 depth24;            // 1 for a 24-bit display
  i32 disabled;           // display_disabled as stored
};
static_assert(sizeof(gpu_display_state) == 40);

// Fills all ten fields; returns frame_height. No side effects.
i32 gpu_display_state_snapshot(gpu_display_state* out);

// Split-screen half marks and the display size they were taken for.
struct gpu_half_marks {
  u8 left;
  u8 right;
  u16 width;
  u16 height;
};
extern gpu_half_marks gpu_half_screen_marks;
// Frames since each mark was last seen (255 = long ago); the VBlank
// handler turns the marks into these once per frame.
struct gpu_half_ages {
  u8 left;
  u8 right;
};
extern gpu_half_ages gpu_half_screen_ages;
// Called after each drawing-area change (GP0 E3h/E4h).
void gpu_note_half_screen_draw_area();
