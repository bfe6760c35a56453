// Services of the widescreen engine that the GPU reads while it places,
// culls and draws primitives. The view model (mode, squash ratio, margins,
// local viewport, present geometry) is widescreen/ws_margin.h, the per-frame
// suspension widescreen/ws_suppress.h; the switches below come from game.toml.
// The HUD and packet tags and the HUD classification are
// widescreen/ws_tags.h, the side figures widescreen/ws_status.h.
#pragma once

#include "core/types.h"
#include "widescreen/ws_suppress.h"
#include "widescreen/ws_margin.h"
#include "widescreen/ws_tags.h"

struct gpu_geometry_port;

// The engine's and the precision tracker's table for the GPU's port
// (gpu/gpu_geometry_port.h), which app/ installs.
const gpu_geometry_port& ws_gpu_geometry_port();

// Five side values: left, right extra columns, side offset, p1, p2
// (widescreen/ws_status.h).
void ws_native_wide_sides(i32 sides[5]);
int ws_clear_reveal();
int geom_correction_enabled();

// The projection capture's provenance queries are declared in gte/gte.h.

// ---- settings the GPU's UI groups and placement helpers read ----
int ws_auto_ui_squash();
int ws_auto_ui_anchor_in_place();    // "edges" 0, "in_place" 1
int ws_auto_ui_size_proportional();  // "original" 0, "proportional" 1
int ws_gte_game_mode();
// The configured split-screen state word and its values (count 0: none).
int ws_local_viewport_state_config(u32* addr, const u32** values, int* count);
int ws_local_viewport_native_wide();
int ws_sprite_tags_on();
int ws_hud_squash_on();
int ws_nw_hud_corners();
int ws_tag_rects();
int ws_nw_backdrop();
void ws_nw_left_hud_packet_range(u32* lo, u32* hi);
