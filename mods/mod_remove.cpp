// Version removal: the refusals in their order, then the folder, then the
// catalog entry. A folder reached through a link is never followed: the
// link goes, what it points at stays.
#include "mods/mod_remove.h"

#include <system_error>
#include <vector>

#include "mods/mod_effective.h"
#include "mods/mod_state.h"
#include "mods/mod_text.h"
#include "mods/mod_validate.h"
#include "mods/mod_version.h"

namespace fs = std::filesystem;

namespace TarnwickV4 {

namespace {

// Removes the version folder. When it, or the package's id folder, is a
// link, only that link is removed; `whole_id` then says the id folder went.
bool remove_folder(const fs::path& root, bool* whole_id, std::error_code& ec) {
  *whole_id = false;
  if (fs::is_symlink(fs::symlink_status(root, ec))) return fs::remove(root, ec);
  const fs::path id_folder = root.parent_path();
  if (fs::is_symlink(fs::symlink_status(id_folder, ec))) {
    *whole_id = true;
    return fs::remove(id_folder, ec);
  }
  ec.clear();
  fs::remove_all(root, ec);
  return !ec;
}

}  // namespace

bool mod_remove_version(ModPackageManager& manager, const std::string& package_id, const std::string& version,
                        std::string* error) {
  std::vector<ModAutoEnabledFeature> auto_enabled;
  const std::map<std::string, ModSelection> effective = mod_validate_selection(manager, &auto_enabled);

  const ModSelection& own = mod_selection_entry(effective, package_id);
  const ModPackage* designated = mod_catalog_pick(manager.catalog, package_id, own);
  if (designated != nullptr && designated->version == version && mod_package_in_use(*designated, own)) {
    for (const ModAutoEnabledFeature& a : auto_enabled)
      if (a.package == package_id)
        return mod_fail(error, "cannot remove a version required by " + a.required_by_package + "/" + a.required_by_feature);
    return mod_fail(error, "cannot remove an active package version");
  }

  for (const auto& [other, versions] : manager.catalog) {
    if (other == package_id) continue;
    const ModSelection& entry = mod_selection_entry(effective, other);
    const ModPackage* v = mod_catalog_pick(manager.catalog, other, entry);
    if (v == nullptr || !mod_package_in_use(*v, entry)) continue;
    for (const ModDependency& d : v->dependencies)
      if (d.id == package_id && mod_version_satisfies(version, d.version))
        return mod_fail(error, "cannot remove a version required by " + other);
  }

  auto id_it = manager.catalog.find(package_id);
  if (id_it == manager.catalog.end()) return mod_fail(error, "package version is not installed");
  auto version_it = id_it->second.find(version);
  if (version_it == id_it->second.end()) return mod_fail(error, "package version is not installed");
  if (version_it->second.origin == MOD_ORIGIN_BUNDLED)
    return mod_fail(error, "cannot remove a bundled package; it ships with the game");

  const fs::path root = version_it->second.root;
  bool whole_id = false;
  std::error_code ec;
  if (!remove_folder(root, &whole_id, ec)) return mod_fail(error, "cannot remove package version: " + ec.message());

  if (whole_id) {
    // Every version listed through the removed link is gone with it.
    const fs::path id_folder = root.parent_path();
    for (auto it = id_it->second.begin(); it != id_it->second.end();)
      it = it->second.root.parent_path() == id_folder ? id_it->second.erase(it) : std::next(it);
  } else {
    id_it->second.erase(version_it);
  }
  if (id_it->second.empty()) manager.catalog.erase(id_it);
  return true;
}

}  // namespace TarnwickV4
