/*
 * Turns captured guest frames into extra presents. gl_blend_capture_frame copies the displayed
 * area into a ring texture and records which slot is newest and which is previous.
 * gl_blend_capture_dump then asks the cadence hooks what is due, waits for that time and has
 * gl_present_compose mix the two slots. They share the gl_blend record, and a capture has to come
 * first because composing is refused while count is 0. The fractions stored by the capture feed
 * the cadence update.
 */
#include "gl/present/gl_blend.h"

#include <cstdio>

#include "gl/gl_api.h"
#include "gl/present/gl_output.h"
#include "gl/present/gl_present_draw.h"
#include "gl/gl_renderer.h"
#include "gl/gl_resources.h"
#include "gl/gl_setting_commands.h"
#include "platform/host_clock.h"
#include "platform/host_time.h"

gl_blend_settings gl_blend_config;
gl_blend_services gl_blend_hooks;
gl_blend_ring gl_blend;

namespace {

// Ticks here and the rate in frequency() must use one unit; with both hooks null that is
// nanoseconds at 1,000,000,000 per second.
u64 now_ticks() { return gl_blend_hooks.now != nullptr ? gl_blend_hooks.now() : plat_monotonic_ns(); }
u64 frequency() { return gl_blend_hooks.frequency != nullptr ? gl_blend_hooks.frequency() : 1000000000ull; }

bool vr_active() { return gl_blend_hooks.vr_active != nullptr && gl_blend_hooks.vr_active(); }

// A change of the VR state starts blending over.
void note_vr() {
  const bool vr = vr_active();
  if (vr == gl_blend.vr_seen) return;
  gl_blend.vr_seen = vr;
  // With no origin remembered, the next flip-aware capture at a real display origin differs from
  // it and opens a new cycle.
  gl_blend.origin_x = gl_blend.origin_y = -1;
  if (gl_blend_hooks.reset != nullptr) gl_blend_hooks.reset();
}

// Sleeps while more than 300 us remain (leaving 200 us), then spins.
void wait_until(u64 due) {
  const u64 f = frequency();
  if (f == 0) return;
  const u64 start = now_ticks();
  for (;;) {
    const u64 t = now_ticks();
    if (t >= due) break;
    // At 1,000,000,000 ticks per second, 2,000,000 ticks left give 2000 us, so it sleeps 1800 us,
    // reads the clock again and spins through the rest.
    const u64 left_us = (due - t) * 1000000ull / f;
    if (left_us > 300) {
      if (gl_blend_hooks.sleep_us != nullptr)
        gl_blend_hooks.sleep_us(left_us - 200);
      else
        host_sleep_us(static_cast<u32>(left_us - 200));
    }
  }
  gl_blend.wait_ms += static_cast<double>(now_ticks() - start) * 1000.0 / static_cast<double>(f);
}

}  // namespace

void gl_blend_release() {
  // Only the framebuffer is deleted; the ring textures stay in gl_rs.blend_ring. The cleared
  // record has size 0, so the next capture sees a change and replaces them.
  if (gl_blend.aux_fbo != 0 && glDeleteFramebuffers != nullptr) glDeleteFramebuffers(1, &gl_blend.aux_fbo);
  gl_blend = gl_blend_ring{};
}

i32 gl_blend_capture_frame(u32 fbo, i32 x, i32 y, i32 w, i32 h, bool linear, bool fit_43, bool wide, i32 origin_x,
                           i32 origin_y, bool new_frame) {
  if (!gl_blend_config.on) return 0;
  note_vr();
  if (h <= 0 || w <= 0 || fbo == 0 || gl_blend.vr_seen || gl_blend_config.held_off || !gl_rs.gl_active) return 0;
  const i32 s = gl_rs.effective_scale > 0 ? gl_rs.effective_scale : 1;
  const i32 sw = w * s, sh = h * s;
  i32 W = sw, H = sh;
  gl_present_fit_rect(sw, sh, fit_43, &W, &H);
  const bool change = W != gl_blend.w || H != gl_blend.h || sw != gl_blend.src_w || sh != gl_blend.src_h ||
                      (wide ? 1 : 0) != gl_blend.wide || (fit_43 ? 1 : 0) != gl_blend.fit_43;
  // In flip-aware mode a repeat of the same picture is not copied: slot_next still runs and
  // refreshes the fractions, but the ring stays as it is and the call returns 1. An empty ring
  // counts as a new cycle, so the first picture is captured.
  if (gl_blend_config.flip_aware) {
    const bool cycle = change || gl_blend.count == 0 || new_frame || origin_x != gl_blend.origin_x ||
                       origin_y != gl_blend.origin_y;
    gl_blend.origin_x = origin_x;
    gl_blend.origin_y = origin_y;
    double a = 0.0, b = 1.0;
    if (gl_blend_hooks.slot_next != nullptr) gl_blend_hooks.slot_next(cycle, &a, &b);
    gl_blend.fraction_a = a;
    gl_blend.fraction_b = b;
    if (!cycle) {
      ++gl_blend.skipped;
      return 1;
    }
  } else {
    gl_blend.fraction_a = 0.0;
    gl_blend.fraction_b = 1.0;
  }
  if (change) {
    gl_blend.count = 0;
    gl_blend.w = W;
    gl_blend.h = H;
    gl_blend.src_w = sw;
    gl_blend.src_h = sh;
    gl_blend.wide = wide ? 1 : 0;
    gl_blend.fit_43 = fit_43 ? 1 : 0;
    gl_blend.newest = gl_blend.previous = 0;
    for (u32& t : gl_rs.blend_ring) {
      if (t != 0) glDeleteTextures(1, &t);
      t = gl_create_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // The first capture goes to slot 0 and the second to slot 1; after that the previous slot, the
  // older picture, is overwritten. With newest 1 and previous 0 the next write goes to 0, leaving
  // newest 0 and previous 1.
  const i32 target = gl_blend.count == 0 ? 0 : gl_blend.count == 1 ? (gl_blend.newest == 0 ? 1 : 0)
                                                                     : gl_blend.previous;
  const u32 tex = gl_rs.blend_ring[target];
  if (tex == 0) return 0;  // the ring could not be allocated at this size
  // Differing sizes need a blit, since glCopyTexSubImage2D cannot scale. A 1280x960 source fitted
  // to 960x720 takes this path; equal sizes take the plain copy below.
  if (W != sw || H != sh) {
    if (gl_blend.aux_fbo == 0) glGenFramebuffers(1, &gl_blend.aux_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_blend.aux_fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // The scissor box also clips blits and would leave old pixels in part of the slot.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(x * s, y * s, x * s + sw, y * s + sh, 0, 0, W, H, GL_COLOR_BUFFER_BIT,
                      linear ? GL_LINEAR : GL_NEAREST);
  } else {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindTexture(GL_TEXTURE_2D, tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x * s, y * s, sw, sh);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (gl_blend.count != 0) {
    gl_blend.previous = gl_blend.newest;
    gl_blend.count = 2;
  } else {
    gl_blend.count = 1;
  }
  gl_blend.newest = target;
  gl_blend.last_written = target;
  gl_blend.linear = linear ? 1 : 0;
  gl_blend.fit_43 = fit_43 ? 1 : 0;
  gl_blend.wide = wide ? 1 : 0;
  ++gl_blend.captures;
  return 1;
}

i32 gl_present_compose(u32 previous_texture, u32 newest_texture, float alpha, i32 blend_mode) {
  if (!gl_rs.gl_active || !gl_blend_config.on) return 0;
  note_vr();
  if (gl_blend.vr_seen || gl_blend_config.held_off || gl_blend.count == 0 || gl_rs.prog_blend.id == 0) return 0;
  const u64 t0 = plat_monotonic_ns();
  i32 W = 0, H = 0;
  if (!gl_window_pixels(&W, &H)) return 0;
  const gl_box r = gl_present_window_prepare(W, H, gl_blend.fit_43 != 0);
  glBindFramebuffer(GL_FRAMEBUFFER, gl_window_fbo);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  // The rectangle counts rows from the top; GL from the bottom.
  glViewport(r.x, H - r.y - r.h, r.w, r.h);
  const GLint filter = gl_blend.linear ? GL_LINEAR : GL_NEAREST;
  const u32 units[2] = {previous_texture, newest_texture};
  for (int u = 0; u < 2; ++u) {
    glActiveTexture(GL_TEXTURE0 + static_cast<u32>(u));
    glBindTexture(GL_TEXTURE_2D, units[u]);
    // Filters are stored in each texture, so both slots must be given the one the last capture
    // asked for.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  }
  const u32 p = gl_rs.prog_blend.id;
  glUseProgram(p);
  glUniform1i(glGetUniformLocation(p, "u_prev"), 0);
  glUniform1i(glGetUniformLocation(p, "u_curr"), 1);
  glUniform1f(glGetUniformLocation(p, "u_alpha"), alpha);
  glUniform1i(glGetUniformLocation(p, "u_blend_mode"), blend_mode);
  const i32 gamma = glGetUniformLocation(p, "u_gamma");
  if (gamma >= 0) glUniform1f(gamma, gl_blend_config.gamma);
  // The capture's first row is the source's first: at the top of the output.
  glUniform4f(glGetUniformLocation(p, "u_uv_rect"), 0.0f, 0.0f, 1.0f, 1.0f);
  const i32 scan = glGetUniformLocation(p, "u_scanline");
  if (scan >= 0) {
    // The same switch and strength as every other present.
    float strength = 0.0f;
    const bool on = gl_scanlines_get(&strength) != 0 && r.h > 0 && gl_blend.src_h > 0;
    glUniform1i(scan, on ? 1 : 0);
    if (on) {
      const float rows = static_cast<float>(r.h), lines = static_cast<float>(gl_blend.src_h);
      glUniform1f(glGetUniformLocation(p, "u_scanline_strength"), strength);
      glUniform1f(glGetUniformLocation(p, "u_scanline_lines"), lines);
      glUniform1f(glGetUniformLocation(p, "u_scanline_scale"), rows / lines);
      glUniform1f(glGetUniformLocation(p, "u_scanline_phase"), 0.5f * lines / rows);
    }
  }
  glBindVertexArray(gl_rs.vao_empty);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glUseProgram(0);
  // Unit 1 is still active after the loop above, so it is unbound first; unit 0 is then selected,
  // unbound and left active.
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (gl_blend_hooks.finish != nullptr)
    gl_blend_hooks.finish(gl_blend.w, gl_blend.h, r.x, r.y, r.w, r.h);
  ++gl_blend.composed;
  gl_blend.compose_ms += static_cast<double>(plat_monotonic_ns() - t0) / 1e6;
  return 1;
}

int gl_blend_cadence_line(char* out, u32 size, u64 captures, u64 presents, double seconds) {
  if (seconds <= 0.0) seconds = 1.0;
  return std::snprintf(out, size, "tarnwick: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
                       static_cast<double>(captures) / seconds, static_cast<double>(presents) / seconds);
}

void gl_blend_capture_dump() {
  const gl_blend_services& k = gl_blend_hooks;
  if (k.cadence_update == nullptr) return;
  const u64 f = frequency();
  // A result of 0 ends the call here, before the waits and the diagnostic line.
  if (k.cadence_update(now_ticks(), f, gl_blend.fraction_a, gl_blend.fraction_b) == 0) return;
  u64 due = 0;
  double phase = 0.0;
  // Each pass asks again with a fresh time, as waiting and composing have used some. A compose
  // that returns 0 ends the loop.
  while (k.cadence_phase != nullptr && k.cadence_phase(now_ticks(), &due, &phase) != 0) {
    if (f != 0) wait_until(due);
    // After a single capture both indices are 0, so the mix is of one picture with itself.
    const u32 prev = gl_rs.blend_ring[gl_blend.previous], curr = gl_rs.blend_ring[gl_blend.newest];
    // Type 2 pins alpha at 1 whatever the phase; other types pass the phase on, and only type 1
    // asks for blend mode 1.
    const float alpha = gl_blend_config.type == 2 ? 1.0f : static_cast<float>(phase);
    if (gl_present_compose(prev, curr, alpha, gl_blend_config.type == 1 ? 1 : 0) == 0) break;
  }
  if (k.cadence_next_due != nullptr) {
    const u64 next = k.cadence_next_due();
    if (next != 0 && f != 0) wait_until(next);
  }
  if (!gl_blend_config.diag) return;
  gl_blend_ring& r = gl_blend;
  const u64 t = now_ticks();
  if (!r.diag_based) {
    r.diag_based = true;
    r.diag_t = t, r.diag_captures = r.captures, r.diag_presents = r.composed;
    return;
  }
  // The rate is also the length of a second in ticks: at 1,000,000,000 the line waits for
  // 5,000,000,000 ticks. Zero is refused because the elapsed time is divided by it.
  if (f == 0 || t - r.diag_t < 5 * f) return;
  char line[160];
  gl_blend_cadence_line(line, sizeof line, r.captures - r.diag_captures, r.composed - r.diag_presents,
                        static_cast<double>(t - r.diag_t) / static_cast<double>(f));
  std::fputs(line, stdout);
  std::fflush(stdout);
  r.diag_t = t, r.diag_captures = r.captures, r.diag_presents = r.composed;
}
