// The rule that places the guest picture in a window, the one rule of every
// present of both renderers (the OpenGL presents, the temporal blend and the
// generated present, and the software renderer's 2D present): the aspect a
// present starts from, the output-aspect override and the fill-screen switch
// of the port settings (config/port_ini.h's display record), then the
// largest rectangle of that aspect centred in the window. Any thread.
#pragma once

#include "config/port_ini.h"
#include "core/types.h"

// A rectangle in window pixels, x and y from the top-left corner.
struct output_box {
  i32 x, y, w, h;
};

// The aspect a present starts from, base_num:base_den (4:3 for a
// standard-aspect present, else the display aspect), unless the settings
// name an output aspect (16:9 or 21:9), which replaces it.
void output_fit_aspect(const port_display_settings& settings, i32 base_num, i32 base_den, i32* num, i32* den);
// The largest num:den rectangle centred in W x H (64-bit products,
// truncating divisions), or the whole window with fill on or an aspect term
// below 1.
output_box output_fit(i32 width, i32 height, i32 num, i32 den, bool fill);
// Both with the display record now (read once).
output_box output_fit_now(i32 width, i32 height, i32 base_num, i32 base_den);
