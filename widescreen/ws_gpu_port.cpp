// The widescreen engine's and the precision tracker's answers to the GPU
// (gpu/gpu_geometry_port.h), in one table app/ installs at start-up: a new
// query is a member of the port and a line here.
#include "gpu/gpu_geometry_port.h"
#include "gte/geom_correction.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "widescreen/ws_gpu_services.h"

// The GPU reads the tracker's vertex kinds by its own names.
static_assert(int{GPU_VERTEX_NATIVE} == int{PGXP_NATIVE} && int{GPU_VERTEX_FALLBACK} == int{PGXP_FALLBACK} &&
              int{GPU_VERTEX_PRECISE} == int{PGXP_PRECISE});

namespace {

// Binds the questions the GPU asks while it places and draws primitives to functions of the
// widescreen engine and the precision tracker, so the GPU code calls through pointers and need not
// include their headers. Only function addresses are stored: each answer is worked out at the time
// of the call, from whatever mode, margin or tracking state holds then. The initializers must keep
// the order in which the port declares its members, or the table does not compile. A pointer
// member without a line here, and without a default in the port, would be null.
const gpu_geometry_port k_port = {
    .ws_mode = ws_mode,
    .ws_suppressed = ws_suppressed,
    .ws_display_width = ws_display_width,
    .ws_native_wide_margin = ws_native_wide_margin,
    .ws_native_wide_sides = ws_native_wide_sides,
    .ws_squash_ratio = ws_squash_ratio,
    .ws_margin_doubling_configured = ws_margin_doubling_configured,
    .ws_clear_reveal = ws_clear_reveal,
    .ws_apply_present_geometry = ws_apply_present_geometry,
    .ws_gpu_reset_state = ws_gpu_reset_state,
    .ws_local_viewport_query = ws_local_viewport_query,
    .ws_local_viewport_x_present = ws_local_viewport_x_present,
    .ws_local_viewport_enabled = ws_local_viewport_enabled,
    .ws_local_viewport_native_wide = ws_local_viewport_native_wide,
    .ws_local_viewport_state_ok = ws_local_viewport_state_ok,
    .ws_local_viewport_state_config = ws_local_viewport_state_config,
    .ws_primitive_is_hud = ws_primitive_is_hud,
    .ws_primitive_sprite_tag = ws_primitive_sprite_tag,
    .ws_current_packet_tag = ws_current_packet_tag,
    .ws_auto_ui_squash = ws_auto_ui_squash,
    .ws_auto_ui_anchor_in_place = ws_auto_ui_anchor_in_place,
    .ws_auto_ui_size_proportional = ws_auto_ui_size_proportional,
    .ws_gte_game_mode = ws_gte_game_mode,
    .ws_sprite_tags_on = ws_sprite_tags_on,
    .ws_hud_squash_on = ws_hud_squash_on,
    .ws_nw_hud_corners = ws_nw_hud_corners,
    .ws_tag_rects = ws_tag_rects,
    .ws_nw_backdrop = ws_nw_backdrop,
    .ws_nw_left_hud_packet_range = ws_nw_left_hud_packet_range,
    .geom_correction_enabled = geom_correction_enabled,
    .pgxp_set_tracking = pgxp_set_tracking,
    .pgxp_perspective_texturing_on = pgxp_perspective_texturing_on,
    .pgxp_gpu_vertex_precise = pgxp_gpu_vertex_precise,
    .pgxp_gpu_vertex_lookup = pgxp_gpu_vertex_lookup,
    .pgxp_triangle_quality = pgxp_triangle_quality,
    .pgxp_tri_ring_push = pgxp_tri_ring_push,
    .geom_projection_capture_follow = geom_projection_capture_follow,
    .geom_triangle_provenance = geom_triangle_provenance,
};

}  // namespace

// Returns a reference to the one constant table, which has static storage, so an installer may
// keep its address for the whole run and must not free it.
const gpu_geometry_port& ws_gpu_geometry_port() { return k_port; }
