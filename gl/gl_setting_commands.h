// The OpenGL renderer's small setting and diagnostic commands that the
// emulation thread calls: bloom, texture LOD and anisotropy, accurate
// blending, dithering, FMV chroma and filter, the display aspect with the
// wide fit to the GPU limit, scanlines, post gamma, the scale report, the
// flush-site tables and the scaled-rectangle read-back. Each command that
// may meet the render thread starts with the named synchronisation.
#pragma once

#include "core/types.h"

// ---- settings ----
// Bloom strength from PSX_BLOOM when set and non-empty (read on every
// call), else the argument; clamped to 0..2 (negative or NaN: 0). Returns
// non-zero when the post chain is needed.
int set_bloom(float strength);
float gl_bloom_strength_get();
float gl_bloom_threshold_get();

struct bloom_debug_stats {
  float strength;
  float threshold;
  u64 passes;
  u64 timed;       // always 0: passes are not timed
  double us_mean;  // always 0
  u64 gen_timed;   // always 0
  double gen_us_mean;  // always 0
  u64 reused;
};
// A strength within 0..2 and a threshold above 0 are stored (others
// ignored); out (may be null) is filled.
void bloom_debug(float strength, float threshold, i32 ignored, bloom_debug_stats* out);
// Counted by the chain runner: bloom passes drawn and reused.
void gl_bloom_count(u64 passes, u64 reused);

// The post chain is needed (bloom on or another post effect selected), and
// the OR of it with the renderer's other post-effect users.
bool gl_post_chain_needed();
// Recomputes both after a post-effect selection changed.
void gl_post_activity_recompute();

// Texture LOD (0 off, else on) with anisotropy clamped to 1..16.
void gl_texture_lod(i32 mode, i32 anisotropy);
i32 gl_texture_lod_get();
i32 gl_texture_aniso_get();
void gl_accurate_blending(i32 on);
i32 gl_accurate_blending_get();
// 0 off, 1 VRAM-position pattern, 2 screen-position pattern; other values 0.
void gl_dithering(i32 mode);
i32 gl_dithering_get();

i32 gl_fmv_chroma(i32 on);
i32 gl_fmv_chroma_get();
u64 fmv_chroma_stats();
// The frame about to be presented is a 24-bit display.
i32 present_d24(i32 is_24bit);
// 0..3 stored, other values ignored.
void set_fmv_filter(u32 filter);
i32 gl_fmv_filter_get();

// Both terms positive: stored; otherwise 4:3. Returns the stored numerator.
i32 set_display_aspect(i32 num, i32 den);
// Narrows a widened display aspect (in/out) so that the widened surface of
// `width` 1x pixels fits the GPU limit at the current scale; 1 when changed.
// The rule itself over its inputs (max_dim > 0, scale >= 1).
i32 gl_fit_wide_aspect_for(u32 width, i32 max_dim, i32 scale, i32* num, i32* den);

i32 set_scanlines(i32 on, float strength);
i32 gl_scanlines_get(float* strength);
// Non-finite: 1; clamped to 0.5..3; within 0.005 of 1: exactly 1. A change
// invalidates the present caches.
void set_post_gamma(float gamma);
float gl_post_gamma_get();

// ---- scale report ----
struct gl_scale_info_record {
  i32 requested_scale;
  i32 effective_scale;     // 0 when the renderer is not ready
  i32 gl_max_scale;
  i32 gl_max_dim;
  i32 gl_clamp_reason;
  i32 gl_alloc_retries;
  i32 gl_budget_mib;
  i32 fbo_w, fbo_h;        // 1024 x scale, 512 x scale; 0 when not ready
  i32 drawable_w, drawable_h;
  i32 hr_scale;            // 0 when not ready
  i32 windowed;
  i32 hires_window_x, hires_window_w;
  i32 hires_fbo_w, hires_fbo_h;
  i32 hires_window_grows;
  i32 hires_window_tiles;
  i32 hires_window_mib;
  i32 alloc_scale;         // 0 when not ready
};
static_assert(sizeof(gl_scale_info_record) == 21 * 4);
// Fills the record; returns renderer-ready (0 for a null out).
int gl_scale_info(gl_scale_info_record* out);
// The largest scale the limit (<= 0: none) and the budget (0: none) allow.
i32 gl_max_scale_for(i32 max_dim, u64 budget_bytes);

// ---- flush sites ----
// Copies the occupied slots of a flush-site table (which non-zero: the
// untextured batch's, 0: the textured batch's) in slot order, at most max.
i32 gl_batch_sites(i32 which, u32* ids, u64* counts, i32 max);
// The textured batch's flush count, then its eight flush-reason counters
// (texture source, blend key, set-mask flag, filter, wide-view class,
// texture window, batch full, PGXP depth or 3D bloom); returns the first.
u64 batch_diag(u64 out[9]);

// ---- read-back ----
// Reads (x, y, w, h) of 1x VRAM at the current scale as BGRA with alpha 255
// into dst (stride bytes per row, capacity pixels); the pixel count, 0 when
// refused.
i32 gl_read_scaled_rect(i32 x, i32 y, i32 w, i32 h, u8* dst, i32 stride, i32 capacity,
                        i32* out_w, i32* out_h);
i32 read_display_hires(i32 x, i32 y, i32 w, i32 h, u32* dst, i32 capacity, i32* out_w,
                       i32* out_h);

// The named synchronisation used by these commands (installed by the
// threaded front; null: nothing to synchronise with).
extern void (*gl_setting_sync_hook)(const char* name);
