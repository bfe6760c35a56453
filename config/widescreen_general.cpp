// [widescreen] general keys of game.toml, [[widescreen.signed_x_bound]] and
// [video] offer_vulkan.
#include <stdexcept>

#include <fmt/format.h>

#include "config/guest_address.h"
#include "config/mips_pattern.h"
#include "config/widescreen_settings.h"

// Fills one widescreen_settings record from two places: the general keys of [widescreen] and
// offer_vulkan of [video]. cfg_widescreen_read builds a fresh record, carries offer_vulkan over
// from the old one and replaces the rest, while cfg_offer_vulkan_read writes that one field, so
// the two can run in either order. Absent optional keys keep the record's defaults. When
// cfg_widescreen_read throws, the caller's record is unchanged.
static void read_bool(const toml::value& t, const char* key, bool* out) {
  if (t.contains(key)) *out = toml::find<bool>(t, key);
}

// The field is reset first, so a file without the key gives false and not the value of an earlier
// read. A value that is not a boolean throws after that reset.
void cfg_offer_vulkan_read(widescreen_settings* out, const toml::value& root) {
  out->offer_vulkan = false;
  if (root.contains("video") && root.at("video").contains("offer_vulkan"))
    out->offer_vulkan = toml::find<bool>(root.at("video"), "offer_vulkan");
}

// The checks an expected word of a signed screen-edge load must pass, in
// order; nullptr when it passes.
static const char* signed_x_bound_refusal(u32 expected) {
  // Lets three opcodes through: ADDIU, ORI and LUI. The next test then sends LUI out early, so the
  // register and immediate rules below apply to ADDIU and ORI alone.
  if (!mips_is_addiu(expected) && !mips_is_ori_or_lui(expected))
    return "[[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI";
  if (!mips_is_addiu_or_ori(expected)) return nullptr;  // LUI: any registers and immediate
  // With rs=$zero the immediate alone is the value loaded; any other source register would make
  // the result depend on run-time state.
  if (mips_rs(expected) != 0) return "[[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero";
  // Writes to $zero are discarded by the processor, so such an instruction would load nothing.
  if (mips_rt(expected) == 0) return "[[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero";
  if (mips_imm(expected) == 0)
    return "[[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge";
  return nullptr;
}

// Appends the sites in file order to the record being built. The key is optional, but once present
// it must be an array of tables, or as_array throws.
static void read_signed_x_bounds(widescreen_settings* w, const toml::value& ws, const std::string& path_text) {
  if (!ws.contains("signed_x_bound")) return;
  guest_site_set taken{k_guest_fold_byte, {}};
  for (const toml::value& t : toml::find(ws, "signed_x_bound").as_array()) {
    ws_signed_x_bound_site s = cfg_pattern_entry_read<ws_signed_x_bound_site>(t, "widescreen.signed_x_bound");
    // The instruction word is judged before the address is taken, so an entry that is wrong in
    // both ways is reported for its word.
    if (const char* why = signed_x_bound_refusal(s.expected))
      throw std::runtime_error(fmt::format("{}: {}", path_text, why));
    if (!guest_site_take(&taken, s.address))
      throw std::runtime_error(
          fmt::format("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", path_text, s.address));
    w->signed_x_bounds.push_back(s);
  }
}

void cfg_widescreen_read(widescreen_settings* out, const toml::value& root, const std::string& path_text) {
  widescreen_settings w;
  // offer_vulkan comes from [video] and is not read here; without this copy the final assignment
  // would reset it to the default.
  w.offer_vulkan = out->offer_vulkan;
  // A missing table still replaces the record, so settings from an earlier read do not linger.
  if (!root.contains("widescreen")) {
    *out = std::move(w);
    return;
  }
  const toml::value& ws = root.at("widescreen");
  auto fail = [&](const char* what) { throw std::runtime_error(fmt::format("{}: [widescreen] {}", path_text, what)); };

  cfg_guest_word_list(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs", &w.sprite_tag_funcs);
  cfg_guest_word_opt(ws, "sprite_anchor_addr", "widescreen.sprite_anchor_addr", &w.sprite_anchor_addr);
  // An anchor address of 0 counts as missing. The rule runs one way only: an anchor without any
  // sprite_tag_funcs is accepted.
  if (w.sprite_anchor_addr == 0 && !w.sprite_tag_funcs.empty()) fail("sprite_tag_funcs requires sprite_anchor_addr");
  read_bool(ws, "hud_sprt_squash", &w.hud_sprt_squash);
  read_bool(ws, "auto_ui_squash", &w.auto_ui_squash);
  if (ws.contains("auto_ui_anchor")) {
    const std::string text = toml::find<std::string>(ws, "auto_ui_anchor");
    // The words are matched exactly, with no case folding as for pad modes, so "Edges" throws.
    if (text == "edges") w.auto_ui_anchor = k_ws_anchor_edges;
    else if (text == "in_place") w.auto_ui_anchor = k_ws_anchor_in_place;
    else
      throw std::runtime_error(fmt::format(
          "{}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"{}\"", path_text, text));
  }
  if (ws.contains("auto_ui_size")) {
    const std::string text = toml::find<std::string>(ws, "auto_ui_size");
    if (text == "original") w.auto_ui_size = k_ws_size_original;
    else if (text == "proportional") w.auto_ui_size = k_ws_size_proportional;
    else
      throw std::runtime_error(fmt::format(
          "{}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"{}\"", path_text, text));
  }
  read_bool(ws, "full_2d", &w.full_2d);
  read_bool(ws, "gte_game_mode", &w.gte_game_mode);
  read_bool(ws, "precise_nclip", &w.precise_nclip);

  const bool has_state_addr = ws.contains("gameplay_state_addr");
  // The comparison is true when exactly one of the two keys is present; both or neither pass.
  if (has_state_addr != ws.contains("gameplay_state_values"))
    fail("gameplay_state_addr and gameplay_state_values must be set together");
  if (has_state_addr) {
    w.gameplay_state_addr = cfg_guest_word_at(ws, "gameplay_state_addr", "widescreen.gameplay_state_addr");
    cfg_guest_word_list(ws, "gameplay_state_values", "widescreen.gameplay_state_values", &w.gameplay_state_values);
    // The pair test sees only that the key exists, so a list written as [] has to be caught here.
    if (w.gameplay_state_values.empty()) fail("gameplay_state_values must not be empty");
  }

  read_bool(ws, "native_wide", &w.native_wide);
  read_bool(ws, "nw_hud_corners", &w.nw_hud_corners);
  const bool has_lo = ws.contains("nw_left_hud_packet_lo");
  // Same both-or-neither test as for the gameplay state keys.
  if (has_lo != ws.contains("nw_left_hud_packet_hi"))
    fail("nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together");
  if (has_lo) {
    w.nw_left_hud_packet_lo = cfg_guest_word_at(ws, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
    w.nw_left_hud_packet_hi = cfg_guest_word_at(ws, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
    // Equal bounds count as an empty range, so lo must be strictly below hi.
    if (w.nw_left_hud_packet_lo >= w.nw_left_hud_packet_hi) fail("nw_left_hud_packet range is empty or reversed");
  }
  read_bool(ws, "nw_backdrop", &w.nw_backdrop);
  read_bool(ws, "clear_reveal", &w.clear_reveal);
  read_bool(ws, "nw_flat_backdrop", &w.nw_flat_backdrop);
  read_bool(ws, "nw_phase_backdrop", &w.nw_phase_backdrop);
  read_bool(ws, "nw_textured_edges", &w.nw_textured_edges);
  if (ws.contains("nw_textured_edge_scale")) {
    const toml::integer scale = toml::find<toml::integer>(ws, "nw_textured_edge_scale");
    // 0 is let through as a value of its own, outside the range: 0, 100 and 400 pass, 99 and 401
    // fail. Negative numbers fail as below 100, before the cast to u32 could turn them into large
    // ones.
    if (scale != 0 && (scale < 100 || scale > 400)) fail("nw_textured_edge_scale must be 0 or in [100, 400]");
    w.nw_textured_edge_scale = u32(scale);
  }
  read_bool(ws, "nw_full_mirror", &w.nw_full_mirror);
  // Takes the local record, so a refused site discards all keys read so far along with it.
  read_signed_x_bounds(&w, ws, path_text);
  read_bool(ws, "offer", &w.offer);
  read_bool(ws, "offer_ultrawide", &w.offer_ultrawide);
  read_bool(ws, "adaptive_view", &w.adaptive_view);
  *out = std::move(w);
}
