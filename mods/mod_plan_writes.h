// Turning selected patches into the plan's guarded writes, and the checks
// that keep a plan's writes, overlays and plug-ins from contradicting one
// another: an entry that is invalid or collides is dropped with one message
// in the plan's errors (and, for a collision, a conflict record).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mods/mod_plan.h"

namespace TarnwickV4 {

// Canonical decimal text of a signed 64-bit number ("5", "-12", "0"; not
// "+5", "05", "-0", " 5", "").
bool mod_parse_int64(std::string_view text, std::int64_t* out);

// "<target>:0x<position>-0x<position + 1>", lower-case hex.
std::string mod_target_text(std::uint32_t target, std::uint64_t position);

// Appends the write of `patch` of package `package_id` (version `package`,
// selection entry `selection`), or nothing when it would change nothing or
// its value cannot be encoded (then with a message in `errors`).
void mod_plan_add_patch_write(ModPlan& plan, const std::string& package_id, const ModPackage& package,
                              const ModSelection& selection, const ModPatch& patch);

// The plan checks, in the order the resolution runs them.
void mod_plan_check_plugins(ModPlan& plan);
void mod_plan_check_writes(ModPlan& plan);
void mod_plan_check_overlays(ModPlan& plan);

}  // namespace TarnwickV4
