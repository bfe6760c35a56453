// The mod plan: what the selected mods will do to one game image (active
// package versions, guarded writes, overlays, derived disc, plug-ins,
// resources) or why they cannot, and the canonical text whose SHA-256 is the
// plan's fingerprint. Two machines that resolve the same mods for the same
// disc get the same text; netplay compares fingerprints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_selection.h"
#include "mods/mod_validate.h"

namespace TarnwickV4 {

// Bytes written at `offset` within a sparse write's guard.
struct ModPlanPiece {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;  // never empty

  bool operator==(const ModPlanPiece&) const = default;
};

// A guarded write: full (the whole guard replaced) or sparse (only pieces).
struct ModPlanWrite {
  std::uint32_t target = MOD_TARGET_MAIN_EXE;  // ModPatchTarget
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> guard;        // never empty
  std::vector<std::uint8_t> replacement;  // full write only, as long as the guard
  std::vector<ModPlanPiece> pieces;       // sparse write only, by offset, disjoint
  std::string package;
  std::string feature;

  bool operator==(const ModPlanWrite&) const = default;
};

struct ModPlanOverlay {
  std::uint32_t target = MOD_TARGET_DISC_RAW;
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> data;
  std::string sha256;
  std::string expected_sha256;
  std::string package;
  std::string feature;
};

struct ModPlanDerivedDisc {
  std::string kind = "vcdiff";
  std::filesystem::path patch;
  std::string patch_sha256;
  std::uint64_t output_size = 0;
  std::string output_sha256;
  std::string package;  // the feature is always "legacy"
};

struct ModPlanPlugin {
  std::string id;
  std::string package;
  std::string feature;
  bool local_view = false;
  bool input = false;
  bool host_output = false;
};

struct ModPlanResource {
  std::string package;
  std::string feature;
  std::string resource;
  std::filesystem::path path;
  std::string format;
  std::string sha256;  // verified media only
  std::shared_ptr<const std::vector<std::uint8_t>> media;  // verified media only, shared
};

struct ModPlan {
  bool ok = false;
  std::string fingerprint;  // set only when ok
  std::vector<const ModPackage*> packages;  // into the catalog, in dependency order
  std::vector<ModPlanWrite> writes;
  std::vector<ModPlanOverlay> overlays;
  std::vector<ModPlanDerivedDisc> derived_discs;
  std::vector<ModPlanPlugin> plugins;
  std::vector<ModPlanResource> resources;
  std::vector<ModPlanConflict> conflicts;
  std::vector<ModAutoEnabledFeature> auto_enabled;
  std::map<std::string, ModSelection> selections;  // the effective selection, when ok
  std::vector<std::string> errors;
};

// Two lower-case hex digits per byte, no separators.
std::string mod_hex_bytes(const std::vector<std::uint8_t>& bytes);
// "main_exe" for 0, "disc_raw" for 1, "disc_user" for anything else.
const char* mod_target_name(std::uint32_t target);

// The canonical text of a plan resolved for the disc `disc_sha256`: one line
// per package, feature state, option value, write, overlay, derived disc,
// plug-in and resource, each ended by a line feed. Free texts are written as
// they are unless they hold "%", ":", "=", ",", CR or LF: those bytes are
// written as "%" and two lower-case hex digits, so that no two different
// plans share a text.
std::string mod_plan_text(const ModPlan& plan, std::string_view disc_sha256);
// Sets `fingerprint` to the SHA-256 text of the plan's text.
void mod_plan_set_fingerprint(ModPlan& plan, std::string_view disc_sha256);

}  // namespace TarnwickV4
