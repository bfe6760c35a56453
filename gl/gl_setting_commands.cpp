// The OpenGL setting and diagnostic commands. Settings are process-wide:
// those the draw programs read live in the renderer's state, whose start-up
// uploads them, so a value set before the context exists takes effect when
// it is created.
#include "gl/gl_setting_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "gl/gl_api.h"
#include "gl/draw/gl_batch.h"
#include "gl/draw/gl_flush_sites.h"
#include "gl/surfaces/gl_hires.h"
#include "gl/gl_renderer.h"
#include "platform/host_sdl.h"
#include "gl/postfx/postfx_slots.h"
#include "gl/present/present_commands.h"
#include "gl/present/present_fit.h"
#include "gl/draw/textured_path.h"
#include "platform/env_switches.h"

// Commands call this with their own name before they read or change state; plain getters do not.
// Null means no call.
void (*gl_setting_sync_hook)(const char* name) = nullptr;

namespace {

// Settings that are not held in gl_rs. They are not tied to the context, so they survive a
// renderer teardown.
struct setting_values {
  float bloom_strength = 0.0f;
  float bloom_threshold = 0.55f;
  u64 bloom_passes = 0, bloom_reused = 0;
  i32 texture_lod = 0;
  i32 fmv_chroma = 0;
  u64 fmv_chroma_frames = 0;
  i32 present_d24 = 0;
  i32 fmv_filter = 0;
  i32 scanlines = 0;
  float scanline_strength = 0.5f;
  float post_gamma = 1.0f;
  bool post_chain_needed = false;
  bool any_post_effect = false;
};
setting_values s_set;

void sync(const char* name) {
  if (gl_setting_sync_hook) gl_setting_sync_hook(name);
}

// An integer uniform of a program, the current program kept.
void upload_int(const gl_program& program, i32 location, i32 value) {
  // While the renderer is inactive the value is not lost: the callers store it in gl_rs, and
  // creation uploads it from there.
  if (!gl_rs.gl_active || program.id == 0 || program.failed || location < 0) return;
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  glUseProgram(program.id);
  glUniform1i(location, value);
  glUseProgram(static_cast<u32>(current));
}

// A setting that the batches already queued were drawn without: both are
// flushed under the command's site before the value changes.
void flush_for_setting(u32 site) {
  // Must run before the new value is stored or uploaded, else draws that are already queued would
  // pick it up.
  if (!gl_rs.gl_active) return;
  gl_flush_batches(site, site);
  gl_flush_hires_window_updates();
}

}  // namespace

// ---- bloom and post-effect activity ----

void gl_post_activity_recompute() {
  // The mask is recomputed even when the activity did not change, because a different effect may
  // have been selected while the answer stayed true.
  const bool needed = s_set.bloom_strength > 0.0f || postfx_selected_active();
  if (needed != s_set.post_chain_needed) {
    s_set.post_chain_needed = needed;
    s_set.any_post_effect = needed;
  }
  postfx_mask_recompute();
}

int set_bloom(float strength) {
  sync("set_bloom");
  // The environment value, when not empty, replaces the argument on every call. Text that is not a
  // number reads as 0 and turns bloom off.
  if (const char* env = env_switch_value("PSX_BLOOM"); env && env[0]) strength = std::strtof(env, nullptr);
  // Written as a negated comparison because NaN fails every comparison and so ends up as 0 too.
  // Values above 2 are cut to 2 below.
  if (!(strength > 0.0f)) strength = 0.0f;  // negative or NaN
  s_set.bloom_strength = std::min(strength, 2.0f);
  gl_post_activity_recompute();
  // Tells whether the post chain is needed at all, so it can be 1 with a bloom strength of 0 while
  // a selected post effect is active.
  return s_set.post_chain_needed ? 1 : 0;
}

float gl_bloom_strength_get() { return s_set.bloom_strength; }
float gl_bloom_threshold_get() { return s_set.bloom_threshold; }
bool gl_post_chain_needed() { return s_set.post_chain_needed; }

// Unlike set_bloom, values out of range are ignored instead of clamped and the environment is not
// consulted. Passing -1 and 0 therefore changes nothing and just fills the statistics.
void bloom_debug(float strength, float threshold, i32, bloom_debug_stats* out) {
  sync("bloom_debug");
  if (strength >= 0.0f && strength <= 2.0f) {
    s_set.bloom_strength = strength;
    gl_post_activity_recompute();
  }
  if (threshold > 0.0f) s_set.bloom_threshold = threshold;
  if (out)
    *out = bloom_debug_stats{s_set.bloom_strength, s_set.bloom_threshold, s_set.bloom_passes, 0, 0.0,
                             0, 0.0, s_set.bloom_reused};
}

void gl_bloom_count(u64 passes, u64 reused) {
  s_set.bloom_passes += passes;
  s_set.bloom_reused += reused;
}

// ---- draw settings ----

void gl_texture_lod(i32 mode, i32 anisotropy) {
  sync("texture_lod");
  anisotropy = std::clamp(anisotropy, 1, 16);
  // Flushed before anisotropy is stored, so that queued triangles are drawn with the old
  // filtering.
  flush_for_setting(GL_FLUSH_TEXTURE_LOD);
  s_set.texture_lod = mode != 0 ? 1 : 0;
  gl_rs.anisotropy = anisotropy;
  upload_int(gl_rs.prog_textured, gl_rs.uni_textured.u_aniso, anisotropy);
}
i32 gl_texture_lod_get() { return s_set.texture_lod; }
i32 gl_texture_aniso_get() { return gl_rs.anisotropy; }

void gl_accurate_blending(i32 on) {
  sync("accurate_blending");
  flush_for_setting(GL_FLUSH_ACCURATE_BLENDING);
  gl_rs.accurate_blending = on ? 1 : 0;
  upload_int(gl_rs.prog_textured, gl_rs.uni_textured.u_accurate, gl_rs.accurate_blending);
  upload_int(gl_rs.prog_untextured, gl_rs.uni_untextured.u_accurate, gl_rs.accurate_blending);
}
i32 gl_accurate_blending_get() { return gl_rs.accurate_blending; }

void gl_dithering(i32 mode) {
  sync("dithering");
  // Any mode other than 1 or 2 becomes 0 before the comparison, so 7 while dithering is off counts
  // as no change. Returning early then saves a flush that would split batches for nothing.
  if (mode != 1 && mode != 2) mode = 0;
  if (mode == gl_rs.dither_mode) return;
  flush_for_setting(GL_FLUSH_DITHERING);
  gl_rs.dither_mode = mode;
  if (gl_rs.prog_textured.id != 0 && gl_rs.prog_untextured.id != 0) {
    upload_int(gl_rs.prog_textured, gl_rs.uni_textured.u_dither, mode);
    upload_int(gl_rs.prog_untextured, gl_rs.uni_untextured.u_dither, mode);
  }
}
i32 gl_dithering_get() { return gl_rs.dither_mode; }

// ---- present settings ----

i32 gl_fmv_chroma(i32 on) {
  sync("fmv_chroma");
  s_set.fmv_chroma = on ? 1 : 0;
  return s_set.fmv_chroma;
}
i32 gl_fmv_chroma_get() { return s_set.fmv_chroma; }
u64 fmv_chroma_stats() {
  sync("fmv_chroma_stats");
  return s_set.fmv_chroma_frames;
}

i32 present_d24(i32 is_24bit) {
  sync("present_d24");
  s_set.present_d24 = is_24bit ? 1 : 0;
  return s_set.present_d24;
}

void set_fmv_filter(u32 filter) {
  sync("set_fmv_filter");
  // A value above 3 leaves the previous filter in place.
  if (filter <= 3) s_set.fmv_filter = static_cast<i32>(filter);
}
i32 gl_fmv_filter_get() { return s_set.fmv_filter; }

i32 set_display_aspect(i32 num, i32 den) {
  sync("set_display_aspect");
  // Unless both numbers are positive the aspect falls back to 4:3. Only the first number is
  // returned: 16 for 16:9.
  if (num > 0 && den > 0)
    present_display_aspect = {num, den};
  else
    present_display_aspect = {4, 3};
  return present_display_aspect.w;
}

// Returns 0 and leaves the aspect alone when the picture and its two side margins fit in the
// widest surface, counted in 1x pixels; else narrows *num and *den and returns 1. Example: width
// 320, limit 8192, scale 16, aspect 21:9. The widest is 512, the margin 8676 / 72 = 120, and 320 +
// 240 = 560 does not fit.
i32 gl_fit_wide_aspect_for(u32 width, i32 max_dim, i32 scale, i32* num, i32* den) {
  const i64 s = std::max(scale, 1);
  const i64 widest = 512 * s > max_dim ? 1 : std::max<i64>(1, max_dim / s);
  const i64 w = width, n = *num, d = *den;
  // The margin is what the aspect adds beyond 4:3 on one side, rounded to the nearest pixel. An
  // aspect of 4:3 or narrower counts a full width on each side instead.
  const i64 margin = n * 3 > d * 4 && d > 0 ? (w * (3 * n - 4 * d) + 4 * d) / (8 * d) : w;
  if (widest >= w + 2 * margin) return 0;
  const i64 f = widest - 1;
  if (f <= w) {
    *num = 4;
    *den = 3;
  } else {
    // The widest aspect for f pixels is (4 * f) : (3 * w), reduced. In the example f is 511, so
    // 2044:960 becomes 511:240. Its margin is 96, and 320 + 192 = 512 just fits.
    const i64 a = 4 * f, b = 3 * w, g = std::gcd(a, b);
    *num = static_cast<i32>(a / g);
    *den = static_cast<i32>(b / g);
  }
  return 1;
}

i32 set_scanlines(i32 on, float strength) {
  sync("set_scanlines");
  s_set.scanlines = on ? 1 : 0;
  // A negative strength or NaN fails the test and gives 0; anything above 1 gives 1.
  s_set.scanline_strength = strength >= 0.0f ? std::min(strength, 1.0f) : 0.0f;
  return s_set.scanlines;
}
i32 gl_scanlines_get(float* strength) {
  if (strength) *strength = s_set.scanline_strength;
  return s_set.scanlines;
}

void set_post_gamma(float gamma) {
  sync("set_post_gamma");
  // clamp would pass NaN through, so it is replaced first, as are infinities.
  if (!std::isfinite(gamma)) gamma = 1.0f;
  gamma = std::clamp(gamma, 0.5f, 3.0f);
  // Values very near 1 become exactly 1, so 1.004 is stored as 1. The next line then sees no
  // change if that was the setting, and the present caches are kept.
  if (std::fabs(gamma - 1.0f) <= 0.005f) gamma = 1.0f;
  if (gamma == s_set.post_gamma) return;
  s_set.post_gamma = gamma;
  present_invalidate_caches(2);
}
float gl_post_gamma_get() { return s_set.post_gamma; }

// ---- scale report ----

i32 gl_max_scale_for(i32 max_dim, u64 budget) {
  // 4 MiB is 1024 * 512 pixels at 8 bytes each, and the need grows with the square of the scale.
  constexpr u64 k_per_scale2 = 4ull << 20;  // bytes of a scale-1 surface
  const bool no_budget = budget == 0 || budget >= (4ull << 30);
  // With the size limit unknown only the budget decides: 256 MiB allows s * s <= 64, so 8. A
  // budget of 0 or of at least 4 GiB counts as none and gives 32.
  if (max_dim <= 0) {
    if (no_budget) return 32;
    i32 best = 1;
    for (i32 s = 1; s <= 32; ++s)
      if (static_cast<u64>(s) * s * k_per_scale2 <= budget) best = s;
    return best;
  }
  i32 best = 1;
  for (i32 s = 1; s <= 32; ++s)
    if (1024 * s <= max_dim && (budget == 0 || static_cast<u64>(s) * s * k_per_scale2 <= budget))
      best = s;
  if (max_dim / 512 > best) best = std::min(32, max_dim / 512);
  return best;
}

// Can be called before the renderer is ready: the record is still filled with the requested scale,
// limits and clamp reason, while the surface fields stay 0 and the result is 0.
int gl_scale_info(gl_scale_info_record* out) {
  if (out == nullptr) return 0;
  sync("scale_info");
  *out = gl_scale_info_record{};
  const bool ready = gl_rs.gl_active != 0;
  out->requested_scale = gl_rs.requested_scale;
  out->effective_scale = ready ? gl_rs.effective_scale : 0;
  out->gl_max_dim = gl_rs.gl_max_dim;
  out->gl_max_scale = gl_max_scale_for(gl_rs.gl_max_dim, gl_rs.budget_bytes);
  out->gl_clamp_reason = gl_rs.gl_clamp_reason;
  out->gl_alloc_retries = gl_rs.gl_alloc_retries;
  out->gl_budget_mib = static_cast<i32>(gl_rs.budget_bytes >> 20);
  if (ready) {
    out->fbo_w = 1024 * gl_rs.hr_scale;
    out->fbo_h = 512 * gl_rs.hr_scale;
    out->hr_scale = gl_rs.hr_scale;
    out->alloc_scale = gl_rs.effective_scale;
  }
  // A windowless context has no size to ask for, so the drawable fields keep their zeros.
  if (gl_rs.context != nullptr && gl_rs.window != nullptr)
    host_window_size_in_pixels(gl_rs.window, &out->drawable_w, &out->drawable_h);
  out->windowed = gl_rs.windowed ? 1 : 0;
  const i32 s = gl_rs.effective_scale;
  const hires_window* shown = nullptr;
  u64 bytes = 0;
  for (i32 i = 0; i < gl_hires.count; ++i) {
    const hires_window& w = gl_hires.windows[i];
    // 4096 is 512 rows at 8 bytes a pixel. A window 320 wide at scale 4 counts 320 * 16 * 4096
    // bytes, which is 20 MiB.
    bytes += static_cast<u64>(w.x1 - w.x0) * std::max(s, 1) * std::max(s, 1) * 4096;
    // A window's x1 is one past its last column, while the displayed area's x1 is its last column,
    // hence the strict comparison. If no window holds the whole area, the first one is reported.
    if (shown == nullptr && gl_rs.displayed_area.x0 >= w.x0 && gl_rs.displayed_area.x1 < w.x1)
      shown = &w;
  }
  if (shown == nullptr && gl_hires.count > 0) shown = &gl_hires.windows[0];
  if (shown != nullptr) {
    out->hires_window_x = shown->x0;
    out->hires_window_w = shown->x1 - shown->x0;
    out->hires_fbo_w = out->hires_window_w * s;
    out->hires_fbo_h = 512 * s;
  }
  out->hires_window_grows = gl_hires.allocations;
  out->hires_window_tiles = gl_hires.count;
  out->hires_window_mib = static_cast<i32>(bytes >> 20);
  return ready ? 1 : 0;
}

// ---- flush sites ----

i32 gl_batch_sites(i32 which, u32* ids, u64* counts, i32 max) {
  // Sites with a count of 0 are skipped, so the output is packed and the result is the number of
  // entries filled. Either array may be null when the caller wants only the other.
  sync("batch_sites");
  const gl_flush_table& t = which ? gl_flush_stats_untextured : gl_flush_stats_textured;
  i32 n = 0;
  for (const gl_flush_slot& s : t.slots) {
    if (n >= max) break;
    if (s.count == 0) continue;
    if (ids) ids[n] = s.id;
    if (counts) counts[n] = s.count;
    ++n;
  }
  return n;
}

u64 batch_diag(u64 out[9]) {
  sync("batch_diag");
  out[0] = gl_textured_flush_count;
  // out has nine places and the total takes the first, so TEXTURED_REASONS must not exceed 8.
  for (i32 i = 0; i < TEXTURED_REASONS; ++i) out[1 + i] = textured_flush_reasons[i];
  return out[0];
}

// ---- read-back ----

i32 gl_read_scaled_rect(i32 x, i32 y, i32 w, i32 h, u8* dst, i32 stride, i32 capacity,
                        i32* out_w, i32* out_h) {
  // x, y, w and h are in 1x VRAM pixels, stride in bytes and capacity in pixels. At scale 4 a
  // 320x240 rectangle needs a capacity of 1280 * 960 = 1,228,800 and a stride of at least 5120.
  // Returns the pixels written, or 0 when the request is refused.
  const i64 s = gl_rs.effective_scale;
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || dst == nullptr || !gl_rs.gl_active ||
      gl_rs.context == nullptr || x + w > 1024 || y + h > 512)
    return 0;
  const i64 sw = w * s, sh = h * s;
  if (capacity < sw * sh || stride % 4 != 0 || stride < sw * 4) return 0;
  // Queued draws and pending uploads must land first, or the pixels read would be older than what
  // the game has drawn.
  gl_flush_batches(GL_FLUSH_SCALED_READBACK_UNTEXTURED, GL_FLUSH_SCALED_READBACK_TEXTURED);
  gl_vram_upload_flush();
  u32 fbo = gl_rs.vram_target.fbo;
  i32 rx = x;
  if (gl_rs.windowed) {
    gl_flush_hires_window_updates();
    // In windowed mode the scaled pixels live in the windows, so the rectangle must lie inside a
    // single one. x becomes relative to it: 400 in a window that starts at 320 reads from 80. With
    // no match fbo stays 0 and the read is refused.
    fbo = 0;
    for (i32 i = 0; i < gl_hires.count; ++i) {
      const hires_window& hw = gl_hires.windows[i];
      if (hw.x0 <= x && x + w <= hw.x1) {
        fbo = hw.surface.fbo;
        rx = x - hw.x0;
        break;
      }
    }
  }
  if (fbo == 0) return 0;
  // The state changed below is saved here and put back after the read, so callers see no
  // difference.
  GLint read_fbo = 0, pack_buffer = 0, row_length = 0, alignment = 4;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  // With a pack buffer bound, glReadPixels would take dst as an offset into that buffer and not as
  // memory.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  // The row length is in pixels, which is why a stride that is not a multiple of 4 was refused
  // above.
  glPixelStorei(GL_PACK_ROW_LENGTH, stride / 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(static_cast<GLint>(rx * s), static_cast<GLint>(y * s), static_cast<GLsizei>(sw),
               static_cast<GLsizei>(sh), GL_BGRA, GL_UNSIGNED_BYTE, dst);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<u32>(read_fbo));
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<u32>(pack_buffer));
  glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  // The alpha byte read from the surface is overwritten, so the picture comes out opaque.
  for (i64 row = 0; row < sh; ++row)
    for (i64 col = 0; col < sw; ++col) dst[row * stride + col * 4 + 3] = 255;
  if (out_w) *out_w = static_cast<i32>(sw);
  if (out_h) *out_h = static_cast<i32>(sh);
  return static_cast<i32>(sw * sh);
}

i32 read_display_hires(i32 x, i32 y, i32 w, i32 h, u32* dst, i32 capacity, i32* out_w,
                       i32* out_h) {
  sync("read_display_hires");
  // Rows are packed without gaps. The product is computed in 64 bits and checked before it is
  // narrowed, which also refuses a width of 0 or less. Since dst holds one u32 per pixel, capacity
  // passes through unchanged.
  const i64 stride = static_cast<i64>(w) * std::max(gl_rs.effective_scale, 1) * 4;
  if (stride <= 0 || stride > 0x7FFFFFFF) return 0;
  return gl_read_scaled_rect(x, y, w, h, reinterpret_cast<u8*>(dst), static_cast<i32>(stride),
                             capacity, out_w, out_h);
}
