// The widescreen engine's and the precision tracker's answers to the
// interpreter and the bus (core/geometry_port.h).
#include "core/geometry_port.h"
#include "gte/pgxp.h"
#include "widescreen/widescreen_services.h"
#include "widescreen/ws_margin.h"

namespace {

// Joins the interpreter and the bus to the engine through one constant table of function pointers,
// so they call the hooks without naming the engine's functions. ws_core_port hands out the table.
// The entries are bound by member name, but C++ also requires designated initialisers to follow
// the order in which core_geometry_port declares its members, so a new hook must be added at its
// matching place.
const core_geometry_port k_port = {
    .site_kind = ws_site_kind,
    .is_imm_push_site = ws_is_imm_push_site,
    .is_screen_w_imm = ws_is_screen_w_imm,
    .screen_bound_detection_on = ws_screen_bound_detection_on,
    .cull_margin = ws_cull_margin,
    .bias_amount = ws_bias_amount,
    .push_imm_by_margin = ws_push_imm_by_margin,
    .scale_upper_imm = ws_scale_upper_imm,
    .depth_site_scale = ws_depth_site_scale,
    .plane_nx_scale = ws_plane_nx_scale,
    .xclip_disable = ws_xclip_disable,
    .unsquash_x = ws_unsquash_x,
    .widen_local_viewport_width = ws_widen_local_viewport_width,
    .clip_edge_width = ws_clip_edge_width,
    .range_widen = ws_range_widen,
    .width_imm_site = ws_width_imm_site,
    .compare_site = ws_compare_site,
    .aspect_cone_site = ws_aspect_cone_site,
    .branch_override = ws_branch_override,
    .slti_compare = ws_slti_compare,
    .slti_lower_compare = ws_slti_lower_compare,
    .signed_bound_compare = ws_signed_bound_compare,
    .vxrange_compare = ws_vxrange_compare,
    .bltz_compare = ws_bltz_compare,
    .bgez_keep = ws_bgez_keep,
    .masked_reject_branch = ws_masked_reject_branch,
    .nclip_keep_branch = ws_nclip_keep_branch,
    .backdrop_extension_on = ws_backdrop_extension_on,
    .extend_backdrop_x = ws_extend_backdrop_x,
    .backdrop_ring_record = ws_backdrop_ring_record,
    .code_compares_screen_wh = ws_code_compares_screen_wh,
    .code_is_signed_x_bound = ws_code_is_signed_x_bound,
    .invalidate_word = pgxp_invalidate_word,
};

}  // namespace

// The table has static storage, so the pointer stays valid while the program runs, is the same on
// every call and must not be freed.
const core_geometry_port* ws_core_port() { return &k_port; }
