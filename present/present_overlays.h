// The present path's host overlay images and its two oversize presents, as
// the render thread's unpacking of a display-frame record hands them over.
//
// Stand-in header: the presentation subsystem's present path replaces it.
#pragma once

#include "core/types.h"

// Overlay images in bit order: 0 OSD text, 1 second overlay, 2 bottom
// panel, 3 save-state menu.
struct present_overlay_state {
  const u32* pixels[4];  // 32-bit pixels, rows top to bottom (null = none)
  i32 width[4], height[4];
  u8 modal;              // a full-screen host overlay is open
  float slide;           // the bottom panel's slide-in fraction
  u8 from_record;        // a display-frame record is being presented
};
extern present_overlay_state present_overlays;

// The present of the oversize display (x, y, width, height, linear filter,
// 4:3 base) and of the native-wide one (origin, width, height, value); 1
// when presented.
int gl_present_oversize(i32 x, i32 y, i32 width, i32 height, i32 linear, i32 fit_4_3);
int gl_present_oversize_wide(i32 origin, i32 width, i32 height, i32 value);
// The last call of either present (the stand-in keeps it): kind 31 or 32,
// its arguments, and the overlay state seen during the call.
struct present_oversize_call {
  i32 kind;
  i32 args[6];
  present_overlay_state overlays;
};
extern present_oversize_call present_oversize_last;
