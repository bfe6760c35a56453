// The 24-bit display settle of the OpenGL renderer.
#include "gl/draw/gl_display_settle.h"

#include <algorithm>

#include "gl/gl_api.h"
#include "gl/draw/gl_batch_flush.h"
#include "gl/draw/gl_flush_sites.h"
#include "gl/surfaces/gl_hires.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_vblank.h"
#include "gl/present/present_commands.h"
#include "gl/present/present_dirty.h"
#include "gl/present/present_gl_services.h"

gl_display_settle_state gl_display_settle;

void gl_note_24bit_display() {
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  if (!d.depth24) return;
  // A 24-bit pixel takes one and a half 16-bit VRAM columns, hence the x 3 / 2: width 320 covers
  // 480 columns, and 321 covers 482 after rounding up.
  const i32 w = std::max(8, (d.width * 3 + 1) / 2), h = std::max(1, d.height);
  const i32 x0 = std::clamp(d.display_x, 0, 1023), y0 = std::clamp(d.display_y, 0, 511);
  // The far edge is measured from the unclamped start, so a display partly outside VRAM keeps just
  // its visible part: x 800 with 480 columns gives 800..1023, with no wrap to column 0.
  const i32 x1 = std::min(d.display_x + w - 1, 1023), y1 = std::min(d.display_y + h - 1, 511);
  if (x1 < x0 || y1 < y0) return;
  gl_display_settle_state& s = gl_display_settle;
  // The first area is stored as it is. A union with the zeroed coordinates would stretch the
  // region to (0, 0).
  if (!s.region_valid) {
    s.x0 = x0, s.y0 = y0, s.x1 = x1, s.y1 = y1;
    s.region_valid = 1;
    return;
  }
  s.x0 = std::min(s.x0, x0), s.y0 = std::min(s.y0, y0);
  s.x1 = std::max(s.x1, x1), s.y1 = std::max(s.y1, y1);
}

// Clears (x, y, w, h) of 1x VRAM on a scaled surface whose column 0 is VRAM
// column `origin`: colour and stencil 0, nothing else touched.
static void clear_scaled(u32 fbo, i32 surface_w, i32 surface_h, i32 origin, i32 scale, i32 x,
                         i32 y, i32 w, i32 h) {
  if (fbo == 0) return;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glViewport(0, 0, surface_w, surface_h);
  // glClear obeys the scissor and ignores the viewport, so the caller must have the scissor test
  // on. With origin 512 and scale 4, x 600 and w 10 become x 352 and width 40.
  glScissor((x - origin) * scale, y * scale, w * scale, h * scale);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

static void clear_region() {
  gl_display_settle_state& st = gl_display_settle;
  // Draws still queued belong before the clear; flushed later they would land on top of it.
  gl_flush_batches(GL_FLUSH_DISPLAY_SETTLE_UNTEXTURED, GL_FLUSH_DISPLAY_SETTLE_TEXTURED);
  gl_flush_hires_window_updates();
  const i32 x0 = std::clamp(st.x0, 0, 1023), y0 = std::clamp(st.y0, 0, 511);
  const i32 x1 = std::clamp(st.x1, 0, 1023), y1 = std::clamp(st.y1, 0, 511);
  // The region is used up before the early return, so an empty one is not tried again.
  st.region_valid = 0;
  if (x1 < x0 || y1 < y0) return;
  const i32 w = x1 - x0 + 1, h = y1 - y0 + 1;
  // The caller may be in the middle of setting up a draw, so the state changed below is saved here
  // and put back after the clears. The colour mask and clear values are not saved: they stay
  // all-on and zero.
  GLint fbo = 0, viewport[4] = {0, 0, 0, 0}, scissor[4] = {0, 0, 0, 0}, stencil_mask = 0xFF;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_SCISSOR_BOX, scissor);
  glGetIntegerv(GL_STENCIL_WRITEMASK, &stencil_mask);
  const bool had_scissor = glIsEnabled(GL_SCISSOR_TEST), had_blend = glIsEnabled(GL_BLEND),
             had_stencil = glIsEnabled(GL_STENCIL_TEST);
  glEnable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  // glClear obeys the write masks, so both are opened to reach every colour channel and stencil
  // bit.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilMask(0xFF);
  const i32 s = gl_rs.hr_scale;
  clear_scaled(gl_rs.vram_target.fbo, 1024 * s, 512 * s, 0, s, x0, y0, w, h);
  const i32 ws = gl_rs.effective_scale;
  for (i32 i = 0; i < gl_hires.count; ++i) {
    const hires_window& win = gl_hires.windows[i];
    // win.x1 is exclusive but the region's x1 is inclusive, hence the + 1. Region 0..479 over a
    // window from 256 to 512 clears 256 up to 480, 224 columns.
    const i32 a = std::max(x0, win.x0), b = std::min(x1 + 1, win.x1);
    if (a < b)
      clear_scaled(win.surface.fbo, win.surface.width, win.surface.height, win.x0, ws, a, y0,
                   b - a, h);
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<u32>(fbo));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
  glStencilMask(static_cast<u32>(stencil_mask));
  if (!had_scissor) glDisable(GL_SCISSOR_TEST);
  if (had_blend) glEnable(GL_BLEND);
  if (had_stencil) glEnable(GL_STENCIL_TEST);
  // The raw 1x target re-encodes the area; the CPU image reads it back
  // unless the CPU side is the authority.
  gl_rect_unite(&gl_rs.gpu_written, x0, y0, x1, y1);
  if (!gl_rs.cpu_authoritative) {
    gl_rect_unite(&gl_rs.readback, x0, y0, x1, y1);
    gl_rs.readback_needed = 1;
  }
  present_dirty_mark(x0, y0, w, h);
}

// Acts on the change of depth alone: while it stays the same, a call just writes the same latch
// again.
void gl_settle_24bit_display() {
  if (!gl_rs.gl_active) return;
  gl_display_settle_state& s = gl_display_settle;
  const bool now = gpu_display_is_24bit() != 0;
  if (now && !s.latch) {
    ++s.entered;
    vram_readback_pending_rect();
    s.region_valid = 0;
  } else if (!now && s.latch) {
    ++s.left;
    // Dropped before the work below, so a nested call would see no transition and could not repeat
    // it.
    s.latch = 0;
    if (s.region_valid) clear_region();
    gl_vram_upload_flush();
    gpu_fmv_width_reset();
    invalidate_present();
  }
  s.latch = now ? 1 : 0;
}

// Zeroes the entered and left counters too.
void gl_display_settle_reset() { gl_display_settle = gl_display_settle_state{}; }
