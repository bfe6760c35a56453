// Plug-in audit and handler registry.
//
// Stand-in until the mod package manager lands and replaces this file. No
// plug-in handler is registered, so no id can be undeclared. Folders are
// checked, but a manifest cannot be read by this stand-in: each
// "manifest.toml" found is reported as a manifest error, so an audit over real
// packages fails instead of passing unread.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "mods/mod_audit.h"

namespace fs = std::filesystem;

mod_plugin_audit_result mod_plugin_audit_scan(const std::vector<std::string>& paths) {
  mod_plugin_audit_result r;
  for (const std::string& p : paths) {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
      r.errors.push_back(p + ": not a directory");
      continue;
    }
    std::vector<fs::path> packages;
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec)) packages.push_back(it->path());
    std::sort(packages.begin(), packages.end());
    for (const fs::path& pkg : packages) {
      fs::path manifest = pkg / "manifest.toml";
      if (fs::exists(manifest, ec))
        r.errors.push_back(manifest.string() + ": manifest reader not available in this build");
    }
  }
  return r;
}

std::vector<std::string> mod_registry_ids() { return {}; }
