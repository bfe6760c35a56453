// VRAM dirty-line bitmap.
#include "gpu/vram_dirty.h"
#include "platform/env_switches.h"

#include <cstdlib>
#include <cstring>

// Keeps one dirty bit per VRAM row, 512 rows in eight 64-bit words, set by the marks and wiped by
// the clear. s_valid tells whether the bitmap can be relied on: enabling or a full mark drops it,
// and until the next clear the queries answer as if every row had changed.
i32 vram_dirty_on = 0;
static u64 s_bits[8];
static u8 s_valid = 1;
static i32 s_verify = -1;

static void set_all(u64 v) {
  for (u64& w : s_bits) w = v;
}

i32 vram_dirty_enable(i32 on) {
  vram_dirty_on = on != 0;
  set_all(vram_dirty_on ? ~0ull : 0);
  s_valid = vram_dirty_on ? 0 : 1;
  return vram_dirty_on;
}

void vram_dirty_mark_line(u32 y) {
  // Rows wrap modulo 512: row 515 becomes row 3, bit 3 of word 0.
  y &= 511;
  s_bits[y >> 6] |= 1ull << (y & 63);
}

void vram_dirty_mark_lines(u32 y, u32 count) {
  if (count == 0 || !vram_dirty_on) return;
  if (count >= 512) {
    vram_dirty_mark_all();
    return;
  }
  for (u32 i = 0; i < count; i++) vram_dirty_mark_line(y + i);
}

void vram_dirty_mark_rect(i32 x, i32 y, i32 w, i32 h) {
  if (w <= 0 || h <= 0 || !vram_dirty_on) return;
  // A y of -1 turns into 0xFFFFFFFF here, which the row mask brings to 511.
  vram_dirty_mark_lines((u32)y, (u32)h);
}

void vram_dirty_mark_all() {
  if (!vram_dirty_on) return;
  set_all(~0ull);
  s_valid = 0;
}

void vram_dirty_clear() {
  if (!vram_dirty_on) return;
  set_all(0);
  s_valid = 1;
}

i32 vram_dirty_any() {
  if (!vram_dirty_on || !s_valid) return 1;
  for (u64 w : s_bits)
    if (w) return 1;
  return 0;
}

u32 vram_dirty_count() {
  if (!vram_dirty_on || !s_valid) return 512;
  u32 n = 0;
  for (u64 w : s_bits) n += (u32)__builtin_popcountll(w);
  return n;
}

const u64* vram_dirty_bitmap() { return s_bits; }

i32 net_vram_dirty_verify_enabled() {
  if (s_verify < 0) {
    const char* v = env_switch_value("PSX_NET_VRAM_DIRTY_VERIFY");
    s_verify = v && v[0] != '\0' && v[0] != '0';
  }
  return s_verify;
}

void vram_dirty_test_reset() {
  vram_dirty_on = 0;
  set_all(0);
  s_valid = 1;
  s_verify = -1;
}
