// What a selection means once the manifest fills in what the user left
// unsaid: the package version an entry designates, whether a feature is on,
// an option's value and where a resource lies. Every query only reads; an
// absent entry reads as an empty selection and is never inserted.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mods/mod_manager.h"

namespace TarnwickV4 {

// The version the manager's own entry for `package_id` designates (the
// named one, else the highest installed), or null.
const ModPackage* mod_manager_find_package(const ModPackageManager& manager, std::string_view package_id);
const ModFeature* mod_manager_find_feature(const ModPackageManager& manager, std::string_view package_id,
                                           std::string_view feature_id);
// The first resource of that feature with that id, or null.
const ModResource* mod_find_resource(const std::vector<ModResource>& resources, std::string_view feature_id,
                                     std::string_view resource_id);

// The entry of `id` in `selections`, or an empty selection.
const ModSelection& mod_selection_entry(const std::map<std::string, ModSelection>& selections,
                                        std::string_view id);
// Whether any feature of the package is enabled under the entry.
bool mod_package_in_use(const ModPackage& package, const ModSelection& entry);

// Effective enabled state of a feature of `package` under `entry`: the
// package flag for the implicit feature, an explicit choice, else the
// manifest's default; false for an undeclared feature.
bool mod_feature_enabled(const ModPackage& package, const ModSelection& entry, std::string_view feature_id);
bool mod_manager_feature_enabled(const ModPackageManager& manager, std::string_view package_id,
                                 std::string_view feature_id);

// The stored value (as stored), else the option's default, else "".
std::string mod_option_effective_value(const ModPackage& package, const ModSelection& entry,
                                       std::string_view feature_id, std::string_view option_id);
// True when every condition's option has exactly the wanted value.
bool mod_option_conditions_hold(const ModPackage& package, const ModSelection& entry, std::string_view feature_id,
                                const ModConditions& conditions);
std::string mod_manager_option_value(const ModPackageManager& manager, std::string_view package_id,
                                     std::string_view feature_id, std::string_view option_id);
// The value under the entry of `selections`, read against the version the
// manager's own entry designates.
std::string mod_selection_option_value(const ModPackageManager& manager,
                                       const std::map<std::string, ModSelection>& selections,
                                       std::string_view package_id, std::string_view feature_id,
                                       std::string_view option_id);

// A chosen path as stored (not checked), else the manifest default joined to
// the package folder when it exists with the kind the format asks for and
// stays inside the package folder once links are resolved; else empty.
std::filesystem::path mod_resource_path(const ModPackage& package, const ModSelection& entry,
                                        std::string_view feature_id, std::string_view resource_id);
// As above under the manager's own selection; a resource with a shared
// source takes its binding, else the first selected package (in id order)
// that has a path for a resource of that source.
std::filesystem::path mod_feature_resource_path(const ModPackageManager& manager, std::string_view package_id,
                                                std::string_view feature_id, std::string_view resource_id);

}  // namespace TarnwickV4
