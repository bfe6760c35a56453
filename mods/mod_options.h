// Lookups in a package record and the tests on option values that the
// manifest reader, the selection checks and resolution share.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mods/mod_package.h"

namespace TarnwickV4 {

// The first feature with that id, or null.
const ModFeature* mod_find_feature(const std::vector<ModFeature>& features, std::string_view feature_id);
// The first option of that feature with that id, or null.
const ModOption* mod_find_option(const std::vector<ModOption>& options, std::string_view feature_id,
                                 std::string_view option_id);

// Whether `value` is a value of the option: "true"/"false" for a boolean, a
// declared choice value, or integer text within [min, max] on the step grid.
bool mod_option_value_valid(const ModOption& option, std::string_view value);

// Gives the value text of an option id of the constraint's feature.
using ModValueLookup = std::function<std::string(const std::string& option_id)>;

// Checks an ordered_integer constraint on the values `lookup` gives. False
// for another kind, a non-integer value ("constraint references a non-integer
// value") or a pair out of order ("<label A> must be less than or equal to
// <label B>", or "... greater than ..." when nonincreasing); `error` may be
// null.
bool mod_ordered_integer_check(const ModPackage& package, const ModConstraint& constraint,
                               const ModValueLookup& lookup, std::string* error);

}  // namespace TarnwickV4
