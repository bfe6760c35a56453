// The display ring of the debug server: the last 64 host frames' displayed
// area, each with its display state and a copy of the whole VRAM, for
// reading back a picture some frames after it was shown. Slot = frame AND
// 63. The 64 MiB of VRAM copies are taken by the first capture (the ring is
// "started" from then on); nothing is allocated before. PSX_DISPLAY_RING
// beginning with '0' keeps the ring off. Emulation thread only.
#pragma once

#include "core/types.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"

inline constexpr u32 DBG_DISPLAY_RING_SLOTS = 64;
inline constexpr u32 DBG_DISPLAY_RING_WORDS = 1024 * 512;

struct dbg_display_slot {
  u64 frame;
  int valid;
  gpu_display_state display;
  const vram_image* vram;
};

// Captures frame `frame` from the console's display state and VRAM (the
// caller has brought VRAM up to date); nothing while the capture mark has
// frozen the diagnostic rings or the ring is off. A disabled or empty
// display leaves the slot invalid.
void dbg_display_ring_capture(u64 frame);
// The per-frame step the debug server registers with the frame body: the
// renderer's pending pixels are read back into VRAM, then the frame just
// begun is captured.
void dbg_display_ring_frame_hook();
// The block has been taken.
bool dbg_display_ring_started();
// The slot of `frame` when it is valid and holds that frame, else null.
const dbg_display_slot* dbg_display_ring_find(u64 frame);
// Valid slots, and their lowest and highest frame (0 and 0 when none).
u32 dbg_display_ring_range(u64* oldest, u64* newest);
// Tests: the ring back to not started, its block freed.
void dbg_display_ring_test_reset();
