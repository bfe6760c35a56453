// Services of the widescreen engine that the interpreter reaches at its
// instrumented instruction classes, through core/geometry_port.h
// (translated game code calls none): the site lists of game.toml's
// [widescreen.cull] and the hooks that compute a widened result at a listed
// site. The GTE operations are declared in gte/gte.h and
// core/aot_abi.h, the precision-tracker hooks in core/aot_abi.h.
#pragma once

#include "core/geometry_port.h"
#include "core/geometry_gates.h"  // ws_interp_sites_live, pgxp_tracking_live, the backdrop records
#include "core/types.h"
#include "widescreen/ws_margin.h"    // ws_cull_margin, the local viewport width sites
#include "widescreen/ws_suppress.h"  // ws_suppressed, ws_note_rtp_activity

struct cpu_state;

// The interpreter's and the bus's port (core/geometry_port.h) filled with the
// operations below and the precision tracker's word invalidation; app/
// installs it at start-up, before any gate can be raised.
const core_geometry_port* ws_core_port();

// The site lists the physical pc is in, as the GEOM_SITE_* bits of
// core/geometry_port.h (0: none).
u32 ws_site_kind(u32 pc);
// Site predicates: 1 when the physical pc is in that site list.
int ws_is_bias_site(u32 pc);
int ws_is_bias_lower_site(u32 pc);
int ws_is_slti_site(u32 pc);
int ws_is_slti_lower_site(u32 pc);
int ws_is_negsub_site(u32 pc);
int ws_is_vxrange_site(u32 pc);
int ws_is_depth_site(u32 pc);
int ws_is_range_site(u32 pc);
int ws_is_plane_nx_site(u32 pc);
int ws_is_xclip_load_site(u32 pc);
int ws_is_bltz_site(u32 pc);
int ws_is_bgez_site(u32 pc);
int ws_is_branch_keep_site(u32 pc);
int ws_is_clip_edge_x_load_site(u32 pc);
int ws_is_unsquash_site(u32 pc);
int ws_is_imm_push_site(u32 pc, u32 word);
int ws_is_screen_w_imm(u32 imm);
int ws_screen_bound_detection_on();
// Widening arithmetic (plain values while the margin is 0).
i32 ws_bias_amount();
u32 ws_push_imm_by_margin(i32 imm);
u32 ws_scale_upper_imm(u32 value);
i32 ws_depth_site_scale(i32 value);
i32 ws_plane_nx_scale(i32 value);
u32 ws_xclip_disable(u32 value);
i32 ws_unsquash_x(i32 x);
// Site overrides: 1 and the replacement when (pc, word) is such a site.
int ws_width_imm_site(u32 pc, u32 word, u32* value);
int ws_compare_site(u32 pc, u32 word, i32 rs, i32 rt, u32* result);
int ws_aspect_cone_site(cpu_state* ctx, u32 pc, u32 word, u32 result, u32* out);
int ws_branch_override(u32 pc, u32 word, u32 result, u32* out);
// Widened compares.
int ws_slti_compare(i32 rs, u32 imm);
int ws_slti_lower_compare(i32 rs, u32 imm);
int ws_signed_bound_compare(i32 rs, u32 imm);
int ws_vxrange_compare(u32 rs, u32 imm);
int ws_bltz_compare(i32 x);
int ws_bgez_keep(i32 x);
int ws_masked_reject_branch(u32 pc, u32 word, i32 rs, int taken);
int ws_nclip_keep_branch(u32 pc, u32 word, i32 rs, int taken);
// Precise NCLIP is on and the cull margin is above 0 (the GTE's NCLIP then
// keeps exact signs).
int ws_precise_nclip_active();
// Switches precision tracking on when the GPU's geometry correction,
// geometry correction or precise NCLIP needs it, else to the GPU's
// native-wide geometry switch.
void ws_update_pgxp_need();
// The backdrop extension is enabled, native-wide and not suspended.
int ws_backdrop_extension_on();

// ---- used by the interpreter's code-site analysis caches ----
// The words contain SLTI/SLTIU comparisons against both a screen-width and a
// screen-height immediate.
int ws_code_compares_screen_wh(const u32* words, int count);
// The code at index forms a signed x bound (BLTZ, or an ADDU/LW pattern,
// followed by a comparison with a screen-width immediate).
int ws_code_is_signed_x_bound(const u32* words, int count, int index);
// The clip-edge width (default 320) and the range widening: 0 becomes
// -margin, width becomes width + margin, other values stay (margin > 0).
i32 ws_clip_edge_width();
i32 ws_range_widen(i32 value, i32 width);
// The backdrop x moved outward (right side) or inward by the cull margin
// scaled to the drawn width over the display width, clamped to 0..0x7FFF;
// x unchanged while the extension is off or its amount is 0. Recorded in
// the backdrop ring unless ws_backdrop_records_itself was set
// (core/geometry_gates.h).
i32 ws_extend_backdrop_x(i32 x, int right, i32 width);
// Appends one entry to the backdrop ring with the current frame.
void ws_backdrop_ring_record(u32 pc, i32 kind, i32 width, i32 input, i32 final_x, i32 extent,
                             i32 camera, u32 count, u32 base, u32 display_list);
