// What presentation needs of the thing that draws the window: the drawable,
// a clear, a read-back of what is shown, the probe's pixel and error reads,
// the post-effect chain, the XR hand-off test and the swap. The software
// presenter and the OpenGL renderer each fill one table; entries left null
// do nothing (and reads then fail), so a presenter without post effects or
// XR simply leaves them out.
#pragma once

#include "core/types.h"
#include "gl/present/present_fit.h"

struct present_backend {
  // The drawable in pixels; false when there is none (no window, no context).
  bool (*drawable_size)(i32* width, i32* height);
  // Reads the whole shown image as RGB, top row first (w x h x 3 bytes).
  bool (*read_rgb)(u8* out, i32 width, i32 height);
  // One RGB pixel of the shown image (top-left origin), for the probe.
  bool (*read_pixel)(i32 x, i32 y, u8 rgb[3]);
  // The renderer's pending error code (0 none).
  u32 (*error_code)();
  // Runs the post-effect chain over the image rectangle (from_blend: the
  // picture comes from the composed temporal blend, else from the
  // internal-resolution target).
  void (*post_effects)(bool from_blend, present_box image);
  // True when an XR session wants frames.
  bool (*xr_wants_frames)();
  // Shows the finished frame.
  void (*swap)();
  // The renderer's frame number (the burst names carry it).
  u64 (*frame_number)();
};

// The table in use (null: none; every present is then a no-op).
void present_set_backend(const present_backend* backend);
const present_backend* present_backend_current();
