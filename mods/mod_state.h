// The selection's state file, "state.toml" in the mods root, and the rule by
// which a selection designates one package version of the catalog.
//
// Format version 2 is written (1 is still read): "[sources]" bindings,
// "[[package]]" entries (id, version, enabled, [package.values]) and
// "[[feature]]" entries (package_id, id, enabled, [feature.values],
// [feature.resources]), every map in byte order of its keys. The file is
// published whole through the atomic writer, so a reader sees the old state
// or the new one; every text is quoted so that what is saved reads back.
#pragma once

#include <string>
#include <string_view>

#include "mods/mod_manager.h"

namespace TarnwickV4 {

// Replaces the selection by the state file's content; no file is an empty
// selection. On failure false with "<state path>: <message>" and an empty
// selection (nothing half-read is kept).
bool mod_state_load(ModPackageManager& manager, std::string* error = nullptr);

// Writes the selection to the state file. On failure false with the reason;
// the previous file is left as it was.
bool mod_state_save(const ModPackageManager& manager, std::string* error = nullptr);

// The package version a selection designates: its named version exactly, or
// the highest version in the version order; null when there is none.
const ModPackage* mod_catalog_pick(const ModCatalog& catalog, std::string_view package_id,
                                   const ModSelection& selection);

// The text as a TOML basic string: quote, backslash, LF and CR escaped as
// \" \\ \n \r, every other control byte as \uXXXX.
std::string mod_state_quote(std::string_view text);

}  // namespace TarnwickV4
