/*
 * Draws textures by filling the bound viewport with one triangle that has no vertex data, so the
 * viewport must be set before a draw helper runs. gl_present_window_prepare returns the output
 * rectangle after clearing around it and drawing the bezel, and the caller then draws its picture
 * on top. Overlays go through the same helper as the bezel. Separately, gl_present_scaled fills
 * the scratch target and records it in gl_scaled for a later present. Textures are kept between
 * calls until gl_present_draw_release.
 */
#include "gl/present/gl_present_draw.h"

#include "gl/gl_api.h"
#include "gl/present/gl_output.h"
#include "gl/postfx/gl_postfx.h"
#include "gl/gl_renderer.h"
#include "gl/gl_resources.h"
#include "gl/gl_setting_commands.h"

u32 gl_bezel_texture = 0;
gl_scaled_source gl_scaled;

namespace {

// The overlay upload texture and the size of its last upload.
struct overlay_upload {
  u32 texture = 0;
  i32 w = 0, h = 0;
};
overlay_upload s_overlay;

// A location below 0 means the program lacks that uniform, which is skipped. The program must be
// current, since glUniform calls write to the current one.
void set_if(u32 program, const char* name, float v) {
  const i32 loc = glGetUniformLocation(program, name);
  if (loc >= 0) glUniform1f(loc, v);
}
void set_if(u32 program, const char* name, i32 v) {
  const i32 loc = glGetUniformLocation(program, name);
  if (loc >= 0) glUniform1i(loc, v);
}

// The present programs map the bound viewport onto the picture: they are
// told its rectangle, so each pixel's texture coordinate comes from its
// window position alone.
void set_view(u32 program) {
  GLint v[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, v);
  const i32 loc = glGetUniformLocation(program, "u_view");
  if (loc >= 0)
    glUniform4f(loc, static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                static_cast<float>(v[3]));
}

// Whether a picture of `lines` source lines drawn into the bound viewport
// gets scanlines: the setting is on and the picture is magnified.
bool scanlines_due(i32 lines) {
  GLint v[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, v);
  // The comparison is strict: 240 lines in 240 rows get no scanlines, while 241 rows or more do.
  return gl_scanlines_get(nullptr) != 0 && lines > 0 && v[3] > lines;
}

// The scanline uniforms of such a picture (off when not due).
void set_scanline_uniforms(u32 program, i32 lines) {
  GLint v[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, v);
  float strength = 0.0f;
  // The due check passes null and learns only the switch; the second call is what fetches the
  // strength.
  const bool on = scanlines_due(lines) && gl_scanlines_get(&strength) != 0;
  glUniform1i(glGetUniformLocation(program, "u_scanline"), on ? 1 : 0);
  if (!on) return;
  // For 240 lines in 960 rows the scale is 4 rows per line and the phase 0.125, half a row
  // measured in lines.
  const float rows = static_cast<float>(v[3]), n = static_cast<float>(lines);
  glUniform1f(glGetUniformLocation(program, "u_scanline_strength"), strength);
  glUniform1f(glGetUniformLocation(program, "u_scanline_lines"), n);
  glUniform1f(glGetUniformLocation(program, "u_scanline_scale"), rows / n);
  glUniform1f(glGetUniformLocation(program, "u_scanline_phase"), 0.5f * n / rows);
}

// Draws texture with the display program into the bound viewport, the
// first texture row at the top.
void draw_display(u32 texture) {
  const u32 p = gl_rs.prog_present_plain.id;
  glUseProgram(p);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  set_if(p, "u_tex", 0);
  set_if(p, "u_gamma", 1.0f);
  set_if(p, "u_sharp", 0);
  set_if(p, "u_chroma", 0);  // the program keeps what the last picture set
  set_if(p, "u_scanline", 0);
  glUniform4f(glGetUniformLocation(p, "u_uv_rect"), 0.0f, 0.0f, 1.0f, 1.0f);
  set_view(p);
  glBindVertexArray(gl_rs.vao_empty);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
}

}  // namespace

bool gl_bezel_upload(const u8* rgba, i32 width, i32 height) {
  // The old bezel goes first, so a refused upload leaves no bezel rather than the old one.
  if (gl_bezel_texture != 0) glDeleteTextures(1, &gl_bezel_texture);
  gl_bezel_texture = 0;
  if (rgba == nullptr || width <= 0 || height <= 0) return true;
  const u32 t = gl_create_texture(GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE);
  if (t == 0) return false;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // Puts back GL's default of 4, because unpack alignment is context state and would carry over
  // into later uploads.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_bezel_texture = t;
  return true;
}

void gl_present_blit(u32 texture, const float uv[4], bool linear, i32 lines) {
  // The plain program has no finish; scanlines need the full one.
  const u32 p = scanlines_due(lines) && gl_rs.prog_present.id != 0 ? gl_rs.prog_present.id : gl_rs.prog_present_plain.id;
  glUseProgram(p);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glUniform1i(glGetUniformLocation(p, "u_tex"), 0);
  glUniform4f(glGetUniformLocation(p, "u_uv_rect"), uv[0], uv[1], uv[2], uv[3]);
  glUniform1i(glGetUniformLocation(p, "u_sharp"), 0);
  glUniform1i(glGetUniformLocation(p, "u_chroma"), 0);
  set_scanline_uniforms(p, lines);
  glUniform1f(glGetUniformLocation(p, "u_gamma"), 1.0f);
  set_view(p);
  glBindVertexArray(gl_rs.vao_empty);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
}

void gl_present_area_uv(i32 x, i32 y, i32 w, i32 h, i32 s, float uv[4]) {
  const float f = static_cast<float>(s);
  const float tw = 1024.0f * f, th = 512.0f * f;
  // The inset keeps linear filtering from reaching texels outside the area. For x 0 and w 320,
  // scale 1 samples from 0.5 to 319.5 of 1024 texels; scale 2 has k 0.25 and samples from 0.25 to
  // 639.75 of 2048.
  const float k = s < 2 ? 0.5f : 0.5f / f;
  const float u0 = (x * f + k) / tw, u1 = ((x + w) * f - k) / tw;
  const float v0 = (y * f + k) / th, v1 = ((y + h) * f - k) / th;
  uv[0] = u0;
  uv[1] = v0;
  uv[2] = u1 - u0;
  uv[3] = v1 - v0;
}

bool gl_present_area_linear(i32 w, i32 h, i32 s, i32 box_w, i32 box_h, bool linear) {
  // The automatic case needs a shrink of more than 1.25 on either axis: 320 wide at scale 2 is 640
  // texels, so a 512 box stays as asked and a 500 box turns linear.
  return linear || (s >= 2 && (w * s > box_w * 1.25f || h * s > box_h * 1.25f));
}

void gl_present_window_around(i32 window_w, i32 window_h, const gl_box& r, bool bezel) {
  glBindFramebuffer(GL_FRAMEBUFFER, gl_window_fbo);
  // Clears obey the scissor box, so a leftover one would keep old pixels in the borders.
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, window_w, window_h);
  if (!(r.x <= 0 && r.y <= 0 && r.w >= window_w && r.h >= window_h)) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (bezel) gl_present_texture(window_w, window_h, r.x, r.y, r.w, r.h);
  }
}

gl_box gl_present_window_prepare(i32 window_w, i32 window_h, bool fit_43) {
  const gl_box r = gl_output_rect(window_w, window_h, fit_43);
  gl_present_window_around(window_w, window_h, r, true);
  return r;
}

void gl_present_texture(i32 window_w, i32 window_h, i32 x, i32 y, i32 w, i32 h) {
  if (window_w <= 0 || window_h <= 0 || gl_bezel_texture == 0 || gl_rs.prog_present_plain.id == 0) return;
  if (x <= 0 && y <= 0 && w >= window_w && h >= window_h) return;
  glBindFramebuffer(GL_FRAMEBUFFER, gl_window_fbo);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glViewport(0, 0, window_w, window_h);
  draw_display(gl_bezel_texture);
}

// An overlay 400 wide at x 600 in an 800 window gets 200; at x 900 the result is -100, which the
// caller takes as nothing to draw. The left and top edges are not cut here: a negative x raises
// the limit.
void gl_present_image_clip(i32 draw_w, i32 draw_h, i32 x, i32 y, i32 window_w, i32 window_h, i32* out_w,
                           i32* out_h) {
  *out_w = draw_w > window_w - x ? window_w - x : draw_w;
  *out_h = draw_h > window_h - y ? window_h - y : draw_h;
}

void gl_present_image(const u32* pixels, i32 image_w, i32 image_h, i32 draw_w, i32 draw_h, i32 x, i32 y,
                      i32 window_w, i32 window_h) {
  if (pixels == nullptr || image_w <= 0 || image_h <= 0 || draw_w <= 0 || draw_h <= 0 || window_w <= 0 ||
      window_h <= 0 || gl_rs.prog_present_plain.id == 0)
    return;
  if (s_overlay.texture != 0 && s_overlay.w == image_w && s_overlay.h == image_h) {
    glBindTexture(GL_TEXTURE_2D, s_overlay.texture);
  } else {
    if (s_overlay.texture != 0) glDeleteTextures(1, &s_overlay.texture);
    // The record is emptied before the new texture is requested, so a failure cannot leave a
    // deleted name behind.
    s_overlay = overlay_upload{};
    const u32 t = gl_create_texture(GL_RGBA8, image_w, image_h, GL_BGRA, GL_UNSIGNED_BYTE);
    if (t == 0) return;
    s_overlay = overlay_upload{t, image_w, image_h};
  }
  // Writes to the bound texture, so both branches above must leave the overlay texture bound.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image_w, image_h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  i32 w = 0, h = 0;
  gl_present_image_clip(draw_w, draw_h, x, y, window_w, window_h, &w, &h);
  if (w <= 0 || h <= 0) return;
  glBindFramebuffer(GL_FRAMEBUFFER, gl_window_fbo);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  // GL counts rows from the bottom: y 20 and height 100 in a 720 window start at row 600.
  glViewport(x, window_h - y - h, w, h);
  draw_display(s_overlay.texture);
}

bool gl_scratch_target_ensure(i32 w, i32 h) {
  if (w < 2) w = 1;
  if (h < 2) h = 1;
  if (gl_scaled.texture != 0 && gl_scaled.fbo != 0 && gl_scaled.w == w && gl_scaled.h == h) return true;
  // The size is recorded again only on success, so after a failure the next call does not take the
  // early return.
  gl_scaled.w = gl_scaled.h = 0;
  if (!gl_postfx_target_ensure(&gl_scaled.texture, w, h, 0, true)) return false;
  if (gl_scaled.fbo == 0 && !gl_create_fbo(&gl_scaled.fbo, gl_scaled.texture, 0)) return false;
  if (gl_scaled.fbo != 0) {
    // Attached again even for an existing framebuffer, because the call above may have put a
    // different texture in gl_scaled.texture.
    glBindFramebuffer(GL_FRAMEBUFFER, gl_scaled.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl_scaled.texture, 0);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!ok) return false;
  }
  gl_scaled.w = w;
  gl_scaled.h = h;
  return true;
}

void gl_present_scaled(u32 fbo, i32 x, i32 y, i32 w, i32 h, bool fit_43, bool linear) {
  if (w <= 0 || h <= 0 || fbo == 0 || !gl_rs.gl_active) return;
  const i32 s = gl_rs.effective_scale > 0 ? gl_rs.effective_scale : 1;
  i32 W = 0, H = 0;
  gl_present_fit_rect(w * s, h * s, fit_43, &W, &H);
  if (!gl_scratch_target_ensure(W, H)) return;
  // Linear filtering is used only for a real change of size; an equal-sized copy stays exact with
  // nearest.
  const bool resized = W != w * s || H != h * s;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_scaled.fbo);
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(x * s, y * s, (x + w) * s, (y + h) * s, 0, 0, gl_scaled.w, gl_scaled.h, GL_COLOR_BUFFER_BIT,
                    linear && resized ? GL_LINEAR : GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Selected only after the copy, so the early returns above leave the earlier choice of source in
  // place.
  gl_scaled.source = 2;
  gl_scaled.fit_43 = fit_43;
  gl_scaled.linear = linear;
}

void gl_present_draw_release() {
  // The entry point is null while GL is not loaded. The names are zeroed at the end, so a second
  // call deletes nothing.
  if (glDeleteTextures == nullptr) return;
  if (gl_bezel_texture != 0) glDeleteTextures(1, &gl_bezel_texture);
  if (s_overlay.texture != 0) glDeleteTextures(1, &s_overlay.texture);
  if (gl_scaled.fbo != 0) glDeleteFramebuffers(1, &gl_scaled.fbo);
  if (gl_scaled.texture != 0) glDeleteTextures(1, &gl_scaled.texture);
  gl_bezel_texture = 0;
  s_overlay = overlay_upload{};
  gl_scaled = gl_scaled_source{};
}
