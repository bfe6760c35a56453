#include "gl/surfaces/dynres_switch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "gl/gl_api.h"
#include "gl/draw/gl_batch_link.h"
#include "gl/draw/gl_draw_state.h"
#include "gl/gl_faults.h"
#include "gl/draw/gl_flush_sites.h"
#include "gl/surfaces/gl_hires.h"
#include "gl/gl_renderer.h"
#include "gl/gl_resources.h"
#include "gl/thread/gl_ring_front.h"
#include "gl/gl_shader_sources.h"
#include "gl/surfaces/gl_targets.h"
#include "gl/surfaces/gl_wide.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_vblank.h"
#include "platform/host_clock.h"
#include "gl/present/present_commands.h"
#include "platform/env_switches.h"

namespace {

// Each output pixel takes the top-left texel of its block on the scaled
// surface.
const char* const k_fold_fs =
    "#version 330 core\n"
    "uniform sampler2D u_hr;\n"
    "uniform int u_s;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  frag = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0);\n"
    "}\n";
// Each output pixel takes the 1x texel it lies in.
const char* const k_expand_fs =
    "#version 330 core\n"
    "uniform sampler2D u_src;\n"
    "uniform int u_s;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0);\n"
    "}\n";

struct program {
  u32 id = 0;
  i32 u_tex = -1, u_s = -1;                          // fold and expand
  i32 u_old = -1, u_new = -1, u_off = -1, u_src_off = -1;  // rescale
};

struct switch_state {
  i32 enabled = 0;
  i32 ceiling = 0;        // 0 until the resources exist
  i32 last_requested = 0; // last level handed to the render thread
  const void* context = nullptr;  // the context the resources belong to
  program fold, expand, rescale;
  gl_surface scratch_1x;  // RGBA8 1024 x 512
  i32 timing = -1;        // PSX_DYNRES_TIMING (-1 unread)
  dynres_switch_stats stats{};
  dynres_wait_ticks waits{};
  // The displayed area of the kind-36 record being run (null: none).
  const dynres_switch_record* record = nullptr;
};
switch_state s;
// The level left for the frame loop (0 none). A switch the render thread
// runs from a kind-36 record defers into it while the emulation thread's
// requests set and clear it, so it is the one field of the state both
// threads write.
std::atomic<i32> s_pending{0};
std::atomic<u8> s_stats_flag{0};
const dynres_thread_link* s_link = nullptr;

void stats_lock() {
  while (s_stats_flag.exchange(1, std::memory_order_acquire) != 0) {
  }
}
void stats_unlock() { s_stats_flag.store(0, std::memory_order_release); }

bool timing_on() {
  if (s.timing < 0) {
    const char* v = env_switch_value("PSX_DYNRES_TIMING");
    s.timing = v != nullptr && v[0] != '\0' && v[0] != '0' ? 1 : 0;
  }
  return s.timing == 1;
}
void phase_end() {
  if (timing_on()) glFinish();
}
double ms_since(u64 t0, u64 t1) { return static_cast<double>(t1 - t0) / 1e6; }

// True on the emulation thread while a render thread owns the context.
bool threaded_caller() {
  return s_link != nullptr && s_link->running() && !s_link->on_render_thread() && !s_link->held();
}
void sync_named(const char* name) {
  if (s_link != nullptr && s_link->running() && !s_link->on_render_thread() && !s_link->held())
    s_link->sync_named(name);
}

// Forgets resources that belong to an earlier context (destroyed with it).
void forget_stale_resources() {
  if (s.context == gl_rs.context) return;
  s.fold = s.expand = s.rescale = program{};
  s.scratch_1x = gl_surface{};
  s.ceiling = 0;
  s_pending.store(0, std::memory_order_relaxed);
  s.last_requested = 0;
  s.context = gl_rs.context;
}

bool build_one(program* p, const char* fs) {
  if (p->id != 0) return true;
  const u32 id = gl_build_program(gl_src_fullscreen_vs, fs, false);
  if (id == 0) return false;
  p->id = id;
  p->u_tex = glGetUniformLocation(id, "u_hr");
  if (p->u_tex < 0) p->u_tex = glGetUniformLocation(id, "u_src");
  p->u_s = glGetUniformLocation(id, "u_s");
  p->u_old = glGetUniformLocation(id, "u_old");
  p->u_new = glGetUniformLocation(id, "u_new");
  p->u_off = glGetUniformLocation(id, "u_off");
  p->u_src_off = glGetUniformLocation(id, "u_src_off");
  return true;
}

// Binds fbo with the viewport (x, y, w, h), `p` reading `texture` on unit
// 0; scissor, blending and stencil off, full colour mask. The caller sets
// the program's other uniforms, then draw_triangle draws.
void draw_begin(const program& p, u32 fbo, i32 x, i32 y, i32 w, i32 h, u32 texture) {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(x, y, w, h);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glUseProgram(p.id);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(p.u_tex, 0);
}
// One full-screen triangle, then every binding back to none.
void draw_triangle() {
  glBindVertexArray(gl_rs.vao_empty);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A 1x VRAM rectangle kept at full detail, and where it sits in the
// copy/stencil scratch (x offset in scaled texels).
struct kept_area {
  i32 x, y, w, h;
  i32 scratch_x;
};

// Clamps a rectangle to VRAM; false when nothing is left.
bool clamp_area(i32 x, i32 y, i32 w, i32 h, kept_area* out) {
  const i32 x0 = std::clamp(x, 0, 1024), y0 = std::clamp(y, 0, 512);
  const i32 x1 = std::clamp(x + w, 0, 1024), y1 = std::clamp(y + h, 0, 512);
  if (x1 <= x0 || y1 <= y0) return false;
  *out = {x0, y0, x1 - x0, y1 - y0, 0};
  return true;
}

bool inside(const kept_area& a, const kept_area& outer) {
  return a.x >= outer.x && a.y >= outer.y && a.x + a.w <= outer.x + outer.w &&
         a.y + a.h <= outer.y + outer.h;
}

// The displayed area (the run record's on the render thread, the display
// snapshot on the emulation thread) and the drawing area unless it lies
// inside the displayed one; dropped when side by side at `cur` they would
// exceed the GPU limit.
i32 choose_areas(i32 cur, kept_area out[2]) {
  i32 n = 0;
  dynres_switch_record r{};
  bool have = false;
  if (s.record != nullptr) {
    r = *s.record;
    have = true;
  } else if (s_link == nullptr || !s_link->on_render_thread()) {
    gpu_display_state d{};
    gpu_display_state_snapshot(&d);
    r = {0, d.disabled != 0 ? 1 : 0, d.display_x, d.display_y, d.width, d.height};
    have = true;
  }
  const i32 limit = gl_rs.gl_max_dim;
  const auto fits = [&](i64 total_w, i64 max_h) {
    return limit <= 0 || (total_w * cur <= limit && max_h * cur <= limit);
  };
  kept_area display{};
  bool has_display = have && r.display_disabled == 0 && r.width > 0 && r.height > 0 &&
                     clamp_area(r.x, r.y, r.width, r.height, &display);
  if (has_display && !fits(display.w, display.h)) has_display = false;
  if (has_display) out[n++] = display;
  kept_area draw{};
  const bool valid = gl_rs.draw_area_right >= gl_rs.draw_area_left &&
                     gl_rs.draw_area_bottom >= gl_rs.draw_area_top;
  if (valid &&
      clamp_area(gl_rs.draw_area_left, gl_rs.draw_area_top,
                 gl_rs.draw_area_right - gl_rs.draw_area_left + 1,
                 gl_rs.draw_area_bottom - gl_rs.draw_area_top + 1, &draw) &&
      !(has_display && inside(draw, display))) {
    const i64 total = (n ? out[0].w : 0) + draw.w;
    const i64 tallest = std::max(n ? out[0].h : 0, draw.h);
    if (fits(total, tallest)) out[n++] = draw;
  }
  i32 x = 0;
  for (i32 i = 0; i < n; ++i) {
    out[i].scratch_x = x;
    x += out[i].w * cur;
  }
  return n;
}

// Copies the kept areas from the scaled surface (at cur) into the
// copy/stencil scratch, grown to hold them; 0 kept when it cannot grow.
i32 keep_areas(i32 cur, kept_area areas[2], i32 n) {
  if (n == 0) return 0;
  i32 w = 0, h = 0;
  for (i32 i = 0; i < n; ++i) {
    w += areas[i].w * cur;
    h = std::max(h, areas[i].h * cur);
  }
  gl_surface& c = gl_rs.copy_scratch;
  static bool refused = false;
  if (c.fbo == 0 ||
      !gl_resize_texture_checked(c.texture, &c.width, &c.height, w, h, "copy/stencil scratch",
                                 &refused))
    return 0;
  for (i32 i = 0; i < n; ++i) {
    const kept_area& a = areas[i];
    gl_blit_fbo(gl_rs.vram_target.fbo, c.fbo, a.x * cur, a.y * cur, a.scratch_x, 0, a.w * cur,
                a.h * cur, GL_COLOR_BUFFER_BIT);
  }
  return n;
}

// Reallocates the copy/stencil scratch's texture at w x h.
void scratch_realloc(i32 w, i32 h) {
  gl_surface& c = gl_rs.copy_scratch;
  if (c.texture == 0) return;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, c.texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (glGetError() == GL_NO_ERROR) {
    c.width = w;
    c.height = h;
  }
}

// Rescales a native-wide surface inside itself, in bands of 64 VRAM lines
// through the copy/stencil scratch: bottom band first when growing and top
// band first when shrinking, so that no band overwrites lines not yet read.
void rescale_in_place(gl_surface* t, i32 width, i32 cur, i32 n) {
  gl_surface& c = gl_rs.copy_scratch;
  static bool refused = false;
  if (c.fbo == 0 || !gl_resize_texture_checked(c.texture, &c.width, &c.height, width * cur,
                                               64 * cur, "copy/stencil scratch", &refused))
    return;
  const bool grow = n > cur;
  for (i32 k = 0; k < 8; ++k) {
    const i32 band = grow ? 7 - k : k;
    const i32 y = band * 64;
    gl_blit_fbo(t->fbo, c.fbo, 0, y * cur, 0, 0, width * cur, 64 * cur, GL_COLOR_BUFFER_BIT);
    draw_begin(s.rescale, t->fbo, 0, y * n, width * n, 64 * n, c.texture);
    glUniform1i(s.rescale.u_old, cur);
    glUniform1i(s.rescale.u_new, n);
    glUniform2i(s.rescale.u_off, 0, y * n);
    glUniform2i(s.rescale.u_src_off, 0, 0);
    draw_triangle();
  }
}

// Every native-wide surface at n: a new one with the old picture redrawn,
// or, when none can be made, the old one rescaled in place (dropped when it
// is too small for n).
void rescale_wide_surfaces(i32 cur, i32 n, u64* reallocs) {
  const i32 width = gl_wide.width;
  if (width <= 0) return;
  for (i32 i = 0; i < 4; ++i) {
    gl_wide_target& t = gl_wide.targets[i];
    if (!t.used || t.surface.fbo == 0) continue;
    const i32 old_scale = gl_wide_ops.slot_scale[i] > 0 ? gl_wide_ops.slot_scale[i] : cur;
    if (old_scale == n) continue;
    gl_surface fresh;
    const bool fault = gl_faults.fail_wide_from > 0 && n >= gl_faults.fail_wide_from;
    if (!fault && gl_create_wide_target(n, &fresh)) {
      gl_copy_texture_scaled(t.surface.texture, 0, 0, old_scale, fresh.fbo, 0, 0, width, 512, n);
      if (gl_wide_ops.current == t.surface.fbo) gl_wide_ops.current = fresh.fbo;
      gl_surface_release(&t.surface);
      t.surface = fresh;
      ++*reallocs;
    } else if (t.surface.width < width * n || t.surface.height < 512 * n) {
      if (gl_wide_ops.current == t.surface.fbo) gl_wide_ops.current = 0;
      gl_surface_release(&t.surface);
      t = gl_wide_target{};
      gl_wide_ops.slot_scale[i] = 0;
      continue;
    } else {
      rescale_in_place(&t.surface, width, old_scale, n);
    }
    gl_wide_ops.slot_scale[i] = n;
    t.dx0 = 0, t.dy0 = 0, t.dx1 = width, t.dy1 = 512;
  }
}

// The pixel-centre shift of the new scale in the programs that use it.
void set_shift(i32 n) {
  gl_rs.shift_target = gl_rs.shift_effective = 0.5f / static_cast<float>(n) - 1.0f / 64.0f;
  for (u32 p : {gl_rs.prog_untextured.id, gl_rs.prog_textured.id, gl_rs.prog_copy.id,
                gl_rs.prog_wide_copy.id}) {
    if (p == 0) continue;
    glUseProgram(p);
    glUniform1f(glGetUniformLocation(p, "u_shift"), gl_rs.shift_target);
  }
  glUseProgram(0);
}

bool renderer_ready() { return gl_rs.gl_active != 0 && gl_rs.context != nullptr; }

// The scaled surface at n, or false; a fault plan may refuse it (tests).
bool allocate_surface(i32 n, gl_surface* out) {
  if (gl_faults.fail_surface_from > 0 && n >= gl_faults.fail_surface_from) return false;
  return gl_create_vram_target(n, out);
}

}  // namespace

// ---- the render-thread link ----

void dynres_set_thread_link(const dynres_thread_link* link) {
  s_link = link;
  s.last_requested = 0;
}
const dynres_thread_link* dynres_thread_link_get() { return s_link; }

// The waits are added by the thread that presents (the render thread while
// it runs) and read by the frame loop: relaxed atomic counters, as each
// reader takes only differences of them.
static void add_relaxed(u64& counter, u64 v) { __atomic_fetch_add(&counter, v, __ATOMIC_RELAXED); }
static u64 load_relaxed(const u64& counter) { return __atomic_load_n(&counter, __ATOMIC_RELAXED); }

void dynres_wait_add(dynres_wait_kind kind, u64 ticks) {
  if (s.enabled == 0) return;
  switch (kind) {
    case DYNRES_WAIT_CAPTURE: add_relaxed(s.waits.capture, ticks); break;
    case DYNRES_WAIT_PASS: add_relaxed(s.waits.pass, ticks); break;
    case DYNRES_WAIT_COMPOSE:
      add_relaxed(s.waits.compose, ticks);
      add_relaxed(s.waits.compose_count, 1);
      break;
    case DYNRES_WAIT_SWAP:
      add_relaxed(s.waits.swap, ticks);
      add_relaxed(s.waits.swap_count, 1);
      break;
  }
}

void dynres_wait_ticks_get(dynres_wait_ticks* out) {
  if (out == nullptr) return;
  const dynres_wait_ticks& w = s.waits;
  *out = {load_relaxed(w.capture), load_relaxed(w.pass),          load_relaxed(w.compose),
          load_relaxed(w.swap),    load_relaxed(w.compose_count), load_relaxed(w.swap_count)};
}

u64 dynres_wait_swap_total() { return load_relaxed(s.waits.swap); }

// ---- enabling ----

i32 dynres_build_programs() {
  if (!build_one(&s.fold, k_fold_fs) || !build_one(&s.expand, k_expand_fs) ||
      !build_one(&s.rescale, gl_src_rescale_fs))
    return 0;
  if (s.scratch_1x.fbo != 0) return 1;
  if (!gl_surface_create(&s.scratch_1x, 1024, 512, false)) {
    s.scratch_1x.failed = false;
    return 0;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, s.scratch_1x.fbo);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return 1;
}

// Builds the resources and adopts the surface's scale as the ceiling when
// dynamic resolution can run here; the ceiling (0 unavailable).
static i32 enable_here() {
  if (s.ceiling != 0 || gl_rs.windowed || gl_rs.cpu_authoritative || gl_rs.hr_scale < 2)
    return s.ceiling;
  if (dynres_build_programs() == 0) return 0;
  s.ceiling = gl_rs.hr_scale;
  gl_wide_ops.dynres_ceiling = s.ceiling;
  return s.ceiling;
}

i32 set_dynamic_resolution(i32 on) {
  if (gl_rs.context != nullptr) sync_named("set_dynamic_resolution");
  s.enabled = on != 0 ? 1 : 0;
  if (!renderer_ready()) return on != 0 ? 1 : 0;
  forget_stale_resources();
  if (on != 0) return enable_here();
  if (s.ceiling != 0) s_pending.store(s.ceiling, std::memory_order_relaxed);
  return s.ceiling;
}

void dynres_renderer_started() {
  forget_stale_resources();
  if (s.enabled == 0 || gl_rs.windowed || gl_rs.cpu_authoritative || gl_rs.hr_scale < 2) return;
  const i32 scale = gl_rs.hr_scale;
  if (enable_here() != 0)
    std::printf("tarnwick: GL dynamic resolution: levels 1x..%dx (surfaces allocated at the "
                "level, ceiling %dx)\n",
                s.ceiling, s.ceiling);
  else
    std::printf("tarnwick: GL dynamic resolution unavailable (step resources failed); the scale "
                "stays %dx\n",
                scale);
}

i32 dynres_ceiling_get() { return s.enabled != 0 && renderer_ready() ? s.ceiling : 0; }
i32 dynres_pending_level() { return s_pending.load(std::memory_order_relaxed); }

// ---- level requests ----

i32 dynres_request_threaded(i32 level) {
  if (!threaded_caller()) return 0;
  if (gpu_display_is_24bit() != 0) {
    s_link->sync_named("depth24");
    return 0;
  }
  if (level == s.last_requested) return 1;
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  const dynres_switch_record r{level, d.disabled != 0 ? 1 : 0, d.display_x, d.display_y, d.width,
                               d.height};
  if (!s_link->send_switch(&r)) {
    s_link->sync_named("dyn_step");
    return 0;
  }
  s.last_requested = level;
  return 1;
}

i32 dynres_set_level(i32 level) {
  if (s.ceiling == 0 || !renderer_ready()) return 0;
  level = std::max(std::min(level, s.ceiling), 1);
  if (dynres_request_threaded(level) != 0) return 1;
  s_pending.store(0, std::memory_order_relaxed);
  return dynres_switch_scale(level) != 0 && gl_rs.hr_scale == level ? 1 : 0;
}

i32 dynres_switch_run_record(const dynres_switch_record* record) {
  s.record = record;
  const i32 r = dynres_switch_scale(record != nullptr ? record->level : gl_rs.hr_scale);
  s.record = nullptr;
  return r;
}

// ---- the switch ----

i32 dynres_switch_scale(i32 level) {
  // Refusals change nothing.
  if (s.ceiling == 0 || !renderer_ready() || gl_rs.windowed) {
    stats_lock();
    ++s.stats.refused;
    stats_unlock();
    return 0;
  }
  const i32 n = std::clamp(level, 1, s.ceiling);
  const i32 cur = gl_rs.hr_scale;
  if (n == cur) return 1;
  // A render pass re-runs guest drawing on the surface: later.
  if (gl_rs.pass_active) {
    s_pending.store(n, std::memory_order_relaxed);
    stats_lock();
    ++s.stats.deferred;
    stats_unlock();
    return 0;
  }
  // Drain everything that still writes the surface.
  const u64 t0 = plat_monotonic_ns();
  gl_batch_flush_both(GL_FLUSH_DYNRES_SWITCH_UNTEXTURED, GL_FLUSH_DYNRES_SWITCH_TEXTURED);
  gl_vram_upload_flush();
  gl_flush_hires_window_updates();
  gl_pbo_upload_flush();
  phase_end();
  const u64 t1 = plat_monotonic_ns();
  // Fold the surface down to 1x.
  draw_begin(s.fold, s.scratch_1x.fbo, 0, 0, 1024, 512, gl_rs.vram_target.texture);
  glUniform1i(s.fold.u_s, cur);
  draw_triangle();
  // The displayed and drawing areas at full detail.
  kept_area areas[2];
  const i32 kept = keep_areas(cur, areas, choose_areas(cur, areas));
  phase_end();
  const u64 t2 = plat_monotonic_ns();
  // The surface at the new scale.
  gl_surface fresh;
  if (allocate_surface(n, &fresh)) {
    gl_surface_release(&gl_rs.vram_target);
    gl_rs.vram_target = fresh;
    stats_lock();  // the snapshot reads the counters on the emulation thread
    ++s.stats.hr_reallocs;
    stats_unlock();
  } else if (gl_rs.vram_target.width < 1024 * n || gl_rs.vram_target.height < 512 * n) {
    stats_lock();
    ++s.stats.refused;
    stats_unlock();
    std::printf("tarnwick: dynamic resolution %dx -> %dx refused (the surface could not be "
                "allocated)\n",
                cur, n);
    return 0;
  }
  // Expand the 1x copy into it.
  draw_begin(s.expand, gl_rs.vram_target.fbo, 0, 0, 1024 * n, 512 * n, s.scratch_1x.texture);
  glUniform1i(s.expand.u_s, n);
  draw_triangle();
  phase_end();
  const u64 t3 = plat_monotonic_ns();
  // The detailed areas back, redrawn from cur to n.
  for (i32 i = 0; i < kept; ++i) {
    const kept_area& a = areas[i];
    gl_copy_texture_scaled(gl_rs.copy_scratch.texture, a.scratch_x, 0, cur, gl_rs.vram_target.fbo,
                           a.x, a.y, a.w, a.h, n);
  }
  phase_end();
  const u64 t4 = plat_monotonic_ns();
  // Native-wide surfaces.
  u64 wide = 0;
  rescale_wide_surfaces(cur, n, &wide);
  // Trim the copy/stencil scratch to what the new scale needs.
  const i32 need_w = n >= 3 ? std::min(1024 * n, 2048) : 1024 * n;
  const i32 need_h = n >= 3 ? std::min(512 * n, 2048) : 512 * n;
  if (gl_rs.copy_scratch.width > need_w || gl_rs.copy_scratch.height > need_h)
    scratch_realloc(need_w, need_h);
  phase_end();
  const u64 t5 = plat_monotonic_ns();
  // The renderer draws at n from now on.
  gl_rs.effective_scale = gl_rs.hr_scale = n;
  gl_front_publish_hr_scale(n);  // the threaded front's copy, at its next frame end
  set_shift(n);
  gl_rect_unite(&gl_rs.hires_written, 0, 0, 1023, 511);
  gl_rs.stencil_mask_synced = 0;
  if (gl_rs.check_mask_bit != 0) {
    gl_stencil_from_mask_bits(gl_rs.vram_target.fbo, gl_rs.vram_target.width,
                              gl_rs.vram_target.height, 0, 0, 1024 * n, 512 * n);
    gl_wide_targets_reseed();
    gl_rs.stencil_mask_synced = 1;
  }
  invalidate_present();
  // The statistics.
  const u64 t6 = plat_monotonic_ns();
  stats_lock();
  ++s.stats.steps;
  s.stats.wide_reallocs += wide;
  s.stats.last_from = cur;
  s.stats.last_to = n;
  s.stats.last_ms = ms_since(t0, t6);
  s.stats.last_prep_ms = ms_since(t0, t1);
  s.stats.last_seed_ms = ms_since(t1, t3);
  s.stats.last_rects_ms = ms_since(t3, t4);
  s.stats.last_wide_ms = ms_since(t4, t5);
  s.stats.last_rects = kept;
  stats_unlock();
  if (timing_on())
    std::printf("tarnwick: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, "
                "reseed %.2f, rects back %.2f, wide %.2f)\n",
                cur, n, s.stats.last_ms, ms_since(t0, t1), ms_since(t1, t2), ms_since(t2, t3),
                ms_since(t3, t4), ms_since(t4, t5));
  return 1;
}

void dynres_stats_snapshot(dynres_switch_stats* out) {
  if (out == nullptr) return;
  stats_lock();
  *out = s.stats;
  stats_unlock();
  const bool threaded = threaded_caller();
  out->level = !renderer_ready() ? 0 : threaded ? s.last_requested : gl_rs.hr_scale;
  out->ceiling = dynres_ceiling_get();
  out->pending = threaded ? 0 : s_pending.load(std::memory_order_relaxed);
}

void dynres_switch_reset() {
  s = switch_state{};
  s_pending.store(0, std::memory_order_relaxed);
  s_link = nullptr;
}
