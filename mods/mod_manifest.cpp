// read_manifest: the top level of "manifest.toml" (identity, links, targets)
// and the order in which the sections are read. The first failing test
// names the message; every error, the TOML library's own included, is
// caught here and returned behind the manifest path.
#include "mods/mod_manager.h"
#include "mods/mod_manifest_fields.h"
#include "mods/mod_text.h"
#include "mods/mod_version.h"

namespace TarnwickV4 {

static void read_author_links(const toml::value& root, ModPackage* p) {
  const toml::array* links = mod_toml_array(root, "author_link");
  if (links == nullptr) return;
  for (const toml::value& t : *links) {
    ModAuthorLink link{mod_toml_string(t, "name"), mod_toml_string(t, "url")};
    bool seen = false;
    // Names are compared exactly against the links accepted so far, so two links may share a URL
    // but not a name.
    for (const ModAuthorLink& earlier : p->author_links) seen = seen || earlier.name == link.name;
    if (link.name.empty() || seen) mod_manifest_fail("empty or duplicate author link name");
    if (!mod_is_web_link(link.url)) mod_manifest_fail("author link URL must use http or https");
    p->author_links.push_back(std::move(link));
  }
}

static void read_targets(const toml::value& root, ModPackage* p) {
  if (const toml::array* targets = mod_toml_array(root, "target")) {
    for (const toml::value& t : *targets) {
      ModTarget target{mod_toml_string(t, "game_id"), mod_toml_string_or(t, "exe_sha256", ""),
                       mod_toml_string_or(t, "disc_sha256", "")};
      if (target.game_id.empty()) mod_manifest_fail("target game_id is empty");
      p->targets.push_back(std::move(target));
    }
  }
  // Catches a missing array and an empty one alike, since neither adds a target.
  if (p->targets.empty()) mod_manifest_fail("package has no [[target]] entries");
}

static void read_package(const toml::value& root, const std::filesystem::path& manifest_path, ModPackage* p,
                         ModPayloadCheck payloads) {
  *p = ModPackage{};
  // The range is tested below, after the channel; the full value is kept so
  // that no out-of-range number wraps into the range.
  const std::int64_t format_version = mod_toml_integer(root, "format_version");
  // 0 stands for unsupported until the test below. A direct cast would turn 4294967297 into 1 and
  // accept it; here it becomes 0.
  p->format_version = format_version >= 1 && format_version <= 9 ? std::uint32_t(format_version) : 0;
  p->id = mod_toml_string(root, "id");
  p->version = mod_toml_string(root, "version");
  p->name = mod_toml_string(root, "name");
  p->author = mod_toml_string_or(root, "author", "");
  read_author_links(root, p);
  p->description = mod_toml_string_or(root, "description", "");
  p->license = mod_toml_string_or(root, "license", "");
  p->source_name = mod_toml_string_or(root, "source_name", "");
  p->source_url = mod_toml_string_or(root, "source_url", "");
  // The link test and the default name apply only when a URL is given; a source name without a URL
  // is kept as it is.
  if (!p->source_url.empty()) {
    if (!mod_is_web_link(p->source_url)) mod_manifest_fail("source URL must use http or https");
    if (p->source_name.empty()) p->source_name = "Project page";
  }
  p->resolver = mod_toml_string_or(root, "resolver", "declarative");
  p->save_compatibility = mod_toml_string_or(root, "save_compatibility", "shared");
  // Without the key, the channel keeps the value that a fresh ModPackage has.
  if (root.contains("channel") && !mod_channel_parse(mod_toml_string(root, "channel"), &p->channel))
    mod_manifest_fail("channel must be stable, experimental or developer");
  // Must be the manifest's own folder; an installer that moves the folder afterwards has to set
  // root again.
  p->root = manifest_path.parent_path();

  // These tests wait until the fields above are read, so a bad author link is reported before a
  // bad format version or id. Moving a test changes which message a manifest with several errors
  // gets.
  if (p->format_version == 0) mod_manifest_fail("unsupported format_version");
  if (!mod_id_is_valid(p->id)) mod_manifest_fail("invalid package id");
  if (!mod_version_parse(p->version).valid) mod_manifest_fail("invalid semantic version");
  if (p->name.empty()) mod_manifest_fail("package name is empty");
  // Only the first eight characters, the length of "builtin:", are compared; a shorter text such
  // as "built" simply differs.
  if (p->resolver != "declarative" && p->resolver.compare(0, 8, "builtin:") != 0)
    mod_manifest_fail("resolver must be declarative or builtin:<id>");
  if (p->save_compatibility != "shared" && p->save_compatibility != "isolated")
    mod_manifest_fail("save_compatibility must be shared or isolated");

  p->prepare = mod_toml_lenient_string(root, "prepare", "");
  // An empty value passes under every accepted format version. As 9 is also the highest accepted,
  // a provider id needs exactly 9: with 8 even a valid id is refused.
  if (!p->prepare.empty() && (p->format_version < 9 || !mod_id_is_valid(p->prepare)))
    mod_manifest_fail("media preparation requires format_version 9 and a valid provider id");

  // All section readers fill the same record, so each can see what the earlier ones stored, and
  // the identity fields and root are set before the first of them. The order also decides which
  // section's error is reported. Only the overlay reader receives the payload mode.
  read_targets(root, p);
  mod_manifest_read_dependencies(root, p);
  mod_manifest_read_features(root, p);
  mod_manifest_read_options(root, p);
  mod_manifest_read_resources(root, p);
  mod_manifest_read_constraints(root, p);
  mod_manifest_read_requirements(root, p);
  mod_manifest_read_patches(root, p);
  mod_manifest_read_overlays(root, p, payloads);
  mod_manifest_read_plugins(root, p);
  mod_manifest_read_derived_discs(root, p);
}

bool ModPackageManager::read_manifest(const std::filesystem::path& manifest_path, ModPackage& package,
                                      std::string* error_text, ModPayloadCheck payloads,
                                      std::vector<std::string>* notes) {
  // The guard hands the parsed root to the lambda, so a file that does not parse yields neither
  // notes nor a filled record.
  return mod_toml_read_guarded(
      manifest_path,
      [&](const toml::value& root) {
        // Gathered before read_package, because a failure there leaves the lambda and would lose
        // the notes.
        if (notes != nullptr)
          for (std::string& n : mod_manifest_unknown_keys(root, manifest_path)) notes->push_back(std::move(n));
        // The record is reset first and then filled field by field, so a failure part way leaves
        // it incomplete.
        read_package(root, manifest_path, &package, payloads);
      },
      error_text);
}

}  // namespace TarnwickV4
