// Resolution of the selection into a mod plan (ModPackageManager::resolve):
// which package versions are active for one game image, in dependency
// order, and the guarded writes, overlays, derived disc, plug-ins and
// resources they bring, or every problem that keeps the plan from being
// applied. Problems are texts in the plan, never a failure of the call.
#pragma once

#include <cstdint>

#include "mods/mod_manager.h"
#include "mods/mod_plan.h"

namespace TarnwickV4 {

// The most overlay payload bytes one plan holds (they are kept whole).
inline constexpr std::uint64_t k_mod_plan_overlay_cap = 0x40000000;  // 1 GiB

// Whether a target names this game: game id "*" or equal, hashes empty or
// equal.
bool mod_target_matches(const ModTarget& target, const std::string& game_id, const std::string& exe_sha256,
                        const std::string& disc_sha256);

}  // namespace TarnwickV4
