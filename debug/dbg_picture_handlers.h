// The handlers of the debug commands that look at the picture: the GPU's
// command stream and transfer histories, the GTE, the widescreen engine,
// screenshots and the display ring, the capture mark and the presented
// images, the display settings and the OpenGL renderer's switches, one
// group per file (debug/cmd_*.cpp). Each runs on the emulation thread with
// the request's id and line and appends its reply (debug/dbg_reply.h).
#pragma once

#include "core/types.h"

// GP0 opcodes, the command ring, upload/download histories, quad capture
// (cmd_gpu_history.cpp).
void dbg_cmd_gpu_opcodes(i32 id, const char* line);
void dbg_cmd_gpu_ring_stats(i32 id, const char* line);
void dbg_cmd_gpu_frame_dump(i32 id, const char* line);
void dbg_cmd_a0_history(i32 id, const char* line);
void dbg_cmd_c0_history(i32 id, const char* line);
void dbg_cmd_capture_quads(i32 id, const char* line);
void dbg_cmd_get_quads(i32 id, const char* line);

// The GTE registers and trace views (cmd_gte.cpp).
void dbg_cmd_gte_state(i32 id, const char* line);
void dbg_cmd_gte_ring_dump(i32 id, const char* line);
void dbg_cmd_gte_intpl_dump(i32 id, const char* line);
void dbg_cmd_gte_frame_stats(i32 id, const char* line);
void dbg_cmd_gte_latch_dump(i32 id, const char* line);

// The widescreen engine's projection, HUD and fix switches (cmd_widescreen.cpp).
void dbg_cmd_ws_aspect_cone_site(i32 id, const char* line);
void dbg_cmd_ws_margin(i32 id, const char* line);
void dbg_cmd_ws_hud_mode(i32 id, const char* line);
void dbg_cmd_ws_tag_stats(i32 id, const char* line);
void dbg_cmd_ws_aspect(i32 id, const char* line);
void dbg_cmd_ws_nw(i32 id, const char* line);
void dbg_cmd_ws_far_threshold(i32 id, const char* line);
void dbg_cmd_ws_dome(i32 id, const char* line);
void dbg_cmd_ws_dome_probe(i32 id, const char* line);
void dbg_cmd_quill5_freshfix(i32 id, const char* line);

// Widescreen backdrop, UI groups and the primitive census (cmd_backdrop.cpp).
void dbg_cmd_ws_backdrop_ring(i32 id, const char* line);
void dbg_cmd_ws_ui_groups(i32 id, const char* line);
void dbg_cmd_ws_backdrop_margin(i32 id, const char* line);
void dbg_cmd_ws_backdrop_stretch(i32 id, const char* line);
void dbg_cmd_ws_dbg_stretch(i32 id, const char* line);
void dbg_cmd_ws_census(i32 id, const char* line);

// Screenshots, present shots and the display ring (cmd_screenshot.cpp).
void dbg_cmd_screenshot_file(i32 id, const char* line);
void dbg_cmd_wide_shot(i32 id, const char* line);
void dbg_cmd_screenshot(i32 id, const char* line);
void dbg_cmd_screenshot_hires(i32 id, const char* line);
void dbg_cmd_present_shot(i32 id, const char* line);
void dbg_cmd_present_shot_seq(i32 id, const char* line);
void dbg_cmd_host_osd_shot(i32 id, const char* line);
void dbg_cmd_display_ring_get(i32 id, const char* line);
void dbg_cmd_display_ring_aux(i32 id, const char* line);
void dbg_cmd_display_ring_stats(i32 id, const char* line);
void dbg_cmd_dump_buffer(i32 id, const char* line);
void dbg_cmd_wide_full(i32 id, const char* line);
void dbg_cmd_screenshot_wide_hires(i32 id, const char* line);

// The capture mark, the presented-image ring, the render thread and the frame
// generator (cmd_capture_mark.cpp).
void dbg_cmd_capture_mark(i32 id, const char* line);
void dbg_cmd_present_image_ring_stats(i32 id, const char* line);
void dbg_cmd_render_thread(i32 id, const char* line);
void dbg_cmd_frame_gen(i32 id, const char* line);
void dbg_cmd_present_image_ring_get(i32 id, const char* line);

// Display aspect, window size, scanlines, debug keys (cmd_display_settings.cpp).
void dbg_cmd_display_aspect(i32 id, const char* line);
void dbg_cmd_window_size(i32 id, const char* line);
void dbg_cmd_scanline(i32 id, const char* line);
void dbg_cmd_debug_key(i32 id, const char* line);

// OpenGL switches, post effects and VRAM coherence (cmd_gl_switches.cpp).
void dbg_cmd_post_aa(i32 id, const char* line);
void dbg_cmd_fmv_chroma(i32 id, const char* line);
void dbg_cmd_texture_lod(i32 id, const char* line);
void dbg_cmd_accurate_blending(i32 id, const char* line);
void dbg_cmd_texture_filter(i32 id, const char* line);
void dbg_cmd_bloom(i32 id, const char* line);
void dbg_cmd_dithering(i32 id, const char* line);
void dbg_cmd_gl_ws_ablate(i32 id, const char* line);
void dbg_cmd_gl_interp(i32 id, const char* line);
void dbg_cmd_gl_wide_fast(i32 id, const char* line);
void dbg_cmd_gl_texwin_batch(i32 id, const char* line);
void dbg_cmd_synth_recurse(i32 id, const char* line);
void dbg_cmd_gl_fbo_peek(i32 id, const char* line);
void dbg_cmd_gl_vram_diff(i32 id, const char* line);

// Video information, HD textures and dynamic resolution (cmd_video.cpp).
void dbg_cmd_video_info(i32 id, const char* line);
void dbg_cmd_hd_textures(i32 id, const char* line);
void dbg_cmd_dynres(i32 id, const char* line);
void dbg_cmd_dynres_force(i32 id, const char* line);
void dbg_cmd_dynres_check(i32 id, const char* line);

// The XR bridge and the stereo pass (cmd_openxr.cpp).
void dbg_cmd_openxr_stats(i32 id, const char* line);
void dbg_cmd_openxr_views(i32 id, const char* line);
void dbg_cmd_openxr_control(i32 id, const char* line);
void dbg_cmd_openxr_input(i32 id, const char* line);
void dbg_cmd_openxr_hands(i32 id, const char* line);
void dbg_cmd_stereo_stats(i32 id, const char* line);
void dbg_cmd_stereo_dump(i32 id, const char* line);

// Render-pass statistics, dumps and refusal (cmd_render_pass.cpp).
void dbg_cmd_render_pass_stats(i32 id, const char* line);
void dbg_cmd_render_pass_dump(i32 id, const char* line);
void dbg_cmd_render_pass_refuse(i32 id, const char* line);

// GPU state and the PGXP switches (cmd_gpu_state.cpp).
void dbg_cmd_gpu_state(i32 id, const char* line);
void dbg_cmd_geom_correction(i32 id, const char* line);
void dbg_cmd_pgxp(i32 id, const char* line);
void dbg_cmd_pgxp_store_ring(i32 id, const char* line);
void dbg_cmd_pgxp_miss_ring(i32 id, const char* line);
void dbg_cmd_nclip_stats(i32 id, const char* line);
void dbg_cmd_pgxp_tri_ring(i32 id, const char* line);
void dbg_cmd_pgxp_shadow(i32 id, const char* line);

// Present events, the GPU timeline, batching sites and frame performance
// (cmd_render_rings.cpp).
void dbg_cmd_gl_coh_ring(i32 id, const char* line);
void dbg_cmd_gl_present_ring(i32 id, const char* line);
void dbg_cmd_present_ring(i32 id, const char* line);
void dbg_cmd_gpu_timeline(i32 id, const char* line);
void dbg_cmd_batch_sites(i32 id, const char* line);
void dbg_cmd_frame_perf(i32 id, const char* line);
