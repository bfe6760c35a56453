// Services of the widescreen engine that the GPU reads while it places,
// culls and draws primitives.
//
// Stand-in header: the widescreen module of the geometry subsystem replaces
// it. While it stands in, widescreen is off (mode 0): no squash, no
// native-wide surface, no tags and no local viewport.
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
