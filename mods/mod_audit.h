// Plug-in audit of mod packages: which registered handler ids no manifest
// declares (such a handler can never run).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mods/mod_registry.h"

struct mod_plugin_audit_result {
  std::vector<std::string> undeclared;  // ids with a registered handler no manifest declares
  std::vector<std::string> declared;    // ids the manifests declare, sorted, unique
  std::vector<std::string> errors;      // "<path>: <message>", in the order found
  std::size_t manifests = 0;            // manifests read
};

using ModPluginAudit = mod_plugin_audit_result;

// Audits the given folders: each must be a folder (else "<path>: not a
// directory"); the "manifest.toml" of each package folder inside is read.
mod_plugin_audit_result mod_plugin_audit_scan(const std::vector<std::string>& paths);
