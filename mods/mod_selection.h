// The user's choice among the catalog's packages: which packages and
// features are enabled, the wanted version, option values, chosen resource
// files. Kept independent of the catalog: it may name what no package holds.
#pragma once

#include <map>
#include <string>

namespace TarnwickV4 {

struct ModFeatureSelection {
  bool enabled = false;
  bool enabled_explicit = false;  // false: the manifest's default_enabled stands in
  std::map<std::string, std::string> values;     // option id -> value text
  std::map<std::string, std::string> resources;  // resource id -> chosen file

  bool operator==(const ModFeatureSelection&) const = default;
};

struct ModSelection {
  bool enabled = false;  // the package's own flag (packages with the implicit feature only)
  std::string version;   // empty: the highest version in the catalog
  std::map<std::string, std::string> values;  // option id -> value text
  std::map<std::string, ModFeatureSelection> features;

  bool operator==(const ModSelection&) const = default;
};

}  // namespace TarnwickV4
