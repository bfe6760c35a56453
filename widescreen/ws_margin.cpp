// The widescreen view model: configuration, cull margin, native-wide margin,
// local viewport and present geometry (see ws_margin.h).
#include "widescreen/ws_margin.h"

#include "core/bus.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_cone.h"
#include "widescreen/ws_freshfix.h"
#include "widescreen/ws_local_viewport.h"
#include "widescreen/ws_suppress.h"
#include "widescreen/ws_tags.h"
#include "widescreen/ws_tuning.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer.h"

namespace {

// Keeps the chosen aspect, mode and switches in one record and derives margins and widths from it
// on demand, using the GPU's display state at that moment; of the derived values only the squash
// ratio is stored. An active local viewport takes precedence over the full display in the width
// and native-wide margin queries. The setters for the aspect and the local viewport finish by
// pushing the new geometry to the renderer, so their fields must be stored before that call.
struct view_state {
  i32 num = 4, den = 3;      // target aspect
  i32 mode = 0;              // 0 off, 1 squash, 2 native-wide
  i32 sq_num = 1, sq_den = 1;  // squash ratio (1:1 outside mode 1)
  i32 override_margin = -1;  // >= 0 forces the cull margin
  bool activation_required = false;
  bool activated = false;
  u32 sprite_anchor_addr = 0;
  bool hud_sprt_squash = false;
  bool lv_enabled = false;  // split-screen local viewport
  bool lv_right = false;    // the player has the right half
};
view_state s;

// Euclid's algorithm; ws_configure passes two positive numbers, so the result is never 0 and can
// be divided by.
i32 gcd(i32 a, i32 b) {
  while (b != 0) {
    const i32 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// The target is wider than 4:3.
bool wider_than_4_3() { return 4 * s.den < 3 * s.num; }

// Also fills the caller's snapshot. The fallback keeps the width nonzero for callers that divide
// by it, such as ws_unsquash_x.
i32 display_width_raw(gpu_display_state* d) {
  gpu_display_state_snapshot(d);
  return d->width != 0 ? d->width : k_ws_screen_width;
}

bool halves_recent() {
  return gpu_half_screen_ages.left <= k_ws_half_screen_recent &&
         gpu_half_screen_ages.right <= k_ws_half_screen_recent;
}

// The split-screen state word holds one of its values (or none is set).
bool state_word_ok() {
  const ws_local_viewport_record& lv = ws_local_viewport;
  if (lv.state_addr == 0 || lv.state_value_count <= 0) return true;
  const u32 v = bus_read32(lv.state_addr);
  for (int i = 0; i < lv.state_value_count; ++i)
    if (lv.state_values[i] == v) return true;
  return false;
}

// Widths are in pixels: half is the player's unwidened half, side the extra on each edge, and
// present equals half + 2 * side.
struct lv_geometry {
  i32 x, half, present, side;
};

// The local viewport's geometry; false when one of its conditions fails.
// *wide_enough is e >= 2 (the query's answer).
bool lv_compute(lv_geometry* g, bool* wide_enough) {
  *wide_enough = false;
  if (!s.lv_enabled || s.mode != 2 || !wider_than_4_3()) return false;
  if (!halves_recent() || !state_word_ok()) return false;
  gpu_display_state d;
  gpu_display_state_snapshot(&d);
  const i32 w = d.width;
  // An odd width cannot be split into two equal halves.
  if (d.depth24 || d.disabled || w < 2 || (w & 1) != 0 || d.height <= 0) return false;
  const i32 h = w / 2;
  // The width at which one half fills the target aspect, rounded to nearest. For 320 wide at 16:9,
  // (15360 + 18) / 36 gives 427; less the half of 160 that leaves 267, so side is 133 and present
  // is 426.
  i64 e = (static_cast<i64>(w) * 3 * s.num + 2 * s.den) / (4 * static_cast<i64>(s.den));
  if (e < h) e = h;
  e -= h;
  g->x = d.display_x + (s.lv_right ? h : 0);
  g->half = h;
  g->present = h + 2 * static_cast<i32>(e / 2);
  g->side = static_cast<i32>(e / 2);
  *wide_enough = e >= 2;
  return true;
}

// Stricter than lv_compute: it also needs at least one extra pixel on each side.
bool lv_active(lv_geometry* g) {
  bool wide = false;
  return lv_compute(g, &wide) && wide;
}

}  // namespace

// ---- configuration ----

void ws_configure(i32 num, i32 den, u32 sprite_anchor_addr, int hud_sprt_squash, i32 mode) {
  s.num = num <= 0 ? 4 : num;
  s.den = den <= 0 ? 3 : den;
  s.mode = mode;
  if (mode == 1) {
    // At 16:9 this is 48 : 36, reduced by 12 to 4 : 3.
    const i32 a = 3 * s.num, b = 4 * s.den;
    const i32 g = gcd(a, b);
    s.sq_num = a / g;
    s.sq_den = b / g;
  } else {
    s.sq_num = s.sq_den = 1;
  }
  s.sprite_anchor_addr = sprite_anchor_addr;
  s.hud_sprt_squash = hud_sprt_squash != 0;
  ws_apply_present_geometry();
}

void ws_set_margin_override(i32 v) { s.override_margin = v >= 0 ? v : -1; }
i32 ws_margin_override() { return s.override_margin; }
void ws_set_activation_required(int on) { s.activation_required = on != 0; }
void ws_set_activated(int on) { s.activated = on != 0; }
int ws_activation_required() { return s.activation_required ? 1 : 0; }
int ws_activation_pending() { return s.activation_required && !s.activated ? 1 : 0; }

void ws_set_local_viewport(int enabled, int side) {
  s.lv_enabled = enabled != 0;
  s.lv_right = side == 1;
  ws_apply_present_geometry();
}

// ---- queries ----

i32 ws_mode() { return s.mode; }
void ws_aspect(i32* num, i32* den) {
  *num = s.num;
  *den = s.den;
}
void ws_squash_ratio(i32* n, i32* d) {
  *n = s.sq_num;
  *d = s.sq_den;
}
u32 ws_sprite_anchor_addr() { return s.sprite_anchor_addr; }
int ws_hud_sprt_squash() { return s.hud_sprt_squash ? 1 : 0; }

// The order of the tests matters: pending activation beats even a forced margin, and a forced
// margin is returned as given, without the guard pixels.
i32 ws_cull_margin() {
  if (s.activation_required && !s.activated) return 0;
  if (s.override_margin >= 0) return s.override_margin;
  const i32 guard = static_cast<i32>(ws_config.guard_pixels);
  // Native-wide does not ask the suspension: the margin keeps its value
  // while the widened framebuffer is switched off.
  if (s.mode == 2 && wider_than_4_3()) return ws_native_wide_margin() + guard;
  // A target narrower than 4:3 reveals nothing at the sides: its margin
  // would be negative and pull the hooks' bounds inward, so it is 0.
  if (s.sq_num <= s.sq_den || ws_suppressed() != 0) return 0;
  // The share of the half width that the squash reveals, rounded to nearest: at 4 : 3 a third of
  // the base half width, plus the guard.
  return ((s.sq_num - s.sq_den) * k_ws_half_width_base + s.sq_den / 2) / s.sq_den + guard;
}

i32 ws_native_wide_margin() {
  if (s.mode != 2 || !wider_than_4_3()) return 0;
  lv_geometry g;
  if (lv_active(&g)) return g.side;
  gpu_display_state d;
  const i64 w = display_width_raw(&d);
  // Half of the extra width, rounded to nearest, in 64 bits so the product cannot overflow early.
  // For 320 wide at 16:9, (12 * 320 + 36) / 72 gives 53 per side.
  return static_cast<i32>(((3 * static_cast<i64>(s.num) - 4 * static_cast<i64>(s.den)) * w + 4 * s.den) /
                          (8 * static_cast<i64>(s.den)));
}
i32 ws_native_wide_margin_export() { return ws_native_wide_margin(); }

// Tests mode and suspension only, so it is 1 at 4:3 too, where the margin is 0.
int ws_native_wide_in_effect() { return s.mode == 2 && ws_suppressed() == 0 ? 1 : 0; }
i32 ws_native_wide_extra_width() { return ws_native_wide_in_effect() ? 2 * ws_native_wide_margin() : 0; }

i32 ws_display_width() {
  lv_geometry g;
  if (lv_active(&g)) return g.half;
  gpu_display_state d;
  return display_width_raw(&d);
}

i32 ws_widened_display_width() {
  lv_geometry g;
  if (lv_active(&g)) return g.present;
  gpu_display_state d;
  const i32 w = display_width_raw(&d);
  return ws_native_wide_in_effect() ? w + 2 * ws_native_wide_margin() : w;
}

// ---- local viewport ----

int ws_local_viewport_query(i32* x, i32* half_width, i32* present_width, i32* side_margin) {
  lv_geometry g;
  bool wide = false;
  // On failure the outputs stay untouched. When the conditions hold but the gain is under one
  // pixel per side, the outputs are filled and the result is still 0.
  if (!lv_compute(&g, &wide)) return 0;
  if (x) *x = g.x;
  if (half_width) *half_width = g.half;
  if (present_width) *present_width = g.present;
  if (side_margin) *side_margin = g.side;
  return wide ? 1 : 0;
}
// 0 is also a valid origin, so it does not tell an inactive viewport from one at VRAM column 0.
i32 ws_local_viewport_x() {
  lv_geometry g;
  return lv_active(&g) ? g.x : 0;
}
i32 ws_local_viewport_x_present() { return ws_local_viewport_x(); }
i32 ws_local_viewport_present_width() {
  lv_geometry g;
  return lv_active(&g) ? g.present : 0;
}
int ws_local_viewport_enabled() { return s.lv_enabled ? 1 : 0; }
int ws_local_viewport_native_wide() { return ws_local_viewport.native_wide ? 1 : 0; }
// Hands out a pointer into the live record, not a copy; a later ws_set_local_viewport_state
// changes what it shows.
int ws_local_viewport_state_config(u32* addr, const u32** values, int* count) {
  *addr = ws_local_viewport.state_addr;
  *values = ws_local_viewport.state_values;
  *count = ws_local_viewport.state_value_count;
  return *addr != 0 && *count > 0 ? 1 : 0;
}

// Does not look at the enabled switch; a caller that needs it tests it separately, as
// ws_widen_local_viewport_width does.
int ws_local_viewport_state_ok() { return halves_recent() && state_word_ok() ? 1 : 0; }
int ws_local_viewport_state_ok_frame() { return ws_local_viewport_state_ok(); }

// Stored sites and the queried address are masked alike, so 0x80010000 and 0x00010000 match the
// same site.
int ws_is_local_viewport_width_site(u32 addr) {
  const u32 a = addr & k_ws_phys_mask;
  for (int i = 0; i < ws_local_viewport.width_site_count; ++i)
    if (ws_local_viewport.width_sites[i] == a) return 1;
  return 0;
}

i32 ws_widen_local_viewport_width(i32 value) {
  if (!s.lv_enabled || s.mode != 1 || !ws_local_viewport_state_ok()) return value;
  gpu_display_state d;
  const i32 w = display_width_raw(&d);
  // Only a value of exactly half the display width is taken as the viewport width; anything else
  // loaded at the site passes through.
  if (value <= 0 || 2 * static_cast<i64>(value) != w) return value;
  // Rounds up so the widened view is not a pixel short: 160 at 4 : 3 gives (640 + 2) / 3 = 214.
  return static_cast<i32>((static_cast<i64>(value) * s.sq_num + s.sq_den - 1) / s.sq_den);
}

// ---- present geometry ----

void ws_apply_present_geometry() {
  // Outside native-wide, or while suspended, the renderer must drop both the wide rectangle and
  // any wide frame in progress.
  if (s.mode != 2 || ws_suppressed() != 0) {
    renderer_set_wide_rect(0, 0, 0, 0);
    renderer_end_wide_frame();
    return;
  }
  renderer_set_native_wide(ws_widened_display_width(), ws_native_wide_margin());
  gpu_display_state d;
  gpu_display_state_snapshot(&d);
  const i32 left = gpu.draw_area_left, right = gpu.draw_area_right;
  const i32 top = gpu.draw_area_top, bottom = gpu.draw_area_bottom;
  lv_geometry g;
  // The drawing area has to overlap the player's own half. Its right and bottom edges are
  // inclusive, hence >= against the origin.
  if (lv_active(&g) && g.half > 0 && d.height > 0 && right >= g.x && left < g.x + g.half && bottom >= top) {
    renderer_note_display_origin(g.x);
    return;
  }
  // With the viewport enabled, drawing outside that half, or a failed split condition, must not
  // fall through to the full-screen cases below.
  if (s.lv_enabled) {
    renderer_end_wide_frame();
    return;
  }
  // The drawing area overlaps the picture now on display, so the frame is placed at the display
  // origin.
  if (ws_native_wide_in_effect() && !d.depth24 && !d.disabled && d.width > 0 && d.height > 0 &&
      right >= d.display_x && left < d.display_x + d.width && bottom >= d.display_y &&
      top < d.display_y + d.height) {
    renderer_note_display_origin(d.display_x);
    return;
  }
  // Drawing may go to a buffer that is not on display now. A left edge known from the display
  // history marks such a buffer; any other area, such as an off-screen texture target, ends the
  // wide frame.
  if (gpu_display_x_history_has(static_cast<u32>(left)))
    renderer_note_display_origin(left);
  else
    renderer_end_wide_frame();
}

int ws_margin_doubling_configured() { return 0; }

// Resets only this record and pushes nothing to the renderer; the local viewport's lists are
// cleared by ws_engine_reset.
void ws_margin_reset() { s = view_state{}; }

void ws_engine_reset() {
  ws_margin_reset();
  ws_local_viewport = ws_local_viewport_record{};
  ws_config_reset();
  ws_suppress_reset();
  ws_tags_reset();
  ws_backdrop_reset();
  ws_cone_configure();
  ws_freshfix_reset();
}
