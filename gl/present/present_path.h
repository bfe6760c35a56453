// The presents themselves: a CPU image (software raster output), an area
// of VRAM drawn at internal scale, the widened picture of native-wide
// rendering, a black frame, and the previous picture again. Each fits the
// picture by the aspect rule, draws it through the renderer's passes,
// records its probe entry, notes the window capture and ends in
// present_finish; the VRAM presents skip when nothing they show changed and
// apply a pending internal-scale change afterwards.
//
// The drawing itself belongs to the OpenGL renderer, which registers its
// passes here; without them every present is a no-op (the software route
// presents through its own 2D renderer).
#pragma once

#include "core/types.h"
#include "gl/present/present_fit.h"

struct present_gl_passes {
  // A GL context and the high-resolution surfaces are ready.
  bool (*ready)();
  // Flushes the primitive batches (recording the two flush sites) and the
  // pending VRAM uploads.
  void (*flush)(i32 site_untextured, i32 site_textured);
  // Clears the drawable to opaque black.
  void (*clear)();
  // Draws the bezel over the whole drawable (only when one is set).
  void (*draw_bezel)();
  // Temporal blending takes the frame (x, y, w, h of VRAM, or of the
  // native-wide target of origin_x when wide): true when it did; the blend
  // composition then shows it.
  bool (*blend_take)(i32 x, i32 y, i32 w, i32 h, bool linear, bool standard_aspect, bool wide, i32 origin_x);
  // Draws VRAM (x, y, w, h) at internal scale into the image rectangle,
  // with the high-resolution window parts.
  void (*draw_area)(i32 x, i32 y, i32 w, i32 h, bool linear, present_box image);
  // The native-wide target showing display origin x: its width, or 0 when
  // none shows it. draw_wide copies its centre and draws it.
  i32 (*wide_width)(i32 origin_x);
  void (*draw_wide)(i32 origin_x, i32 y, i32 h, bool linear, present_box image);
  // Draws a CPU image (BGRA rows) with the present program.
  void (*draw_cpu)(const u32* bgra, i32 w, i32 h, bool linear, const present_cpu_layout& layout);
  // Copies the shown image into the capture texture (present_capture_last).
  void (*capture)();
  // Draws the capture texture into the rectangle (present_hold_last).
  void (*draw_capture)(present_box image, bool linear, bool top_down);
  // Switches the internal scale now; its result.
  i32 (*switch_scale)(i32 scale);
};
// Registers the renderer's passes (null: none).
void present_set_gl_passes(const present_gl_passes* passes);

// The presents (see above). gl_present_oversize returns the scale switch's
// result when one was pending, else 1 when drawn or skipped, 0 when nothing
// could draw; gl_present_oversize_wide returns 0 when no native-wide target
// shows the origin; present_hold_last 1 when it presented.
void gl_present(const u32* bgra, i32 width, i32 height, bool linear, bool standard_aspect, i32 visible_width);
i32 gl_present_oversize(i32 x, i32 y, i32 width, i32 height, bool linear, bool standard_aspect);
i32 gl_present_oversize_wide(i32 origin_x, i32 y, i32 height, bool linear);
void present_blank_frame();
i32 present_hold_last();

// Asks for an internal-scale change after the next VRAM present (0: none).
void present_request_scale(i32 scale);
