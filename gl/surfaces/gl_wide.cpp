/*
 * Keeps up to four wide framebuffers, looked up by display origin x, and works out how drawing is
 * copied into them. gl_set_native_wide fixes the width and margin, then gl_note_display_origin
 * finds or makes the target for the buffer being drawn and stores it in gl_wide_ops.current, which
 * the copy, bind and stencil functions use until gl_end_wide_frame clears it. Pending batches are
 * flushed before the width, origin or wide rectangle changes, because their copies depend on those
 * values. Vertex bounds feed a dirty rectangle per slot, which limits the later stencil rebuild.
 */
#include "gl/surfaces/gl_wide.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "diag/gpu_diag_services.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_tags.h"
#include "gl/gl_api.h"
#include "gl/draw/gl_batch_link.h"
#include "gl/draw/gl_draw_state.h"
#include "gl/draw/gl_flush_sites.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/gl_renderer.h"
#include "gl/thread/gl_ring_executor.h"
#include "gl/gl_services.h"
#include "gl/surfaces/gl_targets.h"
#include "platform/env.h"
#include "gl/present/present_gl_services.h"

gl_wide_ops_state gl_wide_ops;

// Milliseconds since `t0`, added to a statistics total on scope exit.
namespace {
struct op_timer {
  double* total;
  u64* calls;
  // Starts the clock at construction through its default value, so callers brace only the two
  // pointers.
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  // Running in the destructor counts each way out of the timed scope. Calls rejected before the
  // timer is declared are not counted.
  ~op_timer() {
    *total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                  .count();
    ++*calls;
  }
};
}  // namespace

i32 gl_wide_slot_of(u32 fbo) {
  // Framebuffer 0 stands for "no target" in gl_wide_ops.current, so it must never match a slot.
  if (fbo == 0) return -1;
  for (i32 i = 0; i < 4; ++i)
    if (gl_wide.targets[i].used && gl_wide.targets[i].surface.fbo == fbo) return i;
  return -1;
}

// ---- surfaces ----

u32 gl_native_wide_surface_ensure(i32 origin) {
  const i32 w = gl_wide.width;
  if (w <= 0) return 0;
  for (const gl_wide_target& t : gl_wide.targets)
    if (t.used && t.origin == origin) return t.surface.fbo;
  // The limit is tested at the larger of the current scale and the dynamic-resolution ceiling, so
  // a target accepted now still fits when the scale rises to that ceiling. With w = 700, scale 2,
  // ceiling 8 and a limit of 4096, 700 * 8 = 5600 is refused although 1400 would fit.
  const i32 s = std::max(gl_rs.effective_scale, gl_wide_ops.dynres_ceiling);
  const i32 limit = gl_rs.gl_max_dim;
  // A limit of 0 or less skips the test. The 64-bit product keeps a large width from overflowing
  // before it is compared.
  if (limit > 0 && (static_cast<i64>(w) * s > limit || 512 * s > limit)) {
    if (!gl_wide_ops.limit_warned)
      std::printf("tarnwick: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; "
                  "presenting 4:3\n",
                  w * s, 512 * s, s, limit);
    gl_wide_ops.limit_warned = 1;
    return 0;
  }
  for (i32 i = 0; i < 4; ++i) {
    gl_wide_target& t = gl_wide.targets[i];
    if (t.used) continue;
    // Starting from a fresh slot keeps an earlier target's dirty rectangle from carrying over.
    t = gl_wide_target{};
    if (!gl_create_wide_target(gl_rs.effective_scale, &t.surface)) {
      t = gl_wide_target{};
      return 0;
    }
    // Marked used only once creation has succeeded, so a failed attempt leaves the slot free for
    // the next call.
    t.used = 1;
    t.origin = origin;
    gl_wide_ops.slot_scale[i] = gl_rs.effective_scale;
    return t.surface.fbo;
  }
  return 0;
}

void gl_native_wide_release() {
  // Deferred records hold framebuffer names, so they must be drawn while those framebuffers still
  // exist.
  if (gl_rs.context != nullptr) gl_batch_replay_deferred();
  gl_wide_targets_release();
  for (i32& s : gl_wide_ops.slot_scale) s = 0;
  gl_wide_ops.current = 0;
}

// ---- operations 32-37 ----

void gl_set_native_wide(i32 width, i32 margin) {
  if (!gl_rs.gl_active) return;
  op_timer timer{&gl_wide_ops.width_ms, &gl_wide_ops.width_calls};
  // Lines, textured batches and the deferred queue are all drawn out before the width and margin
  // change, since the copy offsets, scales and scissors are computed from both.
  gl_batch_flush_lines(GL_FLUSH_NATIVE_WIDE_LINES);
  gl_batch_flush_textured(GL_FLUSH_NATIVE_WIDE_TEXTURED);
  gl_batch_replay_deferred();
  if (width <= 0) {
    gl_native_wide_release();
    width = margin = 0;
  } else if (width != gl_wide.width) {
    // Existing targets have the old width and cannot be reused. A change of margin alone keeps
    // them. The warning is re-armed because the new width may meet the limit differently.
    gl_native_wide_release();
    gl_wide_ops.limit_warned = 0;
  }
  gl_wide.width = width;
  gl_wide.margin = margin;
}

void gl_set_wide_rect(i32 enabled, i32 x_shift, i32 left_inset, i32 right_inset) {
  // The copy functions read the shift and insets without looking at rect_on, so disabling has to
  // zero them. It also makes repeated disables compare equal below, whatever arguments they carry.
  if (!enabled) x_shift = left_inset = right_inset = 0;
  gl_wide_ops_state& o = gl_wide_ops;
  const i32 on = enabled ? 1 : 0;
  if (o.rect_on == on && o.rect_shift == x_shift && o.rect_left == left_inset &&
      o.rect_right == right_inset)
    return;
  // Batched primitives belong to the old rectangle and are flushed before it changes. The early
  // return above avoids splitting a batch when nothing changed.
  gl_batch_flush_both(GL_FLUSH_WIDE_RECT, GL_FLUSH_WIDE_RECT);
  o.rect_on = on;
  o.rect_shift = x_shift;
  o.rect_left = left_inset;
  o.rect_right = right_inset;
  gl_wide.wide_rect = on;
}

void* gl_note_display_origin(i32 x) {
  if (!gl_rs.gl_active) {
    gl_wide_ops.current = 0;
    return nullptr;
  }
  op_timer timer{&gl_wide_ops.origin_ms, &gl_wide_ops.origin_calls};
  // Pending primitives were drawn for the previous buffer, so they go out while current still
  // names its target.
  gl_batch_flush_both(GL_FLUSH_DISPLAY_ORIGIN_UNTEXTURED, GL_FLUSH_DISPLAY_ORIGIN_TEXTURED);
  gl_wide_ops.current = gl_native_wide_surface_ensure(x);
  gl_wide_ops.display_origin = x;
  // The pointer only carries the framebuffer number and must not be dereferenced. It is null when
  // no target could be had.
  return reinterpret_cast<void*>(static_cast<uintptr_t>(gl_wide_ops.current));
}

void gl_end_wide_frame() {
  gl_batch_flush_both(GL_FLUSH_END_WIDE_FRAME, GL_FLUSH_END_WIDE_FRAME);
  gl_wide_ops.current = 0;
}

// Clears rows [y, y + h) of columns [x0, x1) (native pixels) of a wide
// target to a 15-bit colour: the fields as 8-bit steps with accurate
// blending, else as fifths of 31; alpha and stencil bit 0 from bit 15.
void gl_wide_clear_rows(u32 fbo, i32 x0, i32 x1, i32 y, i32 h, u16 colour) {
  const i32 s = gl_rs.effective_scale;
  // Rows are clamped to the target after scaling. At scale 2, y = 500 and h = 20 give rows 1000 to
  // 1024 rather than 1040, and a negative y starts at row 0.
  const i32 top = std::max(y * s, 0);
  const i32 bottom = std::min((y + h) * s, 512 * s);
  if (bottom <= top || x1 <= x0) return;
  // Accurate blending maps a field of 31 to 31 * 8 / 255, about 0.973, while the other divisor
  // maps it to exactly 1.0.
  const float div = gl_rs.accurate_blending ? 255.0f / 8.0f : 31.0f;
  const float r = static_cast<float>(colour & 31) / div;
  const float g = static_cast<float>((colour >> 5) & 31) / div;
  const float b = static_cast<float>((colour >> 10) & 31) / div;
  const bool mask = (colour & 0x8000) != 0;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x0 * s, top, (x1 - x0) * s, bottom - top);
  // glClear obeys the scissor, colour mask and stencil mask, so both masks are opened in case
  // earlier drawing narrowed them.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilMask(0xFF);
  glClearColor(r, g, b, mask ? 1.0f : 0.0f);
  glClearStencil(mask ? 1 : 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // The scissor test is left off and framebuffer 0 bound, so later drawing must set up its own
  // target again.
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_wide_fill(i32 origin, i32 y, i32 h, u16 colour) {
  if (!gl_rs.gl_active || ws_ablate_get() == 1) return;
  op_timer timer{&gl_wide_ops.fill_ms, &gl_wide_ops.fill_calls};
  gl_batch_flush_textured(GL_FLUSH_WIDE_FILL);
  // Copies queued before the fill must land first; replayed afterwards they would paint over the
  // cleared rows.
  gl_batch_replay_deferred();
  const u32 fbo = gl_native_wide_surface_ensure(origin);
  if (fbo != 0) gl_wide_clear_rows(fbo, 0, gl_wide.width, y, h, colour);
}

void gl_wide_fill_flags(i32 origin, i32 y, i32 h, u16 colour, i32 flags) {
  const i32 m = gl_wide.margin, w = gl_wide.width;
  if (!gl_rs.gl_active || ws_ablate_get() == 1 || m < 1) return;
  op_timer timer{&gl_wide_ops.fill_ms, &gl_wide_ops.fill_calls};
  gl_batch_flush_both(GL_FLUSH_WIDE_FILL_FLAGS_UNTEXTURED, GL_FLUSH_WIDE_FILL_FLAGS_TEXTURED);
  gl_batch_replay_deferred();
  const u32 fbo = gl_native_wide_surface_ensure(origin);
  // Margins that meet or overlap leave no 4:3 part between them, so nothing is cleared. With w =
  // 484 and m = 82 the margins are columns 0 to 82 and 402 to 484, around 320 untouched ones.
  if (fbo == 0 || 2 * m >= w) return;
  if (flags & 1) gl_wide_clear_rows(fbo, 0, m, y, h, colour);
  if (flags & 2) gl_wide_clear_rows(fbo, w - m, w, y, h, colour);
}

// ---- backdrop stretch ----

// The primitive's widescreen answers: on the render thread the ones the
// front computed when it queued the record (the GPU-side queries belong to
// the emulation thread), else the queries themselves.
static int flat_backdrop_on() {
  return render_thread_is_current() ? gl_exec_prim.flat_backdrop == 1 : ws_flat_backdrop_on();
}
static int primitive_hud() { return render_thread_is_current() ? gl_exec_prim.hud : ws_primitive_is_hud(); }
static int primitive_sprite_tag() {
  return render_thread_is_current() ? gl_exec_prim.sprite_tag : ws_primitive_sprite_tag();
}

// The order of the tests matters: a flat backdrop wins over the mode, a nonzero mode returns the
// HUD answer itself as the class, and only mode 0 looks at the vertices.
i32 gl_prim_in_wide_view(const float* vertices, i32 count, i32 stride, bool ignore_override) {
  const i32 w = gl_wide.width, m = gl_wide.margin;
  if (w <= 0 || ws_backdrop_stretch_on == 0) return GL_WIDE_CLASS_PLAIN;
  if (!ignore_override && flat_backdrop_on()) return GL_WIDE_CLASS_STRETCH;
  if (ws_backdrop_stretch_mode != 0) return primitive_hud();
  if (2 * m >= w || primitive_sprite_tag()) return GL_WIDE_CLASS_PLAIN;
  if (vertices == nullptr || count <= 0) return GL_WIDE_CLASS_PLAIN;
  float lo = vertices[0], hi = vertices[0];
  for (i32 k = 1; k < count; ++k) {
    lo = std::min(lo, vertices[k * stride]);
    hi = std::max(hi, vertices[k * stride]);
  }
  const float origin = static_cast<float>(gl_wide_ops.display_origin);
  const float thresh = static_cast<float>(ws_backdrop_stretch_thresh);
  // The whole x span must lie inside the 4:3 part, give or take the threshold. With w = 484, m =
  // 82, origin 0 and threshold 4, a span of 0 to 320 is stretched, but one reaching 330 exceeds
  // 324 and stays plain.
  return lo >= origin - thresh && hi <= origin + static_cast<float>(w - 2 * m) + thresh
             ? GL_WIDE_CLASS_STRETCH
             : GL_WIDE_CLASS_PLAIN;
}

void gl_wide_copy_params(i32 cls, float* x_offset, float* x_scale, float* x_centre) {
  // The outputs first get plain values, so the early return still leaves a valid 1:1 copy. With
  // margin 82, origin 320 and no shift the offset is -238, which puts x = 320 at wide column 82.
  const i32 w = gl_wide.width, m = gl_wide.margin;
  *x_offset = static_cast<float>(m + gl_wide_ops.rect_shift - gl_wide_ops.display_origin);
  *x_scale = 1.0f;
  *x_centre = 0.0f;
  if (w <= 0 || ws_backdrop_stretch_on == 0 || cls == GL_WIDE_CLASS_PLAIN || 2 * m >= w) return;
  // Without a configured percentage the scale fills the width exactly: 484 / 320 = 1.5125 about
  // centre 160 takes x = 0 to -82 and x = 320 to 402, and the offset of 82 moves them to 0 and
  // 484.
  float s = ws_backdrop_stretch_pct > 0 ? static_cast<float>(ws_backdrop_stretch_pct) / 100.0f
                                        : static_cast<float>(w) / static_cast<float>(w - 2 * m);
  if (cls == GL_WIDE_CLASS_EDGE) {
    if (ws_config.textured_edge_scale > 0)
      s = static_cast<float>(ws_config.textured_edge_scale) / 100.0f;
    // The sign selects the edge-only stretch, as in stretch_x; the magnitude is the scale.
    s = -s;
  }
  *x_scale = s;
  *x_centre = static_cast<float>(w - 2 * m) / 2.0f + static_cast<float>(gl_wide_ops.display_origin);
  if (s != 1.0f) ++gl_wide_ops.stretched;
}

// Rows [top, bottom) of a wide copy: the drawing area (within the render
// pass), at most 512.
static void copy_rows(i32 area_top, i32 area_bottom, i32* top, i32* bottom) {
  // The area's bottom row is inclusive, so 239 becomes an exclusive 240. The result can be empty
  // or inverted, and callers clamp the height to 0.
  i32 t = std::max(area_top, 0), b = std::min(area_bottom + 1, 512);
  if (gl_rs.pass_active) {
    t = std::max(t, gl_rs.pass_y);
    b = std::min(b, gl_rs.pass_y + gl_rs.pass_h);
  }
  *top = t;
  *bottom = b;
}

void gl_batch_wide_params(gl_wide_params* out, i32 cls, i32 area_top, i32 area_bottom) {
  const i32 w = gl_wide.width;
  out->target = gl_wide_ops.current;
  gl_wide_copy_params(cls, &out->x_offset, &out->x_scale, &out->x_centre);
  i32 top, bottom;
  // Windowed mode takes the rows passed in for the record and the full width, ignoring the insets.
  // Otherwise the current drawing area, the render pass and the insets decide.
  if (gl_rs.windowed) {
    top = std::max(area_top, 0);
    bottom = std::min(area_bottom + 1, 512);
    out->scissor[0] = 0;
    out->scissor[2] = w;
  } else {
    copy_rows(gl_rs.draw_area_top, gl_rs.draw_area_bottom, &top, &bottom);
    out->scissor[0] = gl_wide_ops.rect_left;
    out->scissor[2] = std::max(w - gl_wide_ops.rect_left - gl_wide_ops.rect_right, 0);
  }
  out->scissor[1] = top;
  out->scissor[3] = std::max(bottom - top, 0);
}

void gl_bind_wide_target(float x_offset, i32 xoff_location, i32 xhalf_location) {
  const i32 w = gl_wide.width, s = gl_rs.effective_scale;
  if (ws_ablate_get() != 3) glBindFramebuffer(GL_FRAMEBUFFER, gl_wide_ops.current);
  if (gl_rs.windowed) {
    // glUniform1f acts on the program in use, so u_shift is looked up in that program and skipped
    // when there is none.
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    if (program != 0)
      glUniform1f(glGetUniformLocation(static_cast<u32>(program), "u_shift"),
                  gl_rs.shift_effective);
  }
  glViewport(0, 0, w * s, 512 * s);
  i32 top, bottom;
  copy_rows(gl_rs.draw_area_top, gl_rs.draw_area_bottom, &top, &bottom);
  const i32 x0 = gl_wide_ops.rect_left, x1 = w - gl_wide_ops.rect_right;
  glEnable(GL_SCISSOR_TEST);
  // Sizes are held at 0 or above because glScissor rejects negative ones, and the old scissor
  // would then stay in force.
  glScissor(x0 * s, top * s, std::max(x1 - x0, 0) * s, std::max(bottom - top, 0) * s);
  glUniform1f(xoff_location, x_offset);
  glUniform1f(xhalf_location, static_cast<float>(w) / 2.0f);
}

// ---- mask-bit stencil ----

void gl_wide_dirty_rect_add(i32 slot, i32 x0, i32 y0, i32 x1, i32 y1) {
  if (slot < 0 || slot >= 4) return;
  const i32 w = gl_wide.width;
  x0 = std::clamp(x0, 0, w);
  x1 = std::clamp(x1, 0, w);
  y0 = std::clamp(y0, 0, 512);
  y1 = std::clamp(y1, 0, 512);
  // A rectangle wholly outside the target collapses to nothing in the clamp and must not widen the
  // stored one.
  if (x0 >= x1 || y0 >= y1) return;
  gl_wide_target& t = gl_wide.targets[slot];
  // An empty stored rectangle is replaced, not united: its zero corner would turn a first span of
  // 100 to 200 into 0 to 200.
  if (t.dx0 >= t.dx1 || t.dy0 >= t.dy1) {
    t.dx0 = x0, t.dy0 = y0, t.dx1 = x1, t.dy1 = y1;
    return;
  }
  t.dx0 = std::min(t.dx0, x0);
  t.dy0 = std::min(t.dy0, y0);
  t.dx1 = std::max(t.dx1, x1);
  t.dy1 = std::max(t.dy1, y1);
}

// The shader's horizontal stretch of one x (see the position rule).
static float stretch_x(float x, float scale, float centre) {
  if (scale < 0.0f) {
    // Half the width of the band left unscaled. With W = 484, k = 2 and centre 160, h is 121, so x
    // from 39 to 281 stays put and x = 300 moves to 281 + 19 * 2 = 319. Both branches meet the
    // band at its edge without a jump.
    const float k = -scale, h = static_cast<float>(gl_wide.width) / 2.0f / k;
    if (x > centre + h) return centre + h + (x - (centre + h)) * k;
    if (x < centre - h) return centre - h - ((centre - h) - x) * k;
    return x;
  }
  return (x - centre) * scale + centre;
}

void gl_wide_dirty_from_prim(u32 target, const float* vertices, i32 count, i32 stride,
                             float x_offset, float x_scale, float x_centre, bool check_mask) {
  const i32 slot = gl_wide_slot_of(target);
  if (slot < 0 || vertices == nullptr || count <= 0 || check_mask) return;
  float x0 = vertices[0], x1 = vertices[0], y0 = vertices[1], y1 = vertices[1];
  for (i32 k = 1; k < count; ++k) {
    const float* v = vertices + static_cast<size_t>(k) * stride;
    x0 = std::min(x0, v[0]);
    x1 = std::max(x1, v[0]);
    y0 = std::min(y0, v[1]);
    y1 = std::max(y1, v[1]);
  }
  if (x_scale != 1.0f) {
    // Stretching just the two extremes is enough because the mapping keeps the order of x.
    x0 = stretch_x(x0, x_scale, x_centre);
    x1 = stretch_x(x1, x_scale, x_centre);
  }
  // Rounding outward covers partly touched pixels: 10.3 to 20.2 becomes 10 to 21.
  gl_wide_dirty_rect_add(slot, static_cast<i32>(std::floor(x0 + x_offset)),
                         static_cast<i32>(std::floor(y0)),
                         static_cast<i32>(std::ceil(x1 + x_offset)),
                         static_cast<i32>(std::ceil(y1)));
}

static env_flag s_stencil_full{"PSX_GL_WIDE_STENCIL_FULL", env_on_test::on_if_one};

void gl_wide_env_forget() { env_flag_forget(&s_stencil_full); }

void gl_wide_stencil_prepare() {
  const i32 slot = gl_wide_slot_of(gl_wide_ops.current);
  // The rebuild is needed only for a current slot at a scale above 1 with mask checking on; an
  // empty dirty rectangle, the environment switch or the fast path below also skips it.
  if (slot < 0 || !gl_rs.check_mask_bit || gl_rs.effective_scale <= 1) return;
  const gl_wide_target& t = gl_wide.targets[slot];
  if (t.dx0 >= t.dx1 || t.dy0 >= t.dy1) return;
  if (env_flag_on(&s_stencil_full)) return;
  if (wide_fast() && gl_wide.local_viewport_width == 0 && !gl_wide.active && !gl_wide.wide_rect)
    return;
  // Queued copies may still draw into this target, so they must land before its stencil is
  // rebuilt.
  gl_batch_replay_deferred();
  gl_wide_mask_refresh(&gl_wide.targets[slot], false);
}
