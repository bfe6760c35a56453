// The common tail of every present: the XR hand-off, the host overlays, the
// present shots of exactly what is shown (overlays included) and the swap.
#pragma once

#include "core/types.h"
#include "gl/present/present_fit.h"

// Finishes the present in the back buffer: overlays, shots, swap.
// `generated`: the picture is a generated in-between frame.
void present_finish(bool generated = false);

// Draws one host overlay image (32-bit 0xAARRGGBB pixels, rows top to
// bottom, width x height) into `box` of the drawable (top-left origin),
// nearest; the presenter that draws the overlays itself at its finish
// registers it (null: the finish draws none).
using present_overlay_draw_fn = void (*)(const u32* pixels, i32 width, i32 height, present_box box);
void present_set_overlay_draw(present_overlay_draw_fn draw);

// Where the host overlays go on a W x H drawable: the OSD text (image 0)
// scaled at the margin, the second overlay (1) at its side box, the bottom
// panel (2) slid in across the width and the save-state menu (3) over the
// whole drawable. `width` and `height` are the image's.
present_box present_overlay_box(i32 index, i32 drawable_w, i32 drawable_h, i32 width, i32 height, float slide);

// Nanoseconds the shot step has spent so far (reading shown images and
// writing files, the present image ring's read-backs included): work of the shots, not of the frame being presented, so
// whoever times a present takes it out.
u64 present_shots_busy_ns();

// Set by present_probe_log when an XR session wants frames (paths below 4);
// present_finish clears it. The image rectangle goes with it.
struct present_xr_handoff {
  bool pending = false;
  present_box image{};
};
extern present_xr_handoff present_xr;
