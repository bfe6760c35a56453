/*
 * Finds features and options by a linear scan and tests option values, either one at a time or
 * along the chain of an ordered_integer constraint. The find functions return pointers into the
 * caller's vectors, which stay good only while those vectors are not changed. The chain check
 * takes its values through a lookup function, so it does not depend on where they come from; it
 * tests order alone, while range and step belong to mod_option_value_valid.
 */
#include "mods/mod_options.h"

#include <cstdint>

#include "mods/mod_text.h"

namespace TarnwickV4 {

const ModFeature* mod_find_feature(const std::vector<ModFeature>& features, std::string_view feature_id) {
  for (const ModFeature& f : features)
    if (f.id == feature_id) return &f;
  return nullptr;
}

const ModOption* mod_find_option(const std::vector<ModOption>& options, std::string_view feature_id,
                                 std::string_view option_id) {
  for (const ModOption& o : options)
    if (o.feature == feature_id && o.id == option_id) return &o;
  return nullptr;
}

// (value - min) is taken in unsigned arithmetic: with value >= min it is the
// exact distance even across the whole signed range.
static bool on_step_grid(std::int64_t value, std::int64_t min, std::int64_t step) {
  // A zero step would divide by zero below, and a negative one would turn into a huge unsigned
  // number.
  if (step < 1) return false;
  // With min -3 and step 4, the value 5 gives distance 8 and is on the grid; 6 gives 9 and is not.
  const std::uint64_t distance = std::uint64_t(value) - std::uint64_t(min);
  return distance % std::uint64_t(step) == 0;
}

bool mod_option_value_valid(const ModOption& option, std::string_view value) {
  switch (option.type) {
    case MOD_OPTION_BOOLEAN: return value == "true" || value == "false";
    case MOD_OPTION_CHOICE:
      for (const ModOptionChoice& c : option.choices)
        if (c.value == value) return true;
      return false;
    case MOD_OPTION_INTEGER: {
      std::int64_t v = 0;
      if (!mod_integer_text_parse(value, &v)) return false;
      // The range is tested first because the grid distance is only meaningful for v >= min.
      return v >= option.min && v <= option.max && on_step_grid(v, option.min, option.step);
    }
    // The type is stored as a plain integer, so a number outside the enum can get here; no value
    // is valid for it.
    default: return false;
  }
}

static std::string option_label(const ModPackage& package, const ModConstraint& c, const std::string& id) {
  const ModOption* o = mod_find_option(package.options, c.feature, id);
  // Falls back to the id so that a message can be built even when the option is not found.
  return o != nullptr ? o->label : id;
}

bool mod_ordered_integer_check(const ModPackage& package, const ModConstraint& constraint,
                               const ModValueLookup& lookup, std::string* error) {
  if (constraint.kind != MOD_CONSTRAINT_ORDERED_INTEGER) return false;
  const std::vector<std::string>& ids = constraint.options;
  // Comparing neighbours is enough, since the order carries along the chain: 1, 3, 2 as
  // nondecreasing fails at i = 2, where 3 > 2. Equal neighbours pass in both directions.
  for (std::size_t i = 1; i < ids.size(); ++i) {
    std::int64_t a = 0, b = 0;
    if (!mod_integer_text_parse(lookup(ids[i - 1]), &a) || !mod_integer_text_parse(lookup(ids[i]), &b)) {
      if (error) *error = "constraint references a non-integer value";
      return false;
    }
    const bool down = constraint.direction == MOD_DIRECTION_NONINCREASING;
    if (down ? a < b : a > b) {
      if (error)
        *error = option_label(package, constraint, ids[i - 1]) +
                 (down ? " must be greater than or equal to " : " must be less than or equal to ") +
                 option_label(package, constraint, ids[i]);
      return false;
    }
  }
  return true;
}

}  // namespace TarnwickV4
