// Stand-in for the widescreen engine's configuration setters, replaced by the
// widescreen module: each setter keeps its values (within the engine's
// limits) in ws_config and records its call; nothing else reads them yet.
#include "geometry/ws_config.h"

#include <algorithm>

// Holds the widescreen configuration in one global record that every setter overwrites in part. A
// setter logs its name through called, then replaces its own fields; lists are copied through
// kept, so the caller's arrays need not outlive the call, and a second call replaces the first
// instead of adding to it. ws_config_reset starts the record over and also runs once during static
// initialisation. Nothing is locked, so calls must not overlap between threads.
ws_config_record ws_config;

void ws_config_reset() {
  // Replaces the whole record, call log included, so the screen immediates have to be filled in
  // after this line.
  ws_config = ws_config_record{};
  // The engine's own screen immediates until a game names others.
  ws_config.screen_w_imms = {320, 321};
  ws_config.screen_h_imms = {224, 241};
}

namespace {
// Applies the defaults before main. s_init must stay below ws_config: objects in one source file
// are constructed in order of definition, and a reset before that would assign to a record not yet
// constructed.
struct config_init {
  config_init() { ws_config_reset(); }
} s_init;

// Names are kept in call order, repeats included, and are logged even when the arguments turn out
// null or get clamped.
void called(const char* name) { ws_config.calls.push_back(name); }

// At most `limit` elements of a list (a null list or a negative count is empty).
template <typename T>
std::vector<T> kept(const T* items, int count, int limit) {
  // Rejecting null and counts below 1 here keeps the pointer range below valid. Elements past the
  // limit are dropped silently: a count of 5 with a limit of 3 copies items 0 to 2.
  if (items == nullptr || count <= 0) return {};
  return std::vector<T>(items, items + std::min(count, limit));
}
// Large enough that std::min returns the count itself for any realistic list, and still within
// int.
constexpr int k_unbounded = 1 << 30;

std::vector<u32> kept_masked(const u32* items, int count, int limit) {
  std::vector<u32> v = kept(items, count, limit);
  // Clearing the top three bits makes mirrored addresses equal: 0x80045678 and 0xA0045678 both
  // become 0x00045678. Only the copy is changed, not the caller's array.
  for (u32& a : v) a &= 0x1FFFFFFFu;
  return v;
}

void set_flag(const char* name, bool* to, int on) {
  called(name);
  *to = on != 0;
}
// An empty or null list clears the target, so this is also the way to remove sites. Addresses are
// kept as given, without the masking of kept_masked.
void set_list(const char* name, std::vector<u32>* to, const u32* sites, int count, int limit = k_unbounded) {
  called(name);
  *to = kept(sites, count, limit);
}
}  // namespace

void ws_set_auto_ui_squash(int on) {
  called("ws_set_auto_ui_squash");
  ws_config.auto_ui_squash = on != 0;
  // Counts every call, including one that repeats the current setting or switches it off.
  ++ws_config.ui_group_clears;
}
void ws_set_auto_ui_anchor(int in_place) {
  called("ws_set_auto_ui_anchor");
  ws_config.auto_ui_anchor = in_place != 0 ? 1 : 0;
}
void ws_set_auto_ui_size(int proportional) {
  called("ws_set_auto_ui_size");
  ws_config.auto_ui_size = proportional != 0 ? 1 : 0;
}
void ws_set_full_2d(int on) { set_flag("ws_set_full_2d", &ws_config.full_2d, on); }
void ws_set_object_table(const ws_object_table* table) {
  called("ws_set_object_table");
  // A null table puts back the default one instead of keeping the previous table.
  ws_config.object_table = table != nullptr ? *table : ws_object_table{};
}
void ws_set_gte_game_mode(int on) { set_flag("ws_set_gte_game_mode", &ws_config.gte_game_mode, on); }
void ws_set_precise_nclip(int on) { set_flag("ws_set_precise_nclip", &ws_config.precise_nclip, on); }
void ws_set_gameplay_state(u32 addr, const u32* values, int count) {
  called("ws_set_gameplay_state");
  // Stored as given, unlike the masked HUD range below, and stored even if the value list is
  // empty.
  ws_config.gameplay_state_addr = addr;
  ws_config.gameplay_state_values = kept(values, count, k_ws_gameplay_values_max);
}
void ws_set_hud_corners(int on) { set_flag("ws_set_hud_corners", &ws_config.hud_corners, on); }
void ws_set_hud_packet_range(u32 lo, u32 hi) {
  called("ws_set_hud_packet_range");
  // Both ends are masked alike so that they stay comparable; their order is not checked.
  ws_config.hud_packet_lo = lo & 0x1FFFFFFFu;
  ws_config.hud_packet_hi = hi & 0x1FFFFFFFu;
}
void ws_set_backdrop(int on) { set_flag("ws_set_backdrop", &ws_config.backdrop, on); }
void ws_set_flat_backdrop(int on) { set_flag("ws_set_flat_backdrop", &ws_config.flat_backdrop, on); }
void ws_set_phase_backdrop(int on) { set_flag("ws_set_phase_backdrop", &ws_config.phase_backdrop, on); }
void ws_set_textured_edges(int on, u32 scale) {
  called("ws_set_textured_edges");
  ws_config.textured_edges = on != 0;
  // The scale is kept even when on is 0.
  ws_config.textured_edge_scale = scale;
}
void ws_set_imm_push_sites(const ws_site_word* sites, int count) {
  called("ws_set_imm_push_sites");
  ws_config.imm_push_sites = kept(sites, count, k_ws_imm_push_sites_max);
}
void ws_set_clear_reveal(int on) { set_flag("ws_set_clear_reveal", &ws_config.clear_reveal, on); }
void ws_set_guard_pixels(u32 pixels) {
  called("ws_set_guard_pixels");
  // The argument is unsigned, so a negative number passed by a caller arrives as a huge one and
  // ends at the maximum.
  ws_config.guard_pixels = std::min(pixels, k_ws_guard_pixels_max);
}
void ws_set_bias_extra_pixels(u32 pixels) {
  called("ws_set_bias_extra_pixels");
  // Shares the limit of the guard pixels.
  ws_config.bias_extra_pixels = std::min(pixels, k_ws_guard_pixels_max);
}
void ws_set_bias_slti_range_sites(const u32* bias, int bias_count, const u32* slti, int slti_count,
                                  const u32* range, int range_count) {
  called("ws_set_bias_slti_range_sites");
  // Three lists but one log entry. All three are replaced together, so passing null for one clears
  // it rather than leaving it as it was.
  ws_config.bias_sites = kept(bias, bias_count, k_unbounded);
  ws_config.slti_sites = kept(slti, slti_count, k_unbounded);
  ws_config.range_sites = kept(range, range_count, k_unbounded);
}
void ws_set_slti_lower_sites(const u32* sites, int count) {
  set_list("ws_set_slti_lower_sites", &ws_config.slti_lower_sites, sites, count);
}
void ws_set_bias_lower_sites(const u32* sites, int count) {
  // Capped at the site table size, where the similar setters around it take the unbounded default.
  set_list("ws_set_bias_lower_sites", &ws_config.bias_lower_sites, sites, count, k_ws_site_table_max);
}
void ws_set_negsub_sites(const u32* sites, int count) {
  set_list("ws_set_negsub_sites", &ws_config.negsub_sites, sites, count);
}
void ws_set_vxrange_sites(const u32* sites, int count) {
  set_list("ws_set_vxrange_sites", &ws_config.vxrange_sites, sites, count);
}
void ws_set_depth_sites(const u32* sites, int count) {
  set_list("ws_set_depth_sites", &ws_config.depth_sites, sites, count);
}
void ws_set_plane_nx_sites(const u32* sites, int count) {
  set_list("ws_set_plane_nx_sites", &ws_config.plane_nx_sites, sites, count);
}
void ws_set_xclip_load_sites(const u32* sites, int count) {
  set_list("ws_set_xclip_load_sites", &ws_config.xclip_load_sites, sites, count);
}
void ws_set_branch_sites(const u32* bltz, int bltz_count, const u32* bgez, int bgez_count, const u32* keep,
                         int keep_count) {
  called("ws_set_branch_sites");
  ws_config.bltz_sites = kept(bltz, bltz_count, k_unbounded);
  ws_config.bgez_sites = kept(bgez, bgez_count, k_unbounded);
  ws_config.branch_keep_sites = kept(keep, keep_count, k_unbounded);
}
void ws_set_clip_edge_x_load_sites(const u32* sites, int count, i32 width) {
  called("ws_set_clip_edge_x_load_sites");
  ws_config.clip_edge_x_load_sites = kept(sites, count, k_unbounded);
  // A width of 0 or less selects the default; 1 is the smallest value kept. This happens whether
  // or not any sites are given.
  ws_config.clip_edge_width = width >= 1 ? width : k_ws_clip_edge_width_default;
}
void ws_set_branch_override_sites(const ws_branch_override_site* sites, int count) {
  called("ws_set_branch_override_sites");
  ws_config.branch_override_sites = kept(sites, count, k_ws_site_table_max);
}
void ws_set_masked_reject_sites(const ws_masked_reject_site* sites, int count) {
  called("ws_set_masked_reject_sites");
  ws_config.masked_reject_sites = kept(sites, count, k_ws_site_table_max);
}
void ws_set_compare_sites(const ws_compare_site* sites, int count) {
  called("ws_set_compare_sites");
  ws_config.compare_sites = kept(sites, count, k_ws_site_table_max);
}
void ws_set_width_imm_sites(const ws_site_word* sites, int count) {
  called("ws_set_width_imm_sites");
  ws_config.width_imm_sites = kept(sites, count, k_ws_site_table_max);
}
void ws_set_aspect_cone(const ws_aspect_cone_params* params, const ws_aspect_cone_site* sites, int count) {
  called("ws_set_aspect_cone");
  // Parameters and sites are independent: null parameters restore the defaults while the site list
  // is still stored.
  ws_config.aspect_cone = params != nullptr ? *params : ws_aspect_cone_params{};
  ws_config.aspect_cone_sites = kept(sites, count, k_ws_site_table_max);
}
void ws_set_screen_bound_detection(int screen_x, int backdrop) {
  called("ws_set_screen_bound_detection");
  ws_config.screen_x_detection = screen_x != 0;
  ws_config.backdrop_detection = backdrop != 0;
}
void ws_set_screen_imms(const u32* widths, int width_count, const u32* heights, int height_count) {
  called("ws_set_screen_imms");
  // An empty list here does not bring back the defaults of 320 and 321; it leaves no widths until
  // the next reset. The same goes for heights.
  ws_config.screen_w_imms = kept(widths, width_count, k_ws_screen_imms_max);
  ws_config.screen_h_imms = kept(heights, height_count, k_ws_screen_imms_max);
}
void ws_set_unsquash_sites(const u32* sites, int count) {
  called("ws_set_unsquash_sites");
  // The only site list stored with masked addresses, so anything compared with it needs the same
  // masking.
  ws_config.unsquash_sites = kept_masked(sites, count, k_ws_unsquash_sites_max);
}
