#include "gl/draw/gl_batch.h"
#include "gl/draw/gl_batch_link.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl/gl_api.h"
#include "gl/gl_diag_rings.h"
#include "gl/draw/gl_direct_table.h"
#include "gl/draw/gl_draw_state.h"
#include "gl/draw/gl_draw_inputs.h"
#include "gl/draw/gl_flush_sites.h"
#include "gl/surfaces/gl_hires.h"
#include "gl/draw/gl_pgxp_depth.h"
#include "gl/present/gl_present_counters.h"
#include "gl/gl_renderer.h"
#include "gl/surfaces/gl_targets.h"
#include "gl/draw/gl_vram_track.h"
#include "gl/draw/gl_exact_raster.h"
#include "gl/gl_services.h"
#include "gl/draw/gl_hd_textures.h"
#include "hdtex/hd_services.h"
#include "gl/draw/textured_path.h"
#include "gpu/soft/soft.h"

gl_untextured_batch gl_ub;
gl_textured_batch gl_tb;
gl_flush_table gl_flush_stats_untextured, gl_flush_stats_textured;
u64 gl_textured_flush_count = 0;
double gl_textured_flush_ms = 0.0;
gl_deferred_queue gl_deferred;
gl_batch_hooks gl_hooks;

// ---- statistics ----

void gl_flush_stats_count(gl_flush_table* t, u32 id) {
  for (u32 i = 0; i < 128; ++i) {
    gl_flush_slot& s = t->slots[(id + i) & 127];
    if (s.count != 0 && s.id == id) {
      ++s.count;
      return;
    }
    if (s.count == 0) {
      s.id = id;
      s.count = 1;
      return;
    }
  }
}

void gl_batch_count_flush_reason(i32 batch, u32 id) {
  if (batch == 0 && gl_tb.count > 0) gl_flush_stats_count(&gl_flush_stats_textured, id);
  if (batch == 1 && (gl_ub.count > 0 || gl_ub.line_count > 0))
    gl_flush_stats_count(&gl_flush_stats_untextured, id);
}

u64 gl_flush_stats_get(const gl_flush_table* t, u32 id) {
  for (u32 i = 0; i < 128; ++i) {
    const gl_flush_slot& s = t->slots[(id + i) & 127];
    if (s.count == 0) return 0;
    if (s.id == id) return s.count;
  }
  return 0;
}

// ---- shared drawing steps ----

// The target-dependent uniforms of both primitive programs.
static void set_target_uniforms(float shift, float xoff, float xhalf, float xscale,
                                float xcenter) {
  const struct {
    u32 id;
    const gl_primitive_uniforms* u;
  } progs[2] = {{gl_rs.prog_untextured.id, &gl_rs.uni_untextured},
                {gl_rs.prog_textured.id, &gl_rs.uni_textured}};
  for (const auto& p : progs) {
    glUseProgram(p.id);
    glUniform1f(p.u->u_shift, shift);
    glUniform1f(p.u->u_xoff, xoff);
    glUniform1f(p.u->u_xhalf, xhalf);
    glUniform1f(p.u->u_xscale, xscale);
    glUniform1f(p.u->u_xcenter, xcenter);
  }
}

static void reset_target_uniforms() {
  set_target_uniforms(gl_rs.shift_target, 0.0f, 512.0f, 1.0f, 0.0f);
}

// The GL state every flush leaves behind.
static void reset_state() {
  glDisable(GL_BLEND);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Draws untextured vertices into the bound framebuffer (scissor already set).
// lines: 0 triangles, 1 lines, 2 points.
static void draw_untextured(const gl_untextured_vertex* v, i32 count, u8 lines, i32 cls,
                            bool set_mask, bool check_mask, u8 depth_mode, bool is_3d,
                            i32 line_count) {
  glUseProgram(gl_rs.prog_untextured.id);
  gl_apply_blend_mode(cls, set_mask, check_mask);
  if (lines || line_count > 0) glLineWidth(static_cast<float>(gl_rs.hr_scale));
  glBindVertexArray(gl_rs.vao_untextured);
  glBindBuffer(GL_ARRAY_BUFFER, gl_rs.vbo_untextured);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>((count + 2 * line_count) * sizeof *v), v,
               GL_STREAM_DRAW);
  gl_pgxp_depth_state(depth_mode, false);
  const auto draw = [&] {
    if (line_count > 0)
      gl_draw_line_runs(count, line_count);
    else
      glDrawArrays(lines == 2 ? GL_POINTS : lines ? GL_LINES : GL_TRIANGLES, 0, count);
  };
  draw();
  if (gl_draw_in.bloom && depth_mode != GL_BATCH_DEPTH_WRITE_ONLY) {
    // Bloom sources in stencil bit 1: opaque drawing clears the mark, 3D
    // geometry and additive blends set it; colour stays untouched.
    const gl_primitive_uniforms& u = gl_rs.uni_untextured;
    const bool opaque = cls < 0, plain = line_count == 0;
    glUniform1i(u.u_badd, (cls == 1 || cls == 3) ? 1 : 0);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    if (opaque && !(is_3d && plain)) {
      glStencilFunc(GL_ALWAYS, 0, 2);
      glUniform1i(u.u_bcls, 2);
      draw();
    }
    if (!(opaque && !is_3d && plain)) {
      glStencilFunc(GL_ALWAYS, 2, 2);
      glUniform1i(u.u_bcls, 1);
      draw();
    }
    gl_apply_blend_mode(cls, set_mask, check_mask);
  }
  gl_pgxp_depth_pass_end(depth_mode, false, count);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

static void bind_textures(u32 texture, u32 palette, u32 replacement) {
  const gl_primitive_uniforms& u = gl_rs.uni_textured;
  glUseProgram(gl_rs.prog_textured.id);
  glUniform1i(u.u_vram, 0);
  glUniform1i(u.u_palette, 1);
  glUniform1i(u.u_hd_texture, 2);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture != 0 ? texture : gl_rs.vram_raw_1x);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, palette != 0 ? palette : gl_rs.vram_raw_1x);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, replacement != 0 ? replacement : gl_rs.vram_color_1x);
  glActiveTexture(GL_TEXTURE0);
}

static void unbind_textures() {
  for (u32 unit : {GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
}

static void draw_textured(const gl_textured_vertex* v, i32 count, i32 cls, bool set_mask,
                          bool check_mask, u8 depth_mode, bool is_3d, u32 texture, u32 palette,
                          u32 replacement, bool track_stencil) {
  bind_textures(texture, palette, replacement);
  glUniform1i(gl_rs.uni_textured.u_maskset, set_mask ? 1 : 0);
  gl_apply_blend_mode(cls, set_mask, check_mask);
  glBindVertexArray(gl_rs.vao_textured);
  glBindBuffer(GL_ARRAY_BUFFER, gl_rs.vbo_textured);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof *v), v, GL_STREAM_DRAW);
  gl_pgxp_depth_state(depth_mode, true);
  gl_draw_batch_masked(count, cls, set_mask, check_mask, track_stencil, is_3d);
  gl_pgxp_depth_pass_end(depth_mode, true, count);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  unbind_textures();
}

void gl_draw_line_runs(i32 triangle_count, i32 line_count) {
  glLineWidth(static_cast<float>(gl_rs.hr_scale));
  i32 done = 0;  // triangles drawn up to this vertex
  i32 i = 0;
  while (i < line_count) {
    i32 j = i + 1;
    while (j < line_count && gl_ub.line_list[j].quad_start == gl_ub.line_list[j - 1].quad_start + 6)
      ++j;
    const i32 start = gl_ub.line_list[i].quad_start;
    if (start > done) glDrawArrays(GL_TRIANGLES, done, start - done);
    glDrawArrays(GL_LINES, triangle_count + 2 * i, 2 * (j - i));
    done = start + 6 * (j - i);
    i = j;
  }
  if (triangle_count > done) glDrawArrays(GL_TRIANGLES, done, triangle_count - done);
}

// ---- deferred queue ----

static bool area_overlaps_window(i32 left, i32 right) {
  for (int i = 0; i < gl_hires.count; ++i)
    if (left < gl_hires.windows[i].x1 && right + 1 > gl_hires.windows[i].x0) return true;
  return false;
}

gl_deferred_record* gl_batch_append(u8 kind, const void* vertices, i32 count,
                                    i32 floats_per_vertex) {
  gl_deferred_queue& q = gl_deferred;
  const u64 need = static_cast<u64>(count) * static_cast<u64>(floats_per_vertex);
  if (q.count == q.capacity) {
    const i32 cap = q.capacity == 0 ? 256 : q.capacity * 2;
    void* p = std::realloc(q.records, static_cast<size_t>(cap) * sizeof *q.records);
    if (p == nullptr) {
      gl_flush_hires_window_updates();
      return nullptr;
    }
    q.records = static_cast<gl_deferred_record*>(p);
    q.capacity = cap;
  }
  if (q.used + need > q.pool_capacity) {
    u64 cap = q.pool_capacity == 0 ? 65536 : q.pool_capacity;
    while (cap < q.used + need) cap *= 2;
    void* p = std::realloc(q.pool, static_cast<size_t>(cap) * sizeof(float));
    if (p == nullptr) {
      gl_flush_hires_window_updates();
      return nullptr;
    }
    q.pool = static_cast<float*>(p);
    q.pool_capacity = cap;
  }
  gl_deferred_record& r = q.records[q.count++];
  r = gl_deferred_record{};
  r.kind = kind;
  r.first_float = q.used;
  r.count = count;
  r.check_mask = static_cast<u8>(gl_rs.check_mask_bit);
  r.area_left = gl_rs.draw_area_left;
  r.area_top = gl_rs.draw_area_top;
  r.area_right = gl_rs.draw_area_right;
  r.area_bottom = gl_rs.draw_area_bottom;
  r.x_scale = 1.0f;
  std::memcpy(q.pool + q.used, vertices, static_cast<size_t>(need) * sizeof(float));
  q.used += need;
  return &r;
}

void gl_deferred_release() {
  std::free(gl_deferred.records);
  std::free(gl_deferred.pool);
  gl_deferred = gl_deferred_queue{};
}

static void replay_record(const gl_deferred_record& r) {
  const float* v = gl_deferred.pool + r.first_float;
  if (r.kind == 1)
    draw_textured(reinterpret_cast<const gl_textured_vertex*>(v), r.count, r.cls, r.set_mask,
                  r.check_mask, r.depth_mode, false, r.texture, r.palette, r.replacement, false);
  else
    draw_untextured(reinterpret_cast<const gl_untextured_vertex*>(v), r.count, false, r.cls,
                    r.set_mask, r.check_mask, r.depth_mode, false, 0);
}

void gl_flush_hires_window_updates() {
  gl_deferred_queue& q = gl_deferred;
  if (q.count == 0 || !gl_rs.gl_active) {
    q.count = 0;
    q.used = 0;
    return;
  }
  // Taken first so that a draw below that asks for a replay finds it empty.
  const i32 n = q.count;
  q.count = 0;
  const i32 s = gl_rs.effective_scale;
  if (gl_rs.windowed) {
    for (int w = 0; w < gl_hires.count; ++w) {
      const hires_window& win = gl_hires.windows[w];
      const i32 ww = win.x1 - win.x0;
      bool bound = false;
      for (i32 k = 0; k < n; ++k) {
        const gl_deferred_record& r = q.records[k];
        if (r.wide_target != 0) continue;
        const i32 x0 = std::max(r.area_left, win.x0), x1 = std::min(r.area_right + 1, win.x1);
        const i32 y0 = std::max(r.area_top, 0), y1 = std::min(r.area_bottom, 511) + 1;
        if (x1 <= x0 || y1 <= y0) continue;
        if (!bound) {
          glBindFramebuffer(GL_FRAMEBUFFER, win.surface.fbo);
          glViewport(0, 0, s * ww, 512 * s);
          set_target_uniforms(gl_rs.shift_effective, static_cast<float>(-win.x0),
                              static_cast<float>(ww) / 2.0f, 1.0f, 0.0f);
          glEnable(GL_SCISSOR_TEST);
          bound = true;
        }
        glScissor((x0 - win.x0) * s, y0 * s, (x1 - x0) * s, (y1 - y0) * s);
        replay_record(r);
      }
    }
  }
  u32 bound_target = 0;
  for (i32 k = 0; k < n; ++k) {
    const gl_deferred_record& r = q.records[k];
    if (r.wide_target == 0) continue;
    if (r.wide_target != bound_target) {
      glBindFramebuffer(GL_FRAMEBUFFER, r.wide_target);
      glViewport(0, 0, gl_wide.width * s, 512 * s);
      bound_target = r.wide_target;
    }
    set_target_uniforms(gl_rs.shift_effective, static_cast<float>(r.x_offset),
                        static_cast<float>(gl_wide.width) / 2.0f, r.x_scale, r.x_center);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.scissor[0] * s, r.scissor[1] * s, r.scissor[2] * s, r.scissor[3] * s);
    replay_record(r);
  }
  reset_target_uniforms();
  reset_state();
  if (!gl_rs.windowed) gl_bind_vram_target(false);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  q.used = 0;
}

// A flushed batch is repeated into the windows its drawing area reaches.
static void defer_for_windows(u8 kind, const void* v, i32 count, i32 floats, i32 cls, u8 set_mask,
                              u8 depth_mode, u32 texture, u32 palette, u32 replacement) {
  if (!gl_rs.windowed || gl_hires.count == 0) return;
  if (!area_overlaps_window(gl_rs.draw_area_left, gl_rs.draw_area_right)) return;
  gl_deferred_record* r = gl_batch_append(kind, v, count, floats);
  if (r == nullptr) return;
  r->cls = static_cast<i8>(cls);
  r->set_mask = set_mask;
  r->depth_mode = depth_mode;
  r->texture = texture;
  r->palette = palette;
  r->replacement = replacement;
}

// ---- whole levels after averages ----

// The software renderer averages (mode 0) as (b + f) >> 1 per 5-bit level;
// the blend leaves half a level in the 8-bit surface, which a later average
// over the same pixel carries on until the pixel reads one level high. At 1x
// with accurate blending and no texture filtering the surface otherwise
// holds whole levels, so the boxes that averages drew are brought back to
// them (through copy_scratch) before another average blends over them. The
// raw image packs whole levels anyway (byte >> 3).
bool gl_average_levels_settle() {
  return gl_rs.accurate_blending != 0 && gl_rs.hr_scale == 1 && gl_rs.effective_scale == 1 &&
         !gl_rs.windowed && gl_get_texture_filter() == 0 && !gl_rs.prog_copy.failed &&
         gl_rs.prog_copy.id != 0 && gl_rs.copy_scratch.fbo != 0;
}

namespace {
// The boxes of the averages queued in one batch, and the batch's flush
// count they belong to (a flush empties them).
struct queued_averages {
  gl_rect box;
  u64 of = 0;
};
gl_rect s_unsettled;        // boxes of averages drawn since the last settling
u64 s_untextured_flushes;   // untextured flushes so far
queued_averages s_untextured_averages;
u64 s_textured_flushes;     // the same for the textured batch
queued_averages s_textured_averages;
}  // namespace

u64 gl_batch_flushes() { return s_untextured_flushes + s_textured_flushes; }

static bool boxes_touch(const gl_rect& r, const gl_rect& b) {
  return r.valid && b.valid && b.x0 <= r.x1 && b.x1 >= r.x0 && b.y0 <= r.y1 && b.y1 >= r.y0;
}

// Whether an average over `box` would blend over one queued in the batch
// that has been flushed `flushes` times.
static bool touches_queued(const queued_averages& q, u64 flushes, const gl_rect& box) {
  return q.of == flushes && boxes_touch(q.box, box);
}
static void note_queued(queued_averages* q, u64 flushes, const gl_rect& box) {
  if (q->of != flushes) *q = queued_averages{gl_rect{}, flushes};
  if (box.valid) gl_rect_unite(&q->box, box.x0, box.y0, box.x1, box.y1);
}

// The inclusive VRAM box of the pixels that n vertices of `floats` floats
// each (x, y first) may cover: pixel centres of triangles, one pixel around
// the ends of lines; clipped to the drawing area, not valid when empty.
static gl_rect box_of(const float* v, i32 n, i32 floats, bool lines) {
  gl_rect r{};
  if (n <= 0) return r;
  float fx0 = v[0], fy0 = v[1], fx1 = v[0], fy1 = v[1];
  for (i32 i = 1; i < n; ++i) {
    const float* p = v + static_cast<size_t>(i) * floats;
    fx0 = std::min(fx0, p[0]), fy0 = std::min(fy0, p[1]);
    fx1 = std::max(fx1, p[0]), fy1 = std::max(fy1, p[1]);
  }
  if (!(std::isfinite(fx0) && std::isfinite(fy0) && std::isfinite(fx1) && std::isfinite(fy1)))
    return r;
  // A triangle covers the native pixels with a target pixel whose centre,
  // moved by the position rule's shift, lies in [min, max).
  const float s = static_cast<float>(std::max(gl_rs.hr_scale, 1)), u = gl_rs.shift_target;
  auto first = [&](float f) {
    f = std::max(f, -2.0f);
    return static_cast<i32>(lines ? std::floor(f) - 1.0f : std::ceil(f + u - 1.0f + 0.5f / s));
  };
  auto last = [&](float f) {
    f = std::min(f, 1026.0f);
    return static_cast<i32>(lines ? std::floor(f) + 1.0f : std::ceil(f + u - 0.5f / s) - 1.0f);
  };
  r.x0 = std::max({first(fx0), gl_rs.draw_area_left, 0});
  r.y0 = std::max({first(fy0), gl_rs.draw_area_top, 0});
  r.x1 = std::min({last(fx1), gl_rs.draw_area_right, 1023});
  r.y1 = std::min({last(fy1), gl_rs.draw_area_bottom, 511});
  r.valid = r.x1 >= r.x0 && r.y1 >= r.y0;
  return r;
}

// A batch drawn out: its box in the coherence ring.
static void note_flush(const gl_rect& box) {
  if (box.valid) gl_coh_push(gl_diag_frame(), GL_COH_FLUSH, box.x0, box.y0, box.x1, box.y1);
}

// Brings the box of the VRAM surface to whole levels; the mask bits stay.
static void settle_box(const gl_rect& r) {
  const i32 w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
  static bool refused = false;
  gl_surface& c = gl_rs.copy_scratch;
  if (!gl_resize_texture_checked(c.texture, &c.width, &c.height, w, h, "copy/stencil scratch",
                                 &refused))
    return;
  gl_blit_fbo(gl_rs.vram_target.fbo, c.fbo, r.x0, r.y0, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
  gl_bind_vram_target(false);
  glScissor(r.x0, r.y0, w, h);
  const u32 p = gl_copy_scratch_quad(r.x0, r.y0, w, h, false);
  glUniform1i(glGetUniformLocation(p, "u_stp_pass"), 0);
  glUniform1i(glGetUniformLocation(p, "u_levels"), 1);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_DEPTH_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glUniform1i(glGetUniformLocation(p, "u_levels"), 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindVertexArray(0);
  glUseProgram(0);
  ++gl_average_settles;
}

u64 gl_average_settles = 0;

void gl_average_levels_flush() {
  if (s_unsettled.valid && gl_rs.gl_active && gl_average_levels_settle()) {
    settle_box(s_unsettled);
    reset_state();
  }
  s_unsettled = gl_rect{};
}

// Before an average draws over `box`: what earlier averages left there is
// settled first. Afterwards the box joins the unsettled ones.
static void before_average(const gl_rect& box) {
  if (boxes_touch(s_unsettled, box)) gl_average_levels_flush();
}
static void after_average(const gl_rect& box) {
  if (box.valid) gl_rect_unite(&s_unsettled, box.x0, box.y0, box.x1, box.y1);
}

// Whether a textured batch averages: its blend key is mode 0, or it blends
// per fragment and a vertex carries mode 0.
static bool averages_in(const gl_textured_vertex* v, i32 count, i32 cls) {
  if (cls == 0) return true;
  if (cls != GL_CLASS_DUAL) return false;
  for (i32 i = 0; i < count; ++i)
    if ((static_cast<i32>(v[i].semi) & 7) == 1) return true;
  return false;
}

// ---- flushing ----

void gl_flush_untextured_batch(u32 reason) {
  gl_untextured_batch& b = gl_ub;
  if (b.count == 0 && b.line_count == 0) return;
  if (reason != 0) gl_flush_stats_count(&gl_flush_stats_untextured, reason);
  if (!gl_rs.gl_active || gl_rs.prog_untextured.failed) {
    b.count = b.line_count = 0;
    return;
  }
  if (gl_hooks.wide_stencil_prepare != nullptr) gl_hooks.wide_stencil_prepare();
  if (b.lines && !(gl_rs.windowed && gl_hires.count > 0)) gl_flush_hires_window_updates();
  const i32 count = b.count, lines = b.line_count;
  // The line list travels after the batch's vertices.
  for (i32 i = 0; i < lines; ++i) {
    b.v[count + 2 * i] = b.line_list[i].a;
    b.v[count + 2 * i + 1] = b.line_list[i].b;
  }
  b.count = b.line_count = 0;
  ++s_untextured_flushes;
  const bool averages = b.cls == 0 && gl_average_levels_settle();
  const gl_rect box = box_of(&b.v[0].x, count + 2 * lines, sizeof(gl_untextured_vertex) / sizeof(float),
                             b.lines != 0 || lines > 0);
  note_flush(box);
  if (averages) before_average(box);
  gl_bind_vram_target(true);
  draw_untextured(b.v, count, b.lines, b.cls, b.set_mask != 0, gl_rs.check_mask_bit != 0,
                  b.depth_mode, b.is_3d != 0, lines);
  if (averages) after_average(box);
  if (gl_hooks.wide_copy != nullptr && !b.lines) gl_hooks.wide_copy(2, b.v, count);
  if (!b.lines)
    defer_for_windows(2, b.v, count, 6, b.cls, b.set_mask, b.depth_mode, 0, 0, 0);
  reset_state();
}

static void cover_textured(gl_textured_vertex* v);

void gl_flush_textured_batch(u32 reason) {
  gl_textured_batch& b = gl_tb;
  if (b.count == 0) return;
  if (reason != 0) gl_flush_stats_count(&gl_flush_stats_textured, reason);
  const i32 count = b.count;
  b.count = 0;
  ++s_textured_flushes;
  if (!gl_rs.gl_active || gl_rs.prog_textured.failed) {
    gl_exact_raster_done();
    return;
  }
  const auto t0 = std::chrono::steady_clock::now();
  if (gl_hooks.wide_stencil_prepare != nullptr) gl_hooks.wide_stencil_prepare();
  // The queued triangles take the coverage move as they are drawn.
  for (i32 i = 0; i + 3 <= count; i += 3) cover_textured(b.v + i);
  const bool averages =
      b.replacement == 0 && averages_in(b.v, count, b.cls) && gl_average_levels_settle();
  const gl_rect box = box_of(&b.v[0].x, count, sizeof(gl_textured_vertex) / sizeof(float), false);
  note_flush(box);
  if (averages) before_average(box);
  gl_bind_vram_target(true);
  // Only this draw into the VRAM surface walks the rasteriser's rows; the
  // copies for windows and wide targets draw the plain triangles.
  gl_exact_raster_bind(count / 3);
  draw_textured(b.v, count, b.cls, b.set_mask != 0, gl_rs.check_mask_bit != 0, b.depth_mode,
                b.is_3d != 0, b.texture, b.palette, b.replacement, true);
  gl_exact_raster_done();
  if (averages) after_average(box);
  if (gl_hooks.wide_copy != nullptr) gl_hooks.wide_copy(1, b.v, count);
  defer_for_windows(1, b.v, count, 27, b.cls, b.set_mask, b.depth_mode, b.texture, b.palette,
                    b.replacement);
  reset_state();
  ++gl_textured_flush_count;
  gl_textured_flush_ms +=
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void gl_flush_batches(u32 untextured_reason, u32 textured_reason) {
  gl_flush_untextured_batch(untextured_reason);
  gl_flush_textured_batch(textured_reason);
}

// ---- coverage ----

// GL's own triangles cover a pixel of the target when the point on its
// right-hand edge at the top of its row lies inside, as the software
// rasteriser's edge walk draws integer vertices: a slanted left edge starts
// on the pixel it enters, a slanted right edge ends before the pixel it
// leaves through, each row's ends come from the edges at the row's top, and
// axis-aligned edges stay where they are. The position rule of the programs
// puts a pixel's centre a little right of and below its top-left corner
// (u_shift); the vertices move by the rest, so that the centre falls 1/64 of
// a target pixel left of the right-hand edge on the row's top, at every
// internal scale. In windowed mode the windows' scale speaks (the picture
// is theirs); the 1x surface then tests at the pixel's centre on the row's
// top, which is the same for axis-aligned edges.
static void cover_move(float* dx, float* dy) {
  const i32 n = gl_rs.windowed ? gl_rs.effective_scale : gl_rs.hr_scale;
  const float s = static_cast<float>(std::max(n, 1));
  const float u = gl_rs.windowed ? gl_rs.shift_effective : gl_rs.shift_target;
  *dx = (-0.5f + 1.0f / 64.0f) / s - u;
  *dy = 0.5f / s - u;
}

// The gradient of the plane through (x[i], y[i], a[i]); false for a
// triangle without area.
static bool plane_gradient(const double x[3], const double y[3], const double a[3], double* gx,
                           double* gy) {
  const double x1 = x[1] - x[0], y1 = y[1] - y[0], x2 = x[2] - x[0], y2 = y[2] - y[0];
  const double det = x1 * y2 - x2 * y1;
  if (det == 0.0 || !std::isfinite(det)) return false;
  const double a1 = a[1] - a[0], a2 = a[2] - a[0];
  *gx = (a1 * y2 - a2 * y1) / det;
  *gy = (x1 * a2 - x2 * a1) / det;
  return std::isfinite(*gx) && std::isfinite(*gy);
}

// Moves a triangle's attribute planes with its vertices: the attribute at
// each vertex becomes the plane's value where the vertex moves to, so that
// every pixel keeps the value it had before the move.
static void move_attributes(const double x[3], const double y[3], float* const attr[3],
                            double dx, double dy) {
  const double a[3] = {*attr[0], *attr[1], *attr[2]};
  if (a[0] == a[1] && a[1] == a[2]) return;
  double gx, gy;
  if (!plane_gradient(x, y, a, &gx, &gy)) return;
  for (int i = 0; i < 3; ++i) *attr[i] = static_cast<float>(a[i] + gx * dx + gy * dy);
}

static void cover_untextured(gl_untextured_vertex* v) {
  float dx, dy;
  cover_move(&dx, &dy);
  const double x[3] = {v[0].x, v[1].x, v[2].x}, y[3] = {v[0].y, v[1].y, v[2].y};
  float* r[3] = {&v[0].r, &v[1].r, &v[2].r};
  float* g[3] = {&v[0].g, &v[1].g, &v[2].g};
  float* b[3] = {&v[0].b, &v[1].b, &v[2].b};
  for (float* const* c : {r, g, b}) move_attributes(x, y, c, dx, dy);
  for (int i = 0; i < 3; ++i) v[i].x += dx, v[i].y += dy;
}

// A textured triangle's texel coordinates and shades move with it; with
// perspective weights, the weight and the weighted attributes (the planes
// the interpolation is linear in) move, and the attributes follow from them.
static void cover_textured(gl_textured_vertex* v) {
  float dx, dy;
  cover_move(&dx, &dy);
  const double x[3] = {v[0].x, v[1].x, v[2].x}, y[3] = {v[0].y, v[1].y, v[2].y};
  const bool persp = v[0].q > 0 && v[1].q > 0 && v[2].q > 0;
  float* u[3] = {&v[0].u, &v[1].u, &v[2].u};
  float* t[3] = {&v[0].v, &v[1].v, &v[2].v};
  float* r[3] = {&v[0].r, &v[1].r, &v[2].r};
  float* g[3] = {&v[0].g, &v[1].g, &v[2].g};
  float* b[3] = {&v[0].b, &v[1].b, &v[2].b};
  bool moved = false;
  if (persp) {
    const double q[3] = {v[0].q, v[1].q, v[2].q};
    double qx, qy;
    if (plane_gradient(x, y, q, &qx, &qy)) {
      double nq[3];
      bool ok = true;
      for (int i = 0; i < 3; ++i) {
        nq[i] = q[i] + qx * dx + qy * dy;
        ok = ok && nq[i] > 0 && std::isfinite(nq[i]);
      }
      if (ok) {
        for (float* const* c : {u, t, r, g, b}) {
          double w[3] = {*c[0] * q[0], *c[1] * q[1], *c[2] * q[2]}, wx, wy;
          if (!plane_gradient(x, y, w, &wx, &wy)) continue;
          for (int i = 0; i < 3; ++i) *c[i] = static_cast<float>((w[i] + wx * dx + wy * dy) / nq[i]);
        }
        for (int i = 0; i < 3; ++i) v[i].q = static_cast<float>(nq[i]);
        moved = true;
      }
    }
  }
  if (!moved)
    for (float* const* c : {u, t, r, g, b}) move_attributes(x, y, c, dx, dy);
  for (int i = 0; i < 3; ++i) v[i].x += dx, v[i].y += dy;
}

// ---- queueing ----

// Uploads the CPU side's pending rectangles once nothing queued can be
// drawn after them out of order.
static void upload_pending() {
  if (gl_vram_dirty.count == 0) return;
  gl_flush_batches(GL_FLUSH_UPLOAD_PENDING, GL_FLUSH_UPLOAD_PENDING);
  gl_upload_dirty_rects();
}

static float colour_of(u16 c, i32 shift) {
  return static_cast<float>(((c >> shift) & 31) * 8) / 255.0f;
}

static gl_untextured_vertex make_vertex(float x, float y, u16 c, float alpha) {
  return {x, y, colour_of(c, 0), colour_of(c, 5), colour_of(c, 10), alpha};
}

// An opaque triangle with precision depth, all of it beyond the near limit,
// is depth-tested (the depth buffer cleared first when it is due). NaN
// depths are skipped; a triangle without any valid depth is not tested.
static u8 triangle_depth_mode(i32 cls, bool has_depth) {
  if (cls < 0 && gl_pgxp_cfg.depth && has_depth &&
      pgxp_depth_far_enough(gl_pgxp.z, gl_pgxp_depth_near())) {
    gl_pgxp_depth_change_check();
    return GL_BATCH_DEPTH_TEST;
  }
  return GL_BATCH_DEPTH_NONE;
}

static bool wide_current() {
  return gl_hooks.wide_target_current != nullptr && gl_hooks.wide_target_current();
}

// The primitive's backdrop-stretch class, counted for the present latch
// while a native-wide target is current.
static i32 stretch_class(const float* xs, i32 n) {
  const i32 c = gl_hooks.prim_in_wide_view != nullptr ? gl_hooks.prim_in_wide_view(xs, n) : 0;
  if (wide_current()) ++(c != 0 ? gl_frame_counts.stretched : gl_frame_counts.other);
  return c;
}

// Opens the batch for a key, flushing what is queued under another key or
// when `room` vertices do not fit below `limit`.
static void batch_key(bool lines, i32 cls, u8 stretch, u8 depth_mode, u8 is_3d, i32 limit,
                      u32 key_reason, u32 full_reason) {
  gl_untextured_batch& b = gl_ub;
  const bool same = b.lines == (lines ? 1 : 0) && b.cls == cls &&
                    b.set_mask == (gl_rs.set_mask_bit ? 1 : 0) && b.stretch == stretch &&
                    b.depth_mode == depth_mode && b.is_3d == is_3d;
  if (b.count > 0 && !same) gl_flush_untextured_batch(key_reason);
  if (b.count >= limit) gl_flush_untextured_batch(full_reason);
  b.lines = lines ? 1 : 0;
  b.cls = static_cast<i8>(cls);
  b.set_mask = gl_rs.set_mask_bit ? 1 : 0;
  b.stretch = stretch;
  b.depth_mode = depth_mode;
  b.is_3d = is_3d;
}

// A 1x line for GL's diamond-exit rule as the console steps it: walked from
// its upper end (its left end on a horizontal line), its lower end pulled a
// quarter pixel back along the major axis so that the end pixel is not
// drawn, and both ends moved on the minor axis from the pixel centre to just
// past the pixel's near edge, so that each step takes the floor of the minor
// position as the console's stepping does. A line of no length becomes a
// half-pixel one that draws its pixel.
static void extend_line_end(gl_untextured_vertex* a, gl_untextured_vertex* b) {
  if (b->y < a->y || (b->y == a->y && b->x < a->x)) std::swap(*a, *b);
  const float dx = b->x - a->x, dy = b->y - a->y;
  // From the centre (the position shift puts vertices just left of and
  // above it) to 1/32 past the near edge.
  const float minor = 1.0f / 32.0f - gl_rs.shift_target;
  const float back = 0.25f;
  if (std::fabs(dx) >= std::fabs(dy)) {
    if (dx != 0) {
      const float sx = dx < 0 ? -1.0f : 1.0f;
      b->x -= back * sx;
      b->y -= back * dy / std::fabs(dx);
    } else {
      b->x += 0.5f;  // a line of no length draws its one pixel
    }
    a->y += minor, b->y += minor;
  } else {
    b->y -= back;
    b->x -= back * dx / dy;
    a->x += minor, b->x += minor;
  }
}

// The one-native-pixel-wide quad of a line (six vertices).
static void line_quad(const gl_untextured_vertex& a0, const gl_untextured_vertex& b0,
                      gl_untextured_vertex* out) {
  gl_untextured_vertex a = a0, b = b0;
  a.x += 0.5f, a.y += 0.5f, b.x += 0.5f, b.y += 0.5f;
  const float dx = b.x - a.x, dy = b.y - a.y;
  float ox, oy;  // half-pixel push along the line
  bool x_major = std::fabs(dy) <= std::fabs(dx);
  if (x_major) {
    ox = dx == 0 ? 0.5f : 0.5f * (dx < 0 ? -1.0f : 1.0f);
    oy = dx == 0 ? 0.0f : 0.5f * dy / std::fabs(dx);
  } else {
    oy = 0.5f * (dy < 0 ? -1.0f : 1.0f);
    ox = 0.5f * dx / std::fabs(dy);
  }
  if (dx == 0 && dy == 0) ox = 0.5f, oy = 0.0f;
  a.x -= ox, a.y -= oy, b.x += ox, b.y += oy;
  gl_untextured_vertex a1 = a, a2 = a, b1 = b, b2 = b;
  if (x_major) {
    a1.y -= 0.5f, a2.y += 0.5f, b1.y -= 0.5f, b2.y += 0.5f;
  } else {
    a1.x -= 0.5f, a2.x += 0.5f, b1.x -= 0.5f, b2.x += 0.5f;
  }
  out[0] = a1, out[1] = b1, out[2] = a2;
  out[3] = b1, out[4] = b2, out[5] = a2;
}

// A 1x line as the software rasteriser's points, each a one-pixel point
// at its pixel's centre with the colour interpolated from the walk's start.
static i32 line_points(const gl_untextured_vertex& a, const gl_untextured_vertex& b,
                       gl_untextured_vertex* out) {
  static soft_line_point pts[GL_UNTEXTURED_VERTICES];
  bool from_b = false;
  const i32 x0 = static_cast<i32>(a.x), y0 = static_cast<i32>(a.y);
  const i32 x1 = static_cast<i32>(b.x), y1 = static_cast<i32>(b.y);
  const i32 n = std::min(soft_line_points(x0, y0, x1, y1, pts, GL_UNTEXTURED_VERTICES, &from_b),
                         GL_UNTEXTURED_VERTICES);
  const gl_untextured_vertex& s = from_b ? b : a;
  const gl_untextured_vertex& e = from_b ? a : b;
  const float steps = static_cast<float>(std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1}));
  for (i32 k = 0; k < n; ++k) {
    const float t = static_cast<float>(k) / steps;
    gl_untextured_vertex& v = out[k];
    v = s;
    v.x = static_cast<float>(pts[k].x), v.y = static_cast<float>(pts[k].y);
    v.r = s.r + t * (e.r - s.r), v.g = s.g + t * (e.g - s.g), v.b = s.b + t * (e.b - s.b);
  }
  return n;
}

static void draw_line_now(gl_untextured_vertex a, gl_untextured_vertex b, i32 cls) {
  gl_flush_untextured_batch(GL_FLUSH_LINE_NOW);
  gl_untextured_batch& ub = gl_ub;
  if (gl_rs.hr_scale <= 1) {
    ub.count = line_points(a, b, ub.v);
    ub.lines = 2;
  } else {
    line_quad(a, b, ub.v);
    ub.count = 6;
    ub.lines = 0;
  }
  ub.cls = static_cast<i8>(cls);
  ub.set_mask = gl_rs.set_mask_bit ? 1 : 0;
  ub.stretch = 0;
  ub.depth_mode = 0;
  ub.is_3d = 0;
  gl_flush_untextured_batch(GL_FLUSH_UNCOUNTED);
}

static void queue_primitive(i32 mode, const i32* xs, const i32* ys, const u16* colours, i32 count,
                            i32 cls) {
  gl_flush_textured_batch(GL_FLUSH_UPLOAD_PENDING);
  upload_pending();
  const bool tri = mode == GL_PRIM_TRIANGLES;
  const bool sub = tri && gl_pgxp.sub_valid;
  i32 x0 = xs[0], y0 = ys[0], x1 = xs[0], y1 = ys[0];
  for (i32 i = 1; i < count; ++i) {
    x0 = std::min(x0, xs[i]), y0 = std::min(y0, ys[i]);
    x1 = std::max(x1, xs[i]), y1 = std::max(y1, ys[i]);
  }
  gl_note_drawn_box(x0, y0, x1, y1, sub);
  float alpha = gl_rs.set_mask_bit ? 1.0f : 0.0f;
  if (gl_draw_in.shaded && gl_draw_in.dither && gl_rs.dither_mode != 0) alpha += 262144.0f;
  float px[3], py[3];
  for (i32 i = 0; i < count; ++i) {
    px[i] = sub ? gl_pgxp.sx[i] : static_cast<float>(xs[i]);
    py[i] = sub ? gl_pgxp.sy[i] : static_cast<float>(ys[i]);
  }
  gl_untextured_batch& b = gl_ub;
  if (!tri) {
    gl_untextured_vertex a = make_vertex(px[0], py[0], colours[0], alpha);
    gl_untextured_vertex e = make_vertex(px[1], py[1], colours[1], alpha);
    const i32 stretch = stretch_class(px, 2);
    if (gl_rs.hr_scale == 1 && !gl_rs.windowed && wide_current() && stretch == 0) {
      batch_key(true, cls, 0, 0, 0, 8189, GL_FLUSH_WIDE_LINE_KEY, GL_FLUSH_WIDE_LINE_FULL);
      extend_line_end(&a, &e);
      b.v[b.count++] = a;
      b.v[b.count++] = e;
      return;
    }
    if (gl_rs.effective_scale >= 2 && stretch == 0) {
      batch_key(false, cls, 0, 0, 0, 8185, GL_FLUSH_LINE_QUAD_KEY, GL_FLUSH_LINE_QUAD_FULL);
      if (gl_rs.windowed && b.line_count >= GL_LINE_LIST_MAX)
        gl_flush_untextured_batch(GL_FLUSH_LINE_QUAD_FULL);
      if (gl_rs.windowed) {
        gl_line_entry& l = b.line_list[b.line_count++];
        l.a = a, l.b = e;
        extend_line_end(&l.a, &l.b);
        l.quad_start = b.count;
      }
      line_quad(a, e, b.v + b.count);
      b.count += 6;
      return;
    }
    draw_line_now(a, e, cls);
    return;
  }
  // Triangle.
  const u8 stretch = static_cast<u8>(stretch_class(px, 3));
  const bool has_depth = sub && gl_pgxp.z_valid;
  const u8 depth_mode = triangle_depth_mode(cls, has_depth);
  const u8 is_3d = (gl_draw_in.bloom && has_depth) ? 1 : 0;
  batch_key(false, cls, stretch, depth_mode, is_3d, 8188, GL_FLUSH_TRIANGLE_KEY, GL_FLUSH_TRIANGLE_FULL);
  gl_untextured_vertex* v = b.v + b.count;
  for (i32 i = 0; i < 3; ++i) v[i] = make_vertex(px[i], py[i], colours[i], alpha);
  float zs[3] = {0, 0, 0};
  if (has_depth) {
    for (i32 i = 0; i < 3; ++i) zs[i] = gl_pgxp.z[i];
    const float d = gl_pgxp_cfg.seam ? gl_pgxp_seam_distance(gl_pgxp_cfg.seam,
                                                             gl_rs.effective_scale)
                                     : 0.0f;
    float nx[3], ny[3], bary[9];
    if (d > 0 && gl_pgxp_seam_dilate(px, py, d, nx, ny, bary)) {
      const bool persp = gl_pgxp.w_valid && gl_pgxp_cfg.color_perspective;
      const float* w = persp ? gl_pgxp.w : nullptr;
      const float rr[3] = {v[0].r, v[1].r, v[2].r}, gg[3] = {v[0].g, v[1].g, v[2].g},
                  bb[3] = {v[0].b, v[1].b, v[2].b};
      float nz[3];
      gl_untextured_vertex moved[3];
      for (i32 i = 0; i < 3; ++i) {
        nz[i] = gl_pgxp_dilated_depth(bary, i, zs);
        moved[i] = {nx[i],
                    ny[i],
                    gl_pgxp_reinterpolate(bary, i, rr, w),
                    gl_pgxp_reinterpolate(bary, i, gg, w),
                    gl_pgxp_reinterpolate(bary, i, bb, w),
                    v[i].a};
      }
      for (i32 i = 0; i < 3; ++i) {
        v[i] = moved[i];
        zs[i] = nz[i];
      }
    }
    const float cp = gl_pgxp_cfg.color_perspective ? 1.0f : 0.0f;
    for (i32 i = 0; i < 3; ++i)
      if (zs[i] > 0) v[i].a += 2.0f * (std::min(std::round(zs[i]), 65535.0f) + 65536.0f * cp);
  }
  cover_untextured(v);
  b.count += 3;
  gl_pgxp_tri_log_write('G', depth_mode, cls, px, py, zs, has_depth);
}

// The pixels a primitive may cover, as an inclusive box within the drawing
// area (a triangle's right and bottom ends are not its own; a line's are).
static gl_rect primitive_box(i32 mode, const i32* xs, const i32* ys, i32 count, bool sub) {
  i32 x0 = xs[0], y0 = ys[0], x1 = xs[0], y1 = ys[0];
  for (i32 i = 1; i < count; ++i) {
    x0 = std::min(x0, xs[i]), y0 = std::min(y0, ys[i]);
    x1 = std::max(x1, xs[i]), y1 = std::max(y1, ys[i]);
  }
  if (mode == GL_PRIM_TRIANGLES && !sub) {
    x1 = std::max(x0, x1 - 1);
    y1 = std::max(y0, y1 - 1);
  }
  gl_rect r{};
  r.x0 = std::max(x0, gl_rs.draw_area_left), r.y0 = std::max(y0, gl_rs.draw_area_top);
  r.x1 = std::min(x1, gl_rs.draw_area_right), r.y1 = std::min(y1, gl_rs.draw_area_bottom);
  r.valid = r.x1 >= r.x0 && r.y1 >= r.y0;
  return r;
}

void gl_queue_primitive(i32 mode, const i32* xs, const i32* ys, const u16* colours, i32 count,
                        i32 cls) {
  if (cls != 0 || count <= 0 || !gl_average_levels_settle()) {
    queue_primitive(mode, xs, ys, colours, count, cls);
    return;
  }
  // Averages over pixels that an average of the same batch covers are drawn
  // one after the other, each over whole levels.
  const gl_rect box = primitive_box(mode, xs, ys, count, gl_pgxp.sub_valid != 0);
  if (touches_queued(s_untextured_averages, s_untextured_flushes, box) &&
      (gl_ub.count > 0 || gl_ub.line_count > 0))
    gl_flush_untextured_batch(GL_SITE_AVERAGE_ALONE);
  queue_primitive(mode, xs, ys, colours, count, cls);
  note_queued(&s_untextured_averages, s_untextured_flushes, box);
}

static void queue_textured_triangle(const gl_textured_vertex* tri, i32 cls, bool shaded,
                                    const gl_exact_triangle* exact) {
  (void)shaded;
  // The untextured batch draws first: the two batches keep submission order.
  gl_flush_untextured_batch(TEXTURED_SITE_BEFORE);
  upload_pending();
  gl_textured_batch& b = gl_tb;
  const u8 set_mask = gl_rs.set_mask_bit ? 1 : 0;
  const bool sub = gl_pgxp.sub_valid != 0;
  const bool has_depth = sub && gl_pgxp.z_valid;
  const u8 depth_mode = triangle_depth_mode(cls, has_depth);
  const u8 is_3d = (gl_draw_in.bloom && has_depth) ? 1 : 0;
  // The triangle's state key; the first difference from the batch's is
  // counted as the flush reason. A semi-transparent triangle that cannot
  // share a draw is drawn alone.
  const bool check_mask = gl_rs.check_mask_bit != 0;
  const bool bank = textured_bank_active();
  const gl_blend_key blend = gl_blend_key_pack(
      cls, check_mask, hd_slot_lookup_enabled(bank, check_mask, cls) != 0, bank);
  // A texture pack's replacement stands in for the page's texels.
  gl_textured_vertex replaced[3];
  u32 replacement = 0;
  if (!bank) {
    for (i32 i = 0; i < 3; ++i) replaced[i] = tri[i];
    replacement = gl_hd_replace_triangle(replaced, cls);
    if (replacement != 0) tri = replaced;
  }
  float xs[3], ys[3], zs[3] = {0, 0, 0};
  for (i32 i = 0; i < 3; ++i) xs[i] = tri[i].x, ys[i] = tri[i].y;
  textured_state_key key{};
  key.bank = bank ? 1 : 0;
  key.live_clut = (bank && textured_bank_live_clut()) ? 1 : 0;
  key.bank_texture = bank ? textured_bank_texture() : 0;
  key.replacement = replacement;
  key.blend_key = blend.key;
  key.set_mask = set_mask;
  key.filter = static_cast<i32>(tri[0].filter);
  key.wide_class = gl_hooks.prim_in_wide_view != nullptr ? gl_hooks.prim_in_wide_view(xs, 3) : 0;
  key.texture_window = static_cast<u32>(tri[0].twin);
  key.pgxp_depth = depth_mode;
  key.bloom_3d = is_3d;
  if (b.count > 0) {
    const i32 reason = textured_key_reason(b.key, key, blend.draw_alone != 0, check_mask,
                                           texture_window_batching() != 0, gl_draw_in.bloom != 0);
    if (reason >= 0) {
      ++textured_flush_reasons[reason];
      gl_flush_textured_batch(TEXTURED_SITE_KEY);
    }
  }
  if (b.count >= TEXTURED_BATCH_FULL) {
    ++textured_flush_reasons[TEXTURED_REASON_FULL];
    gl_flush_textured_batch(TEXTURED_SITE_FULL);
  }
  // The rasteriser walk speaks only for triangles without precise inputs,
  // and not for one drawn with a replacement image, whose texels are the
  // image's, not the page's.
  const bool walk = exact != nullptr && !sub && !has_depth && replacement == 0 &&
                    gl_exact_raster_available();
  if (walk && !gl_exact_raster_add(b.count / 3, *exact)) {
    ++textured_flush_reasons[TEXTURED_REASON_FULL];
    gl_flush_textured_batch(TEXTURED_SITE_FULL);
    gl_exact_raster_add(0, *exact);
  } else if (!walk) {
    gl_exact_raster_skip(b.count / 3);
  }
  if (b.count == 0) b.key = key;
  // The batch draws by its blend key: opaque, one mode, or 4, the modes of
  // the vertices blended per fragment.
  b.cls = static_cast<i8>(blend.key);
  b.set_mask = set_mask;
  b.depth_mode = depth_mode;
  b.is_3d = is_3d;
  // A bank stands in for VRAM, and for the palette unless it keeps the
  // live CLUT.
  b.texture = key.bank_texture;
  b.palette = key.live_clut ? 0 : key.bank_texture;
  b.replacement = replacement;
  gl_textured_vertex* v = b.v + b.count;
  for (i32 i = 0; i < 3; ++i) v[i] = tri[i];
  if (has_depth) {
    const bool cp = gl_pgxp_cfg.color_perspective != 0;
    for (i32 i = 0; i < 3; ++i) zs[i] = gl_pgxp.z[i];
    // A depth-tested triangle grows against the seams that open between
    // neighbours at higher internal scales; its texels stay in its limits.
    if (depth_mode == GL_BATCH_DEPTH_TEST && gl_pgxp_cfg.seam != 0 &&
        gl_pgxp_seam_grow(&v[0].x, zs,
                          pgxp_seam_width(gl_pgxp_cfg.seam, gl_rs.effective_scale), cp)) {
      for (i32 i = 0; i < 3; ++i) xs[i] = v[i].x, ys[i] = v[i].y;
      // A mitre may reach past the box noted for the triangle as given:
      // what it draws there is written too (read-back, present tiles).
      const float x0 = std::min({xs[0], xs[1], xs[2]}), x1 = std::max({xs[0], xs[1], xs[2]});
      const float y0 = std::min({ys[0], ys[1], ys[2]}), y1 = std::max({ys[0], ys[1], ys[2]});
      if (std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1))
        gl_note_drawn_box(static_cast<i32>(std::floor(std::max(x0, -2048.0f))),
                          static_cast<i32>(std::floor(std::max(y0, -2048.0f))),
                          static_cast<i32>(std::floor(std::min(x1, 4096.0f))),
                          static_cast<i32>(std::floor(std::min(y1, 4096.0f))), true);
    }
    for (i32 i = 0; i < 3; ++i)
      if (zs[i] > 0)
        v[i].a = -(std::min(std::round(zs[i]), 65535.0f) + (cp ? 65536.0f : 0.0f));
  }
  b.count += 3;
  gl_pgxp_tri_log_write('T', depth_mode, cls, xs, ys, zs, has_depth);
  if (blend.draw_alone) gl_flush_textured_batch(TEXTURED_SITE_ALONE);
}

void gl_queue_textured_triangle(const gl_textured_vertex* tri, i32 cls, bool shaded,
                                const gl_exact_triangle* exact) {
  if (cls != 0 || !gl_average_levels_settle()) {
    queue_textured_triangle(tri, cls, shaded, exact);
    return;
  }
  // Averages that share a draw (through the guest slot lookups) over each
  // other's pixels are drawn one after the other, as untextured ones are.
  const gl_rect box = box_of(&tri[0].x, 3, sizeof(gl_textured_vertex) / sizeof(float), false);
  if (touches_queued(s_textured_averages, s_textured_flushes, box) && gl_tb.count > 0)
    gl_flush_textured_batch(GL_SITE_AVERAGE_ALONE);
  queue_textured_triangle(tri, cls, shaded, exact);
  note_queued(&s_textured_averages, s_textured_flushes, box);
}

static void flush_untextured(i32 reason) { gl_flush_untextured_batch(static_cast<u32>(reason)); }
static void flush_lines(i32 reason) {
  if (gl_ub.lines && (gl_ub.count > 0 || gl_ub.line_count > 0))
    gl_flush_untextured_batch(static_cast<u32>(reason));
}
static void flush_textured(i32 reason) { gl_flush_textured_batch(static_cast<u32>(reason)); }

// The record through which the native-wide operations, the render-pass
// guard and the readbacks reach these batches (gl_batch_link.h); tests
// swap in a recorder.
gl_batch_link gl_batches = {flush_untextured, flush_lines, flush_textured,
                            gl_flush_hires_window_updates};
