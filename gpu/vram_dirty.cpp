// VRAM dirty-line bitmap.
#include "gpu/vram_dirty.h"

#include <cstdlib>
#include <cstring>

static i32 s_enabled = 0;
static u64 s_bits[8];
static u8 s_valid = 1;
static i32 s_verify = -1;

static void set_all(u64 v) {
  for (u64& w : s_bits) w = v;
}

i32 vram_dirty_enable(i32 on) {
  s_enabled = on != 0;
  set_all(s_enabled ? ~0ull : 0);
  s_valid = s_enabled ? 0 : 1;
  return s_enabled;
}

i32 vram_dirty_enabled() { return s_enabled; }

void vram_dirty_mark_line(u32 y) {
  y &= 511;
  s_bits[y >> 6] |= 1ull << (y & 63);
}

void vram_dirty_mark_lines(u32 y, u32 count) {
  if (count == 0 || !s_enabled) return;
  if (count >= 512) {
    vram_dirty_mark_all();
    return;
  }
  for (u32 i = 0; i < count; i++) vram_dirty_mark_line(y + i);
}

void vram_dirty_mark_rect(i32 x, i32 y, i32 w, i32 h) {
  if (w <= 0 || h <= 0 || !s_enabled) return;
  vram_dirty_mark_lines((u32)y, (u32)h);
}

void vram_dirty_mark_all() {
  if (!s_enabled) return;
  set_all(~0ull);
  s_valid = 0;
}

void vram_dirty_clear() {
  if (!s_enabled) return;
  set_all(0);
  s_valid = 1;
}

i32 vram_dirty_any() {
  if (!s_enabled || !s_valid) return 1;
  for (u64 w : s_bits)
    if (w) return 1;
  return 0;
}

u32 vram_dirty_count() {
  if (!s_enabled || !s_valid) return 512;
  u32 n = 0;
  for (u64 w : s_bits) n += (u32)__builtin_popcountll(w);
  return n;
}

const u64* vram_dirty_bitmap() { return s_bits; }

i32 net_vram_dirty_verify_enabled() {
  if (s_verify < 0) {
    const char* v = std::getenv("PSX_NET_VRAM_DIRTY_VERIFY");
    s_verify = v && v[0] != '\0' && v[0] != '0';
  }
  return s_verify;
}

void vram_dirty_test_reset() {
  s_enabled = 0;
  set_all(0);
  s_valid = 1;
  s_verify = -1;
}
