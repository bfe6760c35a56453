// Keeping the OpenGL surfaces and the CPU's VRAM image consistent when the
// display switches between 24-bit and 15-bit: entering 24-bit brings the
// CPU image up to date (the software rasteriser draws while the display is
// 24-bit); leaving it clears the recorded 24-bit area on the GPU surfaces,
// re-syncs the uploads and forgets every cached present. The renderer's
// draw operations call the settle before they draw or read. Context
// thread.
#pragma once

#include "core/types.h"

struct gl_display_settle_state {
  u8 latch;                     // the display was 24-bit at the last settle
  u8 region_valid;
  i32 x0, y0, x1, y1;           // inclusive 24-bit area the upload path recorded
  u64 entered, left;            // transitions seen
};
extern gl_display_settle_state gl_display_settle;

// A 24-bit display's area (its width x 3 / 2 rounded up, at least 8 wide
// and 1 high, clipped to VRAM) widens the recorded 24-bit region.
void gl_note_24bit_display();
// Settles a change of the display depth since the last call (nothing
// unless the renderer is ready).
void gl_settle_24bit_display();
// Forgets the latch and the region (renderer shutdown, save-state load).
void gl_display_settle_reset();
