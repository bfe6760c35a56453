// Where a present puts the picture in the drawable: the aspect rule every
// present shares (fill switch, output-aspect override, 64-bit products with
// truncating divisions), the short-frame and visible-width adjustments of a
// CPU image, the fit of a captured window copy, and the layout of the host
// overlays the present finish draws on top. Pure functions over their
// arguments and the port settings' display record; any thread.
#pragma once

#include "core/types.h"
#include "gl/present/gl_output.h"

struct present_box {
  i32 x, y, w, h;
};

// The display aspect that non-standard presents start from (4:3 at start;
// set_display_aspect stores it). The renderer's output rectangle rule owns
// the value.
using present_aspect_value = gl_aspect;
inline present_aspect_value& present_display_aspect = gl_display_aspect;

// The aspect rule: the largest aw:ah rectangle centred in W x H, or the
// whole drawable with fill on or an aspect term below 1.
void present_fit_aspect(i32 width, i32 height, i32 aw, i32 ah, i32* out_x, i32* out_y, i32* out_w,
                        i32* out_h);
present_box present_fit_box(i32 width, i32 height, bool standard_aspect);

// A CPU image of image_w x image_h in a W x H drawable: the fitted box,
// shortened for 1..191-line frames (fill off) and narrowed to the visible
// width when 0 < visible_w < image_w. `uv` gets the sampled texture
// rectangle (u0, v0, u1, v1) with its half-texel inset.
struct present_cpu_layout {
  present_box rect;
  float uv[4];
};
present_cpu_layout present_cpu_image_layout(i32 width, i32 height, i32 image_w, i32 image_h, i32 visible_w,
                                            bool standard_aspect);

// A captured window copy of cw x ch re-shown in W x H keeping its own
// aspect (equal ratios fill the drawable).
present_box present_fit_capture(i32 cw, i32 ch, i32 width, i32 height);

// The host overlays of the present finish on a W x H drawable.
struct present_overlay_layout {
  i32 scale;   // clamp(H / 480, 1, 8)
  i32 margin;  // 8 * scale
};
present_overlay_layout present_overlay_metrics(i32 width, i32 height);
// The second overlay image (iw x ih, drawn scale times): right-aligned at
// the margin when that keeps it inside, else at the margin; vertically
// centred when it fits, else at the margin.
present_box present_overlay_side_box(i32 width, i32 height, i32 iw, i32 ih);
// The bottom panel (ih lines high) across the full width, its height
// scaled to H * ih / 480 when H * ih >= 3840, slid in by `slide` (0..1).
present_box present_overlay_panel_box(i32 width, i32 height, i32 ih, float slide);
