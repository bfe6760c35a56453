// Services of the widescreen engine that the GPU reads while it places,
// culls and draws primitives.
//
// Stand-in header: the widescreen module of the geometry subsystem replaces
// it. While it stands in, widescreen is off (mode 0): no squash, no
// native-wide surface, no tags and no local viewport. Tests set the answers
// through ws_standin (ws_standin_reset puts mode 0 back).
#pragma once

#include "core/types.h"
#include "geometry/widescreen_services.h"  // ws_suppressed

// 0 off, 1 squash, 2 native-wide.
i32 ws_mode();
// Squash ratio n:d (1:1 outside squash mode).
void ws_squash_ratio(i32* n, i32* d);
// Extra pixels per side in native-wide mode.
i32 ws_native_wide_margin();
// Five side values: left, right extra columns, side offset, p1, p2.
void ws_native_wide_sides(i32 sides[5]);
// The local viewport or displayed width, 320 when that is 0.
i32 ws_display_width();
int ws_local_viewport_query(i32* x, i32* half_width, i32* present_width, i32* margin);
int ws_local_viewport_enabled();
void ws_apply_present_geometry();
int ws_primitive_is_hud();
int ws_current_packet_tag();
int ws_primitive_sprite_tag();
int ws_clear_reveal();
// Margin doubling with its companion settings configured.
int ws_margin_doubling_configured();
// The per-frame suppression state back to start (frame stamps to
// frame - 1000, indices -1, counters 0) and the tag tables' valid flags.
void ws_gpu_reset_state(u32 frame);
int geom_correction_enabled();

// ---- settings the GPU's UI groups and placement helpers read ----
int ws_auto_ui_squash();
int ws_auto_ui_anchor_in_place();    // "edges" 0, "in_place" 1
int ws_auto_ui_size_proportional();  // "original" 0, "proportional" 1
int ws_gte_game_mode();
int ws_local_viewport_state_ok();
i32 ws_local_viewport_x_present();
// The configured split-screen state word and its values (count 0: none).
int ws_local_viewport_state_config(u32* addr, const u32** values, int* count);
int ws_local_viewport_native_wide();
int ws_sprite_tags_on();
int ws_hud_squash_on();
int ws_nw_hud_corners();
int ws_tag_rects();
int ws_nw_backdrop();
void ws_nw_left_hud_packet_range(u32* lo, u32* hi);

// ---- stand-in seam ----
struct ws_standin_record {
  i32 mode;  // 0 off, 1 squash, 2 native-wide
  i32 n, d;  // squash ratio (1:1 outside squash mode)
  i32 suppressed;
  i32 margin;  // native-wide extra pixels per side
  i32 auto_ui_squash, auto_ui_in_place, auto_ui_proportional, gte_game_mode;
  i32 viewport_active;  // the local viewport query succeeds with vp_x, vp_w
  i32 viewport_enabled, viewport_native_wide, viewport_state_ok;
  i32 vp_x, vp_w;
  u32 state_addr;
  u32 state_values[16];
  i32 state_value_count;
  i32 sprite_tags, hud_squash, nw_hud_corners, tag_rects, nw_backdrop;
  u32 left_hud_lo, left_hud_hi;
  i32 packet_tag;     // answer of ws_current_packet_tag
  i32 sprite_tag;     // answer of ws_primitive_sprite_tag
  i32 present_calls;  // ws_apply_present_geometry calls seen
};
extern ws_standin_record ws_standin;
void ws_standin_reset();
