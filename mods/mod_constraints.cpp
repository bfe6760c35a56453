/*
 * Decides whether one package constraint holds for a selection and words the refusal when it does
 * not. A constraint whose own feature is missing or disabled is settled first; the rest either
 * test another feature, with an optional option value, or go to the integer-ordering check through
 * a lookup callback. Option values are effective values, so a manifest default counts as much as a
 * stored choice. The selection is only read.
 */
#include "mods/mod_constraints.h"

#include "mods/mod_effective.h"
#include "mods/mod_options.h"
#include "mods/mod_text.h"

namespace TarnwickV4 {

// An implicit feature gives null even if a record exists under its id, because its state is kept
// in the ModSelection itself.
const ModFeatureSelection* mod_feature_selection_find(const ModPackage& package, const ModSelection& selection,
                                                      std::string_view feature_id) {
  const ModFeature* f = mod_find_feature(package.features, feature_id);
  if (f == nullptr || f->implicit) return nullptr;
  const auto it = selection.features.find(std::string(feature_id));
  return it != selection.features.end() ? &it->second : nullptr;
}

std::string constraint_option_value(const ModPackage& package, const ModSelection& selection,
                                    std::string_view feature_id, std::string_view option_id,
                                    const ModOptionOverride& o) {
  if (o.feature && o.option && o.value && *o.feature == feature_id && *o.option == option_id) return *o.value;
  return mod_option_effective_value(package, selection, feature_id, option_id);
}

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, const ModOptionOverride& override_value,
                                  std::string* error) {
  if (mod_find_feature(package.features, constraint.feature) == nullptr) return true;
  // A disabled feature satisfies its constraints, so switching a feature off settles them;
  // mod_disable_unmet_requirers depends on that to come to an end.
  if (!mod_feature_enabled(package, selection, constraint.feature)) return true;
  switch (constraint.kind) {
    case MOD_CONSTRAINT_REQUIRES_FEATURE: {
      const ModFeature* required = mod_find_feature(package.features, constraint.requires_feature);
      const std::string name =
          required != nullptr && !required->name.empty() ? required->name : constraint.requires_feature;
      if (required == nullptr || !mod_feature_enabled(package, selection, required->id))
        return mod_fail(error, "requires " + name + " to be enabled");
      if (constraint.requires_option.empty()) return true;
      // The comparison is textual: a required "1" is not met by "01".
      if (constraint_option_value(package, selection, required->id, constraint.requires_option) ==
          constraint.requires_value)
        return true;
      const ModOption* option = mod_find_option(package.options, required->id, constraint.requires_option);
      const std::string label =
          option != nullptr && !option->label.empty() ? option->label : constraint.requires_option;
      return mod_fail(error, "requires " + name + " " + label + " = " + constraint.requires_value);
    }
    case MOD_CONSTRAINT_ORDERED_INTEGER: {
      const ModValueLookup lookup = [&](const std::string& option_id) {
        return constraint_option_value(package, selection, constraint.feature, option_id, override_value);
      };
      return mod_ordered_integer_check(package, constraint, lookup, error);
    }
    // An unknown kind is refused rather than passed, though only while the constraint's feature is
    // enabled.
    default: return mod_fail(error, "unsupported constraint kind");
  }
}

}  // namespace TarnwickV4
