// The [widescreen] area of game.toml: where the game keeps what the
// widescreen engine must find, which widening behaviours the game wants, and
// the guest-code sites whose culling decisions it widens ([widescreen.cull]
// with its aspect cone, [widescreen.bg2d], [widescreen.backdrop] and
// [widescreen.dome]). The readers only validate and store; start-up hands the
// values to the engines. Refusals are std::runtime_error with the final text
// (the first {} of most texts is the absolute path of the file) or errors of
// the TOML library, which pass through.
#pragma once

#include <string>
#include <vector>

#include <toml.hpp>

#include "core/types.h"

// auto_ui_anchor: where auto-squashed HUD sprites are anchored.
enum ws_auto_ui_anchor : u8 { k_ws_anchor_edges = 0, k_ws_anchor_in_place = 1 };
// auto_ui_size: how auto-squashed HUD sprites are sized.
enum ws_auto_ui_size : u8 { k_ws_size_original = 0, k_ws_size_proportional = 1 };

// One [[widescreen.signed_x_bound]]: an instruction that loads a signed
// screen edge (a LUI, or an ADDIU/ORI from $zero with a non-zero constant).
struct ws_signed_x_bound_site {
  u32 address = 0;   // guest address of the instruction, as written
  u32 expected = 0;  // the instruction word found there
};

// [widescreen] general keys and [video] offer_vulkan.
struct widescreen_settings {
  // Sprite group.
  std::vector<u32> sprite_tag_funcs;     // functions that tag HUD sprites, as written
  u32 sprite_anchor_addr = 0;            // required (non-zero) with sprite_tag_funcs
  bool hud_sprt_squash = false;          // squash HUD sprites back to 4:3
  bool auto_ui_squash = false;           // detect and squash HUD sprites automatically
  ws_auto_ui_anchor auto_ui_anchor = k_ws_anchor_edges;
  ws_auto_ui_size auto_ui_size = k_ws_size_original;
  // Flag group.
  bool full_2d = false;                       // widen 2D drawing as well
  bool gte_game_mode = false;                 // the GTE's widescreen game mode
  bool precise_nclip = false;                 // exact normal-clip sign tests
  u32 gameplay_state_addr = 0;                // guest word that tells gameplay from menus
  std::vector<u32> gameplay_state_values;     // its values during gameplay
  bool native_wide = true;                    // the native-wide renderer
  bool nw_hud_corners = false;                // move HUD corners to the wide edges
  u32 nw_left_hud_packet_lo = 0;              // left HUD packets: [lo, hi)
  u32 nw_left_hud_packet_hi = 0;
  bool nw_backdrop = false;                   // extend the backdrop
  bool clear_reveal = false;                  // clear what widening reveals
  bool nw_flat_backdrop = false;              // flat backdrop fill
  bool nw_phase_backdrop = false;             // phase-matched backdrop fill
  bool nw_textured_edges = false;             // textured fill of the revealed edges
  u32 nw_textured_edge_scale = 0;             // 0 = off, else 100..400 (percent)
  bool nw_full_mirror = false;                // mirror the whole picture into the edges
  std::vector<ws_signed_x_bound_site> signed_x_bounds;  // [[widescreen.signed_x_bound]]
  bool offer = true;                          // offer widescreen in the menus
  bool offer_vulkan = false;                  // [video] offer_vulkan
  bool adaptive_view = false;                 // adapt the view to the window
  bool offer_ultrawide = false;               // offer 21:9 in the menus
};

// Entry records of [widescreen.cull], in file order.
struct cull_masked_reject_entry {
  u32 address = 0;      // aligned site address, as written
  u32 expected = 0;     // BNE rs, $zero with rs not $zero
  u32 reject_mask = 0;  // non-zero; the branch is taken when rs AND mask is not 0
};
struct cull_keep_entry {
  u32 address = 0;   // site address, as written (any alignment)
  u32 expected = 0;  // SLT, SLTU, SLTI or SLTIU
  u32 result = 0;    // the compare's forced result, 0 or 1
};
struct cull_scale_entry {
  u32 address = 0;      // site address, as written (any alignment)
  u32 expected = 0;     // SLT or SLTU
  u32 operand = 0;      // 0 = rs, 1 = rt
  i32 half_extent = 0;  // 1..1024
};
struct cull_angle_entry {
  u32 address = 0;   // aligned site address, as written
  u32 expected = 0;  // ADDI/ADDIU rt, $zero, imm with imm in 1..1023
};

// [widescreen.cull.aspect_cone]: the view-cone test (note z before y).
struct aspect_cone_config {
  u32 forward_addr = 0;             // camera forward vector: three s16 at +0, +2, +4
  u32 object_type_offset = 0;       // offset of the type byte in the object record
  u32 object_reg = 0;               // default register of the object pointer
  u32 x_reg = 0;                    // default register of X
  u32 z_reg = 0;                    // default register of Z
  u32 y_reg = 0;                    // default register of Y
  u32 hysteresis_pixels = 0;        // tolerance for an object that passed last time
  u32 queue_reserve = 0;            // slots kept free in every queue
  u32 queue_count_addrs[3] = {};    // guest addresses of the queues' u16 counts
  i32 queue_capacities[3] = {};     // the queues' capacities, 1..32767
  u32 queue_type_masks[3] = {};     // object types (bit n = type n) of each queue; disjoint
};

// One [[widescreen.cull.aspect_cone.sites]].
struct aspect_cone_site {
  u32 address = 0;            // aligned site address, as written
  u32 expected = 0;           // signed SLT or SLTI
  u32 cosine_threshold = 0;   // 1..1023; SLTI default: its immediate
  u32 object_reg = 0;         // the cone's registers unless the site names its own
  u32 x_reg = 0;
  u32 z_reg = 0;
  u32 y_reg = 0;
  bool queue_guard = true;    // the queue-capacity test applies here
};

// [widescreen.cull], [widescreen.backdrop] and [widescreen.dome]. Site lists
// keep the file's order and every element as written.
struct cull_settings {
  std::vector<u32> cull_bias_sites;          // ADDI/ADDIU results grow by the bias amount
  std::vector<u32> cull_bias_lower_sites;    // ... shrink by it
  std::vector<u32> cull_range_sites;         // SLTIU bounds grow by twice the bias
  std::vector<u32> cull_a1_sites;            // fingerprint only
  std::vector<u32> cull_screen_x_sites;      // fingerprint only
  std::vector<u32> cull_slti_sites;          // x < imm + margin
  std::vector<u32> cull_slti_lower_sites;    // x < imm - margin
  std::vector<u32> cull_bltz_sites;          // x < -margin
  std::vector<u32> cull_negsub_sites;
  std::vector<u32> cull_vxrange_sites;       // SLTIU range tests widened both ways
  std::vector<u32> cull_depth_sites;         // SLTI/SLTIU immediates scaled by the aspect
  std::vector<u32> cull_plane_nx_sites;      // plane normal X scaled by the aspect
  std::vector<u32> cull_xclip_load_sites;    // X clip bound loads that are lifted
  std::vector<u32> cull_nclip_keep_sites;    // fingerprint only
  std::vector<u32> cull_nclip_exact_sites;   // fingerprint only
  std::vector<u32> cull_branch_keep_sites;
  std::vector<cull_keep_entry> cull_keep_entries;
  std::vector<cull_scale_entry> cull_scale_entries;
  std::vector<cull_angle_entry> cull_angle_entries;
  std::vector<aspect_cone_site> aspect_cone_sites;  // empty without a cone table
  aspect_cone_config aspect_cone;                   // all zero without a cone table
  u32 cull_guard_pixels = 0;             // 0..256, added to the cull margin
  u32 cull_activation_guard_pixels = 0;  // 0..256, added to the bias amount
  std::vector<u32> cull_screen_w_imms = {320, 321};  // screen-width immediates
  std::vector<u32> cull_screen_h_imms = {224, 241};  // screen-height immediates
  std::vector<u32> backdrop_x_sites;         // [widescreen.backdrop] x_sites
  std::vector<u32> backdrop_unsquash_funcs;  // [widescreen.backdrop] unsquash_funcs
  std::vector<u32> dome_call_sites;          // [widescreen.dome] call_sites
  bool auto_screen_x = false;   // detect compares against the screen immediates
  bool auto_backdrop = false;   // extend the backdrop automatically
  // The tail of [widescreen.cull].
  std::vector<u32> cull_bgez_sites;              // x >= -margin
  std::vector<u32> cull_clip_edge_x_load_sites;  // clip edge loads of width cull_clip_edge_width
  i32 cull_clip_edge_width = 0;                  // 1..1024; 0 when not given
  std::vector<cull_masked_reject_entry> cull_masked_reject_entries;  // at most 256
};

// [widescreen.bg2d]: the game's 2D background layers, for the fresh-fix
// pass. Where the layers, rings and map live and how a layer record is laid
// out belong to one game's memory, so nothing is assumed: without
// layer_base (the default) there are no layers, and the pass stays off
// until `fresh_fix` (or the debug command) switches it on.
struct bg2d_settings {
  u32 bg2d_count_site = 0;        // the seven sites are carried only
  u32 bg2d_startcol_site = 0;
  u32 bg2d_startx_site = 0;
  u32 bg2d_stream_left_site = 0;
  u32 bg2d_stream_right_site = 0;
  u32 bg2d_bufbase_site = 0;
  u32 bg2d_cap_site = 0;
  u32 bg2d_layer_base = 0;          // first background layer record (0: none)
  u32 bg2d_ring_base = 0;           // tile rings: layer i at + i * ring_cols * 64
  u32 bg2d_map_size_addr = 0;       // byte holding the map's bytes per block row
  u32 bg2d_layer_stride_addr = 0;   // u16 per-layer stride of the map data
  u32 bg2d_map_data_ptr_addr = 0;   // word holding the map data pointer
  u32 bg2d_tile_data_ptr_addr = 0;  // word holding the tile data pointer
  u32 bg2d_ring_cols = 64;          // columns of one ring, a power of two
  u32 bg2d_layer_count = 3;         // number of layer records
  u32 bg2d_layer_struct_stride = 84;  // bytes between layer records
  u32 bg2d_init_func = 0;           // fingerprint only
  u32 bg2d_packet_cap = 1000;       // packet limit of the background pass
  // The layer record's layout: byte offsets of X and Y (signed halfwords),
  // of the first and last 256-pixel map block (bytes) and of the parent
  // index byte (bit 7 set: no parent); each must lie inside the record.
  u32 bg2d_layer_x_offset = 0;
  u32 bg2d_layer_y_offset = 0;
  u32 bg2d_first_block_offset = 0;
  u32 bg2d_last_block_offset = 0;
  u32 bg2d_parent_offset = 0;
  bool bg2d_fresh_fix = false;          // run the fresh-fix pass
  bool bg2d_relative_to_parent = true;  // layer positions add their parent's
};

// [video] offer_vulkan, read before [data_shards]; false when absent.
void cfg_offer_vulkan_read(widescreen_settings* out, const toml::value& root);

// The general [widescreen] keys and [[widescreen.signed_x_bound]]; the
// defaults when [widescreen] is absent. Refusals ({} = path):
//   "{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"
//   "{}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"{}\""
//   "{}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"{}\""
//   "{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"
//   "{}: [widescreen] gameplay_state_values must not be empty"
//   "{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"
//   "{}: [widescreen] nw_left_hud_packet range is empty or reversed"
//   "{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"
//   "{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"
//   "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"
//   "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"
//   "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"
//   "{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}"
void cfg_widescreen_read(widescreen_settings* out, const toml::value& root, const std::string& path_text);

// [widescreen.cull] (site lists, clip_edge_width, masked_reject, keep,
// scale, angle, the aspect cone, guards, screen immediates, switches), then
// [widescreen.bg2d], [widescreen.backdrop] and [widescreen.dome].
void cfg_widescreen_tables_read(cull_settings* cull, bg2d_settings* bg2d, const toml::value& root,
                                const std::string& path_text);

// Appends the hex strings of the cull table's `key` to `list` under the
// label "widescreen.cull.<key>"; an absent key leaves the list unchanged.
void cfg_widescreen_cull_read(const toml::value& cull, const char* key, std::vector<u32>* list);

// The aspect cone of a [widescreen.cull] table that holds `aspect_cone`.
void cfg_aspect_cone_table_read(cull_settings* out, const toml::value& cone, const std::string& path_text);
// The required three-string key `key` of the cone table; refused with
// "{}: [widescreen.cull.aspect_cone] {} must contain exactly three values".
void cfg_aspect_cone_read(const toml::value& cone, const std::string& path_text, const char* key, u32 out[3]);
// A site's register `key`, or `fallback` (the cone's) when absent; outside
// 0..31: "{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]".
u32 cfg_aspect_cone_sites_read(const toml::value& site, const std::string& path_text, const char* key,
                               u32 fallback);

// guard_pixels, activation_guard_pixels, the screen immediates and the two
// detection switches of a [widescreen.cull] table.
void cfg_cull_guards_read(cull_settings* out, const toml::value& cull, const std::string& path_text);
// [widescreen.bg2d]. Refusals carry no path:
//   "widescreen.bg2d.{} must be a positive 32-bit integer"
//   "widescreen.bg2d.ring_cols must be a power of two"
//   "widescreen.bg2d.{} must be in [0, 65535]"
//   "widescreen.bg2d.{} (offset {}) must lie inside the layer record of {} bytes"
void cfg_bg2d_table_read(bg2d_settings* out, const toml::value& bg2d);
// The hex string at `key` under the label "widescreen.bg2d.<key>"; 0 when absent.
u32 cfg_bg2d_read(const toml::value& bg2d, const char* key);
// The integer at `key` in 1..4294967295, `fallback` when absent.
u32 cfg_bg2d_value(const toml::value& bg2d, const char* key, u32 fallback);
