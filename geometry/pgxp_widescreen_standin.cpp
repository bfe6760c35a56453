// Stand-in for the widescreen engine, replaced by the geometry subsystem's
// widescreen modules: the widescreen margin is 0 and widescreen is never
// suppressed, so no site list holds any pc and every widened operation gives
// the plain value or test.
#include "core/cpu_state.h"
#include "geometry/geom_correction.h"
#include "geometry/pgxp.h"
#include "gpu/gpu_vblank.h"
#include "geometry/widescreen_services.h"
#include "geometry/ws_gpu_services.h"  // ws_standin

i32 ws_interp_sites_live = 0;

// Precise NCLIP needs a cull margin, which is 0 here: never active. The
// need for tracking then comes from the GPU and geometry correction alone.
int ws_precise_nclip_active() { return 0; }
void ws_update_pgxp_need() {
  u64 native_wide = 0;
  const int on = gpu_geometry_correction_enabled() != 0 || geom_correction_enabled() != 0;
  pgxp_set_tracking(on || gpu_native_wide_stats(&native_wide) != 0);
}

i32 ws_cull_margin() { return 0; }
int ws_suppressed() { return ws_standin.suppressed; }
void ws_note_rtp_activity(int) {}
int ws_is_bias_site(u32) { return 0; }
int ws_is_bias_lower_site(u32) { return 0; }
int ws_is_slti_site(u32) { return 0; }
int ws_is_slti_lower_site(u32) { return 0; }
int ws_is_negsub_site(u32) { return 0; }
int ws_is_vxrange_site(u32) { return 0; }
int ws_is_depth_site(u32) { return 0; }
int ws_is_range_site(u32) { return 0; }
int ws_is_plane_nx_site(u32) { return 0; }
int ws_is_xclip_load_site(u32) { return 0; }
int ws_is_bltz_site(u32) { return 0; }
int ws_is_bgez_site(u32) { return 0; }
int ws_is_branch_keep_site(u32) { return 0; }
int ws_is_clip_edge_x_load_site(u32) { return 0; }
int ws_is_local_viewport_width_site(u32) { return 0; }
int ws_is_unsquash_site(u32) { return 0; }
int ws_is_imm_push_site(u32, u32) { return 0; }
int ws_is_screen_w_imm(u32) { return 0; }
int ws_screen_bound_detection_on() { return 0; }
i32 ws_bias_amount() { return 0; }
u32 ws_push_imm_by_margin(i32 imm) { return static_cast<u32>(imm); }
u32 ws_scale_upper_imm(u32 value) { return value; }
i32 ws_depth_site_scale(i32 value) { return value; }
i32 ws_plane_nx_scale(i32 value) { return value; }
i32 ws_widen_local_viewport_width(i32 value) { return value; }
u32 ws_xclip_disable(u32 value) { return value; }
i32 ws_unsquash_x(i32 x) { return x; }
int ws_width_imm_site(u32, u32, u32*) { return 0; }
int ws_compare_site(u32, u32, i32, i32, u32*) { return 0; }
int ws_aspect_cone_site(cpu_state*, u32, u32, u32, u32*) { return 0; }
int ws_branch_override(u32, u32, u32, u32*) { return 0; }
int ws_slti_compare(i32 rs, u32 imm) { return rs < static_cast<i32>(static_cast<i16>(imm)); }
int ws_slti_lower_compare(i32 rs, u32 imm) { return rs < static_cast<i32>(static_cast<i16>(imm)); }
int ws_signed_bound_compare(i32 rs, u32 imm) {
  return static_cast<u32>(static_cast<i16>(rs)) < static_cast<u32>(static_cast<i16>(imm));
}
int ws_vxrange_compare(u32 rs, u32 imm) {
  return static_cast<i32>(static_cast<u16>(rs)) < static_cast<i32>(static_cast<i16>(imm));
}
int ws_bltz_compare(i32 x) { return x < 0; }
int ws_bgez_keep(i32 x) { return x >= 0; }
int ws_masked_reject_branch(u32, u32, i32, int taken) { return taken; }
int ws_nclip_keep_branch(u32, u32, i32, int taken) { return taken; }
int ws_backdrop_extension_on() { return 0; }

// Site analysis: no screen-width or -height immediates are configured.
int ws_code_compares_screen_wh(const u32*, int) { return 0; }
int ws_code_is_signed_x_bound(const u32*, int, int) { return 0; }
i32 ws_clip_edge_width() { return 320; }
i32 ws_range_widen(i32 value, i32) { return value; }
// Margin 0: the backdrop x stays where it is (clamped to the drawable range).
i32 ws_extend_backdrop_x(i32 x, int, i32) { return x < 0 ? 0 : (x > 0x7FFF ? 0x7FFF : x); }
void ws_backdrop_ring_record(u32, i32, i32, i32, i32, i32, i32, u32, u32, u32) {}
i32 ws_backdrop_seen = 0;
u32 ws_backdrop_ref_words[2] = {0, 0};
