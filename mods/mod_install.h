// Installing a mod package from a ZIP archive into the store's "installed"
// folder: the archive is read whole, every entry extracted into a fresh
// staging folder below "<root>/.staging", the manifest read there, and the
// folder published as "installed/<id>/<version>". Only the catalog changes
// in memory; the selection is untouched. A failed installation leaves the
// store as it was (the ".staging" folder itself stays).
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_manager.h"

namespace TarnwickV4 {

bool mod_install_zip(ModPackageManager& manager, const std::filesystem::path& archive, std::string* package_id = nullptr,
                     std::string* version = nullptr, std::string* error = nullptr);

// Whether a version text can name one folder: not empty, not "." or "..",
// no "/", "\" or control byte.
bool mod_version_folder_safe(const std::string& version);

}  // namespace TarnwickV4
