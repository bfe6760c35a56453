// Media preparation: for every enabled feature of every package that names
// a trusted media preparer and targets the running game, the preparer makes
// the package's verified output files (from the user's disc or a donor),
// and the produced paths become the chosen files of those resources. All or
// nothing: either every preparer succeeds and the selection takes every
// path, or the selection stays exactly as it was.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_manager.h"

namespace TarnwickV4 {

// Timing-scope kind of a preparer run.
inline constexpr unsigned k_mod_prepare_timing_kind = 5;

// `alternate` picks each preparer's second callable. False with one message
// (and the selection unchanged) at the first failure.
bool mod_prepare_media(ModPackageManager& manager, const std::string& game_id, const std::filesystem::path& source,
                       const std::filesystem::path& output_dir, std::string* error = nullptr, bool alternate = false);

// Whether `mod_prepare_media` would run any preparer for the selection (a
// selection it cannot validate counts as needing one, so that the
// preparation reports it).
bool mod_prepare_needed(const ModPackageManager& manager, const std::string& game_id);

}  // namespace TarnwickV4
