// Changes to the manager's own selection: enabling a package or feature,
// choosing a version, option values and resource files. Each is checked
// against the package version the selection designates; feature edits keep
// every constraint of the package true (enabling pulls in what a feature
// requires, disabling drops what no longer holds) or are refused whole.
// The state file is written separately (mod_state_save).
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "mods/mod_manager.h"

namespace TarnwickV4 {

// Legacy packages only ("feature-style packages must be enabled per feature").
bool mod_manager_enable_package(ModPackageManager& manager, std::string_view package_id, bool enabled,
                                std::string* error = nullptr);
// Names a version installed byte for byte; nothing else of the entry changes.
bool mod_manager_set_version(ModPackageManager& manager, std::string_view package_id, std::string_view version,
                             std::string* error = nullptr);
// A package-level option of a legacy package.
bool mod_manager_set_package_option(ModPackageManager& manager, std::string_view package_id,
                                    std::string_view option_id, std::string_view value,
                                    std::string* error = nullptr);
bool mod_manager_enable_feature(ModPackageManager& manager, std::string_view package_id,
                                std::string_view feature_id, bool enabled, std::string* error = nullptr);
bool mod_manager_set_feature_option(ModPackageManager& manager, std::string_view package_id,
                                    std::string_view feature_id, std::string_view option_id,
                                    std::string_view value, std::string* error = nullptr);
// Stores the path in the feature's entry, or as the binding of the
// resource's shared source; the path must exist with the kind the format asks.
bool mod_manager_select_resource(ModPackageManager& manager, std::string_view package_id,
                                 std::string_view feature_id, std::string_view resource_id,
                                 const std::filesystem::path& path, std::string* error = nullptr);

// Switches on in `selection`, explicitly, every feature `feature_id` needs
// through requires_feature constraints (with the option values they name),
// along the whole chain; `in_progress` stops a cycle. False with
// "<feature>: has an invalid feature requirement" when a chain names a
// missing or implicit feature.
bool mod_feature_requirements_check(const ModPackage& package, ModSelection& selection, std::string_view feature_id,
                                    std::set<std::string>& in_progress, std::string* error = nullptr);
// Switches off, explicitly, every enabled feature whose requires_feature
// constraint no longer holds, until none is left.
void mod_disable_unmet_requirers(const ModPackage& package, ModSelection& selection);
// False at the first constraint that does not hold, with its feature and text.
bool mod_check_constraints(const ModPackage& package, const ModSelection& selection, std::string* failed_feature,
                           std::string* message);

}  // namespace TarnwickV4
