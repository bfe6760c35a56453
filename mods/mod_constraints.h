// Whether one of a package's constraints holds for a selection of that
// package, with the text that says why not. A constraint binds only while
// its own feature is enabled.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mods/mod_package.h"
#include "mods/mod_selection.h"

namespace TarnwickV4 {

// Makes the value of one option of one feature read as `value` instead of
// what is stored; counts only when all three texts are given.
struct ModOptionOverride {
  std::optional<std::string> feature;
  std::optional<std::string> option;
  std::optional<std::string> value;
};

// The selection's record of a declared, non-implicit feature, or null.
const ModFeatureSelection* mod_feature_selection_find(const ModPackage& package, const ModSelection& selection,
                                                      std::string_view feature_id);

// The override's value when it names this feature and option, else the
// option's effective value.
std::string constraint_option_value(const ModPackage& package, const ModSelection& selection,
                                    std::string_view feature_id, std::string_view option_id,
                                    const ModOptionOverride& override_value = {});

// True when `constraint` holds; otherwise false and, when `error` is given,
// "requires <name> to be enabled", "requires <name> <label> = <value>", the
// ordered-integer check's text, or "unsupported constraint kind".
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, const ModOptionOverride& override_value = {},
                                  std::string* error = nullptr);

}  // namespace TarnwickV4
