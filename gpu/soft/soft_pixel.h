// Inline pixel rules shared by the software rasterisers (private to soft/).
#pragma once

#include <algorithm>

#include "gpu/gpu.h"
#include "gpu/soft/soft.h"
#include "gpu/vram_dirty.h"

inline bool soft_inside(const soft_raster_target* t, i32 x, i32 y) {
  return x >= 0 && y >= 0 && x < t->width && y < t->height && x >= t->clip_left &&
         x <= t->clip_right && y >= t->clip_top && y <= t->clip_bottom;
}

inline u16 soft_blend_inline(u16 back, u16 front, i32 mode) {
  i32 br = back & 31, bg = (back >> 5) & 31, bb = (back >> 10) & 31;
  i32 fr = front & 31, fg = (front >> 5) & 31, fb = (front >> 10) & 31;
  i32 r, g, b;
  switch (mode) {
    case 0: r = (br + fr) >> 1; g = (bg + fg) >> 1; b = (bb + fb) >> 1; break;
    case 1: r = std::min(br + fr, 31); g = std::min(bg + fg, 31); b = std::min(bb + fb, 31); break;
    case 2: r = std::max(br - fr, 0); g = std::max(bg - fg, 0); b = std::max(bb - fb, 0); break;
    default:
      r = std::min(br + (fr >> 2), 31);
      g = std::min(bg + (fg >> 2), 31);
      b = std::min(bb + (fb >> 2), 31);
      break;
  }
  return (u16)(r | (g << 5) | (b << 10));
}

// The flat pixel write, without the bounds test (the caller made it).
inline void soft_put_flat(const soft_raster_target* t, i32 x, i32 y, u16 c) {
  const soft_raster_state& s = soft_state;
  u16* p = &t->pixels[(size_t)y * t->width + x];
  if (s.check_mask && (*p & 0x8000)) return;
  if (s.semi) c = soft_blend_inline(*p, c, s.blend_mode);
  *p = s.set_mask ? (u16)(c | 0x8000) : c;
  if (t->is_bound && vram_dirty_enabled()) vram_dirty_mark_line((u32)y);
}

inline u16 soft_modulate(u16 t, i32 mr, i32 mg, i32 mb) {
  i32 r = std::min(((t & 31) * mr) >> 4, 31);
  i32 g = std::min((((t >> 5) & 31) * mg) >> 4, 31);
  i32 b = std::min((((t >> 10) & 31) * mb) >> 4, 31);
  return (u16)(r | (g << 5) | (b << 10));
}

// The texel plot, without the bounds test. The texel's own bit 15 is stored
// (as the console does; later check-mask draws rely on it) besides selecting
// blending.
inline void soft_put_texel(const soft_raster_target* t, i32 x, i32 y, u16 texel, i32 mr, i32 mg,
                           i32 mb, i32 raw) {
  if (texel == 0) return;
  const soft_raster_state& s = soft_state;
  u16* p = &t->pixels[(size_t)y * t->width + x];
  if (s.check_mask && (*p & 0x8000)) return;
  u16 c = raw ? (u16)(texel & 0x7FFF) : soft_modulate(texel, mr, mg, mb);
  if ((texel & 0x8000) && s.semi) c = soft_blend_inline(*p, c, s.blend_mode);
  c |= (u16)(texel & 0x8000);
  if (s.set_mask) c |= 0x8000;
  *p = c;
  if (t->is_bound && vram_dirty_enabled()) vram_dirty_mark_line((u32)y);
}

inline u16 soft_fetch_inline(i32 u, i32 v, i32 texpage, i32 clut_x, i32 clut_y) {
  const soft_raster_state& s = soft_state;
  if (s.win_mask_x | s.win_mask_y) {
    u = (u & ~(s.win_mask_x * 8)) | ((s.win_off_x & s.win_mask_x) * 8);
    v = (v & ~(s.win_mask_y * 8)) | ((s.win_off_y & s.win_mask_y) * 8);
  }
  const i32 page_x = (texpage & 15) * 64;
  const i32 page_y = (texpage & 16) ? 256 : 0;
  const u16* row = s.image->px[(page_y + v) & 511];
  switch ((texpage >> 7) & 3) {
    case 0: {
      u32 index = (row[(page_x + u / 4) & 1023] >> ((u & 3) * 4)) & 15;
      return s.image->px[clut_y & 511][(clut_x + index) & 1023];
    }
    case 1: {
      u32 index = (row[(page_x + u / 2) & 1023] >> ((u & 1) * 8)) & 255;
      return s.image->px[clut_y & 511][(clut_x + index) & 1023];
    }
    default:
      return row[(page_x + u) & 1023];
  }
}
