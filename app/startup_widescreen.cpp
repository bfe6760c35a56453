/*
 * Hands the parsed configuration's widescreen, culling, 2D background and draw-distance settings
 * to the front end, the widescreen engine, the clamp loader and the geometry code. Control runs
 * straight down startup_apply_widescreen. The helpers above it either reshape a settings block
 * into the engine's own struct or push a group of site lists through their setters. Lists travel
 * as a pointer and a count, and switches as 1 or 0. Nothing is returned: the results live in the
 * front end's fe object, in the state behind the setters and in the caller's held struct.
 */
#include "app/startup_widescreen.h"

#include <vector>

#include "frontend/frontend_values.h"
#include "app/startup_apply.h"
#include "config/game_config.h"
#include "core/fn_entry_hook.h"
#include "gte/gte.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_freshfix.h"
#include "gl/gl_services.h"

namespace {

// Narrows the count to the int passed to the setters; an empty list gives 0. It takes only u32
// lists, so the tables of structs cast their own sizes.
int size_of(const std::vector<u32>& list) { return static_cast<int>(list.size()); }

// A field-by-field copy, so a field added to ws_object_table stays unfilled by the configuration
// until it gets a line here.
ws_object_table object_table_of(const bg2d_settings& b) {
  ws_object_table t;
  t.layer_base = b.bg2d_layer_base;
  t.ring_base = b.bg2d_ring_base;
  t.map_size_addr = b.bg2d_map_size_addr;
  t.layer_stride_addr = b.bg2d_layer_stride_addr;
  t.ring_cols = b.bg2d_ring_cols;
  t.layer_count = b.bg2d_layer_count;
  t.layer_struct_stride = b.bg2d_layer_struct_stride;
  t.packet_cap = b.bg2d_packet_cap;
  t.map_data_ptr_addr = b.bg2d_map_data_ptr_addr;
  t.tile_data_ptr_addr = b.bg2d_tile_data_ptr_addr;
  t.x_offset = b.bg2d_layer_x_offset;
  t.y_offset = b.bg2d_layer_y_offset;
  t.first_block_offset = b.bg2d_first_block_offset;
  t.last_block_offset = b.bg2d_last_block_offset;
  t.parent_offset = b.bg2d_parent_offset;
  return t;
}

ws_aspect_cone_params cone_params_of(const aspect_cone_config& c) {
  ws_aspect_cone_params p;
  p.forward_addr = c.forward_addr;
  p.object_type_offset = c.object_type_offset;
  p.object_reg = c.object_reg;
  p.x_reg = c.x_reg;
  p.z_reg = c.z_reg;
  p.y_reg = c.y_reg;
  p.hysteresis_pixels = c.hysteresis_pixels;
  p.queue_reserve = c.queue_reserve;
  // Index i ties the three arrays together: the count address, capacity and type mask at one index
  // belong to the same queue, so they must be kept in step.
  for (int i = 0; i < 3; ++i) {
    p.queue_count_addrs[i] = c.queue_count_addrs[i];
    p.queue_capacities[i] = c.queue_capacities[i];
    p.queue_type_masks[i] = c.queue_type_masks[i];
  }
  return p;
}

// The clip-edge width the engine is given: the configured one, else the
// first screen-width immediate, else 320.
i32 clip_edge_width_of(const cull_settings& c) {
  // Zero means "not configured", so a width of 0 cannot be requested. With 0 here and screen-width
  // immediates {384, 320}, the result is 384; with an empty list it is the default.
  if (c.cull_clip_edge_width != 0) return c.cull_clip_edge_width;
  if (!c.cull_screen_w_imms.empty()) return static_cast<i32>(c.cull_screen_w_imms.front());
  return k_ws_clip_edge_width_default;
}

// Turns four configuration tables into the engine's site structs. The vectors are local, so the
// pointers handed over are valid only until this function returns. A table without entries still
// reaches its setter, with a count of 0.
void apply_pattern_tables(const cull_settings& c) {
  std::vector<ws_branch_override_site> keep;
  // The braces pass values by position, here and in the loops below, so their order has to follow
  // the order in which the site struct takes them.
  for (const cull_keep_entry& e : c.cull_keep_entries) keep.push_back({e.address, e.expected, e.result});
  ws_set_branch_override_sites(keep.data(), static_cast<int>(keep.size()));
  std::vector<ws_masked_reject_site> reject;
  for (const cull_masked_reject_entry& e : c.cull_masked_reject_entries)
    reject.push_back({e.address, e.expected, e.reject_mask});
  ws_set_masked_reject_sites(reject.data(), static_cast<int>(reject.size()));
  std::vector<ws_compare_site> compare;
  for (const cull_scale_entry& e : c.cull_scale_entries)
    compare.push_back({e.address, e.expected, e.operand, e.half_extent});
  ws_set_compare_sites(compare.data(), static_cast<int>(compare.size()));
  std::vector<ws_site_word> width;
  for (const cull_angle_entry& e : c.cull_angle_entries) width.push_back({e.address, e.expected});
  ws_set_width_imm_sites(width.data(), static_cast<int>(width.size()));
}

void apply_cull_lists(const cull_settings& c) {
  // Three lists share one call, each pointer followed by its own count. All are plain u32 lists,
  // so a swapped pair would still compile.
  ws_set_bias_slti_range_sites(c.cull_bias_sites.data(), size_of(c.cull_bias_sites), c.cull_slti_sites.data(),
                               size_of(c.cull_slti_sites), c.cull_range_sites.data(),
                               size_of(c.cull_range_sites));
  ws_set_slti_lower_sites(c.cull_slti_lower_sites.data(), size_of(c.cull_slti_lower_sites));
  ws_set_bias_lower_sites(c.cull_bias_lower_sites.data(), size_of(c.cull_bias_lower_sites));
  ws_set_negsub_sites(c.cull_negsub_sites.data(), size_of(c.cull_negsub_sites));
  ws_set_vxrange_sites(c.cull_vxrange_sites.data(), size_of(c.cull_vxrange_sites));
  ws_set_depth_sites(c.cull_depth_sites.data(), size_of(c.cull_depth_sites));
  ws_set_plane_nx_sites(c.cull_plane_nx_sites.data(), size_of(c.cull_plane_nx_sites));
  ws_set_xclip_load_sites(c.cull_xclip_load_sites.data(), size_of(c.cull_xclip_load_sites));
  ws_set_branch_sites(c.cull_bltz_sites.data(), size_of(c.cull_bltz_sites), c.cull_bgez_sites.data(),
                      size_of(c.cull_bgez_sites), c.cull_branch_keep_sites.data(),
                      size_of(c.cull_branch_keep_sites));
  // The clip-edge width is worked out here and travels with the list, even when the list is empty.
  ws_set_clip_edge_x_load_sites(c.cull_clip_edge_x_load_sites.data(), size_of(c.cull_clip_edge_x_load_sites),
                                clip_edge_width_of(c));
  // Only the lengths of these two lists are passed here, not their addresses.
  ws_set_nclip_site_lists(size_of(c.cull_nclip_keep_sites), size_of(c.cull_nclip_exact_sites));
}

}  // namespace

// Both arguments must be valid: cfg is only read, and held is written without a null check.
void startup_apply_widescreen(const game_config& cfg, startup_config_held* held) {
  const widescreen_settings& w = cfg.widescreen;
  const cull_settings& c = cfg.cull;
  // Sprites and the UI squash.
  fe.sprite_anchor_addr = w.sprite_anchor_addr;
  fe.hud_sprt_squash = w.hud_sprt_squash;
  ws_set_auto_ui_squash(w.auto_ui_squash ? 1 : 0);
  // The engine gets a yes or no: in-place anchoring gives 1 and every other anchor setting gives
  // 0.
  ws_set_auto_ui_anchor(w.auto_ui_anchor == k_ws_anchor_in_place ? 1 : 0);
  // The size setting goes out in two forms: its number to the front end, and to the engine just
  // whether it is the proportional one.
  fe.auto_ui_size = static_cast<i32>(w.auto_ui_size);
  ws_set_auto_ui_size(w.auto_ui_size == k_ws_size_proportional ? 1 : 0);
  ws_set_full_2d(w.full_2d ? 1 : 0);
  // A named local, because the setter takes the table by address; the pointer is good until this
  // function returns.
  const ws_object_table table = object_table_of(cfg.bg2d);
  ws_set_object_table(&table);
  ws_set_fresh_fix_relative(cfg.bg2d.bg2d_relative_to_parent ? 1 : 0);
  ws_set_fresh_fix(cfg.bg2d.bg2d_fresh_fix ? 1 : 0);
  ws_set_gte_game_mode(w.gte_game_mode ? 1 : 0);
  ws_set_precise_nclip(w.precise_nclip ? 1 : 0);
  ws_set_gameplay_state(w.gameplay_state_addr, w.gameplay_state_values.data(), size_of(w.gameplay_state_values));
  // Native-wide HUD, backdrop and edges.
  fe.native_wide = w.native_wide;
  ws_set_hud_corners(w.nw_hud_corners ? 1 : 0);
  ws_set_hud_packet_range(w.nw_left_hud_packet_lo, w.nw_left_hud_packet_hi);
  ws_set_backdrop(w.nw_backdrop ? 1 : 0);
  ws_set_flat_backdrop(w.nw_flat_backdrop ? 1 : 0);
  ws_set_phase_backdrop(w.nw_phase_backdrop ? 1 : 0);
  ws_set_textured_edges(w.nw_textured_edges ? 1 : 0, w.nw_textured_edge_scale);
  // The sense is inverted: asking for the full mirror turns the fast wide mode off, and leaving it
  // unset turns it on.
  set_wide_fast(w.nw_full_mirror ? 0 : 1);
  std::vector<ws_site_word> push;
  for (const ws_signed_x_bound_site& s : w.signed_x_bounds) push.push_back({s.address, s.expected});
  ws_set_imm_push_sites(push.data(), static_cast<int>(push.size()));
  ws_set_clear_reveal(w.clear_reveal ? 1 : 0);
  // Culling.
  ws_set_guard_pixels(c.cull_guard_pixels);
  // The configured activation guard is what the engine calls the extra bias pixels; it is separate
  // from the general guard set just before.
  ws_set_bias_extra_pixels(c.cull_activation_guard_pixels);
  apply_cull_lists(c);
  apply_pattern_tables(c);
  std::vector<clamp_site> clamps;
  // These entries come from the top level of the configuration, not from the cull block. The
  // register number is cast to the unsigned type that clamp_site holds.
  for (const draw_distance_clamp& d : cfg.draw_distance_clamps)
    clamps.push_back({d.address, d.expected, static_cast<u32>(d.reg), d.max});
  drawdist_clamp_load(clamps.data(), static_cast<int>(clamps.size()));
  const ws_aspect_cone_params cone = cone_params_of(c.aspect_cone);
  std::vector<ws_aspect_cone_site> cone_sites;
  // Each site brings its own cosine threshold and registers, while cone carries a shared set of
  // registers; both go to the engine in the same call.
  for (const aspect_cone_site& s : c.aspect_cone_sites)
    cone_sites.push_back({s.address, s.expected, s.cosine_threshold, s.object_reg, s.x_reg, s.z_reg, s.y_reg,
                          s.queue_guard});
  ws_set_aspect_cone(&cone, cone_sites.data(), static_cast<int>(cone_sites.size()));
  geom_set_dome_functions(c.dome_call_sites.data(), static_cast<i32>(c.dome_call_sites.size()));
  ws_set_screen_bound_detection(c.auto_screen_x ? 1 : 0, c.auto_backdrop ? 1 : 0);
  // Unlike the other site setters, this one is not called at all when both lists are empty. One
  // filled list is enough, and the other then goes along with a count of 0.
  if (!c.cull_screen_w_imms.empty() || !c.cull_screen_h_imms.empty())
    ws_set_screen_imms(c.cull_screen_w_imms.data(), size_of(c.cull_screen_w_imms), c.cull_screen_h_imms.data(),
                       size_of(c.cull_screen_h_imms));
  // Only recorded for the caller; nothing in this function acts on it.
  held->offer_vulkan = w.offer_vulkan;
  ws_set_unsquash_sites(c.backdrop_x_sites.data(), size_of(c.backdrop_x_sites));
}
