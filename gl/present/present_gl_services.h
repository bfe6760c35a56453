// Services of presentation that the OpenGL renderer's direct operations
// call: the widescreen ablation debug mode, bringing the CPU's VRAM image up
// to date with GPU-side drawing, and the flush of pending 1x uploads
// (gl/present/present_commands.cpp).
#pragma once

#include "core/types.h"

// The widescreen ablation debug mode: 0..3 stored, anything else stores 0.
i32 set_ws_ablate(i32 mode);
i32 ws_ablate_get();
// Brings vram_image up to date with what the GPU drew while it is the
// authority (no effect unless the renderer is ready).
void vram_readback_to_shadow();
// Reads the pending dirty rectangle back.
void vram_readback_pending_rect();
// Flushes both batches (reasons 2446, 2447) and the high-resolution window
// updates, then uploads every pending 1x rectangle.
void gl_perf_diag();
// The renderer is ready: the post-effect preset slots get its chain runner
// (gl/postfx/postfx_runner.h).
void postfx_renderer_started();
// Temporal frame blending is on (the threaded renderer stays off then), and
// the guest frame flip a ring record carries to the render thread
// (present/interpolation.cpp).
bool interpolation_active();
// An OpenXR session runs (the threaded renderer stays off then;
// gl/render_pass/openxr_bridge.cpp).
int openxr_session_active();
void note_guest_frame_flip(i32 held);
