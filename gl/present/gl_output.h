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

// PS1_VELDCRAFT_FILL_SCREEN exists and starts with "1" (read on every call).
bool gl_fill_screen_on();
// The aspect a present starts from: 4:3 with the 4:3 base, else the display
// aspect; PS1_VELDCRAFT_OUTPUT_ASPECT of exactly "16:9" or "21:9" replaces
// it (read on every call), any other value changes nothing.
void gl_output_aspect(bool base_43, i32* num, i32* den);
// The largest num:den rectangle centred in W x H (64-bit products, truncating
// divisions), or the whole window with fill on or an aspect term below 1.
gl_box gl_output_fit(i32 width, i32 height, i32 num, i32 den);
// The output rectangle of a W x H window: gl_output_fit of gl_output_aspect.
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
