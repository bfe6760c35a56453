/*
 * Applies edits to the manager's selections after checking them against the catalogue and the
 * designated package version. Simple edits write straight into the package's entry. Feature
 * switches and feature options instead work on a copy, adjust dependent features there, check the
 * package's constraints and move the copy back only on success. The helpers at the end alter the
 * selection they are given, so a caller that may have to refuse must pass them a copy.
 */
#include "mods/mod_edit.h"

#include <system_error>

#include "mods/mod_constraints.h"
#include "mods/mod_effective.h"
#include "mods/mod_options.h"
#include "mods/mod_text.h"

namespace TarnwickV4 {

namespace fs = std::filesystem;

// A legacy package has one implicit feature and nothing else. Its state sits directly in
// ModSelection (enabled, values), while declared features have records under features; the edit
// functions use this test to keep the two layouts apart.
static bool is_legacy(const ModPackage& package) {
  return package.features.size() == 1 && package.features[0].implicit;
}

// Creates a default entry when the package has none, so callers look up the package and the item
// being edited first; an unknown id then adds nothing to the selections.
static ModSelection& entry_for(ModPackageManager& manager, std::string_view package_id) {
  return manager.selections[std::string(package_id)];
}

bool mod_manager_enable_package(ModPackageManager& manager, std::string_view package_id, bool enabled,
                                std::string* error) {
  // Tested apart from the lookup below so that the message can tell a package absent from the
  // catalogue from one whose selected version cannot be found.
  if (manager.catalog.find(std::string(package_id)) == manager.catalog.end())
    return mod_fail(error, "package is not installed");
  const ModPackage* package = mod_manager_find_package(manager, package_id);
  if (package == nullptr) return mod_fail(error, "package/version is not installed");
  if (!is_legacy(*package)) return mod_fail(error, "feature-style packages must be enabled per feature");
  entry_for(manager, package_id).enabled = enabled;
  return true;
}

bool mod_manager_set_version(ModPackageManager& manager, std::string_view package_id, std::string_view version,
                             std::string* error) {
  const auto it = manager.catalog.find(std::string(package_id));
  // Looks in the catalogue directly because mod_manager_find_package picks by the entry's present
  // version, not by the one being requested.
  if (it == manager.catalog.end() || it->second.find(std::string(version)) == it->second.end())
    return mod_fail(error, "package version is not installed");
  entry_for(manager, package_id).version = std::string(version);
  return true;
}

bool mod_manager_set_package_option(ModPackageManager& manager, std::string_view package_id,
                                    std::string_view option_id, std::string_view value, std::string* error) {
  const ModPackage* package = mod_manager_find_package(manager, package_id);
  if (package == nullptr) return mod_fail(error, "package/version is not installed");
  if (!is_legacy(*package)) return mod_fail(error, "feature-style package options must name a feature");
  // Options of a legacy package are filed under the fixed feature id k_mod_legacy_feature, so the
  // caller need not name a feature.
  const ModOption* option = mod_find_option(package->options, k_mod_legacy_feature, option_id);
  if (option == nullptr) return mod_fail(error, "unknown package option");
  if (!mod_option_value_valid(*option, value)) return mod_fail(error, "invalid option value");
  entry_for(manager, package_id).values[std::string(option_id)] = std::string(value);
  return true;
}

// The refusal text of a broken constraint: "<package>/<feature>: <text>".
static bool constraints_hold(const ModPackage& package, const ModSelection& selection, std::string_view package_id,
                             std::string_view edited_feature, std::string* error) {
  std::string feature, message;
  if (mod_check_constraints(package, selection, &feature, &message)) return true;
  if (feature.empty()) feature = std::string(edited_feature);
  return mod_fail(error, std::string(package_id) + "/" + feature + ": " + message);
}

// Enabling first switches on what the feature requires; disabling switches off what depended on
// it. If B is disabled and A requires B, A goes off too. Either way the remaining constraints are
// checked before the result is stored.
bool mod_manager_enable_feature(ModPackageManager& manager, std::string_view package_id,
                                std::string_view feature_id, bool enabled, std::string* error) {
  const ModPackage* package = mod_manager_find_package(manager, package_id);
  const ModFeature* feature = package != nullptr ? mod_find_feature(package->features, feature_id) : nullptr;
  if (feature == nullptr || feature->implicit) return mod_fail(error, "unknown package feature");
  ModSelection& entry = entry_for(manager, package_id);
  // All changes go to a copy, since the requirement walk may have enabled several features before
  // it fails; returning early then leaves the stored features as they were.
  ModSelection work = entry;
  if (enabled) {
    std::set<std::string> in_progress;
    if (!mod_feature_requirements_check(*package, work, feature_id, in_progress, error)) return false;
  }
  ModFeatureSelection& chosen = work.features[std::string(feature_id)];
  chosen.enabled = enabled;
  // Without this flag mod_feature_enabled ignores the enabled value and uses the manifest default,
  // so a feature that is on by default could not be switched off.
  chosen.enabled_explicit = true;
  if (!enabled) mod_disable_unmet_requirers(*package, work);
  if (!constraints_hold(*package, work, package_id, feature_id, error)) return false;
  entry = std::move(work);
  return true;
}

bool mod_manager_set_feature_option(ModPackageManager& manager, std::string_view package_id,
                                    std::string_view feature_id, std::string_view option_id,
                                    std::string_view value, std::string* error) {
  const ModPackage* package = mod_manager_find_package(manager, package_id);
  const ModFeature* feature = package != nullptr ? mod_find_feature(package->features, feature_id) : nullptr;
  const ModOption* option = package != nullptr ? mod_find_option(package->options, feature_id, option_id) : nullptr;
  if (feature == nullptr || feature->implicit || option == nullptr) return mod_fail(error, "unknown feature option");
  if (!mod_option_value_valid(*option, value)) return mod_fail(error, "invalid feature option value");
  ModSelection& entry = entry_for(manager, package_id);
  ModSelection work = entry;
  // The value may be one that another feature requires. If A requires B with mode = fast, setting
  // B's mode to slow makes the next step disable A, instead of having the edit refused.
  work.features[std::string(feature_id)].values[std::string(option_id)] = std::string(value);
  mod_disable_unmet_requirers(*package, work);
  if (!constraints_hold(*package, work, package_id, feature_id, error)) return false;
  entry = std::move(work);
  return true;
}

bool mod_manager_select_resource(ModPackageManager& manager, std::string_view package_id,
                                 std::string_view feature_id, std::string_view resource_id, const fs::path& path,
                                 std::string* error) {
  const ModPackage* package = mod_manager_find_package(manager, package_id);
  const ModFeature* feature = package != nullptr ? mod_find_feature(package->features, feature_id) : nullptr;
  const ModResource* resource =
      package != nullptr ? mod_find_resource(package->resources, feature_id, resource_id) : nullptr;
  if (feature == nullptr || feature->implicit || resource == nullptr) return mod_fail(error, "unknown feature resource");
  if (path.empty()) return mod_fail(error, "resource path is empty");
  // Two format names mean a folder; any other format is taken to want a regular file.
  const bool folder = resource->format == "folder" || resource->format == "directory";
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (folder && (ec || !fs::is_directory(st))) return mod_fail(error, "selected resource path is not a directory");
  if (!folder && (ec || !fs::is_regular_file(st))) return mod_fail(error, "selected resource path is not a file");
  // A resource without a shared source belongs to this feature, and its path is stored as UTF-8
  // bytes, which mod_resource_path turns back into a path. A shared one is bound by source name in
  // the manager, so the choice reaches each resource that names the same source.
  if (resource->shared_source.empty()) {
    const std::u8string text = path.u8string();
    entry_for(manager, package_id).features[std::string(feature_id)].resources[std::string(resource_id)] =
        std::string(text.begin(), text.end());
  } else {
    manager.source_bindings[resource->shared_source] = path;
  }
  return true;
}

// Walks the requirements depth first and writes into the selection as it goes, so a false return
// can leave it partly changed. The starting feature is not itself enabled, unless a cycle leads
// back to it.
bool mod_feature_requirements_check(const ModPackage& package, ModSelection& selection, std::string_view feature_id,
                                    std::set<std::string>& in_progress, std::string* error) {
  const std::string id(feature_id);
  // Meeting a feature already on the current path means a cycle, such as A requires B requires A.
  // That counts as success, because the outer call is already handling the feature.
  if (!in_progress.insert(id).second) return true;
  for (const ModConstraint& c : package.constraints) {
    if (c.kind != MOD_CONSTRAINT_REQUIRES_FEATURE || c.feature != id) continue;
    const ModFeature* required = mod_find_feature(package.features, c.requires_feature);
    if (required == nullptr || required->implicit) {
      in_progress.erase(id);
      return mod_fail(error, id + ": has an invalid feature requirement");
    }
    ModFeatureSelection& target = selection.features[required->id];
    target.enabled = true;
    target.enabled_explicit = true;
    // Overwrites the user's value. When two constraints want different values for one option, the
    // later one stays and the constraint check in mod_manager_enable_feature then refuses the
    // edit.
    if (!c.requires_option.empty()) target.values[c.requires_option] = c.requires_value;
    if (!mod_feature_requirements_check(package, selection, required->id, in_progress, error)) {
      in_progress.erase(id);
      return false;
    }
  }
  // The set holds just the current path, so a feature reached by two separate routes is walked
  // again and its required values are applied again.
  in_progress.erase(id);
  return true;
}

// Repeats because one switch-off can break a constraint already passed. With "C requires B" listed
// before "B requires A" and A off, pass one disables B, pass two disables C and pass three changes
// nothing. It ends because features are only ever switched off here.
void mod_disable_unmet_requirers(const ModPackage& package, ModSelection& selection) {
  for (bool changed = true; changed;) {
    changed = false;
    for (const ModConstraint& c : package.constraints) {
      // Other kinds are left alone; a broken integer ordering is not cured by disabling the
      // feature but reported by mod_check_constraints.
      if (c.kind != MOD_CONSTRAINT_REQUIRES_FEATURE) continue;
      const ModFeature* subject = mod_find_feature(package.features, c.feature);
      if (subject == nullptr || subject->implicit) continue;
      if (!mod_feature_enabled(package, selection, c.feature)) continue;
      if (runtime_constraint_satisfied(package, selection, c)) continue;
      ModFeatureSelection& off = selection.features[c.feature];
      off.enabled = false;
      off.enabled_explicit = true;
      changed = true;
    }
  }
}

// Constraints are tried in package order, so with several broken the first listed gives the
// message. Either output pointer may be null, and both stay untouched on success.
bool mod_check_constraints(const ModPackage& package, const ModSelection& selection, std::string* failed_feature,
                           std::string* message) {
  for (const ModConstraint& c : package.constraints) {
    std::string text;
    if (runtime_constraint_satisfied(package, selection, c, {}, &text)) continue;
    if (failed_feature != nullptr) *failed_feature = c.feature;
    if (message != nullptr) *message = std::move(text);
    return false;
  }
  return true;
}

}  // namespace TarnwickV4
