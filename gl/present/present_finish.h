// The common tail of every present: the XR hand-off, the host overlays, the
// present shots of exactly what is shown (overlays included) and the swap.
#pragma once

#include "core/types.h"
#include "gl/present/present_fit.h"

// Finishes the present in the back buffer: overlays, shots, swap.
// `generated`: the picture is a generated in-between frame.
void present_finish(bool generated = false);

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

