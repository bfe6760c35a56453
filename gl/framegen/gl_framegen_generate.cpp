#include "gl/framegen/gl_framegen_generate.h"

#include <algorithm>
#include <vector>

#include "gl/gl_api.h"
#include "gl/draw/gl_batch_flush.h"
#include "gl/draw/gl_flush_sites.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/surfaces/gl_hires.h"
#include "gl/present/gl_output.h"
#include "gl/postfx/gl_postfx.h"
#include "gl/present/gl_present_draw.h"
#include "gl/gl_renderer.h"
#include "gl/framegen/gl_replay.h"
#include "gl/framegen/gl_reproject.h"
#include "gl/framegen/gl_reproject_rules.h"
#include "gl/surfaces/gl_targets.h"
#include "gl/surfaces/gl_wide.h"
#include "gl/framegen/framegen_control.h"
#include "gl/present/present_finish.h"

gl_generation_state gl_gen = {{}, 0, {}, 0, 0, {{{}, -1, 0, 0, 0, 0}, {{}, -1, 0, 0, 0, 0}}, -1, 0, 0, 0, 0, 0};

int gl_reproject_targets_ensure(bool wide) {
  const i32 s = gl_rs.hr_scale > 0 ? gl_rs.hr_scale : 1;
  if (gl_gen.target.fbo == 0 || gl_gen.target_scale != s) {
    gl_surface_release(&gl_gen.target);
    gl_gen.target_scale = 0;
    if (!gl_create_vram_target(s, &gl_gen.target)) return 0;
    gl_gen.target_scale = s;
    gl_clear_fbo(gl_gen.target.fbo);
  }
  if (!wide) return 1;
  // At the scale the native-wide buffers are made at, so that their rows
  // copy 1:1.
  const i32 ws = gl_rs.effective_scale > 0 ? gl_rs.effective_scale : 1;
  if (gl_wide.width <= 0) return 0;
  if (gl_gen.wide_target.fbo != 0 && gl_gen.wide_scale == ws && gl_gen.wide_width == gl_wide.width) return 1;
  gl_surface_release(&gl_gen.wide_target);
  gl_gen.wide_scale = gl_gen.wide_width = 0;
  if (!gl_create_wide_target(ws, &gl_gen.wide_target)) return 0;
  gl_gen.wide_scale = ws;
  gl_gen.wide_width = gl_wide.width;
  gl_clear_fbo(gl_gen.wide_target.fbo);
  return 1;
}

void gl_generation_release() {
  gl_surface_release(&gl_gen.target);
  gl_gen.target_scale = 0;
  gl_surface_release(&gl_gen.wide_target);
  gl_gen.wide_scale = gl_gen.wide_width = 0;
  for (gl_frame_snapshot& s : gl_gen.snapshots) {
    gl_surface_release(&s.surface);
    s = gl_frame_snapshot{{}, -1, 0, 0, 0, 0};
  }
  gl_gen.newest = -1;
}

// The displayed rows of a slot, clamped to VRAM: false when empty.
static bool slot_rows(const gl_capture_slot& c, i32* y0, i32* y1) {
  *y0 = std::clamp(c.display_y, 0, 512);
  *y1 = std::clamp(c.display_y + c.display_h, 0, 512);
  return c.display_w >= 1 && *y1 > *y0 && c.display_x >= 0 && c.display_x + c.display_w <= 1024;
}

// The native-wide buffer of a display origin (null none).
static gl_wide_target* wide_buffer_of(i32 origin) {
  for (gl_wide_target& t : gl_wide.targets)
    if (t.used && t.origin == origin && t.surface.fbo != 0) return &t;
  return nullptr;
}

bool gl_framegen_wide_ready(const gl_capture_slot& newer) {
  if (!newer.wide_present) return true;
  return newer.wide_width > 0 && gl_wide.width == newer.wide_width && wide_buffer_of(newer.display_x) != nullptr;
}

// The pixels per guest pixel of a native-wide buffer (it is 512 rows high).
static i32 wide_scale_of(const gl_surface& s) { return std::max(s.height / 512, 1); }

int gl_framegen_snapshot_take(i32 slot) {
  if (slot < 0 || slot >= 4 || gl_rs.vram_target.fbo == 0) return 0;
  const gl_capture_slot& c = gl_capture.slots[slot];
  i32 y0 = 0, y1 = 0;
  if (!c.valid || !slot_rows(c, &y0, &y1)) return 0;
  // A native-wide frame is shown from its native-wide buffer: that is the
  // picture its in-between frames start from.
  gl_wide_target* wide = c.wide_present && gl_framegen_wide_ready(c) ? wide_buffer_of(c.display_x) : nullptr;
  if (c.wide_present && wide == nullptr) return 0;
  gl_flush_batches(GL_FLUSH_NATIVE_WIDE_LINES, GL_FLUSH_FRAMEGEN_SNAPSHOT_TEXTURED);
  u32 from = gl_rs.vram_target.fbo;
  i32 s = gl_rs.hr_scale > 0 ? gl_rs.hr_scale : 1, w = c.display_w, x0 = c.display_x;
  if (wide != nullptr) {
    gl_wide_copy_center(wide->surface.fbo, c.display_x);
    from = wide->surface.fbo;
    s = wide_scale_of(wide->surface);
    w = wide->surface.width / s;
    x0 = 0;
  }
  const i32 k = gl_gen.newest == 0 ? 1 : 0;
  gl_frame_snapshot& snap = gl_gen.snapshots[k];
  const i32 h = y1 - y0;
  if (snap.surface.fbo == 0 || snap.surface.width != w * s || snap.surface.height != h * s) {
    gl_surface_release(&snap.surface);
    snap.slot = -1;
    if (!gl_surface_create(&snap.surface, w * s, h * s, false)) return 0;
  }
  gl_blit_rect_nearest(from, snap.surface.fbo, x0 * s, y0 * s, 0, 0, w * s, h * s);
  snap.slot = slot;
  // A frame taken again replaces its earlier snapshot.
  if (gl_gen.snapshots[1 - k].slot == slot) gl_gen.snapshots[1 - k].slot = -1;
  snap.w = w;
  snap.h = h;
  snap.scale = s;
  snap.wide = wide != nullptr ? 1 : 0;
  gl_gen.newest = k;
  return 1;
}

const gl_frame_snapshot* gl_framegen_snapshot_of(i32 slot) {
  for (const gl_frame_snapshot& s : gl_gen.snapshots)
    if (slot >= 0 && s.slot == slot && s.surface.fbo != 0) return &s;
  return nullptr;
}

namespace {

// Where a frame's positions sit inside its native-wide picture: its margin
// when it was presented native-wide, else 0.
float wide_offset_of(const gl_capture_slot& c) {
  return c.wide_present && c.wide_width > 0 ? static_cast<float>(c.wide_margin) : 0.0f;
}

// The reprojection of the newer list's snapshot toward the pose at the
// fraction into the generation target (a native-wide frame: into the
// native-wide generation target, across the whole native-wide width, with
// the picture's positions shifted by the margin); 1 when it succeeded.
int reproject(const gl_generated_frame& f, const gl_capture_slot& newer, i32 y0, i32 h) {
  const bool wide = newer.wide_present != 0;
  const gl_frame_snapshot* src = gl_framegen_snapshot_of(f.newer);
  const i32 s = wide ? gl_gen.wide_scale : gl_gen.target_scale;
  const i32 w = wide ? gl_gen.wide_width : newer.display_w;
  if (src == nullptr || (src->wide != 0) != wide || src->w != w || src->h != h || src->scale != s) return 0;
  const gl_frame_snapshot* prev = gl_framegen_snapshot_of(f.older);
  const gl_capture_slot& older = gl_capture.slots[f.older];
  const framegen_capture_list* list = &newer.list;
  const framegen_capture_list* other = &older.list;
  static std::vector<u8> sprite;
  static gl_rp_vertices classes{};
  sprite.assign(list->count + 1, 0);
  classes.count = 0;
  gl_reproject_job job{};
  job.source_texture = src->surface.texture;
  job.previous_texture =
      prev != nullptr && prev->wide == src->wide && prev->w == src->w && prev->h == src->h && prev->scale == s
          ? prev->surface.texture
          : 0;
  job.target_fbo = wide ? gl_gen.wide_target.fbo : gl_gen.target.fbo;
  job.x = wide ? 0 : newer.display_x;
  job.y = y0;
  job.w = w;
  job.h = h;
  job.x_offset = wide_offset_of(newer);
  job.scale = s;
  const float other_offset = gl_reproject_other_offset(job.x_offset, wide_offset_of(newer), wide_offset_of(older));
  gl_reproject_view_params(list, f.placement, job.views);
  if (!gl_reproject_class_primitives(list, other, f.placement, f.solve, job.views, job.x_offset, other_offset,
                                     sprite.data(), &classes))
    return 0;
  job.classes = &classes;
  gl_reproject_motion_rows(f.solve, f.fraction, job.motion);
  // The picture itself first: where no moved cell lands and where the
  // class map keeps the target, the real frame shows (not what an earlier
  // frame left in the target).
  gl_blit_rect_nearest(src->surface.fbo, job.target_fbo, 0, 0, job.x * s, job.y * s, w * s, h * s);
  return gl_reproject_run(&job);
}

}  // namespace

int gl_framegen_draw_generated(const gl_generated_frame& f) {
  if (f.older < 0 || f.older >= 4 || f.newer < 0 || f.newer >= 4 || f.older == f.newer) return 0;
  const gl_capture_slot& older = gl_capture.slots[f.older];
  const gl_capture_slot& newer = gl_capture.slots[f.newer];
  if (!older.valid || !newer.valid || gl_rs.vram_target.fbo == 0 || gl_rs.windowed) return 0;
  if (!gl_framegen_wide_ready(newer)) return 0;
  const bool wide = newer.wide_present != 0;
  const gl_capture_slot& source = f.source_older ? older : newer;
  i32 sy0 = 0, sy1 = 0, ny0 = 0, ny1 = 0;
  if (!slot_rows(source, &sy0, &sy1) || !slot_rows(newer, &ny0, &ny1)) return 0;
  if (source.display_x != newer.display_x || source.display_w != newer.display_w || sy1 - sy0 != ny1 - ny0)
    return 0;
  gl_flush_batches(GL_FLUSH_FRAMEGEN_DRAW_UNTEXTURED, GL_FLUSH_FRAMEGEN_DRAW_TEXTURED);
  if (!gl_reproject_targets_ensure(wide)) return 0;
  gl_wide_target* wide_buffer = wide ? wide_buffer_of(newer.display_x) : nullptr;
  if (wide && (wide_buffer == nullptr || wide_buffer->surface.width != gl_gen.wide_target.width ||
               wide_buffer->surface.height != gl_gen.wide_target.height))
    return 0;
  const i32 s = gl_gen.target_scale, ws = gl_gen.wide_scale;
  const i32 w = newer.display_w, h = ny1 - ny0;
  const bool has_views = f.solve != nullptr && f.solve->verdict == 1 && f.solve->views > 0;
  const double x = f.source_older ? 1.0 - f.fraction : f.fraction;
  bool warped = false;
  if (f.reproject && !f.source_older && has_views && f.placement != nullptr) {
    gl_generated_frame at = f;
    at.fraction = x;
    warped = reproject(at, newer, ny0, h) != 0;
    (warped ? framegen_stats.reprojected : framegen_stats.reproject_fallback).fetch_add(1, std::memory_order_relaxed);
  }
  // Without a reprojection the newer real frame's picture is the base
  // (native-wide: also its rows of the native-wide buffer, whole width).
  // A reprojected native-wide frame is its native-wide target alone.
  if (!warped) {
    gl_blit_rect_nearest(gl_rs.vram_target.fbo, gl_gen.target.fbo, newer.display_x * s, ny0 * s,
                         newer.display_x * s, ny0 * s, w * s, h * s);
    if (wide)
      gl_blit_rect_nearest(wide_buffer->surface.fbo, gl_gen.wide_target.fbo, 0, ny0 * ws, 0, ny0 * ws,
                           gl_gen.wide_target.width, h * ws);
  }
  // Until the frame is presented the native-wide generation target stands
  // in for the display buffer's native-wide buffer (bookkeeping included).
  const gl_wide_target wide_saved = wide ? *wide_buffer : gl_wide_target{};
  if (wide) wide_buffer->surface = gl_gen.wide_target;
  // Over it the source's captured list is redrawn with every triangle at
  // the in-between time (after a warp only what moves by itself); a
  // refused replay leaves the base or the warp as the frame.
  const i32 source_slot = f.source_older ? f.older : f.newer;
  const i32 other_slot = f.source_older ? f.newer : f.older;
  gl_replay_margins margins{};
  gl_replay_frame rf{source_slot, other_slot, x, &gl_gen.target, wide ? gl_gen.wide_target.fbo : 0u,
                     static_cast<u8>(warped ? 1 : 0), &margins};
  if (gl_replay_generated_frame(&rf, nullptr) == GL_REPLAY_DONE) ++gl_gen.replayed;
  // Where a moved view leaves its border uncovered the source frame shows:
  // its snapshot when one was kept, else its buffer while it is the one
  // displayed. The older frame's buffer is where the guest draws its next
  // frame meanwhile: without a snapshot the newer frame's pixels stand in.
  const gl_frame_snapshot* snap = margins.views > 0 ? gl_framegen_snapshot_of(source_slot) : nullptr;
  if (margins.views > 0 && !(wide && warped)) {
    const bool kept = snap != nullptr && !snap->wide && snap->w == w && snap->h == h && snap->scale == s;
    gl_gen.margin_strips += static_cast<u64>(gl_framegen_fill_margins(
        margins, kept ? snap->surface.fbo : gl_rs.vram_target.fbo, kept ? 0 : newer.display_x, kept ? 0 : ny0,
        gl_gen.target.fbo, newer.display_x, ny0, w, h, s));
  }
  if (margins.views > 0 && wide) {
    // The same borders of the native-wide picture.
    const i32 ww = gl_gen.wide_width;
    const bool kept = snap != nullptr && snap->wide && snap->w == ww && snap->h == h && snap->scale == ws;
    gl_gen.margin_strips += static_cast<u64>(
        gl_framegen_fill_wide_margins(margins, wide_offset_of(newer), kept ? snap->surface.fbo : wide_saved.surface.fbo,
                                      kept ? 0 : ny0, gl_gen.wide_target.fbo, ny0, ww, h, ws));
  }
  ++(warped ? gl_gen.reprojected : gl_gen.copied);
  ++gl_gen.drawn;
  if (!wide) return gl_present_generated(gl_gen.target.texture, s, newer.display_x, ny0, w, h, f.linear, f.fit_43);
  // The 4:3 centre of a copied frame goes into the native-wide target as
  // the real present puts the real frame's there; a reprojected one moved
  // its whole picture already.
  if (!warped) {
    const gl_surface real = gl_rs.vram_target;
    gl_rs.vram_target = gl_gen.target;
    gl_wide_copy_center(gl_gen.wide_target.fbo, newer.display_x);
    gl_rs.vram_target = real;
  }
  const int shown = gl_present_generated_wide(gl_gen.wide_target.texture, ws, gl_gen.wide_width, ny0, h, f.linear);
  *wide_buffer = wide_saved;
  return shown;
}

i32 gl_framegen_fill_margins(const gl_replay_margins& m, u32 src_fbo, i32 src_x, i32 src_y, u32 dst_fbo,
                             i32 dst_x, i32 dst_y, i32 w, i32 h, i32 scale) {
  if (src_fbo == 0 || dst_fbo == 0 || scale < 1) return 0;
  i32 blitted = 0;
  for (u32 v = 0; v < m.views && v < FRAMEGEN_MAX_VIEWS; ++v) {
    gl_margin_strip strips[4];
    const i32 n = gl_margin_strips(m.rect[v], m.gaps.edge[v], w, h, strips);
    for (i32 k = 0; k < n; ++k) {
      const gl_margin_strip& r = strips[k];
      gl_blit_rect_nearest(src_fbo, dst_fbo, (src_x + r.x) * scale, (src_y + r.y) * scale, (dst_x + r.x) * scale,
                           (dst_y + r.y) * scale, r.w * scale, r.h * scale);
      ++blitted;
    }
  }
  return blitted;
}

i32 gl_framegen_fill_wide_margins(const gl_replay_margins& m, float x_offset, u32 src_fbo, i32 src_y, u32 dst_fbo,
                                  i32 dst_y, i32 wide_w, i32 h, i32 scale) {
  gl_replay_margins shifted = m;
  for (u32 v = 0; v < shifted.views && v < FRAMEGEN_MAX_VIEWS; ++v) {
    shifted.rect[v][0] += x_offset;
    shifted.rect[v][2] += x_offset;
  }
  return gl_framegen_fill_margins(shifted, src_fbo, 0, src_y, dst_fbo, 0, dst_y, wide_w, h, scale);
}

namespace {

// The picture (uv of texture) into the output rectangle of the prepared
// window, then the post effects and the end of a generated frame.
int present_picture(u32 texture, const float uv[4], i32 ww, i32 wh, const gl_box& box, bool linear) {
  glBindFramebuffer(GL_FRAMEBUFFER, gl_window_fbo);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_DEPTH_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glViewport(box.x, wh - box.y - box.h, box.w, box.h);
  gl_present_blit(texture, uv, linear);
  if (gl_postfx_active()) gl_postfx_apply(false, false, box.x, wh - box.y - box.h, box.w, box.h);
  present_finish(true);
  return 1;
}

}  // namespace

int gl_present_generated(u32 texture, i32 scale, i32 x, i32 y, i32 w, i32 h, bool linear, bool fit_43) {
  i32 ww = 0, wh = 0;
  if (texture == 0 || w < 1 || h < 1 || scale < 1 || !gl_window_pixels(&ww, &wh)) return 0;
  const gl_box box = gl_present_window_prepare(ww, wh, fit_43);
  // Sampled as the real present samples the VRAM target, so that what did
  // not move shows the same pixels.
  float uv[4];
  gl_present_area_uv(x, y, w, h, scale, uv);
  return present_picture(texture, uv, ww, wh, box, gl_present_area_linear(w, h, scale, box.w, box.h, linear));
}

int gl_present_generated_wide(u32 wide_texture, i32 scale, i32 wide_width, i32 y, i32 h, bool linear) {
  i32 ww = 0, wh = 0;
  if (wide_texture == 0 || wide_width < 1 || h < 1 || scale < 1 || !gl_window_pixels(&ww, &wh)) return 0;
  // The display aspect's rectangle, black around it (no bezel).
  const gl_box box = gl_output_rect(ww, wh, false);
  gl_present_window_around(ww, wh, box, false);
  // Sampled as the real native-wide present samples its target.
  const float f = static_cast<float>(scale), tw = static_cast<float>(wide_width) * f, th = 512.0f * f;
  const float k = scale < 2 ? 0.5f : 0.5f / f;
  const float v0 = ((y & 511) * f + k) / th, v1 = (((y & 511) + h) * f - k) / th;
  const float uv[4] = {k / tw, v0, 1.0f - 2.0f * k / tw, v1 - v0};
  const bool shrink = scale >= 2 && (tw > box.w * 1.25f || h * f > box.h * 1.25f);
  return present_picture(wide_texture, uv, ww, wh, box, linear || shrink);
}
