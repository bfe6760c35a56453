// The [recompiler] section of game.toml and the code lists.
//
// `cfg_recompiler_read` is the loader's first pass over the section (seed
// list, output folder and stem, discovery mode, strictness, instruction
// patches); `cfg_code_lists_read` its second pass ([data_shards] funcs and
// the [recompiler] lists of mod hook points, hot functions and load-charge
// batching). Both only validate and store; they apply nothing. Refusals are
// std::runtime_error (or the TOML library's errors) with the final text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <toml.hpp>

#include "core/types.h"

// One [[recompiler.patch]] table: an instruction word replaced before
// translation.
struct recompiler_patch {
  std::string id;    // not empty, unique among the patches (exact text)
  u32 address = 0;   // guest address of the instruction, as written
  u32 expected = 0;  // instruction word expected at that address
  u32 replacement = 0;  // instruction word that replaces it
  std::string note;  // free text; empty when absent
};

// The fields of the first pass.
struct recompiler_settings {
  std::filesystem::path seeds_path;        // root joined with seeds
  std::filesystem::path bios_thunks_path;  // root joined with bios_thunks; empty when absent
  std::filesystem::path bios_config_path;  // root joined with bios_config; empty when absent
  std::filesystem::path out_dir;           // root joined with out_dir ("generated")
  bool strict = true;                      // refuse doubtful guest code instead of working around
  std::string discovery = "whole-image";   // "whole-image" or "reachable"
  std::string out_stem;                    // out_stem, or the exe file name without .bin/.exe
  std::vector<recompiler_patch> patches;   // [[recompiler.patch]] in file order
};

// The fields of the second pass.
struct code_list_settings {
  std::vector<u32> data_shard_funcs;          // [data_shards] funcs, as written
  std::vector<u32> mod_function_entry_funcs;  // [recompiler] mod_function_entry_funcs
  std::vector<u32> mod_instruction_sites;     // aligned main-RAM sites, as written
  std::vector<u32> hot_funcs;                 // [recompiler] hot_funcs
  bool load_charge_batch = false;             // [recompiler] load_charge_batch
  std::vector<u32> load_charge_batch_funcs;   // as read, or hot_funcs when batching with none
};

// First pass. `exe_text` is the [game] exe (or rom) value as written, for the
// out_stem default; `path_text` the absolute path of the file for messages.
// The section is required: a file without it is refused with
// "{}: missing [recompiler] block".
void cfg_recompiler_read(recompiler_settings* out, const toml::value& root,
                         const std::filesystem::path& project_root, const std::string& path_text,
                         const std::string& exe_text);

// Second pass; absent keys leave their lists empty.
void cfg_code_lists_read(code_list_settings* out, const toml::value& root);
