// The keys of "manifest.toml" its readers look up, by table, and the notes
// for those they do not: a key nothing reads (a typo such as
// "defualt_enabled") would otherwise leave its package doing something else
// than its author meant, without a word. A reader that learns a key adds it
// here. Tables whose readers refuse unknown keys themselves (requirement,
// replace_from, fields, when_integer, when_feature) and the "when" tables,
// whose keys are option ids, are not looked into.
#include "mods/mod_manifest_fields.h"

#include "platform/toml_notes.h"

namespace TarnwickV4 {

namespace {

const std::vector<toml_known_table>& manifest_tables() {
  static const std::vector<toml_known_table> k = {
      {"",
       {"format_version", "id", "version", "name", "author", "author_link", "description", "license", "source_name",
        "source_url", "resolver", "save_compatibility", "channel", "prepare", "target", "dependency", "conflicts",
        "feature", "option", "resource", "constraint", "requirement", "patch", "overlay", "plugin", "derived_disc"}},
      {"author_link", {"name", "url"}},
      {"target", {"game_id", "exe_sha256", "disc_sha256"}},
      {"dependency", {"id", "version"}},
      {"feature", {"id", "name", "author", "description", "group", "default_enabled", "hidden", "channel"}},
      {"option",
       {"feature", "id", "label", "description", "group", "disabled_by", "type", "default", "choice", "min", "max",
        "step"}},
      {"option.choice", {"value", "label"}},
      {"resource",
       {"feature", "id", "label", "description", "file_patterns", "file_description", "format", "required", "size",
        "sha256", "shared_source", "input_only", "hidden", "default"}},
      {"constraint", {"feature", "kind", "requires_feature", "requires_option", "requires_value", "direction", "options"}},
      {"patch",
       {"feature", "target", "address", "offset", "expected", "replace", "replace_from", "fields", "order",
        "when_option", "when_value", "when", "when_integer"}},
      {"overlay",
       {"feature", "target", "offset", "file", "sha256", "expected_sha256", "order", "when_option", "when_value", "when",
        "when_feature"}},
      {"plugin", {"feature", "id", "order", "netplay", "when_option", "when_value", "when"}},
      {"derived_disc", {"kind", "patch", "patch_sha256", "output_size", "output_sha256", "when_option", "when_value",
                        "when"}},
  };
  return k;
}

}  // namespace

std::vector<std::string> mod_manifest_unknown_keys(const toml::value& root, const std::filesystem::path& path) {
  std::vector<std::string> notes;
  for (const toml_unknown_key& u : toml_unknown_keys(root, manifest_tables()))
    notes.push_back(path.string() + " line " + std::to_string(u.line) + ": " + u.what);
  return notes;
}

}  // namespace TarnwickV4
