// Stand-in for the widescreen engine's GPU-facing services, replaced by the
// widescreen module: by default widescreen is off, so every query gives the
// plain 4:3 answer; tests set other answers through ws_standin.
#include "geometry/ws_gpu_services.h"

#include "gpu/gpu_display.h"

ws_standin_record ws_standin;

void ws_standin_reset() {
  ws_standin = {};
  ws_standin.n = ws_standin.d = 1;
  ws_standin.viewport_state_ok = 1;
}

namespace {
struct standin_init {
  standin_init() { ws_standin_reset(); }
} s_init;
}  // namespace

i32 ws_mode() { return ws_standin.mode; }
void ws_squash_ratio(i32* n, i32* d) {
  const bool squash = ws_standin.mode == 1 && ws_standin.n > 0 && ws_standin.d > 0;
  *n = squash ? ws_standin.n : 1;
  *d = squash ? ws_standin.d : 1;
}
i32 ws_native_wide_margin() { return ws_standin.mode == 2 ? ws_standin.margin : 0; }
void ws_native_wide_sides(i32 sides[5]) {
  const i32 m = ws_standin.mode == 2 && !ws_standin.suppressed ? ws_standin.margin : 0;
  sides[0] = sides[1] = m;
  sides[2] = sides[3] = sides[4] = 0;
}
int ws_local_viewport_query(i32* x, i32* half_width, i32* present_width, i32* margin) {
  if (!ws_standin.viewport_active) return 0;
  if (x) *x = ws_standin.vp_x;
  if (half_width) *half_width = ws_standin.vp_w;
  if (present_width) *present_width = ws_standin.vp_w + 2 * ws_native_wide_margin();
  if (margin) *margin = ws_native_wide_margin();
  return 1;
}
i32 ws_display_width() {
  if (ws_standin.viewport_active) return ws_standin.vp_w;
  gpu_display_state d;
  gpu_display_state_snapshot(&d);
  return d.width ? d.width : 320;
}
int ws_local_viewport_enabled() { return ws_standin.viewport_enabled; }
void ws_apply_present_geometry() { ws_standin.present_calls++; }
int ws_primitive_is_hud() { return 0; }
int ws_current_packet_tag() { return ws_standin.packet_tag; }
int ws_primitive_sprite_tag() { return ws_standin.mode ? ws_standin.sprite_tag : 0; }
int ws_clear_reveal() { return 0; }
int ws_margin_doubling_configured() { return 0; }
void ws_gpu_reset_state(u32) {}

int ws_auto_ui_squash() { return ws_standin.auto_ui_squash; }
int ws_auto_ui_anchor_in_place() { return ws_standin.auto_ui_in_place; }
int ws_auto_ui_size_proportional() { return ws_standin.auto_ui_proportional; }
int ws_gte_game_mode() { return ws_standin.gte_game_mode; }
int ws_local_viewport_state_ok() { return ws_standin.viewport_state_ok; }
i32 ws_local_viewport_x_present() { return ws_standin.viewport_active ? ws_standin.vp_x : 0; }
int ws_local_viewport_state_config(u32* addr, const u32** values, int* count) {
  *addr = ws_standin.state_addr;
  *values = ws_standin.state_values;
  *count = ws_standin.state_value_count;
  return ws_standin.state_addr != 0 && ws_standin.state_value_count > 0;
}
int ws_local_viewport_native_wide() { return ws_standin.viewport_native_wide; }
int ws_sprite_tags_on() { return ws_standin.sprite_tags; }
int ws_hud_squash_on() { return ws_standin.hud_squash; }
int ws_nw_hud_corners() { return ws_standin.nw_hud_corners; }
int ws_tag_rects() { return ws_standin.tag_rects; }
int ws_nw_backdrop() { return ws_standin.nw_backdrop; }
void ws_nw_left_hud_packet_range(u32* lo, u32* hi) {
  *lo = ws_standin.left_hud_lo & 0x1FFFFFFF;
  *hi = ws_standin.left_hud_hi & 0x1FFFFFFF;
}
