// Removing one installed version of a mod package from the store and the
// catalog. Refused for a version in use, one an enabled package depends on,
// and one that ships with the game. The selection is only read.
#pragma once

#include <string>

#include "mods/mod_manager.h"

namespace TarnwickV4 {

bool mod_remove_version(ModPackageManager& manager, const std::string& package_id, const std::string& version,
                        std::string* error = nullptr);

}  // namespace TarnwickV4
