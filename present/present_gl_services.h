// Services of presentation that the OpenGL renderer's direct operations
// call: the widescreen ablation debug mode, bringing the CPU's VRAM image up
// to date with GPU-side drawing, and the flush of pending 1x uploads.
//
// Stand-in header: the presentation subsystem replaces it.
#pragma once

#include "core/types.h"

// Widescreen ablation debug mode 0..3 (0 = off): 1 skips the wide fills and
// copies, 2 skips the wide draw, 3 keeps the current binding.
void set_ws_ablate(i32 mode);
i32 ws_ablate_mode();
// Brings vram_image up to date with what the GPU drew while it is the
// authority (no effect unless the renderer is ready).
void vram_readback_to_shadow();
// Reads the pending dirty rectangle back.
void vram_readback_pending_rect();
// Flushes both batches (reasons 2446, 2447) and the high-resolution window
// updates, then uploads every pending 1x rectangle.
void gl_perf_diag();
