/*
 * Creates the renderer's framebuffers, copies between them, and keeps stencil bit 0 in step with
 * the mask bit that the colour alpha carries. Pending VRAM rectangles go from gl_vram into two 1x
 * textures, and from the colour one into the full-VRAM target and each overlapping window, colour
 * and stencil together. When the stencil falls out of step, the reseed rebuilds it from colour
 * instead. Everything works on the shared gl_rs, gl_wide and gl_hires state. Deferred window
 * drawing is flushed before blits, read-backs, reseeds and uploads so that none of them sees or
 * overwrites pixels out of order.
 */
#include "gl/surfaces/gl_targets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "gl/gl_api.h"
#include "gl/draw/gl_draw_state.h"
#include "gl/surfaces/gl_hires.h"
#include "gl/draw/gl_vram_track.h"
#include "gpu/gpu.h"
#include "platform/env.h"

gl_wide_state gl_wide;

// Clears the new target's buffers in `clear_mask` (stencil to 0, depth to
// 1, colour to transparent black); false with everything released when GL
// reports an error.
static bool finish_target(gl_surface* target, u32 clear_mask) {
  glBindFramebuffer(GL_FRAMEBUFFER, target->fbo);
  // glClear obeys the scissor box and the write masks, so these are opened first; otherwise part
  // of the new target could keep undefined contents.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilMask(0xFF);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearDepth(1.0);
  glClearStencil(0);
  glClear(clear_mask);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (gl_drain_errors() == 0) return true;
  gl_surface_release(target);
  target->failed = true;
  return false;
}

// The clear runs only if creation succeeded. Colour is not in the mask, so the caller must fill it
// before relying on it.
bool gl_create_vram_target(i32 s, gl_surface* target) {
  return gl_surface_create(target, 1024 * s, 512 * s, true) &&
         finish_target(target, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Every allocation here is checked (GL errors after the texture and the
// renderbuffer storage, and completeness), so a target that could not be
// made is never drawn into.
bool gl_create_wide_target(i32 s, gl_surface* target) {
  // Counted before the width test, so a call refused for lack of a width is an attempt too; that
  // refusal prints nothing.
  ++gl_wide.created;
  if (gl_wide.width <= 0) return false;
  if (gl_surface_create(target, s * gl_wide.width, 512 * s, true) &&
      finish_target(target, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT))
    return true;
  std::printf("tarnwick: GL native-wide target %dx%d (%dx) failed to allocate; nothing is drawn "
              "into it\n",
              s * gl_wide.width, 512 * s, s);
  return false;
}

// Resetting the whole entry also drops its origin, used flag and dirty rectangle, so a lookup by
// origin can no longer match a released surface.
void gl_wide_targets_release() {
  for (gl_wide_target& t : gl_wide.targets) {
    gl_surface_release(&t.surface);
    t = gl_wide_target{};
  }
}

void gl_blit_fbo(u32 src_fbo, u32 dst_fbo, i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h,
                 u32 mask) {
  gl_flush_hires_window_updates();
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst_fbo);
  // Source and destination sizes are equal, so nothing is resampled; nearest is also the only
  // filter GL accepts when the mask includes depth or stencil.
  glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Splits the offset into a whole guest pixel b and a remainder r inside it, and scales only the
// remainder. From scale 2 to 4 with zero offsets, d = 7 gives b = 1, r = 3 and texel 2 + 6 / 4 =
// 3. It needs d >= off, because integer division rounds towards zero.
i32 gl_scaled_source_texel(i32 d, i32 off, i32 src_off, i32 old_scale, i32 new_scale) {
  const i32 rel = d - off;
  const i32 b = rel / new_scale;
  const i32 r = rel - b * new_scale;
  return src_off + b * old_scale + (r * old_scale) / new_scale;
}

void gl_copy_texture_scaled(u32 src_texture, i32 src_x, i32 src_y, i32 old_scale, u32 dst_fbo,
                            i32 x, i32 y, i32 w, i32 h, i32 new_scale) {
  if (gl_rs.prog_rescale.failed || gl_rs.prog_rescale.id == 0) return;
  const u32 p = gl_rs.prog_rescale.id;
  glBindFramebuffer(GL_FRAMEBUFFER, dst_fbo);
  // With the scissor off, the viewport is what confines the draw to the destination rectangle.
  // src_texture must not be attached to dst_fbo, since GL leaves sampling from the surface being
  // drawn undefined.
  glViewport(x * new_scale, y * new_scale, w * new_scale, h * new_scale);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glUseProgram(p);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, src_texture);
  glUniform1i(glGetUniformLocation(p, "u_src"), 0);
  glUniform1i(glGetUniformLocation(p, "u_old"), old_scale);
  glUniform1i(glGetUniformLocation(p, "u_new"), new_scale);
  glUniform2i(glGetUniformLocation(p, "u_off"), x * new_scale, y * new_scale);
  glUniform2i(glGetUniformLocation(p, "u_src_off"), src_x, src_y);
  glBindVertexArray(gl_rs.vao_empty2);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Returns a framebuffer name, not a texture. 0 means no match but is also GL's default
// framebuffer, so test the result before binding it.
u32 gl_wide_texture_for(i32 origin) {
  if (gl_wide.width <= 0) return 0;
  for (const gl_wide_target& t : gl_wide.targets)
    if (t.used && t.origin == origin) return t.surface.fbo;
  return 0;
}

void gl_pass_backup_reserve(u8** scaled, u64* scaled_size, u16** raw, u64* raw_size) {
  gl_flush_hires_window_updates();
  const i32 s = gl_rs.hr_scale;
  const i32 x = gl_rs.pass_x, y = gl_rs.pass_y, w = gl_rs.pass_w, h = gl_rs.pass_h;
  if (w <= 0 || h <= 0) return;
  // Example: a 256 x 240 pass at scale 4 needs 3,932,160 bytes scaled and 122,880 bytes raw.
  // Widening to 64 bits first keeps the product from overflowing.
  const u64 need_scaled = static_cast<u64>(s) * s * w * h * 4;
  const u64 need_raw = static_cast<u64>(w) * h * 2;
  // The old contents are about to be overwritten, so the buffer is freed and allocated anew rather
  // than resized with a copy. A buffer that is already large enough is kept.
  if (*scaled == nullptr || *scaled_size < need_scaled) {
    std::free(*scaled);
    *scaled = static_cast<u8*>(std::malloc(need_scaled));
    *scaled_size = *scaled != nullptr ? need_scaled : 0;
  }
  if (*raw == nullptr || *raw_size < need_raw) {
    std::free(*raw);
    *raw = static_cast<u16*>(std::malloc(need_raw));
    *raw_size = *raw != nullptr ? need_raw : 0;
  }
  if (*scaled == nullptr || *raw == nullptr) return;
  // Rows must be packed tightly to match the computed sizes: a 3-pixel raw row is 6 bytes, but
  // GL's default alignment of 4 would pad it to 8 and write past the end.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glReadPixels(s * x, s * y, s * w, s * h, GL_RGBA, GL_UNSIGNED_BYTE, *scaled);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_raw_fbo);
  glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, *raw);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// copy_scratch only grows, each side on its own; its framebuffer keeps the
// reallocated texture attached.
static bool grow_copy_scratch(i32 w, i32 h) {
  static bool refused = false;
  gl_surface& c = gl_rs.copy_scratch;
  // Without a scratch framebuffer there is nothing to grow, and the caller must then skip its
  // copy.
  return c.fbo != 0 &&
         gl_resize_texture_checked(c.texture, &c.width, &c.height, w, h, "copy/stencil scratch",
                                   &refused) != 0;
}

u32 gl_copy_scratch_quad(i32 dx, i32 dy, i32 w, i32 h, bool mask_set) {
  const i32 s = gl_rs.hr_scale;
  const u32 p = gl_rs.prog_copy.id;
  glUseProgram(p);
  glUniform1f(glGetUniformLocation(p, "u_shift"), gl_rs.shift_target);
  glUniform2f(glGetUniformLocation(p, "u_src_div"), 1.0f, 1.0f);
  // The negative offset cancels the rectangle's position: with dx = 64 at scale 4 it is -256, so
  // target pixel 256 reads scratch texel 0. The divisor is 1 because the scratch already holds
  // pixels at the target's scale.
  glUniform2f(glGetUniformLocation(p, "u_src_off"), static_cast<float>(-dx * s),
              static_cast<float>(-dy * s));
  glUniform1i(glGetUniformLocation(p, "u_maskset"), mask_set ? 1 : 0);
  glUniform1i(glGetUniformLocation(p, "u_src"), 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, gl_rs.copy_scratch.texture);
  const float x0 = static_cast<float>(dx), x1 = static_cast<float>(dx + w);
  const float y0 = static_cast<float>(dy), y1 = static_cast<float>(dy + h);
  const float quad[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1};
  // The vertex array, buffer, program and texture stay bound on return for the caller's draws, so
  // the caller also has to unbind them.
  glBindVertexArray(gl_rs.vao_position);
  glBindBuffer(GL_ARRAY_BUFFER, gl_rs.vbo_position);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
  return p;
}

// The colour takes a detour through the scratch texture because the stencil pass writes to fbo,
// and sampling fbo's own colour attachment meanwhile would be undefined. Here w and h are
// framebuffer pixels, not guest pixels.
void gl_copy_scratch_ensure(u32 fbo, i32 w, i32 h) {
  if (w <= 0 || h <= 0 || gl_rs.prog_mask_stencil.failed) return;
  if (!grow_copy_scratch(w, h)) return;
  gl_blit_fbo(fbo, gl_rs.copy_scratch.fbo, 0, 0, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
  gl_mask_stencil_pass(fbo, w, h, nullptr, 0, 0, gl_rs.copy_scratch.texture);
}

void gl_wide_mask_refresh(gl_wide_target* t, bool margins_only) {
  const i32 s = gl_rs.effective_scale, w = gl_wide.width, m = gl_wide.margin;
  if (t->dx0 >= t->dx1 || t->dy0 >= t->dy1 || t->surface.fbo == 0) return;
  const i32 tw = t->surface.width, th = t->surface.height;
  // Cuts the requested columns down to the dirty ones and skips an empty result; guest units
  // become target pixels only in the call.
  auto refresh = [&](i32 x0, i32 x1) {
    x0 = std::max(x0, t->dx0);
    x1 = std::min(x1, t->dx1);
    if (x1 > x0)
      gl_stencil_from_mask_bits(t->surface.fbo, tw, th, x0 * s, t->dy0 * s, (x1 - x0) * s,
                                (t->dy1 - t->dy0) * s);
  };
  // With w = 428, m = 54 and dirty columns 30 to 400, this rebuilds 30 to 54 and 374 to 400 and
  // leaves 54 to 374 dirty. Without a margin or a centre between the margins, the whole rectangle
  // is rebuilt instead.
  if (margins_only && m > 0 && m < w - m) {
    refresh(0, m);
    refresh(w - m, w);
    // The centre part stays dirty: only the margins were rebuilt.
    t->dx0 = std::max(t->dx0, m);
    t->dx1 = std::min(t->dx1, w - m);
    if (t->dx0 < t->dx1) return;
  } else {
    refresh(t->dx0, t->dx1);
  }
  t->dx0 = t->dy0 = t->dx1 = t->dy1 = 0;
}

static env_flag s_wide_stencil_full{"PSX_GL_WIDE_STENCIL_FULL", env_on_test::on_if_one};

void gl_wide_targets_reseed() {
  // The flag set at the end makes repeated calls cheap; whatever invalidates the stencil has to
  // clear it to get another rebuild.
  if (gl_rs.stencil_mask_synced || !gl_rs.gl_active) return;
  gl_flush_hires_window_updates();
  // Above 1x only the displayed area and the dirty parts of the wide targets are rebuilt; at 1x
  // whole surfaces are.
  if (gl_rs.effective_scale > 1) {
    const gl_rect& a = gl_rs.displayed_area;
    if (a.valid) {
      const i32 s = gl_rs.hr_scale;
      gl_stencil_from_mask_bits(gl_rs.vram_target.fbo, gl_rs.vram_target.width,
                                gl_rs.vram_target.height, a.x0 * s, a.y0 * s,
                                (a.x1 - a.x0 + 1) * s, (a.y1 - a.y0 + 1) * s);
      if (gl_rs.windowed) {
        const i32 e = gl_rs.effective_scale;
        for (int i = 0; i < gl_hires.count; ++i) {
          hires_window& win = gl_hires.windows[i];
          // The displayed area has inclusive ends and windows half-open ones, hence the + 1. An
          // area of 0 to 319 over a window of 64 to 384 gives 64 to 320, which is local columns 0
          // to 256 before scaling by e.
          const i32 x0 = std::max(a.x0, win.x0), x1 = std::min(a.x1 + 1, win.x1);
          if (x1 <= x0) continue;
          gl_stencil_from_mask_bits(win.surface.fbo, win.surface.width, win.surface.height,
                                    (x0 - win.x0) * e, a.y0 * e, (x1 - x0) * e,
                                    (a.y1 - a.y0 + 1) * e);
        }
      }
    }
    const bool margins_only =
        gl_wide.configured && gl_wide.local_viewport_width == 0 && !gl_wide.active;
    const bool full = env_flag_on(&s_wide_stencil_full);
    for (gl_wide_target& t : gl_wide.targets) {
      if (!t.used || t.surface.fbo == 0) continue;
      // Both branches end up covering column 0 to at least the full width and all 512 rows, so
      // even a target with an empty rectangle, which the refresh would skip, is rebuilt.
      if (full && gl_wide.width > 0) {
        if (t.dx0 >= t.dx1 || t.dy0 >= t.dy1) {
          t.dx0 = 0, t.dy0 = 0, t.dx1 = gl_wide.width, t.dy1 = 512;
        } else {
          t.dx0 = 0, t.dy0 = 0, t.dx1 = std::max(t.dx1, gl_wide.width), t.dy1 = 512;
        }
      }
      // A wide rectangle or the full-stencil switch overrides the margins-only shortcut, so the
      // centre is rebuilt as well.
      gl_wide_mask_refresh(&t, margins_only && !gl_wide.wide_rect && !full);
    }
  } else {
    const i32 s = gl_rs.hr_scale;
    gl_copy_scratch_ensure(gl_rs.vram_target.fbo, 1024 * s, 512 * s);
    for (gl_wide_target& t : gl_wide.targets) {
      if (!t.used || t.surface.fbo == 0) continue;
      gl_copy_scratch_ensure(t.surface.fbo, gl_rs.effective_scale * gl_wide.width, 512 * s);
      // The whole surface was just restamped, so no part of it remains dirty.
      t.dx0 = t.dy0 = t.dx1 = t.dy1 = 0;
    }
  }
  // The area has been used up; clearing it keeps a later reseed from working on a stale rectangle.
  gl_rs.displayed_area.valid = 0;
  gl_rs.stencil_mask_synced = 1;
}

// ---- uploads of pending 1x rectangles ----

// Draws a 1x rectangle of vram_color_1x into a framebuffer at scale s in
// two passes: pixels without the mask bit with stencil 0, those with it
// with stencil 1. x_base shifts the columns (a window's first column).
static void draw_upload(u32 fbo, i32 fb_w, i32 fb_h, i32 s, i32 x_base, const gl_dirty_rect& r) {
  const u32 p = gl_rs.prog_copy.id;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, fb_w, fb_h);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // GL writes stencil only while the test is enabled. With GL_ALWAYS and GL_REPLACE each drawn
  // pixel stores the reference value, and the write mask of 1 leaves the other stencil bits alone.
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  glUseProgram(p);
  glUniform1f(glGetUniformLocation(p, "u_shift"), 0.5f / static_cast<float>(s) - 1.0f / 64.0f);
  // The source is at 1x, so target pixels are divided by s and then moved by x_base: at scale 4 in
  // a window starting at column 64, pixel 40 reads column 40 / 4 + 64 = 74.
  glUniform2f(glGetUniformLocation(p, "u_src_div"), static_cast<float>(s), static_cast<float>(s));
  glUniform2f(glGetUniformLocation(p, "u_src_off"), static_cast<float>(x_base), 0.0f);
  glUniform1i(glGetUniformLocation(p, "u_maskset"), 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, gl_rs.vram_color_1x);
  // The quad in native pixels of the framebuffer's own columns; the copy
  // program maps x / 512 - 1, so a window (narrower than 1024 columns) is
  // drawn through the same mapping scaled by its width.
  const float x0 = static_cast<float>(r.x0 - x_base), x1 = static_cast<float>(r.x1 + 1 - x_base);
  const float y0 = static_cast<float>(r.y0), y1 = static_cast<float>(r.y1 + 1);
  // k is 1 for the full surface. A 256-column window at scale 4 is 1024 pixels wide, so k = 4 and
  // its column 128 maps to 512 / 512 - 1 = 0, the middle. Rows need no factor because windows hold
  // all 512.
  const float k = 1024.0f * static_cast<float>(s) / static_cast<float>(fb_w);
  const float quad[12] = {x0 * k, y0, x1 * k, y0, x0 * k, y1, x1 * k, y0, x1 * k, y1, x0 * k, y1};
  glBindVertexArray(gl_rs.vao_position);
  glBindBuffer(GL_ARRAY_BUFFER, gl_rs.vbo_position);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
  // The stencil reference is fixed for a whole draw call, so the two mask-bit values need a draw
  // each.
  for (int pass = 1; pass <= 2; ++pass) {
    glStencilFunc(GL_ALWAYS, pass == 1 ? 0 : 1, 1);
    glUniform1i(glGetUniformLocation(p, "u_stp_pass"), pass);
    glDrawArrays(GL_TRIANGLES, 0, 6);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);
  glDisable(GL_STENCIL_TEST);
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Optional hook, called after each rectangle has been uploaded, with its clipped origin and size;
// null means none.
void (*gl_upload_observer)(i32 x, i32 y, i32 w, i32 h) = nullptr;

void gl_upload_dirty_rects() {
  if (!gl_rs.gl_active || gl_vram == nullptr) {
    gl_vram_dirty_clear();
    return;
  }
  // Older deferred drawing has to land first, or its later replay would cover the freshly uploaded
  // pixels in the windows.
  gl_flush_hires_window_updates();
  for (int i = 0; i < gl_vram_dirty.count; ++i) {
    const gl_dirty_rect& r = gl_vram_dirty.entries[i];
    // Only the left and top edges are clipped here. The inclusive right and bottom edges must
    // already lie inside VRAM, and staging must hold w * h * 4 bytes, 2 MiB for all of VRAM.
    const i32 x0 = std::max(r.x0, 0), y0 = std::max(r.y0, 0);
    const i32 w = r.x1 - x0 + 1, h = r.y1 - y0 + 1;
    if (w <= 0 || h <= 0) continue;
    u8* rgba = gl_rs.staging;
    for (i32 y = 0; y < h; ++y)
      for (i32 x = 0; x < w; ++x) {
        const u16 v = gl_vram->px[y0 + y][x0 + x];
        u8* o = rgba + (static_cast<size_t>(y) * w + x) * 4;
        // Each 5-bit channel is shifted up with its low three bits zero, so 31 becomes 248. The
        // word 0x7C1F gives 248, 0, 248 with alpha 0.
        o[0] = static_cast<u8>((v & 31) * 8);
        o[1] = static_cast<u8>(((v >> 5) & 31) * 8);
        o[2] = static_cast<u8>(((v >> 10) & 31) * 8);
        o[3] = (v & 0x8000) ? 255 : 0;
      }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, gl_rs.vram_color_1x);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // The raw words straight from the VRAM rows.
    glBindTexture(GL_TEXTURE_2D, gl_rs.vram_raw_1x);
    // These rows are read in place from VRAM, so GL must step 1024 words per row whatever w is. It
    // is set back to 0 afterwards because the staging pixels are tightly packed.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                    &gl_vram->px[y0][x0]);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    const gl_dirty_rect clipped = {x0, y0, r.x1, r.y1, 1};
    draw_upload(gl_rs.vram_target.fbo, gl_rs.vram_target.width, gl_rs.vram_target.height,
                gl_rs.hr_scale, 0, clipped);
    for (int k = 0; k < gl_hires.count; ++k) {
      hires_window& win = gl_hires.windows[k];
      // b is an exclusive end, while the rectangle handed on has inclusive ends, hence b - 1
      // below.
      const i32 a = std::max(x0, win.x0), b = std::min(r.x1 + 1, win.x1);
      if (b <= a) continue;
      const gl_dirty_rect part = {a, y0, b - 1, r.y1, 1};
      draw_upload(win.surface.fbo, win.surface.width, win.surface.height, gl_rs.effective_scale,
                  win.x0, part);
    }
    gl_history_append(GL_WRITE_UPLOAD, x0, y0, r.x1, r.y1);
    if (gl_upload_observer != nullptr) gl_upload_observer(x0, y0, w, h);
  }
  gl_vram_dirty_clear();
}
