// What the GPU asks of the widescreen engine above it and of the precision
// tracker while it places, culls and draws primitives: the view model
// (mode, suspension, margins, squash ratio, the split-screen local
// viewport), the HUD and packet tags of the command being executed, the
// game.toml switches of the UI groups and placement helpers, the precise
// positions of drawn vertices and frame generation's projection records.
//
// The widescreen engine fills the port (ws_gpu_geometry_port,
// widescreen/ws_gpu_services.h) with its own calls and the precision
// tracker's, and app/ installs it at start-up (app/gpu_ports.h). Until then
// widescreen is off (mode 0, never suspended, a 320-pixel display, a 1:1
// squash, no local viewport), every primitive is world geometry, no switch
// is on and no vertex has a precise position.
#pragma once

#include "core/types.h"

// The kinds of a drawn vertex's position.
enum : int { GPU_VERTEX_NATIVE = 0, GPU_VERTEX_FALLBACK = 1, GPU_VERTEX_PRECISE = 2 };

struct gpu_geometry_port {
  // ---- view model ----
  i32 (*ws_mode)();  // 0 off, 1 squash, 2 native-wide
  int (*ws_suppressed)();
  i32 (*ws_display_width)();
  i32 (*ws_native_wide_margin)();
  // Left, right extra columns, side offset, p1, p2.
  void (*ws_native_wide_sides)(i32 sides[5]);
  void (*ws_squash_ratio)(i32* n, i32* d);
  int (*ws_margin_doubling_configured)();
  int (*ws_clear_reveal)();
  // Pushes the widened display geometry to the renderer.
  void (*ws_apply_present_geometry)();
  // The suspension's per-frame markers back to their start (GPU reset).
  void (*ws_gpu_reset_state)(u32 frame);
  // ---- local viewport ----
  // Nonzero while active; fills any non-null output: x origin, half width,
  // present width, per-side margin.
  int (*ws_local_viewport_query)(i32* x, i32* half_width, i32* present_width, i32* side_margin);
  i32 (*ws_local_viewport_x_present)();
  int (*ws_local_viewport_enabled)();
  int (*ws_local_viewport_native_wide)();
  int (*ws_local_viewport_state_ok)();
  // The configured split-screen state word and its values (count 0: none).
  int (*ws_local_viewport_state_config)(u32* addr, const u32** values, int* count);
  // ---- the command being executed ----
  int (*ws_primitive_is_hud)();  // 0 world, 1 HUD, 2 textured edge
  int (*ws_primitive_sprite_tag)();
  int (*ws_current_packet_tag)();
  // ---- switches ----
  int (*ws_auto_ui_squash)();
  int (*ws_auto_ui_anchor_in_place)();
  int (*ws_auto_ui_size_proportional)();
  int (*ws_gte_game_mode)();
  int (*ws_sprite_tags_on)();
  int (*ws_hud_squash_on)();
  int (*ws_nw_hud_corners)();
  int (*ws_tag_rects)();
  int (*ws_nw_backdrop)();
  void (*ws_nw_left_hud_packet_range)(u32* lo, u32* hi);
  // ---- precision ----
  int (*geom_correction_enabled)();
  // Precision tracking on or off; 1 when it is on.
  int (*pgxp_set_tracking)(int on);
  int (*pgxp_perspective_texturing_on)();
  // The position of a drawn vertex (address 0xFFFFFFFF when unknown): its
  // kind, X and Y in 16.16 and the depth (X << 16, Y << 16 when native).
  int (*pgxp_gpu_vertex_precise)(u32 address, u32 word, i32 gx, i32 gy, i32* x, i32* y, i16* z);
  // The perspective record of the word's shadow: 1 when present and current.
  int (*pgxp_gpu_vertex_lookup)(u32 address, u32 word, float out[4]);
  void (*pgxp_triangle_quality)(int precise_vertices);
  // Appends one 80-byte triangle record (gpu/gpu_prim_ws.h) to the ring.
  void (*pgxp_tri_ring_push)(const void* record);
  // ---- frame generation's provenance ----
  // Keeps the projection capture on exactly while `on`; 0 when it is wanted
  // but could not be switched on.
  bool (*geom_projection_capture_follow)(int on);
  // The projection records behind a triangle's three screen words: ids,
  // view-space x, y, z and H per vertex; 0 when no vertex has one.
  int (*geom_triangle_provenance)(const u32 words[3], u32 ids[3], i32 pos[9], i32 h[3]);
};

// Installs the calls; null restores the defaults, and a member left null
// gets its default. The port keeps a copy.
void gpu_set_geometry_port(const gpu_geometry_port* port);
