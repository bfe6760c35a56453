/*
 * Keeps a list of extra surfaces, each holding a full-height range of VRAM columns at the
 * effective scale, beside the main VRAM target. A request for a column range is answered by an
 * existing window that covers it, or by a new one seeded from the VRAM target and from the windows
 * it overlaps. The native-wide centre copy uses the same lookup and falls back to the VRAM target
 * when no window fits. All of it binds framebuffers, so it needs the thread that owns the GL
 * context.
 */
#include "gl/surfaces/gl_hires.h"

#include <algorithm>
#include <cstdio>

#include "gl/gl_api.h"
#include "gl/draw/gl_draw_state.h"
#include "gl/gl_renderer.h"
#include "gl/surfaces/gl_targets.h"

gl_hires_table gl_hires;

// Bytes for columns [x0, x1) at scale s: 4096 for each 1x column, or 8 for each texel of its 512
// lines. 320 columns at 4x give 16 * 320 * 4096 = 20 MiB.
u64 gl_hires_window_cost(i32 x0, i32 x1, i32 s) {
  const u64 k = static_cast<u64>(std::max(s, 1));
  return k * k * static_cast<u64>(x1 - x0) * 4096u;
}

void gl_hires_windows_release() {
  for (int i = 0; i < gl_hires.count; ++i) gl_surface_release(&gl_hires.windows[i].surface);
  gl_hires.count = 0;
}

// Bit i of replace_mask stands for window i before the call. Each null return comes before the
// list is changed, so a failed attempt keeps the old windows. Success shifts entries, so window
// pointers obtained earlier must not be used afterwards.
hires_window* gl_hires_window_alloc(i32 x0, i32 x1, u32 replace_mask) {
  const i32 s = gl_rs.effective_scale;
  u64 cost = gl_hires_window_cost(x0, x1, s);
  const u64 own = cost;
  int kept = 0;
  for (int i = 0; i < gl_hires.count; ++i) {
    if (replace_mask & (1u << i)) continue;
    ++kept;
    cost += gl_hires_window_cost(gl_hires.windows[i].x0, gl_hires.windows[i].x1, s);
  }
  if (kept > GL_HIRES_MAX - 1) return nullptr;
  const i32 w = (x1 - x0) * s, h = 512 * s;
  // A gl_max_dim below 1 or a zero budget_bytes turns that check off.
  if (gl_rs.gl_max_dim >= 1 && (w > gl_rs.gl_max_dim || h > gl_rs.gl_max_dim)) return nullptr;
  if (gl_rs.budget_bytes != 0 && cost > gl_rs.budget_bytes) return nullptr;
  gl_surface made;
  if (!gl_surface_create(&made, w, h, true)) {
    if (!gl_hires.warned)
      std::printf("tarnwick: GL high-resolution window %dx%d failed to allocate; that display "
                  "presents at 1x\n",
                  w, h);
    // Shared with gl_hires_window_fit: one failure here also silences the message there.
    gl_hires.warned = 1;
    return nullptr;
  }
  // Seed from the 1x target, then keep the sharper columns already drawn.
  const i32 hs = gl_rs.hr_scale;
  gl_flush_hires_window_updates();
  // Blits obey the scissor box of the draw framebuffer, which would cut the seed short.
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, made.fbo);
  glBlitFramebuffer(x0 * hs, 0, x1 * hs, 512 * hs, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  for (int i = 0; i < gl_hires.count; ++i) {
    const hires_window& o = gl_hires.windows[i];
    // Both sides use s, so existing windows must have been made at the current effective scale.
    // With a new [0,640), an old [320,1024) and s = 2, source texels 0..640 land at 640..1280.
    const i32 a = std::max(x0, o.x0), b = std::min(x1, o.x1);
    if (b <= a) continue;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, o.surface.fbo);
    glBlitFramebuffer((a - o.x0) * s, 0, (b - o.x0) * s, h, (a - x0) * s, 0, (b - x0) * s, h,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Replace, keep the others in order, append.
  int n = 0;
  // Surfaces are released only now, because the seeding above still read them. n never passes i,
  // so no unread entry is overwritten.
  for (int i = 0; i < gl_hires.count; ++i) {
    if (replace_mask & (1u << i)) {
      gl_surface_release(&gl_hires.windows[i].surface);
      continue;
    }
    gl_hires.windows[n++] = gl_hires.windows[i];
  }
  gl_hires.count = n;
  hires_window* win = &gl_hires.windows[gl_hires.count++];
  *win = hires_window{x0, x1, made};
  ++gl_hires.allocations;
  // The blits carried colour only, so the stencil is rebuilt from the mask bits.
  gl_stencil_from_mask_bits(win->surface.fbo, w, h, 0, 0, w, h);
  std::printf("tarnwick: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n",
              x0, x1, s, w, h, static_cast<unsigned long long>(own >> 20), gl_hires.count,
              gl_hires.count == 1 ? "" : "s");
  return win;
}

hires_window* gl_hires_window_fit(i32 x0, i32 x1) {
  if (!gl_rs.windowed || !gl_rs.gl_active) return nullptr;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, 1024);
  if (x1 <= x0) return nullptr;
  gl_flush_hires_window_updates();
  for (int i = 0; i < gl_hires.count; ++i)
    if (x0 >= gl_hires.windows[i].x0 && gl_hires.windows[i].x1 >= x1) return &gl_hires.windows[i];
  // Widened to 64-column steps: [100,420) becomes [64,448).
  const i32 start = x0 & ~63;
  const i32 end = std::min((x1 + 63) & ~63, 1024);
  i32 u0 = start, u1 = end, o0 = start, o1 = end;
  u32 all = 0, overlap = 0;
  for (int i = 0; i < gl_hires.count; ++i) {
    const hires_window& w = gl_hires.windows[i];
    all |= 1u << i;
    u0 = std::min(u0, w.x0);
    u1 = std::max(u1, w.x1);
    if (w.x1 > start && w.x0 < end) {
      overlap |= 1u << i;
      o0 = std::min(o0, w.x0);
      o1 = std::max(o1, w.x1);
    }
  }
  // Tried from fewest windows to most: one replacing all, one merging those overlapped, then one
  // beside the rest. A step that would repeat another attempt's range and mask is skipped.
  if (hires_window* w = gl_hires_window_alloc(u0, u1, all)) return w;
  if (overlap != 0 && overlap != all)
    if (hires_window* w = gl_hires_window_alloc(o0, o1, overlap)) return w;
  if (gl_hires.count > 0)
    if (hires_window* w = gl_hires_window_alloc(start, end, 0)) return w;
  if (!gl_hires.warned)
    std::printf("tarnwick: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s "
                "(GPU limit %d, %llu MiB budget); that display presents at 1x\n",
                start, end, gl_rs.effective_scale, gl_hires.count, gl_hires.count == 1 ? "" : "s",
                gl_rs.gl_max_dim, static_cast<unsigned long long>(gl_rs.budget_bytes >> 20));
  gl_hires.warned = 1;
  return nullptr;
}

// Fills the middle of a wide target, between its margins, with the VRAM columns starting at
// origin_x.
void gl_wide_copy_center(u32 target_fbo, i32 origin_x) {
  const i32 w = gl_wide.width, m = gl_wide.margin;
  if (!gl_wide.configured || gl_wide.local_viewport_width != 0 || gl_wide.active ||
      gl_wide.wide_rect || w <= 0 || w <= 2 * m)
    return;
  for (gl_wide_target& t : gl_wide.targets) {
    if (!t.used || t.surface.fbo != target_fbo || target_fbo == 0) continue;
    const i32 c0 = std::max(m, 0), c1 = std::min(w - m, w);
    // An empty dirty rectangle is replaced, otherwise it is widened; the lines become 0..512 since
    // whole columns are copied.
    if (t.dx0 >= t.dx1 || t.dy0 >= t.dy1) {
      t.dx0 = c0, t.dx1 = c1, t.dy0 = 0, t.dy1 = 512;
    } else {
      t.dx0 = std::min(t.dx0, c0), t.dx1 = std::max(t.dx1, c1), t.dy0 = 0, t.dy1 = 512;
    }
  }
  const i32 s = gl_rs.effective_scale;
  const i32 span = w - 2 * m;
  // Colour only: the mask stencil of the target is refreshed from its
  // dirty rectangle later.
  const u32 mask = GL_COLOR_BUFFER_BIT;
  gl_flush_hires_window_updates();
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_fbo);
  auto from_target = [&](i32 a, i32 b) {  // VRAM columns [a, b) from vram_target
    const i32 hs = gl_rs.hr_scale;
    // Column a lands at m + a - origin_x: with m = 56, origin_x = 320 and s = 2, column 320 goes
    // to texel 112.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_target.fbo);
    glBlitFramebuffer(a * hs, 0, b * hs, 512 * hs, (m + a - origin_x) * s, 0,
                      (m + b - origin_x) * s, 512 * s, mask, GL_NEAREST);
  };
  auto from_window = [&](const hires_window& win) {
    const i32 a = std::max(origin_x, win.x0), b = std::min(origin_x + span, win.x1);
    if (b <= a) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, win.surface.fbo);
    glBlitFramebuffer((a - win.x0) * s, 0, (b - win.x0) * s, 512 * s, (m + a - origin_x) * s, 0,
                      (m + b - origin_x) * s, 512 * s, mask, GL_NEAREST);
  };
  if (gl_rs.windowed) {
    if (hires_window* win = gl_hires_window_fit(origin_x, origin_x + span)) {
      // Bound again because the lookup may have allocated a window, which leaves framebuffer 0
      // bound.
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_fbo);
      from_window(*win);
    } else {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_fbo);
      from_target(origin_x, origin_x + span);
      // The windows go over the VRAM target's copy, so their columns replace it where they overlap
      // the span.
      for (int i = 0; i < gl_hires.count; ++i) from_window(gl_hires.windows[i]);
    }
  } else {
    from_target(origin_x, origin_x + span);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}
