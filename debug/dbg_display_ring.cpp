// The display ring (see debug/dbg_display_ring.h).
#include "debug/dbg_display_ring.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "diag/capture.h"
#include "diag/gpu_timeline.h"
#include "diag/recorders.h"
#include "gl/present/present_commands.h"
#include "gpu/gpu.h"
#include "platform/env_switches.h"

namespace {
// Keeps recent frames in two parallel arrays with one index: s_slots for the display state and
// s_block for the VRAM copies. The frame hook syncs and captures; a lookup fills the single
// s_view, so its result lasts only until the next lookup, and its vram pointer leads into the
// block itself.
struct ring_slot {
  u64 frame;
  int valid;
  gpu_display_state display;
};
ring_slot s_slots[DBG_DISPLAY_RING_SLOTS];
std::unique_ptr<vram_image[]> s_block;
int s_enabled = -1;  // -1: not read yet
dbg_display_slot s_view;
}  // namespace

static bool ring_enabled() {
  if (s_enabled < 0) {
    const char* v = env_switch_value("PSX_DISPLAY_RING");
    s_enabled = (v != nullptr && v[0] == '0') ? 0 : 1;
  }
  return s_enabled == 1;
}

void dbg_display_ring_capture(u64 frame) {
  if (!ring_enabled() || dbg_capture_mark_state().frozen) return;
  if (!s_block) {
    // A failed allocation leaves s_block null, so the next capture tries again.
    s_block.reset(new (std::nothrow) vram_image[DBG_DISPLAY_RING_SLOTS]);
    if (!s_block) return;
  }
  ring_slot& slot = s_slots[frame & (DBG_DISPLAY_RING_SLOTS - 1)];
  slot.frame = frame;
  // Cleared before the display checks, so an early return cannot leave the older picture valid
  // under the new frame number.
  slot.valid = 0;
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  if (d.disabled != 0 || d.width <= 0 || d.height <= 0) return;
  // The mask keeps a negative x out of the upper half; y 240 and x 320 pack to 0x00F00140.
  gpu_timeline_push(8, 0, (static_cast<u32>(d.display_y) << 16) | (static_cast<u32>(d.display_x) & 0xFFFFu));
  slot.display = d;
  std::memcpy(&s_block[frame & (DBG_DISPLAY_RING_SLOTS - 1)], gpu_vram_image(), sizeof(vram_image));
  slot.valid = 1;
}

void dbg_display_ring_frame_hook() {
  if (!ring_enabled() || dbg_capture_mark_state().frozen) return;
  sync_cpu();
  dbg_display_ring_capture(host_frame_count);
}

bool dbg_display_ring_started() { return static_cast<bool>(s_block); }

const dbg_display_slot* dbg_display_ring_find(u64 frame) {
  if (!s_block) return nullptr;
  const u64 index = frame & (DBG_DISPLAY_RING_SLOTS - 1);
  const ring_slot& slot = s_slots[index];
  // Frames 66 and 130 share slot 2, so the stored number must match too.
  if (slot.valid == 0 || slot.frame != frame) return nullptr;
  s_view.frame = slot.frame;
  s_view.valid = 1;
  s_view.display = slot.display;
  s_view.vram = &s_block[index];
  return &s_view;
}

u32 dbg_display_ring_range(u64* oldest, u64* newest) {
  u32 valid = 0;
  u64 lo = 0, hi = 0;
  for (u32 i = 0; s_block && i < DBG_DISPLAY_RING_SLOTS; ++i) {
    if (s_slots[i].valid == 0) continue;
    const u64 f = s_slots[i].frame;
    if (valid == 0 || f < lo) lo = f;
    if (valid == 0 || f > hi) hi = f;
    ++valid;
  }
  if (oldest != nullptr) *oldest = lo;
  if (newest != nullptr) *newest = hi;
  return valid;
}

void dbg_display_ring_test_reset() {
  s_block.reset();
  std::memset(s_slots, 0, sizeof s_slots);
  s_enabled = -1;
}
