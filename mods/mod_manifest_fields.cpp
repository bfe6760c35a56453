/*
 * Looks up typed keys in parsed TOML tables, and runs a whole file read inside one try block. The
 * lookups and mod_manifest_fail report trouble by throwing, so a reader can be a straight run of
 * checks without error returns. mod_toml_read_guarded parses the file, passes the root to the
 * caller's reader and turns a throw from either step into false and a text. mod_read_conditions
 * builds on the same lookups and needs the package's options to be read beforehand.
 */
#include "mods/mod_manifest_fields.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "platform/toml_notes.h"
#include "platform/toml_read.h"

#include "mods/mod_options.h"

namespace TarnwickV4 {

void mod_manifest_fail(const std::string& message) { throw std::runtime_error(message); }

bool mod_toml_read_guarded(const std::filesystem::path& path, const std::function<void(const toml::value&)>& read,
                           std::string* error) {
  std::string message;
  u32 line = 0;
  toml::value root;
  // Tells a failed parse from a failed reader: root holds the document only in the second case, so
  // only then is it passed on for finding the line.
  bool parsed = false;
  try {
    root = toml_parse_file(path);
    parsed = true;
    // Nothing undoes what the reader stored before it threw, so after a false result its output
    // may be half filled.
    read(root);
    return true;
  } catch (const std::exception& e) {
    message = toml_error_line(parsed ? &root : nullptr, e, &line);
  } catch (...) {
    message = "unexpected error";
  }
  // The reader's "cannot read <path>" would name the path a second time.
  if (message == "cannot read " + path.string()) message = "cannot be read";
  if (error) *error = path.string() + ": " + (line > 0 ? "line " + std::to_string(line) + ": " : "") + message;
  return false;
}

std::string mod_toml_string(const toml::value& t, const char* key) { return toml::find<std::string>(t, key); }

std::int64_t mod_toml_integer(const toml::value& t, const char* key) { return toml::find<toml::integer>(t, key); }

bool mod_toml_bool(const toml::value& t, const char* key) { return toml::find<bool>(t, key); }

std::string mod_toml_string_or(const toml::value& t, const char* key, const std::string& fallback) {
  return t.contains(key) ? toml::find<std::string>(t, key) : fallback;
}

std::string mod_toml_lenient_string(const toml::value& t, const char* key, const std::string& fallback) {
  if (!t.contains(key)) return fallback;
  const toml::value& v = t.at(key);
  return v.is_string() ? v.as_string().str : fallback;
}

bool mod_toml_lenient_bool(const toml::value& t, const char* key, bool fallback) {
  if (!t.contains(key)) return fallback;
  const toml::value& v = t.at(key);
  return v.is_boolean() ? v.as_boolean() : fallback;
}

std::int64_t mod_toml_lenient_integer(const toml::value& t, const char* key, std::int64_t fallback) {
  if (!t.contains(key)) return fallback;
  const toml::value& v = t.at(key);
  return v.is_integer() ? v.as_integer() : fallback;
}

// The pointer refers into t, so it is valid only while that value lives unchanged.
const toml::array* mod_toml_array(const toml::value& t, const char* key) {
  if (!t.contains(key)) return nullptr;
  return &toml::find<toml::array>(t, key);
}

// Sorting gives callers a fixed order, so the first bad key they report does not depend on how the
// table stores its entries.
std::vector<std::string> mod_toml_sorted_keys(const toml::value& t) {
  std::vector<std::string> keys;
  for (const auto& kv : t.as_table()) keys.push_back(kv.first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Only the presence of the key counts; an empty array also makes the package feature-style.
bool mod_manifest_feature_style(const toml::value& root) { return root.contains("feature"); }

void mod_read_conditions(const toml::value& element, const std::vector<ModOption>& options,
                         const std::string& feature, ModConditions* conditions, const std::string& context) {
  const std::string when_option = mod_toml_string_or(element, "when_option", "");
  const std::string when_value = mod_toml_string_or(element, "when_value", "");
  // An empty string counts as absent, so giving just one of the two keys fails.
  if (when_option.empty() != when_value.empty())
    mod_manifest_fail(context + " condition requires both when_option and when_value");
  if (!when_option.empty()) (*conditions)[when_option] = when_value;
  if (element.contains("when")) {
    const toml::value& when = toml::find(element, "when");
    for (const std::string& key : mod_toml_sorted_keys(when)) {
      const std::string value = toml::find<std::string>(when, key);
      // The same option may be stated in both forms if the values agree. With when_option "mode"
      // and when_value "fast", a "when" table holding mode = "fast" adds nothing, while mode =
      // "slow" is a conflict.
      const auto it = conditions->find(key);
      if (it != conditions->end() && it->second != value)
        mod_manifest_fail(context + " has conflicting conditions for " + key);
      (*conditions)[key] = value;
    }
  }
  // Checking after the merge covers both forms with one loop.
  for (const auto& [option_id, value] : *conditions) {
    const ModOption* o = mod_find_option(options, feature, option_id);
    if (o == nullptr) mod_manifest_fail(context + " references unknown option");
    if (!mod_option_value_valid(*o, value)) mod_manifest_fail(context + " condition has invalid option value");
  }
}

}  // namespace TarnwickV4
