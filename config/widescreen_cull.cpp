// [widescreen.cull] of game.toml: the site lists, clip_edge_width and the
// instruction-pattern entries masked_reject, keep, scale and angle; and the
// order in which the [widescreen] sub-tables are read.
#include <stdexcept>

#include <fmt/format.h>

#include "config/guest_address.h"
#include "config/mips_pattern.h"
#include "config/widescreen_settings.h"

// masked_reject sites the engine's table holds.
static constexpr size_t k_max_masked_reject = 256;

// Builds the dotted name from key, so the name passed along cannot drift from the key looked up.
// cfg_cull_guards_read uses it too, for its two immediates lists.
void cfg_widescreen_cull_read(const toml::value& cull, const char* key, std::vector<u32>* list) {
  cfg_guest_word_list(cull, key, fmt::format("widescreen.cull.{}", key), list);
}

// The elements of an optional array of tables; empty when the key is absent.
static const toml::array& entries(const toml::value& cull, const char* key) {
  // The function returns a reference, so the empty array has to outlive the call; a plain local
  // would dangle.
  static const toml::array none;
  return cull.contains(key) ? toml::find(cull, key).as_array() : none;
}

// Appends the entries in file order. Each one must pass the alignment, opcode and mask tests
// before its address is entered in the taken set.
static void read_masked_reject(cull_settings* c, const toml::value& cull) {
  guest_site_set taken{k_guest_fold_word, {}};
  for (const toml::value& t : entries(cull, "masked_reject")) {
    auto e = cfg_pattern_entry_read<cull_masked_reject_entry>(t, "widescreen.cull.masked_reject");
    e.reject_mask = cfg_guest_word_at(t, "reject_mask", "widescreen.cull.masked_reject.reject_mask");
    // The three conditions share one message. A zero mask would select no bits at all, so it is
    // refused like a wrong opcode.
    if (!guest_word_aligned(e.address) || !mips_is_bne_reg_zero(e.expected) || e.reject_mask == 0)
      throw std::runtime_error("masked_reject needs aligned BNE reg,zero and nonzero reject_mask");
    if (!guest_site_take(&taken, e.address)) throw std::runtime_error("duplicate masked_reject address");
    c->cull_masked_reject_entries.push_back(e);
    // The size is tested after the push, so 256 entries pass and the 257th throws. The overfull
    // list goes no further, because c belongs to cfg_widescreen_tables_read, which has not yet
    // copied it out.
    if (c->cull_masked_reject_entries.size() > k_max_masked_reject)
      throw std::runtime_error("masked_reject supports at most 256 sites");
  }
}

// Accepts both the register and the immediate compares. The taken set folds by byte here, and no
// alignment test is made, unlike in read_masked_reject and read_angle.
static void read_keep(cull_settings* c, const toml::value& cull, const std::string& path_text) {
  guest_site_set taken{k_guest_fold_byte, {}};
  for (const toml::value& t : entries(cull, "keep")) {
    cull_keep_entry e = cfg_pattern_entry_read<cull_keep_entry>(t, "widescreen.cull.keep");
    const toml::integer result = toml::find<toml::integer>(t, "result");
    if (!mips_is_slti_or_sltiu(e.expected) && !mips_is_slt_or_sltu(e.expected))
      throw std::runtime_error(
          fmt::format("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", path_text));
    // The test runs on the wide TOML integer, before the cast to u32. Cast first, 4294967296 would
    // become 0 and be accepted.
    if (result != 0 && result != 1)
      throw std::runtime_error(fmt::format("{}: [[widescreen.cull.keep]] result must be 0 or 1", path_text));
    if (!guest_site_take(&taken, e.address))
      throw std::runtime_error(
          fmt::format("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", path_text, e.address));
    e.result = u32(result);
    c->cull_keep_entries.push_back(e);
  }
}

static void read_scale(cull_settings* c, const toml::value& cull, const std::string& path_text) {
  guest_site_set taken{k_guest_fold_byte, {}};
  for (const toml::value& t : entries(cull, "scale")) {
    cull_scale_entry e = cfg_pattern_entry_read<cull_scale_entry>(t, "widescreen.cull.scale");
    const std::string operand = toml::find<std::string>(t, "operand");
    // toml::find throws when a key is absent, so operand and half_extent must both be given in
    // every entry.
    const toml::integer half_extent = toml::find<toml::integer>(t, "half_extent");
    if (operand != "rs" && operand != "rt")
      throw std::runtime_error(fmt::format("{}: [[widescreen.cull.scale]] operand must be rs or rt", path_text));
    if (half_extent < 1 || half_extent > 1024)
      throw std::runtime_error(fmt::format("{}: [[widescreen.cull.scale]] half_extent must be 1..1024", path_text));
    // Narrower than read_keep: in SLTI and SLTIU rt is the destination, so operand "rt" would not
    // name a compared value.
    if (!mips_is_slt_or_sltu(e.expected))
      throw std::runtime_error(fmt::format("{}: [[widescreen.cull.scale]] expected must be SLT/SLTU", path_text));
    if (!guest_site_take(&taken, e.address))
      throw std::runtime_error(
          fmt::format("{}: duplicate [[widescreen.cull.scale]] address 0x{:08X}", path_text, e.address));
    // Stored as 0 for rs and 1 for rt. Other words were refused above, so the second branch can
    // only mean "rt".
    e.operand = operand == "rs" ? 0u : 1u;
    e.half_extent = i32(half_extent);
    c->cull_scale_entries.push_back(e);
  }
}

static void read_angle(cull_settings* c, const toml::value& cull, const std::string& path_text) {
  guest_site_set taken{k_guest_fold_word, {}};
  for (const toml::value& t : entries(cull, "angle")) {
    cull_angle_entry e = cfg_pattern_entry_read<cull_angle_entry>(t, "widescreen.cull.angle");
    // The instruction has to load a small constant; 0x24040200, which is ADDIU a0,zero,512, has
    // this form.
    if (!mips_is_small_load_from_zero(e.expected))
      throw std::runtime_error(fmt::format(
          "{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]", path_text));
    // Tested before guest_site_take, so the word-folding set receives only aligned addresses.
    if (!guest_word_aligned(e.address))
      throw std::runtime_error(
          fmt::format("{}: cull-angle address 0x{:08X} is not instruction-aligned", path_text, e.address));
    if (!guest_site_take(&taken, e.address))
      throw std::runtime_error(fmt::format("{}: duplicate cull-angle address 0x{:08X}", path_text, e.address));
    c->cull_angle_entries.push_back(e);
  }
}

// Fills c from the whole [widescreen.cull] table. A throw from any step leaves c partly filled,
// which is harmless only because the caller passes a local record and drops it.
static void read_cull_table(cull_settings* c, const toml::value& cull, const std::string& path_text) {
  // Pairs each key with the vector it fills. A new plain site list needs a row here and a vector
  // in cull_settings; the loop below does the rest.
  struct site_list {
    const char* key;
    std::vector<u32>* list;
  } lists[] = {
      {"bias_sites", &c->cull_bias_sites},
      {"bias_lower_sites", &c->cull_bias_lower_sites},
      {"range_sites", &c->cull_range_sites},
      {"a1_sites", &c->cull_a1_sites},
      {"screen_x_sites", &c->cull_screen_x_sites},
      {"slti_sites", &c->cull_slti_sites},
      {"slti_lower_sites", &c->cull_slti_lower_sites},
      {"bltz_sites", &c->cull_bltz_sites},
      {"negsub_sites", &c->cull_negsub_sites},
      {"vxrange_sites", &c->cull_vxrange_sites},
      {"depth_sites", &c->cull_depth_sites},
      {"plane_nx_sites", &c->cull_plane_nx_sites},
      {"xclip_load_sites", &c->cull_xclip_load_sites},
      {"nclip_keep_sites", &c->cull_nclip_keep_sites},
      {"nclip_exact_sites", &c->cull_nclip_exact_sites},
      {"branch_keep_sites", &c->cull_branch_keep_sites},
      {"bgez_sites", &c->cull_bgez_sites},
      {"clip_edge_x_load_sites", &c->cull_clip_edge_x_load_sites},
  };
  for (const site_list& l : lists) cfg_widescreen_cull_read(cull, l.key, l.list);
  // Without the key the field keeps the default of cull_settings. A written 0 is refused, so it
  // cannot be used to ask for that default.
  if (cull.contains("clip_edge_width")) {
    const toml::integer width = toml::find<toml::integer>(cull, "clip_edge_width");
    if (width < 1 || width > 1024)
      throw std::runtime_error(fmt::format("{}: [widescreen.cull] clip_edge_width must be 1..1024", path_text));
    c->cull_clip_edge_width = i32(width);
  }
  read_masked_reject(c, cull);
  read_keep(c, cull, path_text);
  read_scale(c, cull, path_text);
  read_angle(c, cull, path_text);
  if (cull.contains("aspect_cone")) cfg_aspect_cone_table_read(c, cull.at("aspect_cone"), path_text);
  // Called even when none of its keys are present, since it also sets the two pixel guards to 0 in
  // that case.
  cfg_cull_guards_read(c, cull, path_text);
}

// Reads everything into local records and assigns both outputs at the very end, so a throw leaves
// the caller's settings as they were. A file without [widescreen] still replaces both outputs,
// with default records. Sub-tables are read in the order cull, bg2d, backdrop, dome, which decides
// which error is met first when several are wrong.
void cfg_widescreen_tables_read(cull_settings* cull, bg2d_settings* bg2d, const toml::value& root,
                                const std::string& path_text) {
  cull_settings c;
  bg2d_settings b;
  if (root.contains("widescreen")) {
    const toml::value& ws = root.at("widescreen");
    if (ws.contains("cull")) read_cull_table(&c, ws.at("cull"), path_text);
    if (ws.contains("bg2d")) cfg_bg2d_table_read(&b, ws.at("bg2d"));
    // The backdrop and dome lists have their own sub-tables in the file but are kept in
    // cull_settings, so they are read even when [widescreen.cull] is absent.
    if (ws.contains("backdrop")) {
      const toml::value& backdrop = ws.at("backdrop");
      cfg_guest_word_list(backdrop, "x_sites", "widescreen.backdrop.x_sites", &c.backdrop_x_sites);
      cfg_guest_word_list(backdrop, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs",
                          &c.backdrop_unsquash_funcs);
    }
    if (ws.contains("dome"))
      cfg_guest_word_list(ws.at("dome"), "call_sites", "widescreen.dome.call_sites", &c.dome_call_sites);
  }
  *cull = std::move(c);
  *bg2d = b;
}
