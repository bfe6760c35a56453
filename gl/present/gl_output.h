// Where the guest picture lies in the window: the output rectangle rule
// (aspect fit, the fill-screen switch, the output-aspect override), the
// down-scale a present proposes for a copy of the displayed area, the
// window's size in pixels and the renderer's nanosecond clock. The rule is
// shared by every present, by the temporal-blend composition and by the
// generated present.
#pragma once

#include "core/types.h"

// The display aspect setting (numerator, denominator): 4:3 at start; the
// presentation's set_display_aspect stores it.
struct gl_aspect {
  i32 w = 4;
  i32 h = 3;
};
extern gl_aspect gl_display_aspect;

// A rectangle in window pixels, x and y from the top-left corner.
struct gl_box {
  i32 x, y, w, h;
};

// The output rectangle of a W x H window: 4:3 with the 4:3 base, else the
// display aspect, through the rule every present shares
// (present/output_fit.h: the port settings' output aspect and fill-screen
// switch, read from their display record once per call).
gl_box gl_output_rect(i32 width, i32 height, bool base_43);

// The window's size in pixels; false without a window (or a size of 0).
// Tests without a window give one through gl_window_size_override.
bool gl_window_pixels(i32* width, i32* height);
struct gl_window_override {
  bool on = false;
  i32 w = 0, h = 0;
};
extern gl_window_override gl_window_size_override;

// The framebuffer that stands for the window: 0, the back buffer, unless a
// present is made into another surface (a present-thread slot, a test).
extern u32 gl_window_fbo;

// Proposes the size of a down-scaled copy of a w x h source: (w, h), except
// in high-resolution window mode with a window of positive size, where the
// fitted output rectangle replaces it when both its sides are positive and
// its area is smaller than w x h.
void gl_present_fit_rect(i32 w, i32 h, bool fit_43, i32* out_w, i32* out_h);

// The high-resolution counter in nanoseconds.
u64 gl_now_ns();
