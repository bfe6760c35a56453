// The draw state the direct operations record for the batches beyond what
// the renderer's home keeps: the GPU dither flag, the texture window, the
// modulation colour, the drawing offset, whether the primitive being queued
// is shaded, and the bloom switch of the post effects. Context thread only.
#pragma once

#include "core/types.h"

struct gl_draw_inputs {
  i32 dither;          // the GPU's dither flag
  u32 texture_window;  // the raw 20-bit word
  u8 win_mask_x, win_mask_y, win_off_x, win_off_y;
  i32 mod_r, mod_g, mod_b;  // 8-bit modulation colour
  i32 mod_raw;
  i32 offset_x, offset_y;
  u8 shaded;  // set only while a shaded triangle or line is queued
  u8 bloom;   // bloom is on (marks 3D primitives)
};
extern gl_draw_inputs gl_draw_in;
