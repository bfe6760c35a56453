/*
 * Sets the blend, stencil and scissor state for drawing into the scaled VRAM surface and records
 * which areas the GPU has written. Drawn boxes accumulate in gl_rs.gpu_written; when a textured
 * primitive is about to sample that area, the queued batches are flushed and the 1x raw image is
 * repacked from the scaled surface, which empties the rectangle again. Stencil bit 0 mirrors the
 * mask bit, and gl_rs.stencil_mask_synced is cleared where a draw cannot keep the two equal. Many
 * functions leave GL bindings changed, so callers must bind what they need afterwards.
 */
#include "gl/draw/gl_draw_state.h"

#include <algorithm>
#include <cstdio>

#include "diag/recorders.h"
#include "gl/gl_api.h"
#include "gl/draw/gl_batch_flush.h"
#include "gl/gl_diag_rings.h"
#include "gl/thread/gl_frame_perf.h"
#include "gl/draw/gl_flush_sites.h"
#include "gl/surfaces/gl_hires.h"
#include "gl/gl_renderer.h"
#include "gl/surfaces/gl_targets.h"
#include "gl/draw/gl_vram_track.h"
#include "gl/present/present_overlays.h"

gl_write_history gl_vram_history;

void gl_history_append(u8 kind, i32 x0, i32 y0, i32 x1, i32 y1) {
  // next is 16 bits wide and the array has 65536 records, so the index cannot leave it: after
  // record 65535 it wraps to 0 and overwrites the oldest.
  gl_write_record& r = gl_vram_history.records[gl_vram_history.next++];
  r.frame = static_cast<u32>(present_host_frame());
  r.kind = kind;
  // Coordinates are narrowed to 16 bits, so they must not be negative.
  r.x0 = static_cast<u16>(x0);
  r.y0 = static_cast<u16>(y0);
  r.x1 = static_cast<u16>(x1);
  r.y1 = static_cast<u16>(y1);
  // The write kinds are the coherence ring's own (fill, copy source and
  // destination, draw, the raw surface's refresh, upload).
  gl_coh_push(gl_diag_frame(), kind, x0, y0, x1, y1);
}

gl_blend_setting gl_blend_for_class(i32 cls, bool accurate) {
  switch (cls) {
    case 0:
      // Averages the two colours: at 0.5, source 200 over 100 gives 150. The accurate constant is
      // the nearest 8-bit step, 128 / 255.
      return {true, GL_FUNC_ADD, GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA,
              accurate ? 128.0f / 255.0f : 0.5f};
    case 1: return {true, GL_FUNC_ADD, GL_ONE, GL_ONE, 0.0f};
    // Reverse subtract computes destination minus source, and the surface clamps below zero: 50 -
    // 80 ends at 0.
    case 2: return {true, GL_FUNC_REVERSE_SUBTRACT, GL_ONE, GL_ONE, 0.0f};
    case 3:
      return {true, GL_FUNC_ADD, GL_CONSTANT_ALPHA, GL_ONE, accurate ? 64.0f / 255.0f : 0.25f};
    // The source is added unscaled and the fragment shader's second output weights the destination
    // per pixel. The equation is fixed to add, which is why the subtracting class 2 cannot join
    // this one.
    case GL_CLASS_DUAL: return {true, GL_FUNC_ADD, GL_ONE, GL_SRC1_ALPHA, 0.0f};
    default: return {false, GL_FUNC_ADD, GL_ONE, GL_ZERO, 0.0f};
  }
}

gl_stencil_setting gl_stencil_for_mask(bool set_mask, bool check_mask) {
  if (!check_mask) return {GL_ALWAYS, set_mask ? 1 : 0, GL_REPLACE};
  // Passes just where the mask bit is clear. Setting it needs GL_INVERT, which turns that 0 into
  // 1; GL_REPLACE would write the reference value, and that is 0 here.
  return {GL_EQUAL, 0, set_mask ? static_cast<u32>(GL_INVERT) : static_cast<u32>(GL_KEEP)};
}

void gl_draw_area_scissor(i32 s, i32 out[4]) {
  i32 l = gl_rs.draw_area_left, t = gl_rs.draw_area_top;
  i32 r = gl_rs.draw_area_right, b = gl_rs.draw_area_bottom;
  if (gl_rs.pass_active) {
    l = std::max(l, gl_rs.pass_x);
    // The drawing area is inclusive while the pass is a start and a size, hence the - 1 on its far
    // edges. Area 0..319 with a pass at 100, 50 wide, gives 100..149, and at scale 2 a scissor x
    // of 200 and width 100.
    t = std::max(t, gl_rs.pass_y);
    r = std::min(r, gl_rs.pass_x + gl_rs.pass_w - 1);
    b = std::min(b, gl_rs.pass_y + gl_rs.pass_h - 1);
  }
  out[0] = l * s;
  out[1] = t * s;
  // An empty intersection gives size 0, which draws nothing; glScissor rejects a negative size
  // with an error and would keep the old box.
  out[2] = r >= l ? (r - l + 1) * s : 0;
  out[3] = b >= t ? (b - t + 1) * s : 0;
}

void gl_bind_vram_target(bool with_scissor) {
  const i32 s = gl_rs.hr_scale;
  glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glViewport(0, 0, 1024 * s, 512 * s);
  glEnable(GL_SCISSOR_TEST);
  // Without with_scissor the test is on but the box is whatever was set last, so the caller must
  // set its own.
  if (with_scissor) {
    i32 sc[4];
    gl_draw_area_scissor(s, sc);
    glScissor(sc[0], sc[1], sc[2], sc[3]);
  }
}

static void set_primitive_uniform(i32 loc_untextured, i32 loc_textured, i32 value) {
  // A location below 0 means there is nothing to set in that program. The function leaves one of
  // the programs current, and its caller restores the earlier one.
  if (loc_untextured >= 0) {
    glUseProgram(gl_rs.prog_untextured.id);
    glUniform1i(loc_untextured, value);
  }
  if (loc_textured >= 0) {
    glUseProgram(gl_rs.prog_textured.id);
    glUniform1i(loc_textured, value);
  }
}

static void apply_stencil(const gl_stencil_setting& st) {
  glEnable(GL_STENCIL_TEST);
  // Write mask and compare mask are both 1, so bit 0 alone is tested and changed.
  glStencilMask(1);
  glStencilFunc(st.func, st.ref, 1);
  glStencilOp(GL_KEEP, GL_KEEP, st.pass_op);
}

static void apply_blend(i32 cls) {
  const gl_blend_setting b = gl_blend_for_class(cls, gl_rs.accurate_blending != 0);
  if (!b.enabled) {
    glDisable(GL_BLEND);
    return;
  }
  glEnable(GL_BLEND);
  // Alpha keeps a plain add with factors one and zero, so the source alpha replaces the old one.
  // It carries the mask bit, and blending it like the colour would corrupt that bit.
  glBlendEquationSeparate(b.equation_rgb, GL_FUNC_ADD);
  glBlendFuncSeparate(b.src_rgb, b.dst_rgb, GL_ONE, GL_ZERO);
  glBlendColor(0.0f, 0.0f, 0.0f, b.constant);
}

void gl_apply_blend_mode(i32 cls, bool set_mask, bool check_mask) {
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  set_primitive_uniform(gl_rs.uni_untextured.u_bcls, gl_rs.uni_textured.u_bcls, 0);
  set_primitive_uniform(gl_rs.uni_untextured.u_badd, -1, 0);
  glUseProgram(static_cast<GLuint>(program));
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  apply_blend(cls);
  apply_stencil(gl_stencil_for_mask(set_mask, check_mask));
}

void gl_draw_batch_masked(i32 count, i32 cls, bool set_mask, bool check_mask, bool track_stencil,
                          bool is_3d) {
  if (count <= 0 || gl_rs.prog_textured.failed) return;
  (void)is_3d;  // the bloom-source marking joins with the post effects
  const gl_primitive_uniforms& u = gl_rs.uni_textured;
  glUseProgram(gl_rs.prog_textured.id);
  // The opaque class is -1 and is sent as 0.
  glUniform1i(u.u_semimode, std::max(cls, 0));
  const gl_stencil_setting mask = gl_stencil_for_mask(set_mask, check_mask);
  if (cls == GL_CLASS_OPAQUE) {
    glDisable(GL_BLEND);
    apply_stencil(mask);
    glUniform1i(u.u_semipass, 0);
    glDrawArrays(GL_TRIANGLES, 0, count);
    // The first pass drew colour where the bit was clear. If set_mask was on it has already
    // inverted those pixels to 1, so the second pass finds none of them left to change.
    if (check_mask) {
      // STP texels set the mask bit where the first pass left it clear.
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      apply_stencil({GL_EQUAL, 0, GL_INVERT});
      glUniform1i(u.u_semipass, 2);
      glDrawArrays(GL_TRIANGLES, 0, count);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else if (!set_mask && track_stencil) {
      // One replacing pass wrote 0 for the whole batch, STP texels included, so the stencil may no
      // longer match the mask bits in the surface.
      gl_rs.stencil_mask_synced = 0;
    }
  } else if (cls != GL_CLASS_DUAL || check_mask) {
    glDisable(GL_BLEND);
    apply_stencil(mask);
    // Splits the batch by texel: this pass draws the opaque texels unblended and the next one
    // blends the STP texels. Dual-source batches come here too when the mask is checked.
    glUniform1i(u.u_semipass, 1);
    glDrawArrays(GL_TRIANGLES, 0, count);
    apply_blend(cls);
    // STP texels carry the mask bit themselves, so it is set here whatever set_mask says. With the
    // check on, GL_INVERT does that from 0.
    apply_stencil(check_mask ? gl_stencil_setting{GL_EQUAL, 0, GL_INVERT}
                             : gl_stencil_setting{GL_ALWAYS, 1, GL_REPLACE});
    glUniform1i(u.u_semipass, 2);
    glDrawArrays(GL_TRIANGLES, 0, count);
  } else {
    apply_blend(GL_CLASS_DUAL);
    if (set_mask) {
      apply_stencil({GL_ALWAYS, 1, GL_REPLACE});
    } else {
      // One draw cannot write 1 for STP texels and 0 for the others, so the stencil is left alone
      // and marked out of step.
      glDisable(GL_STENCIL_TEST);
      if (track_stencil) gl_rs.stencil_mask_synced = 0;
    }
    glUniform1i(u.u_semipass, 0);
    glDrawArrays(GL_TRIANGLES, 0, count);
  }
  // Restore the batch's blending and mask stencil.
  apply_blend(cls);
  apply_stencil(mask);
  // True for just the branches that drew twice, so the uniform ends at the value of the last draw.
  const bool two_pass = (cls == GL_CLASS_OPAQUE && check_mask) ||
                        (cls != GL_CLASS_OPAQUE && (cls != GL_CLASS_DUAL || check_mask));
  glUniform1i(u.u_semipass, two_pass ? 2 : 0);
}

void gl_stencil_from_mask_bits(u32 fbo, i32 width, i32 height, i32 x, i32 y, i32 w, i32 h) {
  if (fbo == 0 || gl_rs.prog_mask_stencil.failed) return;
  i32 x0 = std::max(x, 0), y0 = std::max(y, 0);
  i32 x1 = std::min(x + w, width), y1 = std::min(y + h, height);
  if (x1 <= x0 || y1 <= y0) return;
  // A 5000-pixel width is handled as tiles of 2048, 2048 and 904, which bounds the size of the
  // scratch texture.
  for (i32 ty = y0; ty < y1; ty += 2048)
    for (i32 tx = x0; tx < x1; tx += 2048) {
      const i32 tw = std::min(2048, x1 - tx), th = std::min(2048, y1 - ty);
      gl_surface& c = gl_rs.copy_scratch;
      if (c.width < tw || c.height < th) {
        // Static, so the refusal is printed once for the whole run. Returning here leaves this
        // tile and those after it with their old stencil.
        static bool refused = false;
        if (!gl_resize_texture_checked(c.texture, &c.width, &c.height, tw, th,
                                       "copy/stencil scratch", &refused))
          return;
      }
      // The colour is copied out first because sampling a texture while it is attached to the
      // bound framebuffer is undefined.
      gl_blit_fbo(fbo, c.fbo, tx, ty, 0, 0, tw, th, GL_COLOR_BUFFER_BIT);
      const i32 scissor[4] = {tx, ty, tw, th};
      // The offset equals the tile's corner, so fragment (tx, ty) reads texel (0, 0) of the
      // scratch copy.
      gl_mask_stencil_pass(fbo, width, height, scissor, tx, ty, c.texture);
    }
}

void gl_mask_stencil_pass(u32 fbo, i32 view_w, i32 view_h, const i32* scissor, i32 off_x,
                          i32 off_y, u32 source) {
  const u32 p = gl_rs.prog_mask_stencil.id;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, view_w, view_h);
  if (scissor != nullptr) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  glDisable(GL_BLEND);
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  glClearStencil(0);
  // The clear obeys the scissor and the stencil mask set above, so bit 0 alone is zeroed, and
  // within the tile alone. The draw writes nothing but ones, so the zeros have to come from here.
  glClear(GL_STENCIL_BUFFER_BIT);
  glStencilFunc(GL_ALWAYS, 1, 1);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glUseProgram(p);
  glUniform2f(glGetUniformLocation(p, "u_off"), static_cast<float>(off_x),
              static_cast<float>(off_y));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, source);
  glBindVertexArray(gl_rs.vao_empty);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // Leaves stencil, scissor and blending off and program, vertex array, texture and framebuffer
  // unbound, so a caller in the middle of a batch must set its state again.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

int gl_resize_texture_checked(u32 texture, i32* width, i32* height, i32 want_w, i32 want_h,
                              const char* label, bool* refused_once) {
  if (*width >= want_w && *height >= want_h) return 1;
  // Each side keeps the larger value, so the texture does not shrink: 1024 x 512 asked for 800 x
  // 600 becomes 1024 x 600.
  const i32 nw = std::max(*width, want_w), nh = std::max(*height, want_h);
  bool ok = nw > 0 && nh > 0 &&
            (gl_rs.gl_max_dim <= 0 || (nw <= gl_rs.gl_max_dim && nh <= gl_rs.gl_max_dim));
  if (ok) {
    // Older errors are drained so that the glGetError below reports on this allocation alone.
    gl_drain_errors();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (glGetError() == GL_NO_ERROR) {
      *width = nw;
      *height = nh;
    } else {
      ok = false;
      // Allocates the old size again so that the texture matches the unchanged width and height.
      // Its former contents are lost either way, as they are when growth succeeds.
      if (*width > 0 && *height > 0)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, *width, *height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
      gl_drain_errors();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  if (ok) return 1;
  if (!*refused_once)
    std::printf("tarnwick: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", label, want_w,
                want_h, gl_rs.gl_max_dim, *width, *height);
  *refused_once = true;
  return 0;
}

static bool overlaps(const gl_rect& r, i32 x0, i32 y0, i32 x1, i32 y1) {  // [x0, x1) x [y0, y1)
  // The rectangle r is inclusive and the other range half-open, hence the mixed comparisons: a
  // page covering 0 up to 64 does not touch a rectangle that starts at 64.
  return r.valid && x0 <= r.x1 && x1 > r.x0 && y0 <= r.y1 && y1 > r.y0;
}

i32 gl_texpage_cache_invalidate(i32 page_x, i32 page_y, i32 depth, i32 clut_x, i32 clut_y) {
  const gl_rect& g = gl_rs.gpu_written;
  if (!g.valid) return 0;
  // A page is 256 texels wide, and the span is that width in 16-bit columns: 4-bit texels need 64,
  // 8-bit 128 and 16-bit 256.
  const i32 span = depth == 0 ? 64 : depth == 1 ? 128 : 256;
  i32 reason = 0;
  if (page_x >= 0 && overlaps(g, page_x, page_y, page_x + span, page_y + 256))
    reason = GL_FLUSH_TEXPAGE_WRITTEN;
  else if (depth < 2 && overlaps(g, clut_x, clut_y, clut_x + (depth == 0 ? 16 : 256), clut_y + 1))
    reason = GL_FLUSH_CLUT_WRITTEN;
  if (reason != 0) {
    // What is queued must be in the surface before the raw image is packed.
    gl_flush_batches(reason, reason);
    // Normally empties gpu_written, so further primitives on the same page return 0 until
    // something new is drawn.
    gl_pbo_upload_flush();
  }
  return reason;
}

void gl_note_drawn_box(i32 x0, i32 y0, i32 x1, i32 y1, bool subpixel) {
  ++gl_perf_prims.prims;
  if (subpixel) {
    ++x1;
    ++y1;
  }
  x0 = std::max(x0, gl_rs.draw_area_left);
  y0 = std::max(y0, gl_rs.draw_area_top);
  // Clips to the drawing area and VRAM: a box of 300..330 with the area ending at 319 is recorded
  // as 300..319. A box wholly outside counts as a primitive but records nothing.
  x1 = std::min({x1, gl_rs.draw_area_right, 1023});
  y1 = std::min({y1, gl_rs.draw_area_bottom, 511});
  if (x1 < x0 || y1 < y0) return;
  gl_rect_unite(&gl_rs.gpu_written, x0, y0, x1, y1);
  if (gl_rs.effective_scale > 1) gl_rect_unite(&gl_rs.hires_written, x0, y0, x1, y1);
  if (!gl_rs.cpu_authoritative) {
    gl_rect_unite(&gl_rs.readback, x0, y0, x1, y1);
    gl_rs.readback_needed = 1;
  }
  gl_history_append(GL_WRITE_PRIMITIVE, x0, y0, x1, y1);
  gl_vram_tile_mask_set(x0, y0, x1, y1, 1);
}

void gl_hires_windows_fill_rect(i32 x, i32 y, i32 w, i32 h, u8 r, u8 g, u8 b) {
  if (!gl_rs.windowed || gl_hires.count == 0) return;
  // Pending window updates go first, or they could later overwrite the fill.
  gl_flush_hires_window_updates();
  const i32 s = gl_rs.effective_scale;
  for (int i = 0; i < gl_hires.count; ++i) {
    const hires_window& win = gl_hires.windows[i];
    // Both ends here are exclusive. A fill at x 500, 100 wide, against a window from 512 to 768
    // gives 512 up to 600, so the scissor starts at 0 and is 88 * s wide.
    const i32 a = std::max(x, win.x0), e = std::min(x + w, win.x1);
    if (e <= a) continue;
    glBindFramebuffer(GL_FRAMEBUFFER, win.surface.fbo);
    glViewport(0, 0, s * (win.x1 - win.x0), 512 * s);
    glEnable(GL_SCISSOR_TEST);
    glScissor((a - win.x0) * s, y * s, (e - a) * s, h * s);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 0.0f);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_pbo_upload_flush() {
  gl_rect& g = gl_rs.gpu_written;
  // Returning here keeps the rectangle, so the area is still waiting for the next call.
  if (!g.valid || !gl_rs.gl_active || gl_rs.prog_pack.failed) return;
  gl_flush_hires_window_updates();
  gl_history_append(GL_WRITE_RAW_REFRESH, g.x0, g.y0, g.x1, g.y1);
  const i32 s = gl_rs.hr_scale;
  const u32 p = gl_rs.prog_pack.id;
  glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.vram_raw_fbo);
  glViewport(0, 0, 1024, 512);
  glEnable(GL_SCISSOR_TEST);
  // Bounds are inclusive, so 0..63 needs width 64. The single triangle drawn below is cut to this
  // box, and the rest of the raw image keeps its texels.
  glScissor(g.x0, g.y0, g.x1 - g.x0 + 1, g.y1 - g.y0 + 1);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glUseProgram(p);
  glUniform1f(glGetUniformLocation(p, "u_scale"), static_cast<float>(s));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, gl_rs.vram_target.texture);
  glBindVertexArray(gl_rs.vao_empty);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Emptied last because g refers to the shared rectangle and the steps above still read it.
  g = gl_rect{};
}
