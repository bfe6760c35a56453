/*
 * Protects VRAM outside a render pass's area by saving or refusing writes. The refuse check
 * classifies a rectangle; one that must be saved goes to the pass's list as 1x pixels and to the
 * GL backup slot of the same index as scaled and raw copies. The restore walks that list
 * backwards, copies both kinds back and empties it. Slots keep their GL objects for later saves of
 * the same size until the release call deletes them.
 */
#include "gl/draw/gl_pass_guard.h"

#include <cstdio>
#include <cstring>

#include "gl/gl_api.h"
#include "gl/draw/gl_batch_link.h"
#include "gl/draw/gl_flush_sites.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "present/render_pass_rects.h"

gl_pass_guard_state gl_pass_guard;

// The scaled backup at w x h (made or remade when its size differs).
static bool ensure_scaled(gl_surface* s, i32 w, i32 h) {
  if (s->fbo != 0 && s->width == w && s->height == h) return true;
  gl_surface_release(s);
  return gl_surface_create(s, w, h, true);
}

// The raw backup: an R16UI texture of w x h and its framebuffer.
static bool ensure_raw(gl_pass_backup* b, i32 w, i32 h) {
  if (b->raw_fbo != 0 && b->raw_w == w && b->raw_h == h) return true;
  if (b->raw_fbo != 0) glDeleteFramebuffers(1, &b->raw_fbo);
  if (b->raw_texture != 0) glDeleteTextures(1, &b->raw_texture);
  // Cleared before the new texture is made, so a failure leaves an empty slot that the next call
  // builds afresh.
  b->raw_fbo = b->raw_texture = 0;
  b->raw_w = b->raw_h = 0;
  b->raw_texture = gl_create_texture(GL_R16UI, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (b->raw_texture == 0) return false;
  if (!gl_create_fbo(&b->raw_fbo, b->raw_texture, 0)) {
    // The framebuffer name may exist even though its creation failed, so it is deleted along with
    // the texture.
    if (b->raw_fbo != 0) glDeleteFramebuffers(1, &b->raw_fbo);
    glDeleteTextures(1, &b->raw_texture);
    b->raw_fbo = b->raw_texture = 0;
    return false;
  }
  b->raw_w = w;
  b->raw_h = h;
  return true;
}

bool gl_pass_backup_take(gl_pass_backup* b, i32 x, i32 y, i32 w, i32 h) {
  const i32 s = gl_rs.hr_scale;
  // At hr_scale 2 a 64 x 32 rectangle needs a 128 x 64 scaled surface, while the raw copy stays 64
  // x 32.
  if (!ensure_scaled(&b->scaled, w * s, h * s) || !ensure_raw(b, w, h)) return false;
  // The scissor test also clips blits and would cut the copy short. It is left disabled
  // afterwards.
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, b->scaled.fbo);
  // Source and target sizes match, so nothing is resampled; GL accepts only GL_NEAREST for a blit
  // that includes stencil.
  glBlitFramebuffer(x * s, y * s, (x + w) * s, (y + h) * s, 0, 0, w * s, h * s,
                    GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_raw_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, b->raw_fbo);
  glBlitFramebuffer(x, y, x + w, y + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  return true;
}

void gl_pass_backup_put(const gl_pass_backup* b, i32 x, i32 y, i32 w, i32 h, bool stencil_only) {
  const i32 s = gl_rs.hr_scale;
  if (b->scaled.fbo == 0 || b->raw_fbo == 0) return;
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, b->scaled.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glBlitFramebuffer(0, 0, w * s, h * s, x * s, y * s, (x + w) * s, (y + h) * s,
                    stencil_only ? GL_STENCIL_BUFFER_BIT : (GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT), GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, b->raw_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_rs.vram_raw_fbo);
  glBlitFramebuffer(0, 0, w, h, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Saves the rectangle: its 1x pixels into the pass's list, its scaled
// colour and stencil and its raw words into the backup of the same index.
static bool back_up(i32 x, i32 y, i32 w, i32 h) {
  // The next free list position also picks the GL slot; the restore relies on the two indices
  // being equal.
  const i32 n = render_pass_saved.count;
  if (n >= RENDER_PASS_SAVE_MAX || gl_vram == nullptr) return false;
  gl_pass_backup& b = gl_pass_guard.backups[n];
  const i32 s = gl_rs.hr_scale;
  // Targets are made first, so a failure here comes before the flush and before the list grows.
  if (!ensure_scaled(&b.scaled, w * s, h * s) || !ensure_raw(&b, w, h)) return false;
  // Queued draws and pending CPU writes must reach the surfaces before the copy, or the backup
  // would hold older contents.
  gl_batch_flush_both(GL_FLUSH_PASS_BACKUP_UNTEXTURED, GL_FLUSH_PASS_BACKUP_TEXTURED);
  gl_upload_dirty_rects();
  if (vram_rect_save_push(x, y, w, h, gl_vram) != n) return false;
  if (!gl_pass_backup_take(&b, x, y, w, h)) return false;
  ++gl_pass_guard.saved;
  return true;
}

void gl_pass_journal_restore() {
  // Newest first matters where rectangles overlap: if B was saved after A had been drawn over, B
  // goes back first and A's older pixels then win.
  for (i32 i = render_pass_saved.count; i-- > 0;) {
    const render_pass_saved_rect& r = render_pass_saved.rects[i];
    gl_pass_backup_put(&gl_pass_guard.backups[i], r.x, r.y, r.w, r.h, false);
  }
  if (gl_vram != nullptr)
    for (i32 i = render_pass_saved.count; i-- > 0;) {
      const render_pass_saved_rect& r = render_pass_saved.rects[i];
      for (i32 row = 0; row < r.h; ++row)
        std::memcpy(&gl_vram->px[r.y + row][r.x], r.pixels + row * r.w, sizeof(u16) * r.w);
    }
  render_pass_saved_clear();
}

int gl_pass_refuse_check(const char* name, i32 x, i32 y, i32 w, i32 h) {
  if (!gl_rs.pass_active) return 0;
  // The test receives the coordinates by address, so the backup and the message below use the
  // rectangle as it left it.
  const int c = render_pass_rect_test(gl_rs.pass_x, gl_rs.pass_y, gl_rs.pass_w, gl_rs.pass_h, &x,
                                      &y, &w, &h);
  if (c == RENDER_PASS_WRITE_OK) return 0;
  if (c == RENDER_PASS_WRITE_SAVE && back_up(x, y, w, h)) return 0;
  if (++gl_pass_guard.refused <= 8)
    std::fprintf(stderr, "tarnwick: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n",
                 name, x, y, w, h, gl_rs.pass_x, gl_rs.pass_y, gl_rs.pass_w, gl_rs.pass_h);
  return 1;
}

void gl_pass_backups_release() {
  // The GL entry points are loaded at run time; while this one is null there is nothing to call.
  if (glDeleteTextures == nullptr) return;
  for (gl_pass_backup& b : gl_pass_guard.backups) {
    gl_surface_release(&b.scaled);
    if (b.raw_fbo != 0) glDeleteFramebuffers(1, &b.raw_fbo);
    if (b.raw_texture != 0) glDeleteTextures(1, &b.raw_texture);
    b = gl_pass_backup{};
  }
}
