// [recompiler] of game.toml: the first pass (translation keys and patches)
// and the second pass (the code lists).
#include "config/recompiler_section.h"

#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "config/game_config.h"
#include "config/guest_address.h"

namespace fs = std::filesystem;

// An optional string key of a table, joined to the project root.
static void read_path(const toml::value& t, const char* key, const fs::path& root, fs::path* out) {
  if (t.contains(key)) *out = root / fs::path(toml::find<std::string>(t, key));
}

// The [[recompiler.patch]] tables in file order, each checked against the
// ones before it.
static void read_patches(recompiler_settings* out, const toml::value& rec, const std::string& path_text) {
  if (!rec.contains("patch")) return;
  std::set<std::string> ids;
  guest_site_set physical{k_guest_fold_byte, {}};
  for (const toml::value& t : toml::find<toml::array>(rec, "patch")) {
    recompiler_patch p;
    p.id = toml::find<std::string>(t, "id");
    p.address = cfg_guest_word_at(t, "address", "recompiler.patch.address");
    p.expected = cfg_guest_word_at(t, "expected", "recompiler.patch.expected");
    p.replacement = cfg_guest_word_at(t, "replacement", "recompiler.patch.replacement");
    if (t.contains("note")) p.note = toml::find<std::string>(t, "note");
    if (p.id.empty()) throw std::runtime_error("recompiler.patch.id must not be empty");
    if (!guest_word_aligned(p.address))
      throw std::runtime_error(fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned",
                                           path_text, p.id, p.address));
    if (!ids.insert(p.id).second)
      throw std::runtime_error(fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", path_text, p.id));
    if (!guest_site_take(&physical, p.address))
      throw std::runtime_error(fmt::format(
          "{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one site)",
          path_text, guest_physical(p.address)));
    out->patches.push_back(std::move(p));
  }
}

void cfg_recompiler_read(recompiler_settings* out, const toml::value& root, const fs::path& project_root,
                         const std::string& path_text, const std::string& exe_text) {
  if (!root.contains("recompiler")) throw std::runtime_error(fmt::format("{}: missing [recompiler] block", path_text));
  const toml::value& rec = root.at("recompiler");
  recompiler_settings r;
  if (!rec.contains("seeds"))
    throw std::runtime_error(fmt::format("{}: [recompiler] missing 'seeds' field", path_text));
  read_path(rec, "seeds", project_root, &r.seeds_path);
  read_path(rec, "bios_thunks", project_root, &r.bios_thunks_path);
  read_path(rec, "bios_config", project_root, &r.bios_config_path);
  r.out_dir = project_root / "generated";
  read_path(rec, "out_dir", project_root, &r.out_dir);
  if (rec.contains("strict")) r.strict = toml::find<bool>(rec, "strict");
  if (rec.contains("discovery")) r.discovery = toml::find<std::string>(rec, "discovery");
  if (r.discovery != "whole-image" && r.discovery != "reachable")
    throw std::runtime_error(
        fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", path_text));
  if (rec.contains("out_stem"))
    r.out_stem = toml::find<std::string>(rec, "out_stem");
  else
    r.out_stem = cfg_strip_exe_extension(fs::path(exe_text).filename().string());
  read_patches(&r, rec, path_text);
  *out = std::move(r);
}

void cfg_code_lists_read(code_list_settings* out, const toml::value& root) {
  code_list_settings c;
  if (root.contains("data_shards") && root.at("data_shards").is_table())
    cfg_guest_word_list(root.at("data_shards"), "funcs", "data_shards.funcs", &c.data_shard_funcs);
  if (root.contains("recompiler")) {
    const toml::value& rec = root.at("recompiler");
    cfg_guest_word_list(rec, "mod_instruction_sites", "recompiler.mod_instruction_sites", &c.mod_instruction_sites);
    for (u32 v : c.mod_instruction_sites)
      if (!guest_below_kseg2(v) || !guest_word_aligned(v) || !guest_in_main_ram(v))
        throw std::runtime_error("mod instruction site must be aligned main RAM");
    cfg_guest_word_list(rec, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs",
                        &c.mod_function_entry_funcs);
    cfg_guest_word_list(rec, "hot_funcs", "recompiler.hot_funcs", &c.hot_funcs);
    if (rec.contains("load_charge_batch")) c.load_charge_batch = toml::find<bool>(rec, "load_charge_batch");
    cfg_guest_word_list(rec, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs",
                        &c.load_charge_batch_funcs);
    if (c.load_charge_batch && c.load_charge_batch_funcs.empty()) c.load_charge_batch_funcs = c.hot_funcs;
  }
  *out = std::move(c);
}
