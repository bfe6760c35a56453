/*
 * Copies the picture last presented in the window into a texture given by the caller, and decides
 * from an environment switch and the bridge's state whether the desktop mirror is on. Both use
 * gl_vr_state_read, which reports zeros unless a state source is installed. The capture picks a
 * blit or a shader draw by the swapchain format, and reads from the window or from the framebuffer
 * standing in for it.
 */
#include "gl/present/gl_vr.h"

#include <cstdlib>
#include <cstring>

#include "gl/gl_api.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/present/gl_output.h"
#include "gl/postfx/gl_postfx.h"
#include "gl/present/gl_present_slots.h"
#include "gl/gl_resources.h"
#include "platform/env_switches.h"

void (*gl_vr_state_source)(gl_vr_state* out) = nullptr;

gl_vr_state gl_vr_state_read() {
  gl_vr_state s{0, 0};
  if (gl_vr_state_source != nullptr) gl_vr_state_source(&s);
  return s;
}

i32 gl_vr_mirror_mode_parse(const char* v) {
  if (v == nullptr || v[0] == '\0') return 1;
  // Only the first character counts here, so "0" and "0x" both mean off; the names below must
  // match exactly, so "SBS" gives 1.
  if (v[0] == '0') return 0;
  if (std::strcmp(v, "sbs") == 0 || std::strcmp(v, "both") == 0 || std::strcmp(v, "2") == 0) return 2;
  if (std::strcmp(v, "right") == 0 || std::strcmp(v, "3") == 0 || std::strcmp(v, "r") == 0) return 3;
  return 1;
}

i32 gl_vr_desktop_mirror_mode() {
  static const i32 mode = gl_vr_mirror_mode_parse(env_switch_value("PSX_VR_DESKTOP_MIRROR"));
  return mode;
}

i32 gl_vr_desktop_mirror_enabled() {
  // With the mirror off, the bridge's state is not read at all.
  return gl_vr_desktop_mirror_mode() != 0 && gl_vr_state_read().views_available != 0 ? 1 : 0;
}

// The scratch copy of the non-sRGB path.
static u32 s_vr_scratch = 0;

int gl_vr_capture_cb(void* context, u32 texture, i32 width, i32 height) {
  (void)context;
  if (texture == 0 || width <= 0 || height <= 0) return 0;
  const bool scissor = glIsEnabled(GL_SCISSOR_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
  GLint read_fbo = 0, draw_fbo = 0, read_buffer = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
  // The read buffer is a setting of the bound framebuffer, so it is saved before the bindings
  // change and set again only after the old read framebuffer is back.
  glGetIntegerv(GL_READ_BUFFER, &read_buffer);
  const gl_vr_state state = gl_vr_state_read();
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  int ok = 0;
  if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    glDisable(GL_SCISSOR_TEST);
    // Framebuffer 0 is the current swap slot's while the present thread
    // owns the window's (and the held image's while frame generation holds
    // a present back): the back buffer is then not a read buffer.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_window_fbo);
    const bool redirected = gl_window_fbo != 0 || gl_present_thread_on != 0 || gl_present_hold_target() != 0;
    // GL_BACK is valid for the default framebuffer and GL_COLOR_ATTACHMENT0 for framebuffer
    // objects; the wrong one raises a GL error.
    glReadBuffer(redirected ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glDisable(GL_FRAMEBUFFER_SRGB);
    // Clears earlier errors, so the check at the end counts only those of this copy.
    gl_drain_errors();
    const gl_present_rect r = gl_last_present_rect;
    bool drawn = true;
    if (state.swapchain_format == GL_SRGB8_ALPHA8) {
      // Blits take corners, not sizes: x 100 with w 440 covers 100 to 540.
      glBlitFramebuffer(r.x, r.y, r.x + r.w, r.y + r.h, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
      glFlush();
    } else {
      GLint unit = 0, bound = 0;
      glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
      glActiveTexture(GL_TEXTURE0);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
      // The sizes are tested first, so an empty rectangle allocates nothing and the capture
      // returns 0.
      const bool copied = r.w > 0 && r.h > 0 && gl_postfx_target_ensure(&s_vr_scratch, r.w, r.h, 0, false);
      if (copied) {
        glBindTexture(GL_TEXTURE_2D, s_vr_scratch);
        // Copies at the rectangle's own size from the bound read framebuffer; scaling to width x
        // height is left to the draw below.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r.x, r.y, r.w, r.h);
      }
      glBindTexture(GL_TEXTURE_2D, static_cast<u32>(bound));
      glActiveTexture(static_cast<u32>(unit));
      drawn = copied && gl_postfx_draw(s_vr_scratch, width, height, false, 1.0f, true) != 0;
      glFlush();
    }
    ok = drawn && gl_drain_errors() == 0 ? 1 : 0;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<u32>(read_fbo));
  glReadBuffer(static_cast<u32>(read_buffer));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<u32>(draw_fbo));
  if (scissor) glEnable(GL_SCISSOR_TEST);
  if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
  // Deleted only after the old draw framebuffer is bound again; the attached texture is not
  // deleted with it.
  glDeleteFramebuffers(1, &fbo);
  return ok;
}
