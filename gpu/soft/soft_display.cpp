// Software display output and the four native-wide display buffers.
#include <algorithm>
#include <cstdlib>

#include "gpu/soft/soft_pixel.h"

// Converts 16-bit pixels to 32-bit output, either from VRAM (native or upscaled) or from wide
// buffers keyed by display origin. Setting a positive width enables the wide buffers; binding or
// filling an origin then creates its buffer on demand, while the display and dump calls only look
// it up. The output functions return the number of pixels written, and 0 means there was no
// picture. Strides are in bytes.
static inline u32* out_row(u32* out, i32 stride, i32 i) {
  return (u32*)((u8*)out + (size_t)stride * i);
}

i32 soft_render_display(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
  const vram_image* img = soft_state.image;
  // Before the backend was given its image there is nothing to show.
  if (w <= 0 || h <= 0 || img == nullptr) return 0;
  for (i32 i = 0; i < h; i++) {
    const u16* src = img->px[(y + i) & 511];
    u32* dst = out_row(out, stride, i);
    const i32 x0 = x & 1023;
    // A span that stays inside the 1024-pixel row needs no column mask; otherwise each column
    // wraps to the row's start.
    if (x0 + w <= 1024) {
      for (i32 j = 0; j < w; j++) dst[j] = soft_rgb32(src[x0 + j]);
    } else {
      for (i32 j = 0; j < w; j++) dst[j] = soft_rgb32(src[(x0 + j) & 1023]);
    }
  }
  return w * h;
}

i32 soft_render_display_hires(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
  const soft_raster_state& s = soft_state;
  // On this fallback the picture is w by h, not scaled; the returned count tells the caller which
  // size it got.
  if (!s.shadow || s.scale <= 1) return soft_render_display(out, stride, x, y, w, h);
  if (w <= 0 || h <= 0) return 0;
  const i32 k = s.scale, sw = 1024 * k, sh = 512 * k;
  for (i32 i = 0; i < h * k; i++) {
    // The second modulo brings negative positions into range: with k = 2, x = -1 gives -2 % 2048 +
    // 2048 = 2046.
    const u16* src = &s.shadow[(size_t)(((i64)y * k + i) % sh + sh) % sh * sw];
    u32* dst = out_row(out, stride, i);
    for (i32 j = 0; j < w * k; j++) dst[j] = soft_rgb32(src[(((i64)x * k + j) % sw + sw) % sw]);
  }
  return h * k * k * w;
}

void soft_wide_free_all() {
  soft_raster_state& s = soft_state;
  for (int i = 0; i < SOFT_WIDE_SLOTS; i++) {
    std::free(s.wide_buf[i]);
    s.wide_buf[i] = nullptr;
    s.wide_buf_origin[i] = -1;
  }
  // It may point into a buffer just freed.
  s.wide_bound = nullptr;
}

void soft_set_native_wide(i32 width, i32 margin) {
  soft_raster_state& s = soft_state;
  if (width <= 0) {
    soft_wide_free_all();
    s.wide_width = 0;
    s.wide_margin = 0;
    return;
  }
  // Buffer size does not depend on the margin, so the buffers and their pixels survive a margin
  // change.
  if (width == s.wide_width) {
    s.wide_margin = margin;
    return;
  }
  soft_wide_free_all();
  s.wide_width = width;
  s.wide_margin = margin;
}

void soft_set_wide_rect(i32 on, i32 shift, i32 left, i32 right) {
  soft_raster_state& s = soft_state;
  s.wide_rect_on = on;
  s.wide_shift = on ? shift : 0;
  s.wide_left_clip = on ? left : 0;
  s.wide_right_clip = on ? right : 0;
}

static u16* find_buffer(i32 origin) {
  const soft_raster_state& s = soft_state;
  if (s.wide_width <= 0) return nullptr;
  for (int i = 0; i < SOFT_WIDE_SLOTS; i++)
    if (s.wide_buf[i] && s.wide_buf_origin[i] == origin) return s.wide_buf[i];
  return nullptr;
}

// Returns null when wide output is off, allocation fails or every slot holds another origin; no
// slot is evicted.
u16* soft_wide_buffer_for(i32 origin) {
  soft_raster_state& s = soft_state;
  if (s.wide_width <= 0) return nullptr;
  if (u16* b = find_buffer(origin)) return b;
  for (int i = 0; i < SOFT_WIDE_SLOTS; i++) {
    if (s.wide_buf[i]) continue;
    // Sized by the scale at allocation, while later accesses use the current scale, so free the
    // buffers before changing it.
    const size_t n = (size_t)s.wide_width * s.scale * 512 * s.scale;
    s.wide_buf[i] = (u16*)std::calloc(n, sizeof(u16));
    if (!s.wide_buf[i]) return nullptr;
    s.wide_buf_origin[i] = origin;
    return s.wide_buf[i];
  }
  return nullptr;
}

void* soft_note_display_origin(i32 origin) {
  soft_state.wide_bound = soft_wide_buffer_for(origin);
  soft_state.wide_origin = origin;
  return soft_state.wide_bound;
}

// Only unbinds; the buffer keeps its pixels for display.
void soft_end_wide_frame() { soft_state.wide_bound = nullptr; }

static void fill_rows(u16* b, i32 y, i32 h, i32 col0, i32 col1, u16 value) {
  const soft_raster_state& s = soft_state;
  const i32 k = s.scale, bw = k * s.wide_width;
  // Rows are clipped, not wrapped: y = -4, h = 10, k = 2 fills rows 0 to 11. Columns are not
  // clipped, so callers must keep them within the buffer width.
  const i32 r0 = std::max(0, y * k), r1 = std::min((y + h) * k, 512 * k);
  for (i32 r = r0; r < r1; r++)
    for (i32 c = col0; c < col1; c++) b[(size_t)r * bw + c] = value;
}

void soft_wide_fill(i32 origin, i32 y, i32 h, u16 value) {
  u16* b = soft_wide_buffer_for(origin);
  if (b) fill_rows(b, y, h, 0, soft_state.scale * soft_state.wide_width, value);
}

void soft_wide_fill_flags(i32 origin, i32 y, i32 h, u16 value, i32 flags) {
  u16* b = soft_wide_buffer_for(origin);
  if (!b) return;
  const i32 k = soft_state.scale, sm = k * soft_state.wide_margin, sw = k * soft_state.wide_width;
  // Both side bands must leave a centre between them. Width 400, margin 40 and scale 2 give
  // columns 0-79 and 720-799.
  if (sm <= 0 || 2 * sm >= sw) return;
  if (flags & 1) fill_rows(b, y, h, 0, sm, value);
  if (flags & 2) fill_rows(b, y, h, sw - sm, sw, value);
}

i32 soft_render_wide_display(u32* out, i32 stride, i32 origin, i32 y, i32 h) {
  const soft_raster_state& s = soft_state;
  const u16* b = find_buffer(origin);
  if (!b || s.wide_width <= 0) return 0;
  const i32 k = s.scale, bw = k * s.wide_width;
  for (i32 i = 0; i < h * k; i++) {
    // Rows past either edge repeat the edge row instead of wrapping.
    const i32 r = std::clamp(y * k + i, 0, 512 * k - 1);
    u32* dst = out_row(out, stride, i);
    for (i32 c = 0; c < bw; c++) dst[c] = soft_rgb32(b[(size_t)r * bw + c]);
  }
  return bw * k * h;
}

i32 soft_wide_dump_full(u32* out, i32 capacity, i32* out_w, i32* out_h, i32 origin) {
  const soft_raster_state& s = soft_state;
  const u16* b = find_buffer(origin);
  if (!b || s.wide_width <= 0) return 0;
  const i32 k = s.scale, bw = k * s.wide_width, bh = 512 * k;
  // Capacity counts pixels, not bytes; on failure the output sizes stay untouched.
  if (capacity < bw * bh) return 0;
  for (i32 i = 0; i < bw * bh; i++) out[i] = soft_rgb32(b[i]);
  if (out_w) *out_w = bw;
  if (out_h) *out_h = bh;
  return bw * bh;
}
