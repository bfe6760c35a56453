// The package store: the scan that fills the catalog, the migration of the
// legacy "packages" folder, and the developer-feature filter.
#include "mods/mod_manager.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "mods/mod_text.h"

namespace TarnwickV4 {

namespace fs = std::filesystem;

ModPackageManager::ModPackageManager(fs::path root_path) : root(std::move(root_path)) {}

void ModPackageManager::mod_manager_set_root(fs::path root_path) {
  root = std::move(root_path);
  catalog.clear();
  selections.clear();
  source_bindings.clear();
}

// A file that is a ZIP archive by its name (".zip" in any letter case).
static bool is_zip_name(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext == ".zip";
}

// The ZIP archives lying directly in `folder`, in listing order; a folder
// that cannot be listed has none.
static std::vector<fs::path> zip_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    if (is_zip_name(it->path()) && it->is_regular_file(status_ec)) out.push_back(it->path());
  }
  return out;
}

// An archive where packages go is not unpacked by the program: the user is
// told so once per scan.
static void note_zips(const fs::path& folder, const fs::path& installed, std::vector<std::string>* notes) {
  for (const fs::path& zip : zip_files(folder))
    notes->push_back(zip.string() +
                     ": a ZIP archive is not a package folder; skipped (the program unpacks no archive: unpack it so "
                     "that its manifest.toml lies in " +
                     (installed / "<id>" / "<version>").string() + ")");
}

bool ModPackageManager::mod_scan_packages(std::string* error) {
  catalog.clear();
  ignored_manifests.clear();
  scan_notes.clear();
  note_zips(root, mod_installed_dir(), &scan_notes);
  mod_migrate_legacy_packages();
  if (!mod_scan_dir(mod_bundled_dir(), MOD_ORIGIN_BUNDLED, error)) return false;
  return mod_scan_dir(mod_installed_dir(), MOD_ORIGIN_INSTALLED, error);
}

// Whether `path`, with every link resolved, lies inside `folder` (already
// canonical). A folder link that leads out of the store is not followed.
static bool inside(const fs::path& folder, const fs::path& path) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec) return false;
  auto f = folder.begin();
  auto r = real.begin();
  for (; f != folder.end(); ++f, ++r)
    if (r == real.end() || *f != *r) return false;
  return r != real.end();
}

// The sub-folders of `folder` (links to folders count) in listing order.
// `ec` is set when the folder cannot be listed; it is shared by both levels
// of a walk so that one failure stops the whole walk.
static std::vector<fs::path> sub_folders(const fs::path& folder, std::error_code& ec) {
  std::vector<fs::path> out;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    if (it->is_directory(status_ec)) out.push_back(it->path());
  }
  return out;
}

bool ModPackageManager::mod_scan_dir(const fs::path& folder, std::uint32_t origin, std::string* error) {
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (ec || !fs::exists(status)) return true;
  const fs::path store = fs::canonical(folder, ec);
  if (ec) return true;
  note_zips(folder, mod_installed_dir(), &scan_notes);
  for (const fs::path& id_folder : sub_folders(folder, ec)) {
    if (ec) break;
    if (!inside(store, id_folder)) {
      ignored_manifests.push_back(id_folder.string() + ": package folder lies outside the store");
      continue;
    }
    const std::vector<fs::path> versions = sub_folders(id_folder, ec);
    if (ec) break;
    note_zips(id_folder, mod_installed_dir(), &scan_notes);
    // A manifest one level too high: the version folder is missing.
    std::error_code high_ec;
    if (fs::exists(fs::status(id_folder / "manifest.toml", high_ec)))
      scan_notes.push_back((id_folder / "manifest.toml").string() +
                           ": not in a version folder; skipped (a package's manifest lies in " +
                           (folder / "<id>" / "<version>" / "manifest.toml").string() + ")");
    for (const fs::path& version_folder : versions) {
      const fs::path manifest = version_folder / "manifest.toml";
      std::error_code manifest_ec;
      if (!fs::exists(fs::status(manifest, manifest_ec))) {
        scan_notes.push_back(version_folder.string() + ": no manifest.toml in this package folder; skipped");
        continue;
      }
      if (!inside(store, version_folder)) {
        ignored_manifests.push_back(version_folder.string() + ": package folder lies outside the store");
        continue;
      }
      ModPackage package;
      std::string why;
      // Payloads are hashed when a selection takes them, not for every
      // package installed. The error text begins with the manifest's path.
      if (!read_manifest(manifest, package, &why, MOD_PAYLOADS_SIZED, &scan_notes)) {
        ignored_manifests.push_back(why);
        continue;
      }
      if (id_folder.filename().string() != package.id || version_folder.filename().string() != package.version) {
        ignored_manifests.push_back(manifest.string() + ": package path does not match manifest id/version");
        continue;
      }
      if (!allow_developer_features && !mod_strip_developer_features(package)) continue;
      package.origin = origin;
      const std::string id = package.id;
      const std::string version = package.version;
      catalog[id].insert_or_assign(version, std::move(package));
    }
  }
  if (ec) {
    if (error) *error = "cannot scan packages: " + ec.message();
    return false;
  }
  return true;
}

void ModPackageManager::mod_migrate_legacy_packages() {
  const fs::path legacy = root / "packages";
  const fs::path shipped = mod_bundled_dir();
  const fs::path installed = mod_installed_dir();
  std::error_code ec;
  const fs::file_status status = fs::status(legacy, ec);
  if (ec || !fs::exists(status)) return;
  const fs::path legacy_real = fs::canonical(legacy, ec);
  if (ec) return;
  int failures = 0;
  for (const fs::path& id_folder : sub_folders(legacy, ec)) {
    if (ec) break;
    const std::vector<fs::path> versions = sub_folders(id_folder, ec);
    if (ec) break;
    for (const fs::path& version_folder : versions) {
      // A link out of the legacy store is neither moved nor copied; it stays,
      // and so does the legacy folder.
      if (!inside(legacy_real, id_folder) || !inside(legacy_real, version_folder)) {
        ++failures;
        continue;
      }
      const fs::path id = fs::path(id_folder.filename().string());
      const fs::path version = fs::path(version_folder.filename().string());
      std::error_code step;
      if (fs::exists(fs::symlink_status(shipped / id / version, step)) ||
          fs::exists(fs::symlink_status(installed / id / version, step))) {
        fs::remove_all(version_folder, step);
        continue;
      }
      fs::create_directories(installed / id, step);
      if (step) {
        ++failures;
        continue;
      }
      fs::rename(version_folder, installed / id / version, step);
      if (!step) continue;
      step.clear();
      fs::copy(version_folder, installed / id / version, fs::copy_options::recursive | fs::copy_options::copy_symlinks, step);
      if (step) {
        ++failures;
        continue;
      }
      fs::remove_all(version_folder, step);
    }
  }
  if (failures == 0 && !ec) {
    std::error_code ignored;
    fs::remove_all(legacy, ignored);
    return;
  }
  ignored_manifests.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                              " package version(s) to " + installed.string() + "; the old catalog was left in place");
}

template <typename T>
static void drop_owned(std::vector<T>& list, const std::unordered_set<std::string>& gone) {
  list.erase(std::remove_if(list.begin(), list.end(), [&gone](const T& e) { return gone.count(e.feature) != 0; }),
             list.end());
}

bool ModPackageManager::mod_strip_developer_features(ModPackage& package) {
  std::unordered_set<std::string> gone;
  for (const ModFeature& f : package.features)
    if (f.channel == MOD_CHANNEL_DEVELOPER) gone.insert(f.id);
  if (gone.empty()) return !package.features.empty();
  package.features.erase(std::remove_if(package.features.begin(), package.features.end(),
                                        [&gone](const ModFeature& f) { return gone.count(f.id) != 0; }),
                         package.features.end());
  drop_owned(package.options, gone);
  drop_owned(package.constraints, gone);
  drop_owned(package.requirements, gone);
  drop_owned(package.patches, gone);
  drop_owned(package.overlays, gone);
  drop_owned(package.plugins, gone);
  drop_owned(package.resources, gone);
  return !package.features.empty();
}

}  // namespace TarnwickV4
