// The last keys of [widescreen.cull] (guards, screen immediates, detection
// switches) and [widescreen.bg2d], the game's 2D background layers.
#include <stdexcept>

#include <fmt/format.h>

#include "config/guest_address.h"
#include "config/widescreen_settings.h"

// Reads the closing keys of [widescreen.cull] and the whole of [widescreen.bg2d], which treat
// absent keys and failures differently. The cull keys go straight into the record passed in; an
// absent pixel guard becomes 0, while the other absent keys leave their fields alone. The bg2d
// table is gathered in a local record and copied out after the last check, so a throw leaves the
// caller's record unchanged. Its plain numbers fall back to the record's defaults.
static u32 guard(const toml::value& cull, const char* key, const std::string& path_text) {
  if (!cull.contains(key)) return 0;
  const toml::integer v = toml::find<toml::integer>(cull, key);
  if (v < 0 || v > 256)
    throw std::runtime_error(fmt::format("{}: [widescreen.cull] {} must be in [0, 256]", path_text, key));
  return u32(v);
}

// Writes into out as it goes, so a later bad key leaves the earlier ones set. read_cull_table
// passes on the local record of cfg_widescreen_tables_read, which keeps that from reaching the
// final settings.
void cfg_cull_guards_read(cull_settings* out, const toml::value& cull, const std::string& path_text) {
  out->cull_guard_pixels = guard(cull, "guard_pixels", path_text);
  out->cull_activation_guard_pixels = guard(cull, "activation_guard_pixels", path_text);
  if (cull.contains("screen_w_imms")) {
    // Emptied only when the key is present: the words from the file then replace what the list
    // held, and without the key the list stays as it is.
    out->cull_screen_w_imms.clear();
    cfg_widescreen_cull_read(cull, "screen_w_imms", &out->cull_screen_w_imms);
  }
  if (cull.contains("screen_h_imms")) {
    out->cull_screen_h_imms.clear();
    cfg_widescreen_cull_read(cull, "screen_h_imms", &out->cull_screen_h_imms);
  }
  if (cull.contains("auto_screen_x")) out->auto_screen_x = toml::find<bool>(cull, "auto_screen_x");
  if (cull.contains("auto_backdrop")) out->auto_backdrop = toml::find<bool>(cull, "auto_backdrop");
}

// v starts at 0, so the result is 0 when nothing is stored in it. A caller that must tell an
// absent key from a written 0 has to test for the key itself.
u32 cfg_bg2d_read(const toml::value& bg2d, const char* key) {
  u32 v = 0;
  cfg_guest_word_opt(bg2d, key, fmt::format("widescreen.bg2d.{}", key), &v);
  return v;
}

u32 cfg_bg2d_value(const toml::value& bg2d, const char* key, u32 fallback) {
  if (!bg2d.contains(key)) return fallback;
  const toml::integer v = toml::find<toml::integer>(bg2d, key);
  // Compared as a 64-bit integer before the cast; 4294967296 would otherwise wrap to 0. The
  // fallback is returned above without this test.
  if (v < 1 || v > toml::integer(0xFFFFFFFFu))
    throw std::runtime_error(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
  return u32(v);
}

void cfg_bg2d_table_read(bg2d_settings* out, const toml::value& bg2d) {
  bg2d_settings b;
  b.bg2d_count_site = cfg_bg2d_read(bg2d, "count_site");
  b.bg2d_startcol_site = cfg_bg2d_read(bg2d, "startcol_site");
  b.bg2d_startx_site = cfg_bg2d_read(bg2d, "startx_site");
  b.bg2d_stream_left_site = cfg_bg2d_read(bg2d, "stream_left_site");
  b.bg2d_stream_right_site = cfg_bg2d_read(bg2d, "stream_right_site");
  b.bg2d_bufbase_site = cfg_bg2d_read(bg2d, "bufbase_site");
  b.bg2d_cap_site = cfg_bg2d_read(bg2d, "cap_site");
  // Given as 0 these stay 0; only an absent key takes the default.
  if (bg2d.contains("layer_base")) b.bg2d_layer_base = cfg_bg2d_read(bg2d, "layer_base");
  if (bg2d.contains("ring_base")) b.bg2d_ring_base = cfg_bg2d_read(bg2d, "ring_base");
  if (bg2d.contains("map_size_addr")) b.bg2d_map_size_addr = cfg_bg2d_read(bg2d, "map_size_addr");
  if (bg2d.contains("layer_stride_addr")) b.bg2d_layer_stride_addr = cfg_bg2d_read(bg2d, "layer_stride_addr");
  b.bg2d_map_data_ptr_addr = cfg_bg2d_read(bg2d, "map_data_ptr_addr");
  b.bg2d_tile_data_ptr_addr = cfg_bg2d_read(bg2d, "tile_data_ptr_addr");
  // The field's own default is passed as the fallback, so an absent key leaves it unchanged.
  b.bg2d_ring_cols = cfg_bg2d_value(bg2d, "ring_cols", b.bg2d_ring_cols);
  b.bg2d_layer_count = cfg_bg2d_value(bg2d, "layer_count", b.bg2d_layer_count);
  b.bg2d_layer_struct_stride = cfg_bg2d_value(bg2d, "layer_struct_stride", b.bg2d_layer_struct_stride);
  b.bg2d_packet_cap = cfg_bg2d_value(bg2d, "packet_cap", b.bg2d_packet_cap);
  // A power of two shares no bits with the number below it: 64 & 63 is 0 and passes, 48 & 47 is 32
  // and throws. Zero would pass this test too, but cfg_bg2d_value refuses a written 0.
  if ((b.bg2d_ring_cols & (b.bg2d_ring_cols - 1)) != 0)
    throw std::runtime_error("widescreen.bg2d.ring_cols must be a power of two");
  b.bg2d_init_func = cfg_bg2d_read(bg2d, "init_func");
  // The layer record's fields: a halfword at each position offset, a byte
  // at the others, all inside one record.
  const struct {
    const char* key;
    u32* field;
    u32 size;
  } fields[] = {{"layer_x_offset", &b.bg2d_layer_x_offset, 2},
                {"layer_y_offset", &b.bg2d_layer_y_offset, 2},
                {"first_block_offset", &b.bg2d_first_block_offset, 1},
                {"last_block_offset", &b.bg2d_last_block_offset, 1},
                {"parent_offset", &b.bg2d_parent_offset, 1}};
  // Stores the offsets after the range test alone; whether they fit the record is tested in the
  // next loop, so a range error in any field is met before a fit error.
  for (const auto& f : fields) {
    if (!bg2d.contains(f.key)) continue;
    const toml::integer v = toml::find<toml::integer>(bg2d, f.key);
    if (v < 0 || v > 65535) throw std::runtime_error(fmt::format("widescreen.bg2d.{} must be in [0, 65535]", f.key));
    *f.field = u32(v);
  }
  // Needs the final stride, which was read above. With a stride of 64 a halfword may start at 62
  // (62 + 2 = 64) but not at 63, while a byte may sit at 63. Only offsets given in the file are
  // tested, and the sum is taken in 64 bits so it cannot wrap.
  for (const auto& f : fields)
    if (bg2d.contains(f.key) && u64(*f.field) + f.size > b.bg2d_layer_struct_stride)
      throw std::runtime_error(fmt::format("widescreen.bg2d.{} (offset {}) must lie inside the layer record of {} bytes",
                                           f.key, *f.field, b.bg2d_layer_struct_stride));
  if (bg2d.contains("fresh_fix")) b.bg2d_fresh_fix = toml::find<bool>(bg2d, "fresh_fix");
  if (bg2d.contains("relative_to_parent")) b.bg2d_relative_to_parent = toml::find<bool>(bg2d, "relative_to_parent");
  *out = b;
}
