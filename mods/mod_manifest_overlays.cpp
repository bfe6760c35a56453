// The "overlay" and "derived_disc" arrays of "manifest.toml": package files
// written over disc regions (hashed while the manifest is read, or only
// sized for the start-up catalog) and disc images rebuilt from a VCDIFF
// delta. Both name files inside the package folder; a name that reaches
// outside it, by spelling or through a link, is refused.
#include <cstdint>
#include <system_error>

#include "mods/mod_file.h"
#include "mods/mod_manifest_fields.h"
#include "mods/mod_options.h"
#include "mods/mod_text.h"

namespace TarnwickV4 {

namespace fs = std::filesystem;

// Whether `path`, once links are resolved, still lies inside `root`. A path
// that does not exist is left to the caller's own existence test.
static bool stays_inside(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return true;
  // Both sides are resolved, since the package folder may itself be reached through a link and
  // would then not match a resolved file path.
  const fs::path canon_root = fs::canonical(root, ec);
  if (ec) return false;
  const fs::path canon = fs::canonical(path, ec);
  if (ec) return false;
  // With root /mods/a, the file /mods/a/data/x gives "data/x" and passes. A link that leads to
  // /mods/b/x gives "../b/x", whose first part is "..", and is refused. An empty result means that
  // no relative path exists.
  const fs::path relative = canon.lexically_relative(canon_root);
  return !relative.empty() && !relative.is_absolute() && *relative.begin() != "..";
}

static bool is_sha256_or_empty(const std::string& text) { return text.empty() || mod_sha256_text_valid(text); }

// All three fields are required once the table is present. The package and feature ids are checked
// for their form only; whether such a package exists is not looked up here.
static void read_when_feature(const toml::value& t, const ModPackage& p, ModOverlay* o) {
  if (p.format_version < 4) mod_manifest_fail("overlay when_feature requires format_version 4");
  for (const std::string& key : mod_toml_sorted_keys(t))
    if (key != "package" && key != "feature" && key != "enabled")
      mod_manifest_fail("overlay when_feature has unknown field: " + key);
  o->when_feature_package = mod_toml_string(t, "package");
  o->when_feature_feature = mod_toml_string(t, "feature");
  o->when_feature_enabled = mod_toml_bool(t, "enabled");
  if (!mod_id_is_valid(o->when_feature_package) || !mod_id_is_valid(o->when_feature_feature))
    mod_manifest_fail("overlay when_feature references an invalid id");
  o->has_when_feature = true;
}

// Uses p's root, features, options and targets, so those must be filled before this runs. Each
// overlay is stored only after its own checks pass, and a throw leaves the earlier ones in p.
void mod_manifest_read_overlays(const toml::value& root, ModPackage* p, ModPayloadCheck payloads) {
  const toml::array* overlays = mod_toml_array(root, "overlay");
  if (overlays == nullptr) return;
  if (!mod_manifest_feature_style(root)) mod_manifest_fail("disc overlays require explicit [[feature]] ownership");
  std::int64_t index = 0;
  for (const toml::value& t : *overlays) {
    ModOverlay o;
    o.feature = mod_toml_string(t, "feature");
    if (mod_find_feature(p->features, o.feature) == nullptr) mod_manifest_fail("overlay references unknown feature");
    const std::string target = mod_toml_string(t, "target");
    if (target == "disc_raw") o.target = MOD_TARGET_DISC_RAW;
    else if (target == "disc_user") o.target = MOD_TARGET_DISC_USER;
    else mod_manifest_fail("overlay target must be disc_raw or disc_user");
    const std::int64_t offset = mod_toml_integer(t, "offset");
    // Tested before the cast, which would turn -1 into 18446744073709551615.
    if (offset < 0) mod_manifest_fail("overlay offset is negative");
    o.offset = std::uint64_t(offset);
    const std::string file = mod_toml_string(t, "file");
    // This test sees only the spelling of the name; stays_inside then resolves links on disk,
    // which the text alone cannot show.
    if (!mod_path_is_safe(file)) mod_manifest_fail("overlay file path is unsafe");
    o.path = p->root / file;
    if (!stays_inside(p->root, o.path)) mod_manifest_fail("overlay file path is unsafe");
    o.sha256 = mod_toml_string(t, "sha256");
    o.expected_sha256 = mod_toml_string_or(t, "expected_sha256", "");
    if (!mod_sha256_text_valid(o.sha256) || !is_sha256_or_empty(o.expected_sha256))
      mod_manifest_fail("overlay hashes must be lowercase SHA-256");
    std::string why;
    // In this mode only the file's size is taken. The sha256 text has passed the form check, but
    // the file's bytes are not compared with it.
    if (payloads == MOD_PAYLOADS_SIZED) {
      if (!mod_file_size_capped(o.path, &o.size, &why)) mod_manifest_fail(why);
      if (o.size == 0) mod_manifest_fail("overlay payload is empty");
    } else {
      // The bytes are read only to be hashed and are released at the end of this block; the
      // overlay keeps the path and the size.
      std::vector<std::uint8_t> payload;
      if (!mod_read_file_capped(o.path, &payload, &why)) mod_manifest_fail(why);
      if (payload.empty()) mod_manifest_fail("overlay payload is empty");
      if (mod_sha256_hex(payload) != o.sha256) mod_manifest_fail("overlay payload checksum failed");
      o.size = payload.size();
    }
    // Written as a subtraction so that the test itself cannot wrap, as offset + size could.
    if (o.offset > UINT64_MAX - o.size) mod_manifest_fail("overlay range overflows");
    // Without an "order" key an overlay takes its position in the array, so the third one gets 2.
    // The index also advances past entries that give their own order.
    o.order = mod_toml_lenient_integer(t, "order", index);
    mod_read_conditions(t, p->options, o.feature, &o.conditions, "overlay");
    if (t.contains("when_feature")) read_when_feature(toml::find(t, "when_feature"), *p, &o);
    p->overlays.push_back(std::move(o));
    ++index;
  }
  if (p->overlays.empty()) return;
  // Overlay offsets count from the start of a disc image, so each target must name its exact image
  // by hash. A package whose overlay array is empty has returned above and is not held to this.
  for (const ModTarget& target : p->targets)
    if (!mod_sha256_text_valid(target.disc_sha256))
      mod_manifest_fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

// Serves only packages without a "feature" key, which is why the conditions below are looked up
// under the implicit legacy feature. It needs p's root and options to be filled.
void mod_manifest_read_derived_discs(const toml::value& root, ModPackage* p) {
  const toml::array* discs = mod_toml_array(root, "derived_disc");
  if (discs == nullptr) return;
  if (mod_manifest_feature_style(root))
    mod_manifest_fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
  for (const toml::value& t : *discs) {
    ModDerivedDisc d;
    d.kind = mod_toml_lenient_string(t, "kind", "vcdiff");
    const std::string patch = mod_toml_string(t, "patch");
    d.patch_sha256 = mod_toml_string(t, "patch_sha256");
    d.output_size = mod_toml_integer(t, "output_size");
    d.output_sha256 = mod_toml_string(t, "output_sha256");
    if (d.kind != "vcdiff") mod_manifest_fail("derived_disc kind must be vcdiff");
    // The path reaches the decoder's command line: one that reads as an
    // option is refused with the rest.
    if (!mod_path_is_safe(patch) || patch.front() == '-') mod_manifest_fail("derived_disc patch path is unsafe");
    d.patch = p->root / patch;
    if (!stays_inside(p->root, d.patch)) mod_manifest_fail("derived_disc patch path is unsafe");
    if (!mod_sha256_text_valid(d.patch_sha256) || !mod_sha256_text_valid(d.output_sha256))
      mod_manifest_fail("derived_disc hashes must be lowercase SHA-256");
    // Has to come before the cast in the next test: a negative size would turn into a huge
    // unsigned one and be reported as too large instead.
    if (d.output_size < 1) mod_manifest_fail("derived_disc output_size must be positive");
    if (std::uint64_t(d.output_size) > k_mod_derived_disc_max_bytes)
      mod_manifest_fail("derived_disc output_size is larger than a CD image (1058400000 bytes)");
    mod_read_conditions(t, p->options, k_mod_legacy_feature, &d.conditions, "derived_disc");
    // The first condition is also copied into the single when_option and when_value fields; the
    // full set stays in conditions. With no conditions the two fields are left as they were.
    if (!d.conditions.empty()) {
      d.when_option = d.conditions.begin()->first;
      d.when_value = d.conditions.begin()->second;
    }
    std::error_code ec;
    // stays_inside lets a path that does not exist pass, so this is where a missing patch file is
    // caught. A folder fails too, and so does a path whose status cannot be read. The file's
    // content is not hashed here.
    if (!fs::is_regular_file(d.patch, ec)) mod_manifest_fail("derived_disc patch asset is missing: " + patch);
    p->derived_discs.push_back(std::move(d));
  }
}

}  // namespace TarnwickV4
