// VBlank handler, frame callback latch, 24-bit tracking and read-out.
#include "gpu/gpu_vblank.h"

#include <cstdlib>

#include "core/game_rules.h"
#include "core/irq_state.h"
#include "core/net_session.h"
#include "devices/irq.h"
#include "diag/gpu_diag_services.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_mod_port.h"
#include "gpu/gpu_prim_ws.h"
#include "gpu/gpu_present_port.h"
#include "gpu/renderer.h"
#include "gpu/gpu_geometry_port.h"
#include "gpu/gpu_internal.h"
#include "platform/env_switches.h"

static gpu_frame_callback_fn s_callback = nullptr;
static u8 s_pending = 0;
static u8 s_busy = 0;
// The start value is an empty range, with the minimum above the maximum and a count of 0.
gpu_prev_offset_stats_record gpu_prev_offset_stats = {0x7FFFFFFF, (i32)0x80000001, 0};
static u16 s_prev_mark_width = 0, s_prev_mark_height = 0;
static i32 s_dump_mode = 0;
static bool s_lut_built = false;
static u8* s_lut = nullptr;
static u32 s_native_wide_geometry = 0, s_geometry_correction = 0;
static u64 s_native_wide_count = 0;

void gpu_set_frame_callback(gpu_frame_callback_fn cb) { s_callback = cb; }

// The age stops at 255; wrapping to 0 would make a half unseen for long look freshly marked.
static void age(u8* a, u8 mark) {
  if (mark)
    *a = 0;
  else if (*a < 255)
    (*a)++;
}

void gpu_on_vblank() {
  gpu.lcf ^= 1;
  gpu_timeline_push(1, gpu.lcf, 0);
  // The field is the opposite of the bit just toggled: lcf 1 gives field 0.
  if (gpu.vertical_interlace) gpu.interlace_field = 1 - gpu.lcf;
  // A frame without any recorded offset keeps the last useful statistics instead of replacing them
  // with the empty range.
  if (gpu_offset_y_stats.count > 0)
    gpu_prev_offset_stats = {gpu_offset_y_stats.min_y, gpu_offset_y_stats.max_y,
                             gpu_offset_y_stats.count};
  gpu_offset_y_stats = {0x7FFFFFFF, (i32)0x80000001, 0};
  gpu_half_marks& m = gpu_half_screen_marks;
  // A new size makes both ages stale at once. The ageing below then resets a half marked in this
  // frame to 0, while an unmarked one stays at 255.
  if (m.width != 0 && (m.width != s_prev_mark_width || m.height != s_prev_mark_height)) {
    gpu_half_screen_ages = {255, 255};
    s_prev_mark_width = m.width;
    s_prev_mark_height = m.height;
  }
  age(&gpu_half_screen_ages.left, m.left);
  age(&gpu_half_screen_ages.right, m.right);
  // Cleared only after ageing, so that the marks of one frame do not count for the next.
  m = {};
  gpustat_read_count = 0;
  gpu_mod_calls().run_vblank_handlers();
  irq_raise(IRQ_VBLANK, 0);
  if (!s_callback) return;
  // In a net session the callback is only latched here and runs later from
  // gpu_run_deferred_frame_callback(). Further VBlanks before that merge into the one pending
  // call.
  if (!net_session_active()) {
    s_callback();
  } else if (s_pending == 0) {
    s_pending = 1;
  }
}

void gpu_run_deferred_frame_callback() {
  // The busy flag keeps a callback that gets back here from starting a nested run. Returning early
  // leaves the latch set, so a later call tries again.
  if (s_busy || !s_pending || cpu_in_exception()) return;
  if (net_session_active()) {
    u32 pc = irq_resume_pc_get();
    if (pc == 0) pc = irq_chk_pc_get();
    // The game's netplay resume points: the callback waits while the guest
    // stands there.
    if (game_rules_netplay_hold_pc(pc)) return;
  }
  s_busy = 1;
  // The latch is cleared before the call, so a VBlank latched while the callback runs survives and
  // causes another round. With no callback registered, the pending request is dropped.
  while (s_pending == 1) {
    s_pending = 0;
    gpu_frame_callback_fn cb = s_callback;
    if (!cb) break;
    cb();
  }
  s_busy = 0;
}

void gpu_frame_latch_clear() { s_pending = s_busy = 0; }
void gpu_frame_latch_set() {
  if (s_pending == 0) s_pending = 1;
}
u8 gpu_frame_latch_pending() { return s_pending; }
// Leaves the pending latch alone, so a waiting callback can still run.
void gpu_frame_latch_unbusy() { s_busy = 0; }

u32 gpu_display_is_24bit() { return gpu.display_depth & 1; }

void gpu_display_range(u32* x1, u32* x2, u32* y1, u32* y2, u32* hres1, u32* hres2) {
  if (x1) *x1 = gpu.h_display_x1;
  if (x2) *x2 = gpu.h_display_x2;
  if (y1) *y1 = gpu.v_display_y1;
  if (y2) *y2 = gpu.v_display_y2;
  if (hres1) *hres1 = gpu.hres1;
  if (hres2) *hres2 = gpu.hres2;
}

// Positions are 16-bit VRAM columns while a pixel takes 3 bytes, so the columns left of the edge
// are doubled to bytes and divided by 3. With x 0, an edge of 480 and n 640, 960 bytes give 320
// pixels. A zero edge means nothing is covered yet; outside 24-bit mode n is returned unchanged.
u32 gpu_fmv_span(u32 x, u32 n) {
  if (n == 0 || !(gpu.display_depth & 1)) return n;
  const u32 edge = gpu.fmv_upload_right_edge;
  if (edge == 0) return 0;
  const u32 x0 = x & 0x3FF;
  if (x0 >= edge) return 0;
  const u32 d = (edge - x0) * 2;
  if (d <= 3) return 0;
  return d / 3 < n ? d / 3 : n;
}

void gpu_fmv_width_reset() { gpu.fmv_upload_right_edge = 0; }

// Each call uses up one frame: a count of 2 answers 1 twice, then 0.
u32 gpu_fmv_settle_take() {
  if (gpu.fmv_settle_frames <= 0) return 0;
  gpu.fmv_settle_frames--;
  return 1;
}

void gpu_fmv_settle_clear() { gpu.fmv_settle_frames = 0; }

// ---- read-out ----

void gpu_set_screen_dump_mode(i32 mode) {
  if (mode < 0 || mode > 3) mode = 0;
  // Only a real change of mode forces the table to be rebuilt at the next 15-bit pixel read.
  if (mode != s_dump_mode) s_lut_built = false;
  s_dump_mode = mode;
}

static void build_lut() {
  // Set even if no table results, otherwise mode 0 would repeat the whole build for each pixel.
  s_lut_built = true;
  const gpu_present_port& present = gpu_present_calls();
  present.screen_table_free(s_lut);  // the table of the preset before
  s_lut = nullptr;
  i32 mode = s_dump_mode;
  i32 preset = 0;
  // A recognised preset name overrides the set mode, even mode 0; an unknown name leaves it alone.
  if (const char* env = env_switch_value("PSX_SCREEN"); env && present.screen_preset_by_name(env, &preset))
    mode = preset;
  if (mode == 0) return;
  s_lut = present.screen_table_build(mode);
}

// Even byte offsets are the low half of a VRAM word, odd ones the high half.
static u8 vram_byte(const vram_image* vram, u32 line, u32 byte) {
  const u16 w = vram->px[line & 511][(byte >> 1) & 1023];
  return (u8)(byte & 1 ? w >> 8 : w);
}

void gpu_display_pixel_rgb(const vram_image* vram, const gpu_display_state* d, i32 x, i32 y,
                           u8* r, u8* g, u8* b) {
  if (d->depth24) {
    const u32 c = (u32)x * 3 + ((u32)d->display_x & 0x3FF) * 2;
    const u32 line = ((u32)y + (u32)d->display_y) & 0x1FF;
    // A line has 2048 bytes, so 2045 is the last offset with room for three. Pixels beyond it are
    // black instead of wrapping to the line's start: with display_x 0, x 681 starts at 2043 and is
    // read, x 682 starts at 2046 and is not.
    if (c <= 2045) {
      *r = vram_byte(vram, line, c);
      *g = vram_byte(vram, line, c + 1);
      *b = vram_byte(vram, line, c + 2);
    } else {
      *r = *g = *b = 0;
    }
    return;
  }
  const u16 p = vram->px[((u32)y + (u32)d->display_y) & 0x1FF][((u32)x + (u32)d->display_x) & 0x3FF];
  if (!s_lut_built) build_lut();
  if (s_lut) {
    // Three bytes per 15-bit colour; bit 15 is masked off because it is not part of the colour.
    const u8* e = s_lut + static_cast<u32>(p & 0x7FFF) * 3;
    *r = e[0];
    *g = e[1];
    *b = e[2];
    return;
  }
  *r = (u8)((p & 0x1F) << 3);
  *g = (u8)(((p >> 5) & 0x1F) << 3);
  *b = (u8)(((p >> 10) & 0x1F) << 3);
}

void gpu_display_pixel_rgb_vram(const gpu_display_state* d, i32 x, i32 y, u8* r, u8* g, u8* b) {
  gpu_display_pixel_rgb(&gpu_vram, d, x, y, r, g, b);
}

u32 gpu_display_pixel_argb(const gpu_display_state* d, i32 x, i32 y) {
  u8 r, g, b;
  gpu_display_pixel_rgb_vram(d, x, y, &r, &g, &b);
  return 0xFF000000u | ((u32)r << 16) | ((u32)g << 8) | b;
}

u32 gpu_display_line_24bit(const gpu_display_state* d, i32 line, u32* pixels, u32 count) {
  const u32 s = ((u32)d->display_x * 2) & 0x7FE;
  const u32 row = ((u32)line + (u32)d->display_y) & 0x1FF;
  u32 n = 0;
  // The start offset is even and at most 2046, the one value where no pixel fits. There the
  // unsigned 2045 - s would wrap to a huge count. From offset 0 the formula gives 2045 / 3 + 1 =
  // 682 pixels.
  if (s != 2046) {
    const u32 avail = (2045 - s) / 3 + 1;
    n = avail < count ? avail : count;
  }
  for (u32 i = 0; i < n; i++) {
    const u32 c = s + 3 * i;
    pixels[i] = 0xFF000000u | ((u32)vram_byte(&gpu_vram, row, c) << 16) |
                ((u32)vram_byte(&gpu_vram, row, c + 1) << 8) | vram_byte(&gpu_vram, row, c + 2);
  }
  // The rest of the buffer becomes opaque black, so all count entries are written.
  for (u32 i = n; i < count; i++) pixels[i] = 0xFF000000u;
  return count;
}

// The split counts as present while both halves were marked within the last 8 VBlanks, which
// bridges frames that draw only one half. Each output may be null.
void gpu_state_split_screen_info(u32* in_list, u32* left_age, u32* right_age) {
  // No local-viewport state word is configured while widescreen stands in.
  if (in_list) *in_list = gpu_half_screen_ages.left <= 8 && gpu_half_screen_ages.right <= 8;
  if (left_age) *left_age = gpu_half_screen_ages.left;
  if (right_age) *right_age = gpu_half_screen_ages.right;
}

// ---- switches ----

void gpu_set_native_wide_geometry(u32 on) {
  // The counter restarts on each call, even when the switch keeps its value.
  s_native_wide_geometry = on != 0;
  s_native_wide_count = 0;
}
u32 gpu_native_wide_stats(u64* count) {
  if (count) *count = s_native_wide_count;
  return s_native_wide_geometry;
}
// The precise-vertex flag; precision tracking runs while it, geometry
// correction or precise native-wide geometry needs it.
void gpu_set_geometry_correction(u32 on) {
  s_geometry_correction = on != 0;
  gpu_geometry.pgxp_set_tracking(s_geometry_correction || gpu_geometry.geom_correction_enabled() || s_native_wide_geometry);
}
u32 gpu_geometry_correction_enabled() { return s_geometry_correction; }
void gpu_geometry_correction_stats(u64 out[5]) {
  const gpu_ws_counters_record& c = gpu_ws_counters;
  out[0] = c.w_calls;
  out[1] = c.w_sent;
  out[2] = c.w_switch_off;
  out[3] = c.w_no_address;
  out[4] = c.w_lookup_failed;
}
i32 gpu_depth_params_count() { return 0; }
