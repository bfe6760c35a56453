/*
 * Keeps the present side's small settings and moves pixels between the CPU VRAM image and the GPU
 * surfaces. The upload and read-back calls start with gl_front_sync, because the renderer state
 * they touch is shared with the render thread. Uploads keep one order: batched draws, then window
 * updates, then the dirty rectangles. Resets work by making the cached state unusable, so that the
 * next presents draw again.
 */
#include "gl/present/present_commands.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gl/draw/gl_batch_flush.h"
#include "gl/draw/gl_direct.h"
#include "gl/draw/gl_flush_sites.h"
#include "gl/gl_perf_counters.h"
#include "gl/present/gl_present_slots.h"
#include "gl/gl_renderer.h"
#include "gl/gl_startup.h"
#include "gl/thread/gl_front_sync.h"
#include "gl/draw/gl_vram_track.h"
#include "platform/host_clock.h"
#include "platform/host_gl.h"
#include "gl/draw/gl_display_settle.h"
#include "gl/draw/gl_texture_banks.h"
#include "present/interpolation.h"
#include "gl/postfx/postfx_slots.h"
#include "gl/present/present_dirty.h"
#include "gl/present/present_gl_services.h"
#include "gl/present/present_state.h"
#include "gl/draw/textured_path.h"

// A CPU copy only: pass_draw_bezel compares generation with the one it uploaded last and refreshes
// its texture at the next bezel draw.
present_bezel_image present_bezel;
// The ends are inclusive, so four zeros would still mean one pixel; only valid tells that nothing
// is pending.
present_readback_rect present_raw_readback{0, 0, 0, 0, false};

static i32 s_cpu_auth_dual = 0;
static i32 s_ws_ablate = 0;

void set_swap_interval(i32 interval) {
  gl_front_sync("set_swap_interval");
  present_state.swap_interval = interval;
  ++present_state.swap_interval_changes;
  gl_rs.gl_swap_interval = interval;
  gl_present_thread_note_swap_interval(interval);
  if (gl_rs.context == nullptr) return;
  // Only a negative interval is retried. A refused -1 ends as 1 in both stored copies, so
  // get_swap_interval then reports 1.
  if (!host_gl_set_swap_interval(gl_rs.context, interval) && interval < 0) {
    host_gl_set_swap_interval(gl_rs.context, 1);
    present_state.swap_interval = 1;
    gl_rs.gl_swap_interval = 1;
  }
}

i32 get_swap_interval() { return gl_rs.context == nullptr ? -2 : present_state.swap_interval; }

// Larger bezels than this are refused rather than allocated.
static constexpr i32 k_bezel_max_side = 16384;

// The old bezel goes and the generation rises before any check, so a refused call also leaves no
// bezel rather than the previous one.
int set_bezel(const u8* rgba, i32 width, i32 height) {
  present_bezel_image& b = present_bezel;
  b.rgba.clear();
  b.rgba.shrink_to_fit();
  b.width = b.height = 0;
  ++b.generation;
  if (rgba == nullptr || width <= 0 || height <= 0) return 1;
  if (!gl_rs.gl_active || width > k_bezel_max_side || height > k_bezel_max_side) return 0;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  // The largest accepted size needs 16384 x 16384 x 4 bytes, 1 GiB, so a failed allocation is
  // answered with 0 instead of an exception.
  try {
    b.rgba.assign(rgba, rgba + n);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Set only after the copy succeeded, so a non-zero size always comes with pixels.
  b.width = width;
  b.height = height;
  return 1;
}

i32 set_cpu_auth_dual(i32 on) {
  gl_front_sync("set_cpu_auth_dual");
  s_cpu_auth_dual = on != 0 ? 1 : 0;
  gl_rs.cpu_authoritative = static_cast<u8>(s_cpu_auth_dual);
  // With the CPU image authoritative, a read-back still pending would put GPU pixels over it.
  if (s_cpu_auth_dual != 0) {
    gl_rs.readback_needed = 0;
    gl_rs.readback = gl_rect{0, 0, 0, 0, 0};
  }
  return s_cpu_auth_dual;
}
i32 cpu_auth_dual_get() { return s_cpu_auth_dual; }

i32 set_ws_ablate(i32 mode) {
  // Modes 0 to 3 are kept; 4 or -1 becomes 0.
  s_ws_ablate = mode >= 0 && mode < 4 ? mode : 0;
  return s_ws_ablate;
}
i32 ws_ablate_get() { return s_ws_ablate; }

void gl_raw_readback_rect_add(i32 x0, i32 y0, i32 x1, i32 y1) {
  x0 = std::clamp(x0, 0, PRESENT_VRAM_W - 1);
  x1 = std::clamp(x1, 0, PRESENT_VRAM_W - 1);
  y0 = std::clamp(y0, 0, PRESENT_VRAM_H - 1);
  y1 = std::clamp(y1, 0, PRESENT_VRAM_H - 1);
  // Catches ends still reversed after the clamp, such as x 10..5.
  if (x1 < x0 || y1 < y0) return;
  present_readback_rect& r = present_raw_readback;
  if (!r.valid) {
    r = {x0, y0, x1, y1, true};
    return;
  }
  // Keeps one bounding box, gaps included: x 10..20 joined with 100..110 gives 10..110.
  r.x0 = std::min(r.x0, x0);
  r.y0 = std::min(r.y0, y0);
  r.x1 = std::max(r.x1, x1);
  r.y1 = std::max(r.y1, y1);
}

i32 vram_diff_images(const u16* gpu, const u16* cpu, vram_diff_result* out) {
  if (gpu == nullptr || cpu == nullptr || out == nullptr) return 0;
  vram_diff_result r{};
  // Starts inverted, so the first difference sets all four ends through min and max.
  r.bounds[0] = PRESENT_VRAM_W;
  r.bounds[1] = PRESENT_VRAM_H;
  r.bounds[2] = -1;
  r.bounds[3] = -1;
  for (i32 y = 0; y < PRESENT_VRAM_H; ++y)
    for (i32 x = 0; x < PRESENT_VRAM_W; ++x) {
      const size_t i = static_cast<size_t>(y) * PRESENT_VRAM_W + x;
      if (gpu[i] == cpu[i]) continue;
      // Differences number 1, 978, 1955, ... (every 977th) are sampled.
      if (r.count % 977 == 0 && r.sample_count < 8) r.samples[r.sample_count++] = {x, y, gpu[i], cpu[i]};
      // Raised after the sampling test: the first sample is taken at count 0, the eighth and last
      // at 7 x 977 = 6839.
      ++r.count;
      r.bounds[0] = std::min(r.bounds[0], x);
      r.bounds[1] = std::min(r.bounds[1], y);
      r.bounds[2] = std::max(r.bounds[2], x);
      r.bounds[3] = std::max(r.bounds[3], y);
    }
  *out = r;
  // Identical images give 1 and a full sample list gives 9, which keeps 0 free for a missing
  // argument.
  return r.sample_count + 1;
}

void invalidate_present() { present_invalidate_caches(8); }

// Dirty tiles, the cleared path and the redraw count each make present_unchanged refuse a skip.
// The count is replaced, not added to, so a smaller value shortens a longer run.
void present_invalidate_caches(i32 redraw) {
  present_dirty_mark_all();
  present_state.last_path = PRESENT_PATH_NONE;
  present_state.forced_redraw = redraw;
  present_state.last_present_kind = PRESENT_CAPTURE_NONE;
  present_state.capture_standard = 0;
  present_state.capture_linear = 0;
  interpolation_blend_reset();
}

// ---- services to the renderer's direct table ----

void vram_readback_to_shadow() {
  gl_front_sync("vram_readback");
  if (gl_rs.gl_active) gl_vram_readback();
}
void vram_readback_pending_rect() {
  gl_front_sync("vram_readback");
  if (gl_rs.gl_active) gl_vram_readback();
}
// Does the real flush and upload whether or not the counters are on; they only decide if the steps
// are timed.
void gl_perf_diag() {
  gl_front_sync("gl_perf_diag");
  if (!gl_perf_counters_enabled()) {
    gl_flush_batches(GL_FLUSH_UPLOADS_UNTEXTURED, GL_FLUSH_UPLOADS_TEXTURED);
    gl_flush_hires_window_updates();
    gl_upload_dirty_rects();
    return;
  }
  // The same steps, timed, with the uploads counted.
  const u64 t0 = plat_monotonic_ns();
  gl_flush_batches(GL_FLUSH_UPLOADS_UNTEXTURED, GL_FLUSH_UPLOADS_TEXTURED);
  gl_flush_hires_window_updates();
  const u64 t1 = plat_monotonic_ns();
  u64 pixels = 0;
  const i32 rects = gl_vram_dirty.count;
  for (i32 i = 0; i < rects; ++i) {
    const gl_dirty_rect& r = gl_vram_dirty.entries[i];
    // Ends are inclusive, so 0..15 by 0..15 counts 256 pixels; overlapping rectangles are counted
    // twice.
    if (r.x1 >= r.x0 && r.y1 >= r.y0)
      pixels += static_cast<u64>(r.x1 - r.x0 + 1) * static_cast<u64>(r.y1 - r.y0 + 1);
  }
  gl_upload_dirty_rects();
  const u64 t2 = plat_monotonic_ns();
  if (rects > 0) gl_perf_counters_add_upload(static_cast<u64>(rects), pixels);
  // In order: the total, the upload (with the pixel count above), and the batch and window flush.
  gl_perf_counters_add_times(t2 - t0, t2 - t1, t1 - t0);
}

void sync_cpu() { vram_readback_pending_rect(); }

void gl_vram_upload_flush() {
  gl_front_sync("upload_flush");
  // An empty list returns before the flushes, so batched draws stay queued; flush_cpu_uploads
  // flushes them regardless.
  if (!gl_rs.gl_active || gl_vram == nullptr || gl_vram_dirty.count == 0) return;
  // Draws already batched belong to the VRAM contents before these uploads, so they must go out
  // first.
  gl_flush_batches(GL_FLUSH_UPLOADS_UNTEXTURED, GL_FLUSH_UPLOADS_TEXTURED);
  gl_flush_hires_window_updates();
  gl_upload_dirty_rects();
}

void flush_cpu_uploads() {
  gl_front_sync("flush_cpu_uploads");
  if (!gl_rs.gl_active) return;
  gl_flush_batches(GL_FLUSH_CPU_UPLOADS_UNTEXTURED, GL_FLUSH_CPU_UPLOADS_TEXTURED);
  gl_vram_upload_flush();
}

i32 restage_vram_after_savestate() {
  gl_front_sync("restage_vram");
  if (!gl_rs.gl_active || gl_vram == nullptr) return 0;
  gl_display_settle_reset();
  // The full rectangle marked next, with inclusive ends 1023 and 511, covers whatever was pending.
  gl_vram_dirty_clear();
  gl_mark_vram_rect_dirty(0, 0, 1023, 511);
  gl_vram_upload_flush();
  if (!gl_rs.cpu_authoritative) return 0;
  // The loaded CPU image replaces anything the GPU drew earlier, so that read-back must not land
  // on it.
  gl_rs.readback = gl_rect{};
  gl_rs.readback_needed = 0;
  return 1;
}

void gl_renderer_destroy() {
  gl_texture_banks_release();
  clear_hd_texture_cache();
  gl_renderer_teardown();
  gl_display_settle_reset();
  postfx_slots_reset();
  // Null pixels take the clearing path, which also raises the generation.
  set_bezel(nullptr, 0, 0);
  present_raw_readback = present_readback_rect{0, 0, 0, 0, false};
  present_state_reset();
  interpolation_blend_reset();
  s_ws_ablate = 0;
}
