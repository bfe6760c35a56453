/*
 * Starts from a copy of the manager's selections and walks the catalog until a pass changes
 * nothing, switching on the features that enabled features require. mod_validate_selection hands
 * what it cannot meet to mod_requirement_text, which fills the conflict and message lists. A
 * change is tried on a copy of one package's entry and stored after the checks pass.
 * mod_feature_forced_by_requirement runs the same validation and looks its feature up in the list
 * of those switched on.
 */
#include "mods/mod_validate.h"

#include <set>
#include <tuple>

#include "mods/mod_edit.h"
#include "mods/mod_effective.h"
#include "mods/mod_options.h"
#include "mods/mod_state.h"
#include "mods/mod_version.h"

namespace TarnwickV4 {

using Edge = std::tuple<std::string, std::string, std::string, std::string>;

// A package without an entry gets a default selection. The result is a copy, so changing it leaves
// the map as it was.
static ModSelection entry_copy(const std::map<std::string, ModSelection>& selections, const std::string& id) {
  const auto it = selections.find(id);
  return it != selections.end() ? it->second : ModSelection{};
}

// An id whose version list is empty counts as absent.
static bool has_versions(const ModCatalog& catalog, const std::string& id) {
  const auto it = catalog.find(id);
  return it != catalog.end() && !it->second.empty();
}

void mod_requirement_text(std::vector<std::string>* messages, std::vector<ModPlanConflict>* conflicts,
                          std::string_view package_id, const ModRequirement& r, std::string_view reason) {
  ModPlanConflict c;
  c.message = std::string(package_id) + "/" + r.feature + " requires " + r.package + "/" + r.requires_feature +
              ", but " + std::string(reason);
  // The key names the required side alone, so two requirers of the same feature give conflicts
  // with equal keys.
  c.key = "requirement:" + r.package + "/" + r.requires_feature;
  c.package = std::string(package_id);
  c.feature = r.feature;
  c.other_package = r.package;
  c.other_feature = r.requires_feature;
  if (messages != nullptr) messages->push_back(c.message);
  if (conflicts != nullptr) conflicts->push_back(std::move(c));
}

std::map<std::string, ModSelection> mod_validate_selection(const ModPackageManager& manager,
                                                           std::vector<ModAutoEnabledFeature>* auto_enabled,
                                                           std::vector<ModPlanConflict>* conflicts,
                                                           std::vector<std::string>* messages) {
  std::map<std::string, ModSelection> effective = manager.selections;
  std::set<Edge> edges;
  // A feature switched on in a package this pass has already visited gets its own requirements
  // looked at in the next pass. The loop ends because a pass sets changed only after inserting a
  // new edge, and the catalog holds finitely many.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [package_id, versions] : manager.catalog) {
      (void)versions;
      const ModPackage* v = mod_catalog_pick(manager.catalog, package_id, entry_copy(effective, package_id));
      if (v == nullptr) continue;
      for (const ModRequirement& r : v->requirements) {
        const ModSelection entry = entry_copy(effective, package_id);
        if (mod_find_feature(v->features, r.feature) == nullptr) continue;
        if (!mod_feature_enabled(*v, entry, r.feature)) continue;
        if (!mod_option_conditions_hold(*v, entry, r.feature, r.conditions)) continue;
        // The edge is recorded after the tests above, so a requirement skipped while its feature
        // is off is tried again in a later pass. Once recorded it is not handled again, which
        // keeps its message from being repeated.
        if (!edges.insert(Edge{package_id, r.feature, r.package, r.requires_feature}).second) continue;
        const std::string& requirer = package_id;  // clang 14 cannot capture a structured binding
        const auto unmet = [&](const std::string& reason) {
          mod_requirement_text(messages, conflicts, requirer, r, reason);
        };
        if (!has_versions(manager.catalog, r.package)) {
          unmet("package " + r.package + " is not in this build's mod catalog");
          continue;
        }
        ModSelection work = entry_copy(effective, r.package);
        const ModPackage* t = mod_catalog_pick(manager.catalog, r.package, work);
        if (t == nullptr) {
          unmet("the selected version of " + r.package + " is not installed");
          continue;
        }
        if (!mod_version_satisfies(t->version, r.version)) {
          unmet(r.package + " " + t->version + " does not satisfy " + r.version);
          continue;
        }
        const ModFeature* required = mod_find_feature(t->features, r.requires_feature);
        // An implicit feature is reported as missing, the same as one that does not exist.
        if (required == nullptr || required->implicit) {
          unmet(r.package + " " + t->version + " has no feature " + r.requires_feature);
          continue;
        }
        // Already on: the entry stays as it is and nothing goes into auto_enabled.
        if (mod_feature_enabled(*t, work, required->id)) continue;
        ModFeatureSelection& on = work.features[required->id];
        on.enabled = true;
        on.enabled_explicit = true;
        std::set<std::string> in_progress;
        std::string reason;
        // The check sees the feature as already on in work. If it fails, work is dropped and
        // effective keeps the old entry.
        if (!mod_feature_requirements_check(*t, work, required->id, in_progress, &reason)) {
          unmet(reason);
          continue;
        }
        effective[r.package] = std::move(work);
        changed = true;
        if (auto_enabled != nullptr)
          auto_enabled->push_back({r.package, r.requires_feature, package_id, r.feature});
      }
    }
  }
  return effective;
}

std::vector<std::string> mod_ids_outside_catalog(const ModPackageManager& manager) {
  std::vector<std::string> ids;
  for (const auto& [id, selection] : manager.selections) {
    (void)selection;
    if (!has_versions(manager.catalog, id)) ids.push_back(id);
  }
  return ids;
}

bool mod_feature_forced_by_requirement(const ModPackageManager& manager, std::string_view package_id,
                                       std::string_view feature_id) {
  // A feature that is already enabled is not forced, so the answer comes without a validation run.
  // Past this point a call costs a full validation.
  if (mod_manager_feature_enabled(manager, package_id, feature_id)) return false;
  std::vector<ModAutoEnabledFeature> auto_enabled;
  mod_validate_selection(manager, &auto_enabled);
  for (const ModAutoEnabledFeature& a : auto_enabled)
    if (a.package == package_id && a.feature == feature_id) return true;
  return false;
}

}  // namespace TarnwickV4
