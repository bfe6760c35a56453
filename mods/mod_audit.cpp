// The plug-in audit: reads every "manifest.toml" below the given folders and
// reports the registered handler ids that no manifest declares.
#include "mods/mod_audit.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "mods/mod_manager.h"

namespace fs = std::filesystem;

mod_plugin_audit_result mod_plugin_audit_scan(const std::vector<std::string>& paths) {
  mod_plugin_audit_result r;
  std::set<std::string> declared;
  for (const std::string& folder : paths) {
    std::error_code ec;
    if (!fs::is_directory(fs::status(folder, ec))) {
      r.errors.push_back(folder + ": not a directory");
      continue;
    }
    ec.clear();
    // Links to folders are not followed.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      // The walk's own file type where it has one, else the entry's status.
      const fs::file_status st = it->status(ec);
      if (ec) break;
      if (st.type() == fs::file_type::not_found) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        break;
      }
      if (st.type() != fs::file_type::regular) continue;
      if (it->path().filename() != "manifest.toml") continue;
      TarnwickV4::ModPackage package;
      std::string error;
      // The reader's error text begins with the manifest's path.
      if (!TarnwickV4::ModPackageManager::read_manifest(it->path(), package, &error)) {
        r.errors.push_back(error);
        continue;
      }
      ++r.manifests;
      for (const TarnwickV4::ModPlugin& p : package.plugins) declared.insert(p.id);
    }
    if (ec) r.errors.push_back(folder + ": " + ec.message());
  }
  r.declared.assign(declared.begin(), declared.end());
  for (const std::string& id : mod_registry_ids())
    if (declared.count(id) == 0) r.undeclared.push_back(id);
  return r;
}
