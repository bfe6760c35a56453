/*
 * Works out what is in effect for a package, a feature, an option or a resource, by laying stored
 * selections over manifest defaults. The manager-level functions first pick the package version
 * that the selection designates, then pass it with its entry to the package-level functions, which
 * do the layering. A missing entry is replaced by a shared empty one, so defaults apply without a
 * special case. Lookups do not add to the selections, and unknown ids give null, false or an empty
 * value.
 */
#include "mods/mod_effective.h"

#include <system_error>

#include "mods/mod_options.h"
#include "mods/mod_state.h"

namespace TarnwickV4 {

namespace fs = std::filesystem;

// A function-local static outlives the call, so mod_selection_entry can return a reference even
// when the map has no entry.
static const ModSelection& empty_entry() {
  static const ModSelection empty;
  return empty;
}

static const ModFeatureSelection* feature_entry(const ModSelection& entry, std::string_view feature_id) {
  const auto it = entry.features.find(std::string(feature_id));
  return it != entry.features.end() ? &it->second : nullptr;
}

// The entry is passed along because the pick depends on the selection. The result can be null even
// when other versions of the package are installed, so callers must test it.
const ModPackage* mod_manager_find_package(const ModPackageManager& manager, std::string_view package_id) {
  return mod_catalog_pick(manager.catalog, package_id, mod_selection_entry(manager.selections, package_id));
}

const ModFeature* mod_manager_find_feature(const ModPackageManager& manager, std::string_view package_id,
                                           std::string_view feature_id) {
  const ModPackage* p = mod_manager_find_package(manager, package_id);
  return p != nullptr ? mod_find_feature(p->features, feature_id) : nullptr;
}

const ModResource* mod_find_resource(const std::vector<ModResource>& resources, std::string_view feature_id,
                                     std::string_view resource_id) {
  for (const ModResource& r : resources)
    if (r.feature == feature_id && r.id == resource_id) return &r;
  return nullptr;
}

// Uses find, not operator[], so that asking about a package does not create an entry for it. A
// reference to a real entry lasts only as long as that entry stays in the map.
const ModSelection& mod_selection_entry(const std::map<std::string, ModSelection>& selections,
                                        std::string_view id) {
  const auto it = selections.find(std::string(id));
  return it != selections.end() ? it->second : empty_entry();
}

bool mod_package_in_use(const ModPackage& package, const ModSelection& entry) {
  for (const ModFeature& f : package.features)
    if (mod_feature_enabled(package, entry, f.id)) return true;
  return false;
}

// An implicit feature follows the package's own switch. For the others a stored flag counts only
// when marked explicit; a record that exists just to hold option values or resources leaves the
// manifest default in force.
bool mod_feature_enabled(const ModPackage& package, const ModSelection& entry, std::string_view feature_id) {
  const ModFeature* f = mod_find_feature(package.features, feature_id);
  if (f == nullptr) return false;
  if (f->implicit) return entry.enabled;
  const ModFeatureSelection* fs_entry = feature_entry(entry, feature_id);
  if (fs_entry != nullptr && fs_entry->enabled_explicit) return fs_entry->enabled;
  return f->default_enabled;
}

bool mod_manager_feature_enabled(const ModPackageManager& manager, std::string_view package_id,
                                 std::string_view feature_id) {
  const ModPackage* p = mod_manager_find_package(manager, package_id);
  return p != nullptr && mod_feature_enabled(*p, mod_selection_entry(manager.selections, package_id), feature_id);
}

// The stored value comes first, then the manifest default, then an empty string for an unknown
// option. Whether the feature is enabled plays no part, so a disabled feature still reports its
// values.
std::string mod_option_effective_value(const ModPackage& package, const ModSelection& entry,
                                       std::string_view feature_id, std::string_view option_id) {
  const ModFeature* f = mod_find_feature(package.features, feature_id);
  // Values of an implicit feature sit on the package entry and those of other features in the
  // feature's record, matching where the setters store them.
  if (f != nullptr && f->implicit) {
    const auto it = entry.values.find(std::string(option_id));
    if (it != entry.values.end()) return it->second;
  } else if (const ModFeatureSelection* fe = feature_entry(entry, feature_id)) {
    const auto it = fe->values.find(std::string(option_id));
    if (it != fe->values.end()) return it->second;
  }
  const ModOption* o = mod_find_option(package.options, feature_id, option_id);
  return o != nullptr ? o->default_value : std::string();
}

// Each condition must match exactly as text, and an empty set of conditions holds.
bool mod_option_conditions_hold(const ModPackage& package, const ModSelection& entry, std::string_view feature_id,
                                const ModConditions& conditions) {
  for (const auto& [option_id, value] : conditions)
    if (mod_option_effective_value(package, entry, feature_id, option_id) != value) return false;
  return true;
}

std::string mod_manager_option_value(const ModPackageManager& manager, std::string_view package_id,
                                     std::string_view feature_id, std::string_view option_id) {
  return mod_selection_option_value(manager, manager.selections, package_id, feature_id, option_id);
}

// Two selection sets are involved: the package version comes from the manager's own selections,
// the stored value from the map passed in. A caller can thus ask what another set of choices would
// give for the version now designated.
std::string mod_selection_option_value(const ModPackageManager& manager,
                                       const std::map<std::string, ModSelection>& selections,
                                       std::string_view package_id, std::string_view feature_id,
                                       std::string_view option_id) {
  const ModPackage* p = mod_manager_find_package(manager, package_id);
  if (p == nullptr) return {};
  return mod_option_effective_value(*p, mod_selection_entry(selections, package_id), feature_id, option_id);
}

static bool wants_directory(const std::string& format) { return format == "folder" || format == "directory"; }

// `candidate` when it has the wanted kind and its canonical form lies inside
// the canonical package folder; empty otherwise.
static fs::path contained_default(const fs::path& root, const ModResource& resource) {
  // Joining with an absolute default_path drops the root altogether, so the result may lie
  // anywhere until the containment test below.
  const fs::path candidate = root / resource.default_path;
  std::error_code ec;
  const fs::file_status st = fs::status(candidate, ec);
  if (ec) return {};
  if (wants_directory(resource.format) ? !fs::is_directory(st) : !fs::is_regular_file(st)) return {};
  // Canonical forms resolve symbolic links and ".." parts; comparing the plain paths would accept
  // a link inside the package that leads out of it.
  const fs::path canon_candidate = fs::canonical(candidate, ec);
  if (ec) return {};
  const fs::path canon_root = fs::canonical(root, ec);
  if (ec) return {};
  const fs::path relative = canon_candidate.lexically_relative(canon_root);
  if (relative.empty() || relative.is_absolute()) return {};
  // With root /mods/a, a target /mods/b/x gives "../b/x" and is refused, while /mods/a/art/x gives
  // "art/x" and passes. The whole first component is compared, so a file named "..art" is not
  // mistaken for a step up.
  if (*relative.begin() == "..") return {};
  return candidate;
}

// A stored path wins and is returned as it stands, with no check here that it still exists and no
// need to lie in the package folder. Only the manifest default goes through contained_default. An
// empty stored path counts as unset.
fs::path mod_resource_path(const ModPackage& package, const ModSelection& entry, std::string_view feature_id,
                           std::string_view resource_id) {
  const ModFeature* f = mod_find_feature(package.features, feature_id);
  if (f == nullptr || f->implicit) return {};
  if (const ModFeatureSelection* fe = feature_entry(entry, feature_id)) {
    const auto it = fe->resources.find(std::string(resource_id));
    if (it != fe->resources.end() && !it->second.empty())
      return fs::path(std::u8string(it->second.begin(), it->second.end()));
  }
  const ModResource* r = mod_find_resource(package.resources, feature_id, resource_id);
  if (r == nullptr || r->default_path.empty() || package.root.empty()) return {};
  return contained_default(package.root, *r);
}

// For a shared source the manager's binding comes first. Failing that, the catalogue is walked for
// a resource naming the same source, and the first one with a non-empty path supplies it, whether
// chosen or default.
fs::path mod_feature_resource_path(const ModPackageManager& manager, std::string_view package_id,
                                   std::string_view feature_id, std::string_view resource_id) {
  const ModPackage* p = mod_manager_find_package(manager, package_id);
  if (p == nullptr) return {};
  const ModResource* r = mod_find_resource(p->resources, feature_id, resource_id);
  if (r != nullptr && !r->shared_source.empty()) {
    const auto bound = manager.source_bindings.find(r->shared_source);
    if (bound != manager.source_bindings.end()) return bound->second;
    for (const auto& [id, versions] : manager.catalog) {
      (void)versions;
      const auto sel = manager.selections.find(id);
      // Packages without a selection entry are passed over, so their default paths do not supply
      // the shared source.
      if (sel == manager.selections.end()) continue;
      const ModPackage* w = mod_manager_find_package(manager, id);
      if (w == nullptr) continue;
      for (const ModResource& other : w->resources) {
        if (other.shared_source != r->shared_source) continue;
        fs::path path = mod_resource_path(*w, sel->second, other.feature, other.id);
        if (!path.empty()) return path;
      }
    }
    // A shared resource ends here with an empty path when nothing was found; the unshared lookup
    // below is not tried for it.
    return {};
  }
  return mod_resource_path(*p, mod_selection_entry(manager.selections, package_id), feature_id, resource_id);
}

}  // namespace TarnwickV4
