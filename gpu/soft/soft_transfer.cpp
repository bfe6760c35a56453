// Software VRAM transfers: fill, copy, poke, read, upload and read-out, all
// wrapping at 1024 columns and 512 rows.
#include <cstdlib>
#include <cstring>

#include "gpu/soft/soft_pixel.h"

static inline u16* shadow_at(i32 row, i32 col) {
  const soft_raster_state& s = soft_state;
  return &s.shadow[(size_t)row * (1024 * s.scale) + col];
}

// Sets the s x s shadow block of VRAM pixel (x, y) (both already wrapped).
static void shadow_block(i32 x, i32 y, u16 value) {
  const i32 k = soft_state.scale;
  for (i32 t = 0; t < k; t++) {
    u16* p = shadow_at(y * k + t, x * k);
    for (i32 q = 0; q < k; q++) p[q] = value;
  }
}

// Sets n pixels from p to value, eight at a time (a plain store loop runs
// at half this speed or less depending on where the compiler places it).
static void fill_pixels(u16* p, i32 n, u16 value) {
  i32 j = 0;
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi16((short)value);
  for (; j + 8 <= n; j += 8) _mm_storeu_si128((__m128i*)(p + j), v);
#endif
  for (; j < n; j++) p[j] = value;
}

void soft_fill_rect(i32 x, i32 y, i32 w, i32 h, u16 value) {
  soft_raster_state& s = soft_state;
  if (w <= 0 || h <= 0) return;
  const i32 x0 = x & 1023, y0 = y & 511;
  for (i32 i = 0; i < h; i++) {
    u16* row = s.image->px[(y0 + i) & 511];
    if (x0 + w <= 1024) {
      fill_pixels(row + x0, w, value);
    } else {
      for (i32 j = 0; j < w; j++) row[(x0 + j) & 1023] = value;
    }
  }
  vram_dirty_mark_rect(x0, y0, w, h);
  if (s.shadow) {
    const i32 k = s.scale, sw = 1024 * k, sh = 512 * k;
    for (i32 i = 0; i < h * k; i++) {
      u16* row = shadow_at((y0 * k + i) % sh, 0);
      for (i32 j = 0; j < w * k; j++) row[(x0 * k + j) % sw] = value;
    }
  }
}

// Stores n pixels from src at dst with bit 15 or-ed in by set (0 or
// 0x8000); the two do not overlap.
static void store_pixels(u16* dst, const u16* src, i32 n, u16 set) {
  if (!set) {
    std::memcpy(dst, src, (size_t)n * sizeof(u16));
    return;
  }
  for (i32 j = 0; j < n; j++) dst[j] = (u16)(src[j] | set);
}

// Moves n pixels from src to dst as if all were read before any is
// written (the two may overlap), with bit 15 or-ed in by set.
static void move_pixels(u16* dst, const u16* src, i32 n, u16 set) {
  std::memmove(dst, src, (size_t)n * sizeof(u16));
  if (set)
    for (i32 j = 0; j < n; j++) dst[j] |= set;
}

// Each row acts as if read whole (its VRAM pixels and their s x s shadow
// blocks) before any of it is written, so a copy that overlaps itself
// within a row moves the old pixels. A row whose source and destination
// both stay inside VRAM's width moves as one block (with its s shadow rows)
// unless the check-mask flag makes it go pixel by pixel; a row that crosses
// column 1023 is read into the row buffer and the scratch block and written
// a pixel at a time.
void soft_copy_rect(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
  soft_raster_state& s = soft_state;
  const i32 k = s.scale;
  u16* scratch = nullptr;
  if (s.shadow && w > 0) scratch = (u16*)std::malloc((size_t)k * k * w * sizeof(u16));
  u16 row_buf[1024];
  const u16 set = s.set_mask ? 0x8000 : 0;
  const i32 sx0 = sx & 1023, dx0 = dx & 1023;
  for (i32 r = 0; r < h; r++) {
    const i32 src_row = (sy + r) & 511, dst_row = (dy + r) & 511;
    if (w <= 0) continue;
    const i32 n = w > 1024 ? 1024 : w;
    const bool src_in_row = sx0 + n <= 1024, dst_in_row = dx0 + n <= 1024;
    const u16* src = s.image->px[src_row];
    u16* dst = s.image->px[dst_row];
    if (src_in_row && dst_in_row && !s.check_mask) {
      move_pixels(dst + dx0, src + sx0, n, set);
      if (scratch)
        for (i32 t = 0; t < k; t++)
          move_pixels(shadow_at(dst_row * k + t, dx0 * k), shadow_at(src_row * k + t, sx0 * k), n * k, set);
    } else {
      if (src_in_row)
        std::memcpy(row_buf, src + sx0, (size_t)n * sizeof(u16));
      else
        for (i32 kx = 0; kx < n; kx++) row_buf[kx] = src[(sx0 + kx) & 1023];
      if (scratch) {
        for (i32 t = 0; t < k; t++) {
          const u16* from = shadow_at(src_row * k + t, 0);
          u16* to = scratch + (size_t)t * n * k;
          if (src_in_row)
            std::memcpy(to, from + (size_t)sx0 * k, (size_t)n * k * sizeof(u16));
          else
            for (i32 kx = 0; kx < n; kx++)
              std::memcpy(to + (size_t)kx * k, from + (size_t)((sx0 + kx) & 1023) * k, (size_t)k * sizeof(u16));
        }
      }
      for (i32 kx = 0; kx < n; kx++) {
        const i32 col = (dx0 + kx) & 1023;
        if (s.check_mask && (dst[col] & 0x8000)) continue;
        dst[col] = (u16)(row_buf[kx] | set);
        if (scratch)
          for (i32 t = 0; t < k; t++)
            store_pixels(shadow_at(dst_row * k + t, col * k), scratch + ((size_t)t * n + kx) * k, k, set);
      }
    }
    if (vram_dirty_enabled()) vram_dirty_mark_line((u32)dst_row);
  }
  std::free(scratch);
}

void soft_poke(i32 x, i32 y, u16 value) {
  soft_raster_state& s = soft_state;
  const i32 cx = x & 1023, cy = y & 511;
  s.image->px[cy][cx] = value;
  if (vram_dirty_enabled()) vram_dirty_mark_line((u32)cy);
  if (s.shadow) shadow_block(cx, cy, value);
}

u16 soft_vram_read(i32 x, i32 y) { return soft_state.image ? soft_state.image->px[y & 511][x & 1023] : 0; }

void soft_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels) {
  soft_raster_state& s = soft_state;
  if (w <= 0 || h <= 0 || !pixels || !s.image) return;
  if (x == 0 && y == 0 && w == 1024 && h == 512) {
    std::memcpy(s.image, pixels, sizeof(vram_image));
    vram_dirty_mark_all();
    if (s.shadow && s.scale >= 2)
      for (i32 r = 0; r < 512; r++)
        for (i32 c = 0; c < 1024; c++) shadow_block(c, r, s.image->px[r][c]);
    return;
  }
  const i32 x0 = x & 1023, y0 = y & 511;
  if (!s.shadow && y0 + h <= 512 && x0 + w <= 1024) {
    for (i32 j = 0; j < h; j++)
      std::memcpy(&s.image->px[y0 + j][x0], pixels + (size_t)j * w, (size_t)w * sizeof(u16));
    vram_dirty_mark_rect(x0, y0, w, h);
    return;
  }
  for (i32 j = 0; j < h; j++) {
    const i32 row = (y + j) & 511;
    for (i32 kx = 0; kx < w; kx++) {
      const i32 col = (x + kx) & 1023;
      const u16 v = pixels[(size_t)j * w + kx];
      s.image->px[row][col] = v;
      if (s.shadow) shadow_block(col, row, v);
    }
    if (vram_dirty_enabled()) vram_dirty_mark_line((u32)row);
  }
}

void soft_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out) {
  const soft_raster_state& s = soft_state;
  if (w <= 0 || h <= 0 || !out || !s.image) return;
  if (x == 0 && y == 0 && w == 1024 && h == 512) {
    std::memcpy(out, s.image, sizeof(vram_image));
    return;
  }
  if (x >= 0 && y >= 0 && x + w <= 1024 && y + h <= 512) {
    for (i32 i = 0; i < h; i++)
      std::memcpy(out + (size_t)i * w, &s.image->px[y + i][x], (size_t)w * sizeof(u16));
    return;
  }
  for (i32 i = 0; i < h; i++)
    for (i32 kx = 0; kx < w; kx++)
      out[(size_t)i * w + kx] = s.image->px[(y + i) & 511][(x + kx) & 1023];
}
