// Which VRAM rows changed since the last clear, for save states and
// rollback verification. Tracking starts off; while it is off every mark is
// a no-op and the queries report all of VRAM as changed.
#pragma once

#include "core/types.h"

// Sets (on) or clears (off) every bit; returns the enabled flag.
i32 vram_dirty_enable(i32 on);
extern i32 vram_dirty_on;
inline i32 vram_dirty_enabled() { return vram_dirty_on; }
// Sets the bit of row y & 511 (callers test vram_dirty_enabled first).
void vram_dirty_mark_line(u32 y);
void vram_dirty_mark_lines(u32 y, u32 count);
void vram_dirty_mark_rect(i32 x, i32 y, i32 w, i32 h);
void vram_dirty_mark_all();
void vram_dirty_clear();
i32 vram_dirty_any();
u32 vram_dirty_count();
const u64* vram_dirty_bitmap();  // 8 words, bit y & 63 of word y >> 6
// PSX_NET_VRAM_DIRTY_VERIFY: on when set, non-empty and not starting '0'.
i32 net_vram_dirty_verify_enabled();
// For tests: tracking off, bitmap clear, the switch read again.
void vram_dirty_test_reset();
