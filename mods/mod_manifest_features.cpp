// The "feature", "option" and "resource" sections of "manifest.toml".
#include "mods/mod_manifest_fields.h"
#include "mods/mod_options.h"
#include "mods/mod_text.h"

namespace TarnwickV4 {

// The bound is inclusive: the resource reader refuses only sizes above it, so 536870912 bytes
// still passes and 536870913 does not.
inline constexpr std::int64_t k_verified_media_max = 0x20000000;  // 512 MiB

// The owning feature of an option or resource: named in a feature-style
// package, the implicit one otherwise.
static std::string owner_feature(const toml::value& root, const toml::value& t) {
  return mod_manifest_feature_style(root) ? mod_toml_string(t, "feature") : std::string(k_mod_legacy_feature);
}

// Fills p->features, which the option and resource readers search, so it has to run before them.
// Without a "feature" key it stores one implicit feature copied from the package's own name,
// author, description and channel, so those must already be set in p.
void mod_manifest_read_features(const toml::value& root, ModPackage* p) {
  if (!mod_manifest_feature_style(root)) {
    ModFeature f;
    f.id = k_mod_legacy_feature;
    f.name = p->name;
    f.author = p->author;
    f.description = p->description;
    f.channel = p->channel;
    f.implicit = true;
    p->features.push_back(std::move(f));
    return;
  }
  for (const toml::value& t : toml::find<toml::array>(root, "feature")) {
    ModFeature f;
    f.id = mod_toml_string(t, "id");
    f.name = mod_toml_string(t, "name");
    f.author = mod_toml_string_or(t, "author", "");
    f.description = mod_toml_string_or(t, "description", "");
    f.group = mod_toml_string_or(t, "group", "General");
    f.default_enabled = mod_toml_lenient_bool(t, "default_enabled", false);
    f.hidden = mod_toml_lenient_bool(t, "hidden", false);
    // The package's channel is the starting value; a "channel" key in the entry replaces it, which
    // needs format_version 6 or later.
    f.channel = p->channel;
    if (t.contains("channel")) {
      if (p->format_version < 6) mod_manifest_fail("per-feature channel requires format_version 6");
      if (!mod_channel_parse(mod_toml_string(t, "channel"), &f.channel))
        mod_manifest_fail("channel must be stable, experimental or developer");
    }
    // The search sees only features stored so far, and f is stored last, so an entry cannot
    // collide with itself and the second of two equal ids is the one that fails.
    if (!mod_id_is_valid(f.id) || mod_find_feature(p->features, f.id) != nullptr)
      mod_manifest_fail("invalid or duplicate feature id");
    if (f.name.empty()) mod_manifest_fail("feature name is empty");
    p->features.push_back(std::move(f));
  }
  // Reached with an empty list only when the key exists as an empty array: that still counts as
  // feature-style, so no implicit feature stands in for it.
  if (p->features.empty()) mod_manifest_fail("package has no [[feature]] entries");
}

// Fills the type-specific part of an option and throws on a bad one. Type, choices and bounds are
// stored before mod_option_value_valid is called, because that check is handed the option itself.
static void read_option_type(const toml::value& t, const std::string& type, ModOption* o) {
  if (type == "choice") {
    o->type = MOD_OPTION_CHOICE;
    o->default_value = mod_toml_string(t, "default");
    for (const toml::value& c : toml::find<toml::array>(t, "choice"))
      o->choices.push_back({mod_toml_string(c, "value"), mod_toml_string(c, "label")});
    if (!mod_option_value_valid(*o, o->default_value)) mod_manifest_fail("choice default is not declared");
  } else if (type == "boolean") {
    o->type = MOD_OPTION_BOOLEAN;
    // A missing default becomes "false". The value is kept as text, so a string such as "yes" is
    // refused by the test that follows.
    o->default_value = mod_toml_lenient_string(t, "default", "false");
    if (o->default_value != "true" && o->default_value != "false")
      mod_manifest_fail("boolean default must be true or false");
  } else if (type == "integer") {
    o->type = MOD_OPTION_INTEGER;
    o->min = mod_toml_integer(t, "min");
    o->max = mod_toml_integer(t, "max");
    o->step = mod_toml_lenient_integer(t, "step", 1);
    const std::int64_t value = mod_toml_integer(t, "default");
    // The integer default is turned into text because default_value is one string field shared by
    // the three option types.
    o->default_value = mod_integer_text(value);
    if (o->max < o->min || !mod_option_value_valid(*o, o->default_value))
      mod_manifest_fail("invalid integer bounds/default");
  } else {
    mod_manifest_fail("unknown option type");
  }
}

void mod_manifest_read_options(const toml::value& root, ModPackage* p) {
  if (const toml::array* options = mod_toml_array(root, "option")) {
    for (const toml::value& t : *options) {
      ModOption o;
      o.feature = owner_feature(root, t);
      o.id = mod_toml_string(t, "id");
      o.label = mod_toml_string(t, "label");
      o.description = mod_toml_string_or(t, "description", "");
      o.group = mod_toml_string_or(t, "group", "General");
      o.disabled_by = mod_toml_string_or(t, "disabled_by", "");
      const std::string type = mod_toml_string(t, "type");
      if (mod_find_feature(p->features, o.feature) == nullptr) mod_manifest_fail("option references unknown feature");
      // Ids need to be unique only within a feature: two features may each own an option "speed",
      // but one feature may not own two.
      if (!mod_id_is_valid(o.id) || mod_find_option(p->options, o.feature, o.id) != nullptr)
        mod_manifest_fail("invalid or duplicate option id");
      read_option_type(t, type, &o);
      p->options.push_back(std::move(o));
    }
  }
  // This second pass waits until all options are stored, so disabled_by may name an option that
  // comes later in the manifest. The lookup uses the option's own feature, so a name from another
  // feature is not found and is refused like an unknown one.
  for (const ModOption& o : p->options) {
    if (o.disabled_by.empty()) continue;
    if (o.disabled_by == o.id) mod_manifest_fail("option disabled_by references itself");
    const ModOption* by = mod_find_option(p->options, o.feature, o.disabled_by);
    if (by == nullptr || by->type != MOD_OPTION_BOOLEAN)
      mod_manifest_fail("option disabled_by must name a boolean option in the same feature");
  }
}

static bool is_media_format(const std::string& f) { return f == "psx-disc" || f == "n64-rom"; }

void mod_manifest_read_resources(const toml::value& root, ModPackage* p) {
  const toml::array* resources = mod_toml_array(root, "resource");
  if (resources == nullptr) return;
  // A manifest without "resource" has already returned, so older format versions fail only when
  // they carry the key, even as an empty array.
  if (p->format_version < 5) mod_manifest_fail("resources require format_version 5");
  for (const toml::value& t : *resources) {
    ModResource r;
    r.feature = owner_feature(root, t);
    r.id = mod_toml_string(t, "id");
    r.label = mod_toml_string(t, "label");
    r.description = mod_toml_lenient_string(t, "description", "");
    r.file_patterns = mod_toml_lenient_string(t, "file_patterns", "");
    r.file_description = mod_toml_lenient_string(t, "file_description", "");
    r.format = mod_toml_lenient_string(t, "format", "file");
    r.required = mod_toml_lenient_bool(t, "required", false);
    // Any one of the three signs makes the resource verified, and then both size and sha256 are
    // required. An entry with only a size fails on the missing sha256, and an "n64-rom" entry with
    // neither fails on the size.
    const bool verified = t.contains("size") || t.contains("sha256") || is_media_format(r.format);
    if (verified) {
      if (p->format_version < 8) mod_manifest_fail("verified media requires format_version 8");
      const std::int64_t size = mod_toml_integer(t, "size");
      r.sha256 = mod_toml_string(t, "sha256");
      if (size < 1 || size > k_verified_media_max || !mod_sha256_text_valid(r.sha256) ||
          !(is_media_format(r.format) || r.format == "file"))
        mod_manifest_fail("invalid verified media identity or format");
      // The range test has already limited size to 1 or more, so the cast keeps its value. For an
      // unverified resource r.size is not set here.
      r.size = std::uint64_t(size);
    }
    r.shared_source = mod_toml_lenient_string(t, "shared_source", "");
    r.input_only = mod_toml_lenient_bool(t, "input_only", false);
    r.hidden = mod_toml_lenient_bool(t, "hidden", false);
    r.default_path = mod_toml_lenient_string(t, "default", "");
    // A default path is allowed only for a plain file or folder taken from the package: it cannot
    // be combined with a verified identity, an input-only resource or a shared source.
    if (!r.default_path.empty() &&
        (!mod_path_is_safe(r.default_path) || verified || r.input_only || !r.shared_source.empty() ||
         !(r.format == "file" || r.format == "folder" || r.format == "directory")))
      mod_manifest_fail("resource default must be a safe package-relative file or folder");
    // The values are tested, not the presence of the keys, so an older manifest that spells out
    // hidden = false is still accepted.
    if ((r.hidden || r.input_only || !r.shared_source.empty()) && p->format_version < 9)
      mod_manifest_fail("source bindings require format_version 9");
    if (!r.shared_source.empty() && (!r.input_only || !mod_id_is_valid(r.shared_source)))
      mod_manifest_fail("shared_source requires an input resource and valid id");
    // Looks at p->prepare, so that field must be filled before the resources are read.
    if (r.input_only && p->prepare.empty()) mod_manifest_fail("source inputs require a trusted preparer");
    if (mod_find_feature(p->features, r.feature) == nullptr) mod_manifest_fail("resource references unknown feature");
    bool duplicate = false;
    // As with options, a resource is identified by feature and id together, so the same id may
    // appear under two features.
    for (const ModResource& e : p->resources) duplicate = duplicate || (e.feature == r.feature && e.id == r.id);
    if (!mod_id_is_valid(r.id) || duplicate) mod_manifest_fail("invalid or duplicate resource id");
    if (r.label.empty()) mod_manifest_fail("resource label is empty");
    if (!(r.format == "file" || r.format == "folder" || r.format == "directory" || is_media_format(r.format)))
      mod_manifest_fail("unsupported resource format");
    p->resources.push_back(std::move(r));
  }
}

}  // namespace TarnwickV4
