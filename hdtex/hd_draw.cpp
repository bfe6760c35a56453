/*
 * Reduces a draw's texture page, palette position, texel box and window to one request, filled in
 * a local and copied to the caller only once the checks have passed, so a rejected draw leaves
 * *out untouched.
 */
#include "hdtex/hd_draw.h"

#include "hdtex/hd_hash.h"

// Masking can fold the range, so mapping just the two ends is not enough and every coordinate is
// tried. With mask 1 and offset 0, 4..12 maps 4 to 4, 7 to 7, 8 to 0 and 12 to 4: the result is
// 0..7 although both ends give 4.
void hd_window_range(i32 lo, i32 hi, u32 mask, u32 offset, u8* out_min, u8* out_max) {
  u32 mn = 255, mx = 0;
  const u32 clear = ~(mask * 8u);
  const u32 set = (offset & mask) * 8u;
  for (i32 u = lo; u <= hi; ++u) {
    const u32 m = (static_cast<u32>(u) & clear) | set;
    if (m < mn) mn = m;
    if (m > mx) mx = m;
  }
  *out_min = static_cast<u8>(mn);
  *out_max = static_cast<u8>(mx);
}

int hd_draw_request_build(u32 texpage, u32 clut_x, u32 clut_y, const i32* box, u32 window,
                          const u16* vram, hd_draw_request* out) {
  if (vram == nullptr || box == nullptr || out == nullptr) return 0;
  const u32 depth = (texpage >> 7) & 3;
  if (depth == 3) return 0;
  const i32 u_lo = box[0], v_lo = box[1], u_hi = box[2], v_hi = box[3];
  if (u_lo < 0 || v_lo < 0 || u_hi >= 256 || v_hi >= 256 || u_hi < u_lo || v_hi < v_lo) return 0;
  hd_draw_request r;
  hd_window_range(u_lo, u_hi, window & 0x1F, (window >> 10) & 0x1F, &r.u_min, &r.u_max);
  hd_window_range(v_lo, v_hi, (window >> 5) & 0x1F, (window >> 15) & 0x1F, &r.v_min, &r.v_max);
  r.page_x = static_cast<u16>((texpage & 0xF) * 64);
  r.page_y = static_cast<u16>((texpage & 0x10) != 0 ? 256 : 0);
  r.depth = static_cast<u8>(depth);
  r.clut_x = static_cast<u16>(clut_x);
  r.clut_y = static_cast<u16>(clut_y);
  r.vram = vram;
  r.vram_words = HD_VRAM_WORDS;
  *out = r;
  return 1;
}
