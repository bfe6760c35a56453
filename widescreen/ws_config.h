// The game's widescreen configuration as the widescreen engine takes it at
// start-up: the UI-squash choices, the game's background-layer table, the
// gameplay-state word, the native-wide HUD and backdrop switches, and the
// guest-code sites whose culling decisions the engine widens. Start-up calls
// each setter once, in a fixed order, with the values of game.toml; the
// engine's hooks read the values from `ws_config`.
//
// Site lists are physical addresses (masked with 0x1FFFFFFF), sorted and
// without duplicates, at most 256 each: the interpreter searches them per
// executed compare, branch, load and immediate. Main thread at start-up,
// before guest code runs.
#pragma once

#include <vector>

#include "core/types.h"

inline constexpr int k_ws_gameplay_values_max = 16;
inline constexpr int k_ws_imm_push_sites_max = 64;
inline constexpr int k_ws_site_table_max = 256;  // the bounded site tables below
inline constexpr int k_ws_screen_imms_max = 8;
inline constexpr int k_ws_unsquash_sites_max = 16;
inline constexpr u32 k_ws_guard_pixels_max = 256;
inline constexpr i32 k_ws_clip_edge_width_default = 320;

// An instruction site: the guest address and the word expected there.
struct ws_site_word {
  u32 address = 0;
  u32 word = 0;
};
// A compare whose result is forced to `keep` (0 or 1).
struct ws_branch_override_site {
  u32 address = 0;
  u32 word = 0;
  u32 keep = 0;
};
// A BNE that branches when its rs register AND `reject_mask` is not 0.
struct ws_masked_reject_site {
  u32 address = 0;
  u32 word = 0;
  u32 reject_mask = 0;
};
// An SLT/SLTU whose operand (0 rs, 1 rt) is scaled by (extent + margin) / extent.
struct ws_compare_site {
  u32 address = 0;
  u32 word = 0;
  u32 operand = 0;
  i32 extent = 0;
};

// The game's 2D background layers (the background pass's object table).
struct ws_object_table {
  u32 layer_base = 0;           // first layer record
  u32 ring_base = 0;            // tile rings: layer i at + i * ring_cols * 64
  u32 map_size_addr = 0;        // byte holding the map's size
  u32 layer_stride_addr = 0;    // u16 per-layer stride of the map data
  u32 ring_cols = 0;            // columns of one ring
  u32 layer_count = 0;          // number of layer records
  u32 layer_struct_stride = 0;  // bytes between layer records
  u32 packet_cap = 0;           // packet limit of the background pass
  // Where the game keeps the map: the scratchpad (or RAM) words holding the
  // map data and tile data pointers.
  u32 map_data_ptr_addr = 0;
  u32 tile_data_ptr_addr = 0;
  // The layer record's layout: byte offsets of X and Y (signed halfwords),
  // of the first and last 256-pixel map block (bytes) and of the parent
  // index byte (bit 7 set: no parent).
  u32 x_offset = 0, y_offset = 0;
  u32 first_block_offset = 0, last_block_offset = 0;
  u32 parent_offset = 0;
};

// The view-cone test: the camera's forward vector, the default registers
// (z before y), the hysteresis and the three capacity-limited draw queues.
struct ws_aspect_cone_params {
  u32 forward_addr = 0;
  u32 object_type_offset = 0;
  u32 object_reg = 0, x_reg = 0, z_reg = 0, y_reg = 0;
  u32 hysteresis_pixels = 0;
  u32 queue_reserve = 0;
  u32 queue_count_addrs[3] = {};
  i32 queue_capacities[3] = {};
  u32 queue_type_masks[3] = {};
};
struct ws_aspect_cone_site {
  u32 address = 0;
  u32 word = 0;
  u32 cosine_threshold = 0;
  u32 object_reg = 0, x_reg = 0, z_reg = 0, y_reg = 0;
  bool queue_guard = true;
};

// UI squash. ws_set_auto_ui_squash also clears the UI-group state.
void ws_set_auto_ui_squash(int on);
void ws_set_auto_ui_anchor(int in_place);     // 0 edges, 1 in place
void ws_set_auto_ui_size(int proportional);   // 0 original, 1 proportional
void ws_set_full_2d(int on);
void ws_set_object_table(const ws_object_table* table);
void ws_set_gte_game_mode(int on);
void ws_set_precise_nclip(int on);
// The guest word that tells gameplay from menus and up to 16 gameplay values.
void ws_set_gameplay_state(u32 addr, const u32* values, int count);
// Native-wide HUD and backdrop.
void ws_set_hud_corners(int on);
void ws_set_hud_packet_range(u32 lo, u32 hi);  // both masked with 0x1FFFFFFF
void ws_set_backdrop(int on);
void ws_set_flat_backdrop(int on);
void ws_set_phase_backdrop(int on);
void ws_set_textured_edges(int on, u32 scale);
// Signed screen-edge loads whose immediate is pushed out (up to 64).
void ws_set_imm_push_sites(const ws_site_word* sites, int count);
void ws_set_clear_reveal(int on);
// Pixels added to the cull margin and to the bias amount (0..256 each).
void ws_set_guard_pixels(u32 pixels);
void ws_set_bias_extra_pixels(u32 pixels);
// Cull site lists (guest addresses as configured). Each loads through
// ws_load_site_list under its game.toml key name.
void ws_set_bias_slti_range_sites(const u32* bias, int bias_count, const u32* slti, int slti_count,
                                  const u32* range, int range_count);
void ws_set_slti_lower_sites(const u32* sites, int count);
void ws_set_bias_lower_sites(const u32* sites, int count);  // up to 256
void ws_set_negsub_sites(const u32* sites, int count);
void ws_set_vxrange_sites(const u32* sites, int count);
void ws_set_depth_sites(const u32* sites, int count);
void ws_set_plane_nx_sites(const u32* sites, int count);
void ws_set_xclip_load_sites(const u32* sites, int count);
void ws_set_branch_sites(const u32* bltz, int bltz_count, const u32* bgez, int bgez_count,
                         const u32* keep, int keep_count);
// Clip-edge loads of an edge `width` wide (a width below 1 is taken as 320).
void ws_set_clip_edge_x_load_sites(const u32* sites, int count, i32 width);
// Instruction-pattern tables (up to 256 entries each).
void ws_set_branch_override_sites(const ws_branch_override_site* sites, int count);
void ws_set_masked_reject_sites(const ws_masked_reject_site* sites, int count);
// (The elaborated names: the interpreter's hooks ws_compare_site and
// ws_aspect_cone_site hide the records where both headers are seen.)
void ws_set_compare_sites(const struct ws_compare_site* sites, int count);
void ws_set_width_imm_sites(const ws_site_word* sites, int count);
// Also resets the cone's counters and object memory (ws_cone_configure).
void ws_set_aspect_cone(const ws_aspect_cone_params* params, const struct ws_aspect_cone_site* sites, int count);
// Automatic detection of screen-bound compares and of the backdrop.
void ws_set_screen_bound_detection(int screen_x, int backdrop);
// The immediates that stand for the screen width and height (up to 8 each).
void ws_set_screen_imms(const u32* widths, int width_count, const u32* heights, int height_count);
// Backdrop x sites mapped back from the squashed screen (up to 16, masked
// with 0x1FFFFFFF).
void ws_set_unsquash_sites(const u32* sites, int count);
// [widescreen.cull] nclip_keep_sites and nclip_exact_sites: nothing
// registers NCLIP branch sites, so the lists cannot take effect; a
// non-empty list prints one warning saying so.
void ws_set_nclip_site_lists(int keep_count, int exact_count);

// The common loader of the sorted site lists: a null list or a negative
// count loads nothing; more than 256 sites prints the interpreter-cap
// warning under `name` and keeps the first 256; the kept addresses are
// masked, sorted and de-duplicated. Returns the number of distinct sites.
int ws_load_site_list(std::vector<u32>* dest, const u32* addresses, int count, const char* name);

// ---- the configuration the engine reads ----
struct ws_config_record {
  bool auto_ui_squash = false;
  u32 ui_group_clears = 0;  // ws_set_auto_ui_squash calls
  int auto_ui_anchor = 0;
  int auto_ui_size = 0;
  bool full_2d = false;
  ws_object_table object_table;
  bool gte_game_mode = false;
  bool precise_nclip = false;
  u32 gameplay_state_addr = 0;
  std::vector<u32> gameplay_state_values;
  bool hud_corners = false;
  u32 hud_packet_lo = 0, hud_packet_hi = 0;
  bool backdrop = false;
  bool flat_backdrop = false;
  bool phase_backdrop = false;
  bool textured_edges = false;
  u32 textured_edge_scale = 0;
  std::vector<ws_site_word> imm_push_sites;
  bool clear_reveal = false;
  u32 guard_pixels = 0;
  u32 bias_extra_pixels = 0;
  std::vector<u32> bias_sites, slti_sites, range_sites;
  std::vector<u32> slti_lower_sites;
  std::vector<u32> bias_lower_sites;
  std::vector<u32> negsub_sites;
  std::vector<u32> vxrange_sites;
  std::vector<u32> depth_sites;
  std::vector<u32> plane_nx_sites;
  std::vector<u32> xclip_load_sites;
  std::vector<u32> bltz_sites, bgez_sites, branch_keep_sites;
  std::vector<u32> clip_edge_x_load_sites;
  i32 clip_edge_width = k_ws_clip_edge_width_default;
  std::vector<ws_branch_override_site> branch_override_sites;
  std::vector<ws_masked_reject_site> masked_reject_sites;
  std::vector<struct ws_compare_site> compare_sites;
  std::vector<ws_site_word> width_imm_sites;
  ws_aspect_cone_params aspect_cone;
  std::vector<struct ws_aspect_cone_site> aspect_cone_sites;
  bool screen_x_detection = false;
  bool backdrop_detection = false;
  std::vector<u32> screen_w_imms, screen_h_imms;
  std::vector<u32> unsquash_sites;
  // The setters in the order start-up called them (their names), for the
  // start-up order check and the status report.
  std::vector<const char*> calls;
};
extern ws_config_record ws_config;
// Everything back to the state before start-up (tests).
void ws_config_reset();
