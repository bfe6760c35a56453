// The widescreen engine's configuration setters (see ws_config.h): each
// keeps its values within the engine's limits in ws_config and records its
// call; the site lists are loaded sorted for the interpreter's searches.
#include "widescreen/ws_config.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "widescreen/ws_cone.h"
#include "widescreen/ws_gpu_services.h"
#include "widescreen/ws_sites.h"
#include "widescreen/ws_suppress.h"
#include "widescreen/ws_tuning.h"

// Keeps the one ws_config record that the engine reads, along with the setters that fill it. A
// setter first notes its name through called(), then copies the caller's values in, so passed
// arrays need to live only for the call. Setters for address lists go through ws_load_site_list or
// kept, and those for instruction records through set_records. Where a setter calls
// ws_sites_refresh_live, that call comes last, after every list it changes is complete. A static
// object runs ws_config_reset during static initialisation, so defaults are in place even if no
// setter is called.
ws_config_record ws_config;

// Assigning a fresh record empties every list, the call log included. The two screen-immediate
// lists start empty in that record, so the defaults must be copied in after the assignment, and
// the refresh comes last so that it runs on the finished state.
void ws_config_reset() {
  ws_config = ws_config_record{};
  ws_config.screen_w_imms.assign(std::begin(k_ws_screen_w_imms_default), std::end(k_ws_screen_w_imms_default));
  ws_config.screen_h_imms.assign(std::begin(k_ws_screen_h_imms_default), std::end(k_ws_screen_h_imms_default));
  ws_angle_stats = {};
  ws_sites_refresh_live();
}

namespace {
// ws_config is defined above s_init in this same file, so it is already constructed when this
// constructor assigns to it. Moving s_init above it would break that order.
struct config_init {
  config_init() { ws_config_reset(); }
} s_init;

// Stores the pointer and not a copy of the text, so a name must outlive the record. The setters
// pass string literals.
void called(const char* name) { ws_config.calls.push_back(name); }

// At most `limit` elements of a list (a null list or a negative count is empty).
template <typename T>
std::vector<T> kept(const T* items, int count, int limit) {
  // The bound is applied in the caller's order: with a limit of 256, a list of 300 keeps its first
  // 256 elements, whatever their values.
  if (items == nullptr || count <= 0) return {};
  return std::vector<T>(items, items + std::min(count, limit));
}

// Unlike sort_sites, this keeps the configured order and any duplicates, so its result must not be
// handed to a binary search.
std::vector<u32> kept_masked(const u32* items, int count, int limit) {
  std::vector<u32> v = kept(items, count, limit);
  for (u32& a : v) a &= k_ws_phys_mask;
  return v;
}

// Masks, sorts and de-duplicates a kept list.
void sort_sites(std::vector<u32>* v) {
  // Masking has to come before sorting: 0x80010000 and 0xA0010000 both become 0x00010000, and
  // std::unique removes only equal neighbours.
  for (u32& a : *v) a &= k_ws_phys_mask;
  std::sort(v->begin(), v->end());
  v->erase(std::unique(v->begin(), v->end()), v->end());
}

// Keeps at most `limit` instruction records with their addresses masked.
template <typename T>
void set_records(std::vector<T>* to, const T* sites, int count, int limit = k_ws_site_table_max) {
  *to = kept(sites, count, limit);
  // Records stay in the order given and duplicates are kept; only the address changes, and the
  // expected word is left alone.
  for (T& s : *to) s.address &= k_ws_phys_mask;
}

// `name` is what goes into the call log; any non-zero `on` counts as true.
void set_flag(const char* name, bool* to, int on) {
  called(name);
  *to = on != 0;
}
// `name` is the setter's name for the call log, while `key` is the configuration key shown in the
// cap warning.
void set_list(const char* name, const char* key, std::vector<u32>* to, const u32* sites, int count) {
  called(name);
  ws_load_site_list(to, sites, count, key);
  ws_sites_refresh_live();
}
}  // namespace

// Replaces the old contents; the list is cleared before the checks, so a null list leaves it empty
// and not unchanged. `addresses` must not point into `dest` for the same reason. For example
// {0x80010010, 0x80010000, 0xA0010010} is stored as {0x00010000, 0x00010010} and returns 2.
int ws_load_site_list(std::vector<u32>* dest, const u32* addresses, int count, const char* name) {
  dest->clear();
  if (addresses == nullptr || count < 0) return 0;
  if (count > k_ws_site_table_max)
    std::fprintf(stderr,
                 "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay "
                 "vanilla in interpreted code\n",
                 name, count, k_ws_site_table_max);
  *dest = kept(addresses, count, k_ws_site_table_max);
  sort_sites(dest);
  return static_cast<int>(dest->size());
}

void ws_set_auto_ui_squash(int on) {
  called("ws_set_auto_ui_squash");
  ws_config.auto_ui_squash = on != 0;
  // Counts up on every call, even when the switch keeps its value.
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
  // The table is copied. A null pointer gives an all-zero table, whose ring_cols of 0 makes the
  // background refill treat the rings as unusable.
  ws_config.object_table = table != nullptr ? *table : ws_object_table{};
}
void ws_set_gte_game_mode(int on) { set_flag("ws_set_gte_game_mode", &ws_config.gte_game_mode, on); }
void ws_set_precise_nclip(int on) {
  set_flag("ws_set_precise_nclip", &ws_config.precise_nclip, on);
  // Called after the flag is stored, so that it runs with the new value in place.
  ws_update_pgxp_need();
}
void ws_set_gameplay_state(u32 addr, const u32* values, int count) {
  called("ws_set_gameplay_state");
  ws_config.gameplay_state_addr = addr;
  // The values keep their order and are cut at 16. The address above is stored as given, without
  // the mask that site addresses get.
  ws_config.gameplay_state_values = kept(values, count, k_ws_gameplay_values_max);
}
void ws_set_hud_corners(int on) { set_flag("ws_set_hud_corners", &ws_config.hud_corners, on); }
void ws_set_hud_packet_range(u32 lo, u32 hi) {
  called("ws_set_hud_packet_range");
  ws_config.hud_packet_lo = lo & k_ws_phys_mask;
  ws_config.hud_packet_hi = hi & k_ws_phys_mask;
}
void ws_set_backdrop(int on) { set_flag("ws_set_backdrop", &ws_config.backdrop, on); }
void ws_set_flat_backdrop(int on) { set_flag("ws_set_flat_backdrop", &ws_config.flat_backdrop, on); }
void ws_set_phase_backdrop(int on) { set_flag("ws_set_phase_backdrop", &ws_config.phase_backdrop, on); }
void ws_set_textured_edges(int on, u32 scale) {
  called("ws_set_textured_edges");
  ws_config.textured_edges = on != 0;
  // The scale is stored unchanged, with no range check, even when the switch is off.
  ws_config.textured_edge_scale = scale;
}
void ws_set_imm_push_sites(const ws_site_word* sites, int count) {
  called("ws_set_imm_push_sites");
  // Passes its own limit of 64 in place of the default 256 of set_records.
  set_records(&ws_config.imm_push_sites, sites, count, k_ws_imm_push_sites_max);
  ws_sites_refresh_live();
}
void ws_set_clear_reveal(int on) { set_flag("ws_set_clear_reveal", &ws_config.clear_reveal, on); }
void ws_set_guard_pixels(u32 pixels) {
  called("ws_set_guard_pixels");
  // The value is unsigned, so only the upper bound needs a check: 300 becomes 256, and so would a
  // negative number converted to u32.
  ws_config.guard_pixels = std::min(pixels, k_ws_guard_pixels_max);
}
void ws_set_bias_extra_pixels(u32 pixels) {
  called("ws_set_bias_extra_pixels");
  ws_config.bias_extra_pixels = std::min(pixels, k_ws_guard_pixels_max);
}
void ws_set_bias_slti_range_sites(const u32* bias, int bias_count, const u32* slti, int slti_count,
                                  const u32* range, int range_count) {
  called("ws_set_bias_slti_range_sites");
  ws_load_site_list(&ws_config.bias_sites, bias, bias_count, "bias_sites");
  ws_load_site_list(&ws_config.slti_sites, slti, slti_count, "slti_sites");
  ws_load_site_list(&ws_config.range_sites, range, range_count, "range_sites");
  // One refresh after all three lists, so it never runs with a mix of new and old ones.
  ws_sites_refresh_live();
}
void ws_set_slti_lower_sites(const u32* sites, int count) {
  set_list("ws_set_slti_lower_sites", "slti_lower_sites", &ws_config.slti_lower_sites, sites, count);
}
void ws_set_bias_lower_sites(const u32* sites, int count) {
  // The one list loaded without the cap warning (it never had one).
  called("ws_set_bias_lower_sites");
  ws_config.bias_lower_sites = kept(sites, count, k_ws_site_table_max);
  sort_sites(&ws_config.bias_lower_sites);
  ws_sites_refresh_live();
}
void ws_set_negsub_sites(const u32* sites, int count) {
  set_list("ws_set_negsub_sites", "negsub_sites", &ws_config.negsub_sites, sites, count);
}
void ws_set_vxrange_sites(const u32* sites, int count) {
  set_list("ws_set_vxrange_sites", "vxrange_sites", &ws_config.vxrange_sites, sites, count);
}
void ws_set_depth_sites(const u32* sites, int count) {
  set_list("ws_set_depth_sites", "depth_sites", &ws_config.depth_sites, sites, count);
}
void ws_set_plane_nx_sites(const u32* sites, int count) {
  set_list("ws_set_plane_nx_sites", "plane_nx_sites", &ws_config.plane_nx_sites, sites, count);
}
void ws_set_xclip_load_sites(const u32* sites, int count) {
  set_list("ws_set_xclip_load_sites", "xclip_load_sites", &ws_config.xclip_load_sites, sites, count);
}
void ws_set_branch_sites(const u32* bltz, int bltz_count, const u32* bgez, int bgez_count, const u32* keep,
                         int keep_count) {
  called("ws_set_branch_sites");
  ws_load_site_list(&ws_config.bltz_sites, bltz, bltz_count, "bltz_sites");
  ws_load_site_list(&ws_config.bgez_sites, bgez, bgez_count, "bgez_sites");
  ws_load_site_list(&ws_config.branch_keep_sites, keep, keep_count, "branch_keep_sites");
  ws_sites_refresh_live();
}
void ws_set_clip_edge_x_load_sites(const u32* sites, int count, i32 width) {
  called("ws_set_clip_edge_x_load_sites");
  ws_load_site_list(&ws_config.clip_edge_x_load_sites, sites, count, "clip_edge_x_load_sites");
  // Applied whether or not the site list is empty, so the stored width is at least 1.
  ws_config.clip_edge_width = width >= 1 ? width : k_ws_clip_edge_width_default;
  ws_sites_refresh_live();
}
void ws_set_branch_override_sites(const ws_branch_override_site* sites, int count) {
  called("ws_set_branch_override_sites");
  set_records(&ws_config.branch_override_sites, sites, count);
  // Reduces keep to exactly 0 or 1, so a configured 2 is stored as 1.
  for (ws_branch_override_site& s : ws_config.branch_override_sites) s.keep = s.keep != 0 ? 1 : 0;
  ws_sites_refresh_live();
}
void ws_set_masked_reject_sites(const ws_masked_reject_site* sites, int count) {
  called("ws_set_masked_reject_sites");
  // Tested before anything is copied, because set_records would quietly cut the list at 256. The
  // test looks at the count alone, so a null list with a count of 300 also ends the program.
  if (count > k_ws_site_table_max) {
    // The configuration reader refuses such a file first; a caller that
    // gets here has bypassed it.
    std::fprintf(stderr, "tarnwick: invalid masked reject site count %d\n", count);
    std::exit(1);
  }
  set_records(&ws_config.masked_reject_sites, sites, count);
  ws_sites_refresh_live();
}
void ws_set_compare_sites(const ws_compare_site* sites, int count) {
  called("ws_set_compare_sites");
  set_records(&ws_config.compare_sites, sites, count);
  // The operand selects one of two registers, so any non-zero value is stored as 1, meaning rt.
  for (ws_compare_site& s : ws_config.compare_sites) s.operand = s.operand != 0 ? 1 : 0;
  ws_sites_refresh_live();
}
void ws_set_width_imm_sites(const ws_site_word* sites, int count) {
  called("ws_set_width_imm_sites");
  set_records(&ws_config.width_imm_sites, sites, count);
  // The angle statistics start again from zero with each new list.
  ws_angle_stats = {};
  ws_sites_refresh_live();
}
void ws_set_aspect_cone(const ws_aspect_cone_params* params, const ws_aspect_cone_site* sites, int count) {
  called("ws_set_aspect_cone");
  ws_config.aspect_cone = params != nullptr ? *params : ws_aspect_cone_params{};
  // The limit of 256 equals k_ws_cone_sites_max, the size of the fixed site array in
  // ws_cone_record.
  ws_config.aspect_cone_sites = kept(sites, count, k_ws_site_table_max);
  // Reads its sites and parameters from ws_config, so both assignments above must come first.
  ws_cone_configure();
  ws_sites_refresh_live();
}
void ws_set_screen_bound_detection(int screen_x, int backdrop) {
  called("ws_set_screen_bound_detection");
  ws_config.screen_x_detection = screen_x != 0;
  ws_config.backdrop_detection = backdrop != 0;
  ws_sites_refresh_live();
}
void ws_set_screen_imms(const u32* widths, int width_count, const u32* heights, int height_count) {
  called("ws_set_screen_imms");
  // A null or empty list leaves the current immediates in place, where the site setters would
  // empty theirs. Widths and heights are decided separately, so one can be replaced while the
  // other keeps its defaults.
  if (widths != nullptr && width_count > 0) ws_config.screen_w_imms = kept(widths, width_count, k_ws_screen_imms_max);
  if (heights != nullptr && height_count > 0)
    ws_config.screen_h_imms = kept(heights, height_count, k_ws_screen_imms_max);
}
void ws_set_unsquash_sites(const u32* sites, int count) {
  called("ws_set_unsquash_sites");
  // These sites are masked but neither sorted nor freed of duplicates.
  ws_config.unsquash_sites = kept_masked(sites, count, k_ws_unsquash_sites_max);
  ws_sites_refresh_live();
}

void ws_set_nclip_site_lists(int keep_count, int exact_count) {
  // The lists would steer NCLIP branch sites, which nothing registers: say
  // so once instead of seeming to apply them.
  static bool told = false;
  // Empty lists return before `told` is set, so they do not use up the single warning. The flag is
  // local to this function, and ws_config_reset does not clear it.
  if (told || (keep_count <= 0 && exact_count <= 0)) return;
  told = true;
  std::fprintf(stderr,
               "[widescreen] nclip_keep_sites (%d) / nclip_exact_sites (%d) are set, but this build "
               "registers no NCLIP branch sites; they are not applied\n",
               keep_count > 0 ? keep_count : 0, exact_count > 0 ? exact_count : 0);
}

// ---- the settings the GPU reads ----
int ws_clear_reveal() { return ws_config.clear_reveal ? 1 : 0; }
int ws_auto_ui_squash() { return ws_config.auto_ui_squash ? 1 : 0; }
// Returned as stored, since the setter has already reduced it to 0 or 1.
int ws_auto_ui_anchor_in_place() { return ws_config.auto_ui_anchor; }
int ws_auto_ui_size_proportional() { return ws_config.auto_ui_size; }
int ws_gte_game_mode() { return ws_config.gte_game_mode ? 1 : 0; }
