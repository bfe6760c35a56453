// Arbitrary bytes as "manifest.toml": the reader never throws, every failure
// is "<path>: <message>", and a package it takes keeps the rules later
// stages rely on (valid ids and version, targets, features, option defaults
// valid for their options, references inside the package).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mods/mod_manager.h"
#include "mods/mod_options.h"
#include "mods/mod_text.h"
#include "mods/mod_version.h"
#include "tests/fuzz/fuzz_scratch.h"

using namespace TarnwickV4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path path = tw_fuzz::write_input("manifest.toml", data, size);
  ModPackage p;
  std::string error;
  // The start-up catalog's read, which sizes overlay payloads without
  // hashing them, takes every package the full read takes, with the same
  // sizes (an overlay may name the manifest itself as its payload).
  ModPackage sized;
  std::string sized_error;
  const bool sized_ok = ModPackageManager::read_manifest(path, sized, &sized_error, MOD_PAYLOADS_SIZED);
  if (!sized_ok && sized_error.rfind(path.string() + ": ", 0) != 0) abort();
  if (!ModPackageManager::read_manifest(path, p, &error)) {
    if (error.rfind(path.string() + ": ", 0) != 0) abort();
    return 0;
  }
  if (!sized_ok || sized.overlays.size() != p.overlays.size()) abort();
  for (std::size_t i = 0; i < p.overlays.size(); ++i)
    if (sized.overlays[i].size != p.overlays[i].size || p.overlays[i].size == 0) abort();
  for (const ModDerivedDisc& d : p.derived_discs)
    if (d.output_size < 1 || std::uint64_t(d.output_size) > k_mod_derived_disc_max_bytes) abort();
  if (!error.empty() || p.format_version < 1 || p.format_version > 9) abort();
  if (!mod_id_is_valid(p.id) || !mod_version_parse(p.version).valid || p.name.empty()) abort();
  if (p.targets.empty() || p.features.empty()) abort();
  for (const ModTarget& t : p.targets)
    if (t.game_id.empty()) abort();
  for (const ModFeature& f : p.features)
    if (!mod_id_is_valid(f.id) || f.name.empty()) abort();
  for (const ModOption& o : p.options)
    if (mod_find_feature(p.features, o.feature) == nullptr || !mod_option_value_valid(o, o.default_value)) abort();
  for (const ModResource& r : p.resources)
    if (!r.default_path.empty() && !mod_path_is_safe(r.default_path)) abort();
  for (const ModRequirement& r : p.requirements)
    for (const auto& [option, value] : r.conditions) {
      const ModOption* o = mod_find_option(p.options, r.feature, option);
      if (o == nullptr || !mod_option_value_valid(*o, value)) abort();
    }
  for (const ModPlugin& g : p.plugins)
    if (!mod_id_is_valid(g.id) || int(g.local_view) + int(g.input) + int(g.host_output) > 1) abort();
  return 0;
}
