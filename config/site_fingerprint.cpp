/*
 * Condenses the guest code sites of a game configuration into one 32-bit value.
 * cfg_site_catalog_of copies the relevant lists into a site_catalog, and cfg_site_catalog_hash
 * feeds that catalog, section by section, through a running state that the small feed helpers
 * update byte by byte. Section order, names, counts and word order all shape the result, so a
 * change to any of them gives existing configurations a new fingerprint and with it another cache
 * folder. Sorting is done on copies, which leaves the configuration and the catalog untouched.
 */
#include "config/site_fingerprint.h"

#include <algorithm>
#include <tuple>

#include "config/game_config.h"

// Both constants are part of the fingerprint's definition: changing either one changes the values
// of existing catalogs.
constexpr u32 k_seed = 0x8FA669A6u;
constexpr u32 k_prime = 0x01000193u;

// The XOR comes before the multiplication, as FNV-1a requires, and the product wraps modulo 2^32.
static void feed_byte(u32* h, u8 b) { *h = (*h ^ b) * k_prime; }
static void feed_word(u32* h, u32 w) {
  // Shifting sends the lowest byte first on any host, so the value does not depend on byte order:
  // 0x80012340 is fed as 40, 23, 01, 80.
  for (int i = 0; i < 4; ++i) feed_byte(h, static_cast<u8>(w >> (8 * i)));
}
static void feed_name(u32* h, const char* name) {
  for (const char* p = name; *p != '\0'; ++p) feed_byte(h, static_cast<u8>(*p));
  // The closing zero marks where the name ends, so its letters cannot run into the count that
  // follows.
  feed_byte(h, 0);
}
// Clears the top three bits, so 0x80012340 and 0xA0012340 both become 0x00012340 and count as the
// same site.
static u32 phys(u32 a) { return a & 0x1FFFFFFFu; }

// Sorting must come first because std::unique only drops neighbouring repeats. {0x20, 0x10, 0x20}
// is fed as count 2, then 0x10 and 0x20, so neither order nor repetition in the file matters.
void cfg_site_list_hash(u32* state, const char* name, std::vector<u32>* list) {
  feed_name(state, name);
  std::sort(list->begin(), list->end());
  list->erase(std::unique(list->begin(), list->end()), list->end());
  feed_word(state, static_cast<u32>(list->size()));
  for (u32 v : *list) feed_word(state, v);
}

// A list section by value (the caller's list stays as it is).
static void list_section(u32* h, const char* name, std::vector<u32> list, bool always) {
  if (!always && list.empty()) return;
  cfg_site_list_hash(h, name, &list);
}

u32 cfg_site_catalog_hash(const site_catalog& c) {
  u32 h = k_seed;
  list_section(&h, "sprite_tag_funcs", c.sprite_tag_funcs, true);
  list_section(&h, "mod_function_entry_funcs", c.mod_function_entry_funcs, true);
  // An empty table leaves no trace in the stream, unlike the record tables further down that feed
  // a zero count.
  if (!c.cull_masked_reject.empty()) {
    auto t = c.cull_masked_reject;
    std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return phys(a.address) < phys(b.address); });
    feed_name(&h, "cull_masked_reject");
    feed_word(&h, static_cast<u32>(t.size()));
    for (const auto& r : t) {
      // The address is fed in physical form, matching the sort key, so the segment a site is
      // written with does not affect the value.
      feed_word(&h, phys(r.address));
      feed_word(&h, r.expected);
      feed_word(&h, r.reject_mask);
    }
  }
  list_section(&h, "mod_instruction_sites", c.mod_instruction_sites, false);
  list_section(&h, "cull_bias", c.cull_bias, true);
  list_section(&h, "cull_bias_lower", c.cull_bias_lower, false);
  // Entry i names cull_lists[i], so this order must match the pointer table in
  // cfg_site_catalog_of. Index 2, for example, is cull_screen_x in both.
  static const char* const k_cull_names[14] = {
      "cull_range",  "cull_a1",       "cull_screen_x",   "cull_slti",       "cull_slti_lower",
      "cull_bltz",   "cull_negsub",   "cull_vxrange",    "cull_depth",      "cull_plane_nx",
      "cull_xclip_load", "cull_nclip_keep", "cull_nclip_exact", "cull_branch_keep"};
  for (int i = 0; i < 14; ++i) list_section(&h, k_cull_names[i], c.cull_lists[i], true);
  list_section(&h, "cull_w_imms", c.screen_w_imms, true);
  list_section(&h, "cull_h_imms", c.screen_h_imms, true);
  list_section(&h, "backdrop_x", c.backdrop_x, true);
  list_section(&h, "backdrop_unsquash", c.backdrop_unsquash, true);
  list_section(&h, "cull_bgez", c.cull_bgez, false);
  if (!c.clip_edge_x_load.empty()) {
    list_section(&h, "cull_clip_edge_x_load", c.clip_edge_x_load, true);
    // The width is the explicit one, else the first screen width immediate, else 320. front() sees
    // the order of the catalog, because list_section sorted only a copy: with no explicit width,
    // {384, 320} gives 384.
    u32 width = c.clip_edge_width != 0       ? c.clip_edge_width
                : !c.screen_w_imms.empty() ? c.screen_w_imms.front()
                                           : 320u;
    feed_word(&h, width);
  }
  list_section(&h, "local_viewport_width", c.local_viewport_width, false);
  // These five words have fixed places and no count; each boolean takes a full word of 0 or 1.
  feed_name(&h, "flags");
  feed_word(&h, c.auto_screen_x ? 1u : 0u);
  feed_word(&h, c.auto_backdrop ? 1u : 0u);
  feed_word(&h, c.bg2d_init_func);
  feed_word(&h, c.guard_pixels);
  feed_word(&h, c.activation_guard_pixels);
  {
    auto t = c.signed_x_bounds;
    // Both fields of the row take part in the comparison, so rows that tie are identical and their
    // order in the file cannot show in the value.
    std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) {
      return std::tie(a.address, a.expected) < std::tie(b.address, b.expected);
    });
    feed_name(&h, "signed_x_bounds");
    feed_word(&h, static_cast<u32>(t.size()));
    for (const auto& r : t) {
      feed_word(&h, r.address);
      feed_word(&h, r.expected);
    }
  }
  {
    auto t = c.cull_keep;
    std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) {
      return std::tie(a.address, a.expected, a.result) < std::tie(b.address, b.expected, b.result);
    });
    feed_name(&h, "cull_keep");
    feed_word(&h, static_cast<u32>(t.size()));
    for (const auto& r : t) {
      feed_word(&h, r.address);
      feed_word(&h, r.expected);
      feed_word(&h, r.result);
    }
  }
  if (!c.cull_scale.empty()) {
    auto t = c.cull_scale;
    std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
    feed_name(&h, "cull_scale");
    feed_word(&h, static_cast<u32>(t.size()));
    for (const auto& r : t) {
      feed_word(&h, r.address);
      feed_word(&h, r.expected);
      feed_word(&h, r.operand);
      feed_word(&h, r.half_extent);
    }
  }
  {
    auto t = c.cull_angle;
    std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) {
      return std::tie(a.address, a.expected) < std::tie(b.address, b.expected);
    });
    feed_name(&h, "cull_angle");
    feed_word(&h, static_cast<u32>(t.size()));
    for (const auto& r : t) {
      feed_word(&h, r.address);
      feed_word(&h, r.expected);
    }
  }
  {
    auto t = c.aspect_cone_sites;
    std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) {
      return std::tie(a.address, a.expected) < std::tie(b.address, b.expected);
    });
    feed_name(&h, "aspect_cone");
    feed_word(&h, static_cast<u32>(t.size()));
    for (const auto& r : t) {
      // The fields are fed in the order of this list, and the boolean follows as an eighth word.
      for (u32 w : {r.address, r.expected, r.cosine_threshold, r.object_reg, r.x_reg, r.z_reg, r.y_reg})
        feed_word(&h, w);
      feed_word(&h, r.queue_guard ? 1u : 0u);
    }
    // These 17 words are fed even when there are no sites. They are positional, so they are
    // neither sorted nor counted.
    for (u32 w : c.aspect_cone_words) feed_word(&h, w);
  }
  {
    auto t = c.instruction_patches;
    std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) {
      // make_tuple is needed here because phys returns a temporary, which std::tie cannot bind.
      return std::make_tuple(phys(a.address), a.expected, a.replacement) <
             std::make_tuple(phys(b.address), b.expected, b.replacement);
    });
    feed_name(&h, "instruction_patches");
    feed_word(&h, static_cast<u32>(t.size()));
    for (const auto& r : t) {
      feed_word(&h, phys(r.address));
      feed_word(&h, r.expected);
      feed_word(&h, r.replacement);
    }
  }
  {
    // This section does not fit cfg_site_list_hash: the flag sits between name and count, and
    // repeated functions are kept, so a function listed twice counts as two.
    auto funcs = c.load_charge_batch_funcs;
    std::sort(funcs.begin(), funcs.end());
    feed_name(&h, "load_charge_batch");
    feed_word(&h, c.load_charge_batch ? 1u : 0u);
    feed_word(&h, static_cast<u32>(funcs.size()));
    for (u32 f : funcs) feed_word(&h, f);
  }
  return h;
}

// The result owns copies of all its lists and stays valid after `cfg` is gone. The braced rows
// below are filled by position, so they depend on the member order of the site_catalog structs.
site_catalog cfg_site_catalog_of(const game_config& cfg) {
  site_catalog c;
  const cull_settings& cu = cfg.cull;
  c.sprite_tag_funcs = cfg.widescreen.sprite_tag_funcs;
  c.mod_function_entry_funcs = cfg.code_lists.mod_function_entry_funcs;
  for (const cull_masked_reject_entry& e : cu.cull_masked_reject_entries)
    c.cull_masked_reject.push_back({e.address, e.expected, e.reject_mask});
  c.mod_instruction_sites = cfg.code_lists.mod_instruction_sites;
  c.cull_bias = cu.cull_bias_sites;
  c.cull_bias_lower = cu.cull_bias_lower_sites;
  const std::vector<u32>* lists[14] = {
      &cu.cull_range_sites,      &cu.cull_a1_sites,          &cu.cull_screen_x_sites,
      &cu.cull_slti_sites,       &cu.cull_slti_lower_sites,  &cu.cull_bltz_sites,
      &cu.cull_negsub_sites,     &cu.cull_vxrange_sites,     &cu.cull_depth_sites,
      &cu.cull_plane_nx_sites,   &cu.cull_xclip_load_sites,  &cu.cull_nclip_keep_sites,
      &cu.cull_nclip_exact_sites, &cu.cull_branch_keep_sites};
  for (int i = 0; i < 14; ++i) c.cull_lists[i] = *lists[i];
  c.screen_w_imms = cu.cull_screen_w_imms;
  c.screen_h_imms = cu.cull_screen_h_imms;
  c.backdrop_x = cu.backdrop_x_sites;
  c.backdrop_unsquash = cu.backdrop_unsquash_funcs;
  c.cull_bgez = cu.cull_bgez_sites;
  c.clip_edge_x_load = cu.cull_clip_edge_x_load_sites;
  // Zero is kept as it is; cfg_site_catalog_hash takes it as no explicit width and picks the
  // fallback.
  c.clip_edge_width = static_cast<u32>(cu.cull_clip_edge_width);
  c.local_viewport_width = cfg.netplay.local_viewport_width_sites;
  c.auto_screen_x = cu.auto_screen_x;
  c.auto_backdrop = cu.auto_backdrop;
  c.bg2d_init_func = cfg.bg2d.bg2d_init_func;
  c.guard_pixels = cu.cull_guard_pixels;
  c.activation_guard_pixels = cu.cull_activation_guard_pixels;
  for (const ws_signed_x_bound_site& e : cfg.widescreen.signed_x_bounds)
    c.signed_x_bounds.push_back({e.address, e.expected});
  for (const cull_keep_entry& e : cu.cull_keep_entries) c.cull_keep.push_back({e.address, e.expected, e.result});
  for (const cull_scale_entry& e : cu.cull_scale_entries)
    c.cull_scale.push_back({e.address, e.expected, e.operand, static_cast<u32>(e.half_extent)});
  for (const cull_angle_entry& e : cu.cull_angle_entries) c.cull_angle.push_back({e.address, e.expected});
  // The registers go in as x, z, y, the member order of cone_site. All are u32, so a swapped pair
  // would compile and silently change the fingerprint.
  for (const aspect_cone_site& e : cu.aspect_cone_sites)
    c.aspect_cone_sites.push_back(
        {e.address, e.expected, e.cosine_threshold, e.object_reg, e.x_reg, e.z_reg, e.y_reg, e.queue_guard});
  const aspect_cone_config& ac = cu.aspect_cone;
  // The position in this array is the position in the stream: the scalars take 0 to 7, the queue
  // count addresses 8 to 10, the capacities 11 to 13 and the type masks 14 to 16.
  const u32 words[17] = {ac.forward_addr,        ac.object_type_offset,  ac.object_reg,
                         ac.x_reg,               ac.z_reg,               ac.y_reg,
                         ac.hysteresis_pixels,   ac.queue_reserve,       ac.queue_count_addrs[0],
                         ac.queue_count_addrs[1], ac.queue_count_addrs[2],
                         static_cast<u32>(ac.queue_capacities[0]),
                         static_cast<u32>(ac.queue_capacities[1]),
                         static_cast<u32>(ac.queue_capacities[2]), ac.queue_type_masks[0],
                         ac.queue_type_masks[1], ac.queue_type_masks[2]};
  for (int i = 0; i < 17; ++i) c.aspect_cone_words[i] = words[i];
  for (const recompiler_patch& p : cfg.recompiler.patches)
    c.instruction_patches.push_back({p.address, p.expected, p.replacement});
  c.load_charge_batch = cfg.code_lists.load_charge_batch;
  c.load_charge_batch_funcs = cfg.code_lists.load_charge_batch_funcs;
  return c;
}

// Builds and hashes the whole catalog on each call; nothing is cached between calls.
u32 cfg_site_catalog_fingerprint(const game_config& cfg) {
  return cfg_site_catalog_hash(cfg_site_catalog_of(cfg));
}
