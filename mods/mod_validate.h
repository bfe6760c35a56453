// Validation of the selection against the catalog: the effective selection,
// in which every feature an enabled feature requires from another package is
// switched on too, the list of features so switched on, and the texts of the
// requirements that cannot be met. The manager is only read.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mods/mod_manager.h"

namespace TarnwickV4 {

// A feature switched on because another package's feature requires it.
struct ModAutoEnabledFeature {
  std::string package;
  std::string feature;
  std::string required_by_package;
  std::string required_by_feature;

  bool operator==(const ModAutoEnabledFeature&) const = default;
};

// A requirement (or, in resolution, any other demand) that cannot be met.
struct ModPlanConflict {
  std::string message;
  std::string key;
  std::string package;
  std::string feature;
  std::string other_package;
  std::string other_feature;

  bool operator==(const ModPlanConflict&) const = default;
};

// The effective selection; the lists, when given, receive what was switched
// on and what could not be met (each unmet requirement once).
std::map<std::string, ModSelection> mod_validate_selection(const ModPackageManager& manager,
                                                           std::vector<ModAutoEnabledFeature>* auto_enabled = nullptr,
                                                           std::vector<ModPlanConflict>* conflicts = nullptr,
                                                           std::vector<std::string>* messages = nullptr);

// Appends "<package>/<feature> requires <other>/<feature>, but <reason>" and
// its record to the lists that are given.
void mod_requirement_text(std::vector<std::string>* messages, std::vector<ModPlanConflict>* conflicts,
                          std::string_view package_id, const ModRequirement& requirement, std::string_view reason);

// Selected package ids that the catalog does not hold, in id order.
std::vector<std::string> mod_ids_outside_catalog(const ModPackageManager& manager);

// Whether validation would switch on a feature the selection leaves off.
bool mod_feature_forced_by_requirement(const ModPackageManager& manager, std::string_view package_id,
                                       std::string_view feature_id);

}  // namespace TarnwickV4
