/*
 * Turns GPU limits and environment strings into plain numbers, then picks the rendering scale from
 * them. The size limit, the budget and the window mode are worked out independently and meet in
 * gl_scale_choose, whose result gl_scale_report only describes. Nothing is kept between calls, and
 * 0 means no limit for both the size and the budget.
 */
#include "gl/surfaces/gl_scale.h"

#include <cstdlib>
#include <initializer_list>

i32 gl_scale_max_dim(i32 max_texture, i32 max_renderbuffer, i32 viewport_w, i32 viewport_h,
                     const char* env_max_dim) {
  i32 limit = 0;
  // Zero and negative values count as unknown and are skipped: 16384, 16384, 32768 and 0 give
  // 16384.
  for (i32 v : {max_texture, max_renderbuffer, viewport_w, viewport_h})
    if (v > 0 && (limit == 0 || v < limit)) limit = v;
  if (env_max_dim != nullptr) {
    i32 e = std::atoi(env_max_dim);
    // With no usable driver value, the environment value becomes the limit by itself.
    if (e > 0 && (limit == 0 || e < limit)) limit = e;
  }
  return limit;
}

u64 gl_scale_budget(const char* env_budget_mb) {
  if (env_budget_mb == nullptr || env_budget_mb[0] == '\0') return GL_DEFAULT_BUDGET_BYTES;
  u64 mib = 0;
  for (const char* p = env_budget_mb; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return GL_DEFAULT_BUDGET_BYTES;
    // Checked before the multiply, so the largest count that can result is 167,772,169 MiB and the
    // shift by 20 stays inside 64 bits.
    if (mib >= 16777217ull) return GL_DEFAULT_BUDGET_BYTES;
    mib = mib * 10 + static_cast<u64>(*p - '0');
  }
  return mib << 20;
}

i32 gl_scale_hires_mode(const char* env_hires_window) {
  if (env_hires_window == nullptr) return GL_HIRES_ALLOW;
  if (env_hires_window[0] == '0') return GL_HIRES_FORBID;
  if (env_hires_window[0] == '1') return GL_HIRES_FORCE;
  return GL_HIRES_ALLOW;
}

gl_scale_choice gl_scale_choose(i32 requested, i32 max_dim, u64 budget, i32 hires_mode) {
  gl_scale_choice c{};
  if (requested < 1) requested = 1;
  if (requested > 32) requested = 32;
  // The full-VRAM surface: colour and depth-stencil, 1024 x 512 x 8 bytes
  // per scale step squared.
  c.surface_scale = 1;
  // Searches downwards, so the first fit is the largest. With a limit of 16384 and 2048 MiB, a
  // request of 32 stops at 16; steps 32 to 23 also exceed the budget, so both reason bits end up
  // set.
  for (i32 n = requested; n >= 2; --n) {
    const bool over_limit = max_dim > 0 && 1024ll * n > max_dim;
    const bool over_budget = budget != 0 && static_cast<u64>(n) * n * (4ull << 20) > budget;
    if (!over_limit && !over_budget) {
      c.surface_scale = n;
      break;
    }
    if (over_limit) c.clamp_reason |= GL_CLAMP_TEXTURE_LIMIT;
    if (over_budget) c.clamp_reason |= GL_CLAMP_MEMORY_BUDGET;
  }
  // A window strip of up to 640 columns by 512 rows, 4 bytes per texel.
  c.window_scale = 0;
  for (i32 w = requested; w >= 2; --w) {
    const bool over_limit = max_dim > 0 && 512ll * w > max_dim;
    const bool over_budget = budget != 0 && static_cast<u64>(w) * w * 1310720ull > budget;
    if (!over_limit && !over_budget) {
      c.window_scale = w;
      break;
    }
  }
  const bool allowed = hires_mode != GL_HIRES_FORBID;
  const bool forced = hires_mode == GL_HIRES_FORCE;
  // In the same example the window scale is 32 (1280 MiB), which beats 16, so windows are chosen.
  // Forcing skips that comparison but still needs a window scale of at least 2, so a request of 1
  // takes the full surface.
  if (c.window_scale >= 2 && allowed && (forced || c.window_scale > c.surface_scale)) {
    c.windowed = true;
    c.effective_scale = c.window_scale;
    c.hr_scale = 1;
    c.clamp_reason = c.window_scale < requested ? GL_CLAMP_TEXTURE_LIMIT : 0;
  } else {
    c.windowed = false;
    c.effective_scale = c.hr_scale = c.surface_scale;
  }
  return c;
}

void gl_scale_report(const gl_scale_choice& c, i32 requested, i32 max_dim, u64 budget,
                     std::FILE* out) {
  const unsigned long long mib = budget >> 20;
  if (c.windowed) {
    std::fprintf(out,
                 "tarnwick: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU "
                 "max texture %d, budget %llu MiB); keeping VRAM at 1x and the displayed area at "
                 "%dx (high-resolution window)\n",
                 requested, c.surface_scale, max_dim, mib, c.window_scale);
  } else if (c.surface_scale != requested) {
    std::fprintf(out,
                 "tarnwick: GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, "
                 "budget %llu MiB)\n",
                 requested, c.surface_scale,
                 (c.clamp_reason & GL_CLAMP_TEXTURE_LIMIT) ? "texture limit " : "",
                 (c.clamp_reason & GL_CLAMP_MEMORY_BUDGET) ? "memory budget " : "", "", max_dim,
                 mib);
  }
}
