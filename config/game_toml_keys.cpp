// The known keys of game.toml by table, for the walk that notes the rest
// (platform/toml_notes).
#include "config/game_toml_keys.h"

namespace {

using known_table = toml_known_table;

// [game] and its older name [program] hold the same keys.
const std::vector<const char*> k_game_keys = {
    "name",       "id",   "region", "players",      "exe",      "rom",      "load_address", "entry_pc",
    "text_size",  "stack_base", "discs", "disc", "disc_serials", "disc_crc", "disc_sha1"};

// Shared by the tables [runtime] warm_cd_route and warm_cd_routes, so a key added here becomes
// known in both spellings. The `instant_max_per_frame` directly under [runtime] is a separate
// entry in that table's own list and has to be kept there as well.
const std::vector<const char*> k_warm_route_keys = {"arm_lba", "lbas", "instant_max_per_frame"};

// Holds one row per table: its dotted path and the keys allowed directly inside it. A nested table
// appears twice, as a key of its parent and as a row of its own. For example,
// "widescreen.cull.aspect_cone.sites" has its own row, while `sites` is listed under aspect_cone,
// `aspect_cone` under cull and `cull` under widescreen. Arrays of tables use the same form:
// [[draw_distance.clamp]] is the row "draw_distance.clamp". Adding a nested table therefore means
// editing both places.
const std::vector<known_table>& known_tables() {
  // Built on the first call and kept for the rest of the run. The rows use the shared key lists
  // above, which are constructed during static initialization, so a call from another file's
  // static initializer could come before they are filled. A row follows the place where a key is
  // written, not the record that receives it: `offer_vulkan` belongs to "video" although the
  // loader stores it with the widescreen settings.
  static const std::vector<known_table> k = {
      {"game", k_game_keys},
      {"program", k_game_keys},
      {"recompiler",
       {"seeds", "bios_thunks", "bios_config", "out_dir", "strict", "discovery", "out_stem", "patch",
        "mod_instruction_sites", "mod_function_entry_funcs", "hot_funcs", "load_charge_batch",
        "load_charge_batch_funcs"}},
      {"recompiler.patch", {"id", "address", "expected", "replacement", "note"}},
      {"data_shards", {"funcs"}},
      {"netplay",
       {"content_negotiation", "require_cue", "required_tracks", "required_leadout_lba", "required_disc_fp",
        "required_disc_fps", "local_viewport", "local_viewport_aspect", "local_viewport_width_sites",
        "local_viewport_renderer", "local_viewport_state_addr", "local_viewport_state_values"}},
      {"load_accel", {"vsync_query"}},
      {"load_accel.vsync_query",
       {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr", "timer1_cache_addr", "event_horizon_sites",
        "event_horizon_extra_sites", "event_horizon_any"}},
      {"widescreen",
       {"sprite_tag_funcs", "sprite_anchor_addr", "hud_sprt_squash", "auto_ui_squash", "auto_ui_anchor",
        "auto_ui_size", "full_2d", "gte_game_mode", "precise_nclip", "gameplay_state_addr", "gameplay_state_values",
        "native_wide", "nw_hud_corners", "nw_left_hud_packet_lo", "nw_left_hud_packet_hi", "nw_backdrop",
        "clear_reveal", "nw_flat_backdrop", "nw_phase_backdrop", "nw_textured_edges", "nw_textured_edge_scale",
        "nw_full_mirror", "offer", "offer_ultrawide", "adaptive_view", "signed_x_bound", "cull", "bg2d", "backdrop",
        "dome"}},
      {"widescreen.signed_x_bound", {"address", "expected"}},
      {"widescreen.cull",
       {"masked_reject", "keep", "scale", "angle", "bias_sites", "bias_lower_sites", "range_sites", "a1_sites",
        "screen_x_sites", "slti_sites", "slti_lower_sites", "bltz_sites", "negsub_sites", "vxrange_sites",
        "depth_sites", "plane_nx_sites", "xclip_load_sites", "nclip_keep_sites", "nclip_exact_sites",
        "branch_keep_sites", "bgez_sites", "clip_edge_x_load_sites", "clip_edge_width", "aspect_cone",
        "guard_pixels", "activation_guard_pixels", "screen_w_imms", "screen_h_imms", "auto_screen_x",
        "auto_backdrop"}},
      {"widescreen.cull.masked_reject", {"address", "expected", "reject_mask"}},
      {"widescreen.cull.keep", {"address", "expected", "result"}},
      {"widescreen.cull.scale", {"address", "expected", "operand", "half_extent"}},
      {"widescreen.cull.angle", {"address", "expected"}},
      {"widescreen.cull.aspect_cone",
       {"forward_addr", "object_type_offset", "object_reg", "x_reg", "z_reg", "y_reg", "hysteresis_pixels",
        "queue_reserve", "queue_count_addrs", "queue_capacities", "queue_type_masks", "sites"}},
      {"widescreen.cull.aspect_cone.sites",
       {"address", "expected", "cosine_threshold", "object_reg", "x_reg", "z_reg", "y_reg", "queue_guard"}},
      {"widescreen.bg2d",
       {"count_site", "startcol_site", "startx_site", "stream_left_site", "stream_right_site", "bufbase_site",
        "cap_site", "layer_base", "ring_base", "map_size_addr", "layer_stride_addr", "map_data_ptr_addr",
        "tile_data_ptr_addr", "ring_cols", "layer_count", "layer_struct_stride", "packet_cap", "init_func",
        "layer_x_offset", "layer_y_offset", "first_block_offset", "last_block_offset", "parent_offset", "fresh_fix",
        "relative_to_parent"}},
      {"widescreen.backdrop", {"x_sites", "unsquash_funcs"}},
      {"widescreen.dome", {"call_sites"}},
      {"draw_distance", {"clamp"}},
      {"draw_distance.clamp", {"address", "expected", "reg", "max"}},
      {"localization", {"language", "default", "languages"}},
      {"localization.languages", {"code", "label"}},
      {"runtime",
       {"language", "debug_port", "window_title", "controller", "memcard_dir", "disc_speed", "instant_max_per_frame",
        "warm_cd_route", "warm_cd_routes", "fast_boot", "openbios", "bios_hle", "bios_hle_keep_intro",
        "hide_hidden_mod_features", "hle_scheduler", "overlay_cache", "overlay_capture_history",
        "overlay_capture_persist_dir", "turbo_loads", "offer_turbo_loads", "turbo_audio_sink", "idle_skip",
        "overlay_autocompile_cmd", "overlay_autocompile_cmd_tcc", "overlay_backend", "overlay_region_floor",
        "overlay_native_block"}},
      {"runtime.warm_cd_route", k_warm_route_keys},
      {"runtime.warm_cd_routes", k_warm_route_keys},
      {"moorlark_timing", {"mode", "extra_early", "extra_late"}},
      {"timing", {"guest_cycle_scale", "guest_cycle_scale_gated", "guest_cycle_scale_gate"}},
      {"timing.guest_cycle_scale_gate", {"addr", "value", "size", "mask"}},
      {"video",
       {"supersampling", "depth24_trailing_margin", "internal_resolution", "dynamic_resolution",
        "dynamic_resolution_min", "resolution_reference_lines", "window_width", "antialiasing", "antialiasing_mode",
        "bloom", "post_shader", "supersample", "texture_filtering", "fmv_filter", "renderer", "offer_vulkan",
        "geometry_correction", "perspective_texturing", "pgxp_cpu_mode", "pgxp_tolerance", "pgxp_position_fallback",
        "pgxp_preserve_projection", "fmv_chroma_smoothing", "texture_lod", "anisotropic_filtering",
        "accurate_blending", "dithering", "pgxp_depth_buffer", "pgxp_color_correction", "pgxp_depth_threshold",
        "pgxp_seam", "pgxp_mod_only", "crt_filter", "scanlines", "scanline_strength", "auto_skip_fmv",
        "offer_skip_fmv", "fmv_skip_total_table", "fmv_skip_movie_id", "fmv_skip_end_total", "fmv_skip_no_xa",
        "fmv_skip_no_xa_hold", "low_latency_input", "texture_window_batching", "render_thread", "present_thread",
        "frame_generation", "frame_generation_method", "vsync", "frame_interpolation", "frame_interpolation_fps",
        "offer_frame_interpolation", "aspect_ratio", "fov_scale"}},
      {"audio", {"buffer_ms", "spu_hq"}},
      {"controller",
       {"default_analog", "p1_analog", "p2_analog", "default_mode", "p1_mode", "p2_mode", "p1_device", "p2_device",
        "lock_mode", "lock_device", "deadzone", "multitap_port", "multitap", "multitap_analog", "legacy_pad_config",
        "direct_shortcut", "direct_shortcut_button", "anti_deadzone"}},
  };
  // The reference stays valid until the program ends, and the table is const, so callers can share
  // it without copying.
  return k;
}

}  // namespace

// Works on the parsed document alone and checks names, not types or ranges; those are left to the
// section readers. The loader calls it before any section is read and carries on whatever it
// returns, so an unknown key by itself does not refuse the file. If a later section is refused,
// the list is lost with the unfinished record. A key that a reader starts to accept must also be
// added to the table above, or it will be reported as unknown even though it takes effect.
std::vector<game_toml_unknown> cfg_game_toml_unknown(const toml::value& root) {
  // Listed means recognised, not used: `exe` and `rom` are both in the table, so a file giving
  // both has neither reported, although the loader then takes `exe` and ignores `rom`. The same
  // holds for `discs` beside `disc`.
  return toml_unknown_keys(root, known_tables());
}
