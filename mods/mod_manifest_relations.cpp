// The "dependency", "conflicts", "constraint", "requirement" and "plugin"
// sections of "manifest.toml": checked for form and for references inside
// the package; whether they hold for a selection is decided later.
#include <algorithm>
#include <array>

#include "mods/mod_manifest_fields.h"
#include "mods/mod_options.h"
#include "mods/mod_text.h"

namespace TarnwickV4 {

// Appends the dependencies in file order, but assigns the conflicts as a whole, since that section
// is a plain array of ids at the root and not an array of tables. Both lists may be absent. Only
// the form of an id is tested here.
void mod_manifest_read_dependencies(const toml::value& root, ModPackage* p) {
  if (const toml::array* deps = mod_toml_array(root, "dependency")) {
    for (const toml::value& t : *deps) {
      ModDependency d{mod_toml_string(t, "id"), mod_toml_string_or(t, "version", "*")};
      if (!mod_id_is_valid(d.id)) mod_manifest_fail("invalid dependency id");
      p->dependencies.push_back(std::move(d));
    }
  }
  if (root.contains("conflicts")) {
    p->conflicts = toml::find<std::vector<std::string>>(root, "conflicts");
    for (const std::string& id : p->conflicts)
      if (!mod_id_is_valid(id)) mod_manifest_fail("invalid conflict id");
  }
}

// Fills a constraint whose feature needs another feature of the same package, optionally with one
// of that feature's options at a given value. It looks names up in p.features and p.options, so
// both must be filled before constraints are read.
static void read_requires_feature(const toml::value& t, const ModPackage& p, ModConstraint* c) {
  c->kind = MOD_CONSTRAINT_REQUIRES_FEATURE;
  // The caller already lets format 3 through for constraints in general; this kind needs one more,
  // so a format 3 manifest can hold only ordered_integer ones.
  if (p.format_version < 4) mod_manifest_fail("requires_feature constraints require format_version 4");
  c->requires_feature = mod_toml_string(t, "requires_feature");
  if (mod_find_feature(p.features, c->requires_feature) == nullptr)
    mod_manifest_fail("requires_feature references unknown feature");
  c->requires_option = mod_toml_lenient_string(t, "requires_option", "");
  c->requires_value = mod_toml_lenient_string(t, "requires_value", "");
  // The option and its value come as a pair. Both empty means the feature alone is required;
  // "mode" without a value, or a value without an option, is refused.
  if (c->requires_option.empty() != c->requires_value.empty())
    mod_manifest_fail("requires_feature option constraint requires both requires_option and requires_value");
  if (c->requires_option.empty()) return;
  // The option is sought under the required feature, not under c->feature, which owns the
  // constraint.
  const ModOption* o = mod_find_option(p.options, c->requires_feature, c->requires_option);
  if (o == nullptr) mod_manifest_fail("requires_feature references unknown option");
  // Dereferencing o relies on mod_manifest_fail not returning from the null test above.
  if (!mod_option_value_valid(*o, c->requires_value)) mod_manifest_fail("requires_feature references invalid option value");
}

// Needs c->feature set by the caller, because the options are looked up under it. The kind must be
// set before the final check, which returns false for another kind.
static void read_ordered_integer(const toml::value& t, const ModPackage& p, ModConstraint* c) {
  c->kind = MOD_CONSTRAINT_ORDERED_INTEGER;
  const std::string direction = mod_toml_string(t, "direction");
  c->options = toml::find<std::vector<std::string>>(t, "options");
  if (direction == "nondecreasing") c->direction = MOD_DIRECTION_NONDECREASING;
  else if (direction == "nonincreasing") c->direction = MOD_DIRECTION_NONINCREASING;
  else mod_manifest_fail("ordered_integer direction must be nondecreasing or nonincreasing");
  // With fewer than two options there is no pair to compare, and mod_ordered_integer_check would
  // accept the list without testing anything.
  if (c->options.size() < 2) mod_manifest_fail("ordered_integer requires at least two options");
  for (std::size_t i = 0; i < c->options.size(); ++i) {
    const ModOption* o = mod_find_option(p.options, c->feature, c->options[i]);
    if (o == nullptr || o->type != MOD_OPTION_INTEGER)
      mod_manifest_fail("ordered_integer must reference same-feature integer options");
    // Searches only the entries before i; std::find returns the end of that range when the id is
    // new. For a, b, a the search at i = 2 stops at index 0, so the list is refused.
    if (std::find(c->options.begin(), c->options.begin() + std::ptrdiff_t(i), c->options[i]) !=
        c->options.begin() + std::ptrdiff_t(i))
      mod_manifest_fail("ordered_integer contains a duplicate option");
  }
  const std::string feature = c->feature;
  // Answers with default values in place of selected ones. The captures are references, which is
  // enough because the lookup is used only during the check below.
  const ModValueLookup defaults = [&p, &feature](const std::string& id) {
    const ModOption* o = mod_find_option(p.options, feature, id);
    return o != nullptr ? o->default_value : std::string();
  };
  std::string why;
  // The defaults must satisfy the constraint themselves: a nondecreasing pair with defaults 3 and
  // 2 fails the whole manifest, with the reason appended to the message.
  if (!mod_ordered_integer_check(p, *c, defaults, &why)) mod_manifest_fail("constraint defaults are invalid: " + why);
}

void mod_manifest_read_constraints(const toml::value& root, ModPackage* p) {
  const toml::array* constraints = mod_toml_array(root, "constraint");
  if (constraints == nullptr) return;
  // Tested after the early return, so an older format is refused only when it really has a
  // constraint section.
  if (p->format_version < 3) mod_manifest_fail("constraints require format_version 3");
  for (const toml::value& t : *constraints) {
    ModConstraint c;
    c.feature = mod_toml_string(t, "feature");
    const std::string kind = mod_toml_string(t, "kind");
    // Runs before the kind is handled, so both readers start from a feature known to exist.
    if (mod_find_feature(p->features, c.feature) == nullptr) mod_manifest_fail("constraint references unknown feature");
    if (kind == "requires_feature") read_requires_feature(t, *p, &c);
    else if (kind == "ordered_integer") read_ordered_integer(t, *p, &c);
    else mod_manifest_fail("unknown constraint kind");
    p->constraints.push_back(std::move(c));
  }
}

// Reads needs on features of other packages. Features and options must be in the record already,
// as the owning feature and the conditions are resolved against them.
void mod_manifest_read_requirements(const toml::value& root, ModPackage* p) {
  const toml::array* requirements = mod_toml_array(root, "requirement");
  if (requirements == nullptr) return;
  if (!mod_manifest_feature_style(root)) mod_manifest_fail("requirements require explicit [[feature]] ownership");
  if (p->format_version < 7) mod_manifest_fail("requirements require format_version 7");
  // The complete set of keys an entry may have. A misspelled "version" therefore fails instead of
  // quietly leaving the "*" fallback in force; a new field must be added here as well as read
  // below.
  static constexpr std::array<const char*, 7> allowed = {"feature", "package", "version", "requires_feature",
                                                         "when", "when_option", "when_value"};
  for (const toml::value& t : *requirements) {
    // Walking the keys in sorted order makes the reported field predictable when several are
    // unknown.
    for (const std::string& key : mod_toml_sorted_keys(t))
      if (std::find_if(allowed.begin(), allowed.end(), [&key](const char* a) { return key == a; }) == allowed.end())
        mod_manifest_fail("requirement has unknown field: " + key);
    ModRequirement r;
    r.feature = mod_toml_string(t, "feature");
    if (mod_find_feature(p->features, r.feature) == nullptr) mod_manifest_fail("requirement references unknown feature");
    r.package = mod_toml_string(t, "package");
    r.requires_feature = mod_toml_string(t, "requires_feature");
    r.version = mod_toml_lenient_string(t, "version", "*");
    // The other package is not at hand, so its id and feature id can be checked for form only,
    // unlike r.feature, which has to exist in this package.
    if (!mod_id_is_valid(r.package) || !mod_id_is_valid(r.requires_feature))
      mod_manifest_fail("requirement references an invalid id");
    // A need inside the package belongs in a constraint, where read_requires_feature can check
    // that the feature exists.
    if (r.package == p->id)
      mod_manifest_fail("requirement names its own package; use a requires_feature [[constraint]] instead");
    if (r.version.empty()) mod_manifest_fail("requirement version is empty");
    mod_read_conditions(t, p->options, r.feature, &r.conditions, "requirement");
    p->requirements.push_back(std::move(r));
  }
}

// Reads the plugin entries in file order, each tied to a known feature. As with requirements,
// features and options must be read first.
void mod_manifest_read_plugins(const toml::value& root, ModPackage* p) {
  const toml::array* plugins = mod_toml_array(root, "plugin");
  if (plugins == nullptr) return;
  if (!mod_manifest_feature_style(root)) mod_manifest_fail("plugins require explicit [[feature]] ownership");
  if (p->format_version < 5) mod_manifest_fail("plugins require format_version 5");
  std::int64_t index = 0;
  for (const toml::value& t : *plugins) {
    ModPlugin g;
    g.feature = mod_toml_string(t, "feature");
    if (mod_find_feature(p->features, g.feature) == nullptr) mod_manifest_fail("plugin references unknown feature");
    g.id = mod_toml_string(t, "id");
    if (!mod_id_is_valid(g.id)) mod_manifest_fail("invalid plugin id");
    // The position in the file is the fallback order. The index also advances past entries with an
    // order of their own: three plugins of which the second says 10 get 0, 10 and 2.
    g.order = mod_toml_lenient_integer(t, "order", index);
    const std::string netplay = mod_toml_lenient_string(t, "netplay", "");
    // One text selects the role, so no more than one flag can be set. An empty text leaves all
    // three false, and any other word is refused.
    if (netplay == "local_view") g.local_view = true;
    else if (netplay == "input") g.input = true;
    else if (netplay == "host_output") g.host_output = true;
    else if (!netplay.empty())
      mod_manifest_fail("plugin netplay must be \"local_view\", \"input\" or \"host_output\"");
    mod_read_conditions(t, p->options, g.feature, &g.conditions, "plugin");
    p->plugins.push_back(std::move(g));
    ++index;
  }
}

}  // namespace TarnwickV4
