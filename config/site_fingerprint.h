// The site catalog fingerprint: every list and table of the game
// configuration that names guest code sites, condensed into one 32-bit
// FNV-1a value (seed 0x8FA669A6) over a fixed byte stream. Native overlay
// shards are kept in a cache folder named after it.
#pragma once

#include <string>
#include <vector>

#include "core/types.h"

struct game_config;

// The catalog's input, one member per section of the stream.
struct site_catalog {
  struct masked_reject { u32 address, expected, reject_mask; };
  struct pair { u32 address, expected; };
  struct keep { u32 address, expected, result; };
  struct scale { u32 address, expected, operand, half_extent; };
  struct cone_site { u32 address, expected, cosine_threshold, object_reg, x_reg, z_reg, y_reg; bool queue_guard; };
  struct patch { u32 address, expected, replacement; };

  std::vector<u32> sprite_tag_funcs;
  std::vector<u32> mod_function_entry_funcs;
  std::vector<masked_reject> cull_masked_reject;
  std::vector<u32> mod_instruction_sites;
  std::vector<u32> cull_bias;
  std::vector<u32> cull_bias_lower;
  std::vector<u32> cull_lists[14];  // range, a1, screen_x, slti, slti_lower, bltz, negsub,
                                    // vxrange, depth, plane_nx, xclip_load, nclip_keep,
                                    // nclip_exact, branch_keep (in this order)
  std::vector<u32> screen_w_imms;
  std::vector<u32> screen_h_imms;
  std::vector<u32> backdrop_x;
  std::vector<u32> backdrop_unsquash;
  std::vector<u32> cull_bgez;
  std::vector<u32> clip_edge_x_load;
  u32 clip_edge_width = 0;
  std::vector<u32> local_viewport_width;
  bool auto_screen_x = false;
  bool auto_backdrop = false;
  u32 bg2d_init_func = 0;
  u32 guard_pixels = 0;
  u32 activation_guard_pixels = 0;
  std::vector<pair> signed_x_bounds;
  std::vector<keep> cull_keep;
  std::vector<scale> cull_scale;
  std::vector<pair> cull_angle;
  std::vector<cone_site> aspect_cone_sites;
  u32 aspect_cone_words[17] = {};  // forward_addr .. queue_type_masks[2]
  std::vector<patch> instruction_patches;
  bool load_charge_batch = false;
  std::vector<u32> load_charge_batch_funcs;
};

// One u32 list section: the name with its zero byte, then the count and the
// entries after sorting ascending and removing duplicates. `list` is the
// working copy, reordered and shortened.
void cfg_site_list_hash(u32* state, const char* name, std::vector<u32>* list);

// The fingerprint of a catalog. Pure; the input is copied before sorting.
u32 cfg_site_catalog_hash(const site_catalog& catalog);

// The catalog of a loaded game configuration (the sections its reader
// fills; the others stay empty) and its fingerprint.
site_catalog cfg_site_catalog_of(const game_config& cfg);
u32 cfg_site_catalog_fingerprint(const game_config& cfg);
