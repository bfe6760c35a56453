/*
 * Answers the OpenGL backend's state queries and CPU-side VRAM reads by handing them to the
 * software rasteriser, which works on the same vram_image, once the GPU's changes have been pulled
 * into it. The native-wide readbacks take another path: they find a framebuffer by display origin,
 * flush queued batches, settle the buffer and read its pixels straight from OpenGL at the
 * effective scale. Small helpers work out the replacement-texture mode, and one function puts the
 * entry points into the backend table.
 */
#include "gl/draw/gl_direct_table.h"

#include <algorithm>
#include <cstdlib>

#include "gl/gl_api.h"
#include "gl/draw/gl_batch_link.h"
#include "gl/draw/gl_flush_sites.h"
#include "gl/surfaces/gl_hires.h"
#include "gl/gl_renderer.h"
#include "gl/surfaces/gl_targets.h"
#include "gl/surfaces/gl_wide.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"
#include "gl/present/present_gl_services.h"

static i32 s_filter_mode = 0;

void gl_init(vram_image* image) {
  gl_vram = image;
  soft_init(image);
}

void gl_set_scale(i32 scale) {
  gl_renderer_request_scale(scale);
  soft_set_scale(1);
}

i32 gl_get_scale() { return gl_rs.gl_active ? gl_rs.effective_scale : gl_rs.requested_scale; }

i32 gl_texture_filter(i32 mode) {
  s_filter_mode = mode >= 0 && mode < 4 ? mode : 0;
  return soft_set_texture_filter(mode != 0);
}

i32 gl_get_texture_filter() { return s_filter_mode; }

// The GPU-side changes into vram_image before the CPU reads it.
static void cpu_image_current() {
  // The soft_ calls that follow read vram_image, so without these two steps they would return
  // pixels from before the latest GPU drawing.
  vram_readback_to_shadow();
  vram_readback_pending_rect();
}

i32 gl_render_display(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
  cpu_image_current();
  return soft_render_display(out, stride, x, y, w, h);
}
i32 gl_render_display_hires(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
  cpu_image_current();
  return soft_render_display_hires(out, stride, x, y, w, h);
}
u16 gl_vram_read(i32 x, i32 y) {
  cpu_image_current();
  return soft_vram_read(x, y);
}
void gl_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out) {
  cpu_image_current();
  soft_vram_transfer_out(x, y, w, h, out);
}
void gl_get_draw_area(i32* left, i32* top, i32* right, i32* bottom) {
  // Asks for a rectangle and no pixels, so it needs no readback first.
  soft_get_draw_area(left, top, right, bottom);
}

// ---- native-wide readbacks ----

// The framebuffer of the native-wide buffer of an origin (0: none, or the
// renderer cannot read).
static u32 wide_buffer(i32 origin) {
  // 0 can stand for "nothing to read" because OpenGL reserves that name for the default
  // framebuffer. Both callers test for it before they flush or read anything.
  if (!gl_rs.gl_active || gl_rs.context == nullptr || gl_wide.width <= 0) return 0;
  for (const gl_wide_target& t : gl_wide.targets)
    if (t.used && t.surface.fbo != 0 && t.origin == origin) return t.surface.fbo;
  return 0;
}

// Everything drawn reaches the buffer, with its 4:3 centre.
static void settle(u32 fbo, i32 origin) {
  // Does not flush the queued batches: both callers do that first, so that the centre copy and the
  // read include them. glFinish then blocks until the GPU has completed all of it.
  gl_perf_diag();
  gl_flush_hires_window_updates();
  gl_wide_copy_center(fbo, origin);
  glFinish();
}

// Reads rows [top, top + rows) of the buffer, w pixels wide, and hands each
// row to `put` with every pixel opaque. False when the buffer cannot be
// allocated.
template <typename Put>
static bool read_rows(u32 fbo, i32 w, i32 top, i32 rows, Put put) {
  // The cast comes first so that the whole product is computed in size_t and not in 32-bit
  // integers.
  u32* pixels = static_cast<u32*>(std::malloc(static_cast<size_t>(w) * rows * 4));
  if (pixels == nullptr) return false;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  // A row of 4-byte pixels is a multiple of 4 whatever its width, so rows arrive without padding
  // and row r starts at r * w.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, top, w, rows, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  for (i32 r = 0; r < rows; ++r) {
    u32* row = pixels + static_cast<size_t>(r) * w;
    for (i32 i = 0; i < w; ++i) row[i] |= 0xFF000000u;
    put(r, row);
  }
  std::free(pixels);
  return true;
}

i32 gl_render_wide_display(u32* out, i32 stride, i32 origin, i32 first_line, i32 line_count) {
  const u32 fbo = wide_buffer(origin);
  if (fbo == 0) return 0;
  gl_batch_flush_both(GL_FLUSH_WIDE_DISPLAY_UNTEXTURED, GL_FLUSH_WIDE_DISPLAY_TEXTURED);
  settle(fbo, origin);
  const i32 s = gl_rs.effective_scale;
  // Lines are scaled to buffer rows and cut at the bottom of the 512-line buffer. At scale 2,
  // first_line 500 with 40 lines gives top 1000 and min(80, 1024 - 1000) = 24 rows.
  const i32 top = std::max(0, first_line * s);
  const i32 rows = std::min(line_count * s, 512 * s - top);
  if (rows <= 0) return 0;
  const i32 w = gl_wide.width * s;
  const bool ok = read_rows(fbo, w, top, rows, [&](i32 r, const u32* row) {
    // stride counts bytes, so the row address is stepped through a u8 pointer. A row fills w * 4
    // bytes of it.
    u32* dst = reinterpret_cast<u32*>(reinterpret_cast<u8*>(out) + static_cast<size_t>(stride) * r);
    std::copy(row, row + w, dst);
  });
  return ok ? w * rows : 0;
}

i32 gl_wide_dump_full(u32* out, i32 capacity, i32* out_w, i32* out_h, i32 origin) {
  const u32 fbo = wide_buffer(origin);
  if (fbo == 0) return 0;
  gl_batch_flush_textured(GL_FLUSH_WIDE_DUMP);
  settle(fbo, origin);
  const i32 s = gl_rs.effective_scale;
  const i32 w = gl_wide.width * s;
  i32 rows = 512 * s;
  // A short capacity is cut to whole rows: with w = 640 and capacity 1000, one row is written.
  // Less than one row returns 0 and leaves the outputs alone. With no limit, out must hold w * 512
  // * s pixels.
  if (capacity > 0 && capacity < w * rows) {
    rows = capacity / w;
    if (rows < 1) return 0;
  }
  const bool ok = read_rows(fbo, w, 0, rows, [&](i32 r, const u32* row) {
    std::copy(row, row + w, out + static_cast<size_t>(r) * w);
  });
  if (!ok) return 0;
  if (out_w != nullptr) *out_w = w;
  if (out_h != nullptr) *out_h = rows;
  return w * rows;
}

// ---- replacement-texture mode ----

gl_hd_mode_pair gl_hd_texture_mode_pack(i32 mode, i32 flag, i32 lookup) {
  // A negative mode wins over the flag, and its lookup field is 0 whatever the caller asked for.
  if (mode < 0) return {-1, 0};
  // For example (1, 0, 0) gives {4, 1}, (1, 1, 5) gives {1, 0} and (2, 0, 0) gives {2, 1}.
  return {flag != 0 || mode == 2 ? mode : 4, lookup == 0 ? 1 : 0};
}
gl_hd_mode_pair gl_hd_texture_mode_pick(i32 mode, i32 flag, i32 lookup) {
  return gl_hd_texture_mode_pack(mode, flag, lookup);
}
i32 gl_hd_texture_mode_effective(i32 mode, i32 flag, i32 lookup) {
  // Differs from the pack for a negative mode without the flag: -1 gives 4 here but -1 there. With
  // the flag set both give -1.
  return mode == 2 || flag != 0 ? gl_hd_texture_mode_pack(mode, flag, lookup).mode : 4;
}

const char* gl_textured_batching_label() { return "LLE"; }

// ---- the table ----

void gl_direct_table_fill(renderer_backend_ops* t) {
  t->init = gl_init;
  t->set_scale = gl_set_scale;
  t->get_scale = gl_get_scale;
  t->texture_filter = gl_texture_filter;
  t->get_texture_filter = gl_get_texture_filter;
  t->render_display = gl_render_display;
  t->render_display_hires = gl_render_display_hires;
  t->vram_read = gl_vram_read;
  t->vram_transfer_out = gl_vram_transfer_out;
  t->get_draw_area = gl_get_draw_area;
  t->set_native_wide = gl_set_native_wide;
  t->set_wide_rect = gl_set_wide_rect;
  t->note_display_origin = gl_note_display_origin;
  t->end_wide_frame = gl_end_wide_frame;
  t->wide_fill = gl_wide_fill;
  t->wide_fill_flags = gl_wide_fill_flags;
  t->render_wide_display = gl_render_wide_display;
  t->wide_dump_full = gl_wide_dump_full;
  // Set to null explicitly so that no earlier pointer survives in these two slots. Slots not named
  // in this function keep what they held.
  t->notify_vram_change = nullptr;
  t->hd_upload = nullptr;
}
