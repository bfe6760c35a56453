// The record of one mod package version as its manifest describes it, with
// the records of its sections. Filled and checked by read_manifest; every
// later stage relies on what the reader checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace TarnwickV4 {

enum ModOptionType : std::uint32_t {
  MOD_OPTION_BOOLEAN = 0,
  MOD_OPTION_CHOICE = 1,
  MOD_OPTION_INTEGER = 2,
};

enum ModConstraintKind : std::uint32_t {
  MOD_CONSTRAINT_ORDERED_INTEGER = 0,
  MOD_CONSTRAINT_REQUIRES_FEATURE = 1,
};

enum ModConstraintDirection : std::uint32_t {
  MOD_DIRECTION_NONDECREASING = 0,
  MOD_DIRECTION_NONINCREASING = 1,
};

// Where a package version was found in the store.
enum ModOrigin : std::uint32_t {
  MOD_ORIGIN_BUNDLED = 0,
  MOD_ORIGIN_INSTALLED = 1,
};

// The largest image a derived disc may declare: a 100-minute CD of raw
// 2352-byte sectors.
inline constexpr std::uint64_t k_mod_derived_disc_max_bytes = 100ull * 60 * 75 * 2352;

// How a manifest read treats overlay payloads: read and hashed against the
// manifest, or only checked to be there with their size (resolution hashes
// them when a selection takes them).
enum ModPayloadCheck : std::uint32_t {
  MOD_PAYLOADS_HASHED = 0,
  MOD_PAYLOADS_SIZED = 1,
};

// Option id -> the value it must have, in byte order of the ids.
using ModConditions = std::map<std::string, std::string>;

struct ModAuthorLink {
  std::string name;
  std::string url;
};

struct ModTarget {
  std::string game_id;      // never empty
  std::string exe_sha256;   // empty: any executable
  std::string disc_sha256;  // empty: any disc
};

struct ModDependency {
  std::string id;
  std::string version = "*";  // a version requirement, read by the selection checks
};

struct ModFeature {
  std::string id;
  std::string name;
  std::string author;
  std::string description;
  std::string group = "General";
  std::uint32_t channel = 0;  // ModChannel
  bool default_enabled = false;
  bool hidden = false;
  bool implicit = false;  // the one "legacy" feature of a package without [[feature]]
};

struct ModOptionChoice {
  std::string value;
  std::string label;
};

struct ModOption {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group = "General";
  std::uint32_t type = MOD_OPTION_BOOLEAN;  // ModOptionType
  std::string default_value;  // canonical text: "true"/"false", a choice value, decimal
  std::int64_t min = 0;
  std::int64_t max = 0;
  std::int64_t step = 1;
  std::vector<ModOptionChoice> choices;
  std::string disabled_by;  // a boolean option of the same feature, or empty
};

struct ModResource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string file_patterns;     // stored as written, for a file picker
  std::string file_description;  // stored as written, for a file picker
  std::string format = "file";   // "file", "folder", "directory", "psx-disc", "n64-rom"
  bool required = false;
  std::uint64_t size = 0;  // verified media: exact byte size
  std::string sha256;      // verified media: lower-case SHA-256 text
  std::string shared_source;
  bool input_only = false;
  bool hidden = false;
  std::string default_path;  // package-relative, or empty
};

struct ModConstraint {
  std::string feature;
  std::uint32_t kind = MOD_CONSTRAINT_ORDERED_INTEGER;     // ModConstraintKind
  std::uint32_t direction = MOD_DIRECTION_NONDECREASING;  // ModConstraintDirection
  std::vector<std::string> options;  // ordered_integer: option ids in file order
  std::string requires_feature;      // requires_feature: a feature of this package
  std::string requires_option;       // or empty
  std::string requires_value;        // or empty
};

struct ModRequirement {
  std::string feature;
  std::string package;
  std::string version = "*";
  std::string requires_feature;
  ModConditions conditions;
};

struct ModPlugin {
  std::string feature;
  std::string id;  // a handler id
  ModConditions conditions;
  std::int64_t order = 0;
  bool local_view = false;  // at most one of the three netplay roles is set
  bool input = false;
  bool host_output = false;
};

// Where a patch writes: the main executable in guest memory (by guest
// address) or the disc image (by byte offset in raw 2352-byte sectors, or in
// 2048-byte user-data sectors).
enum ModPatchTarget : std::uint32_t {
  MOD_TARGET_MAIN_EXE = 0,
  MOD_TARGET_DISC_RAW = 1,
  MOD_TARGET_DISC_USER = 2,
};

enum ModIntegerOp : std::uint32_t {
  MOD_OP_EQ = 0,
  MOD_OP_NE = 1,
  MOD_OP_LT = 2,
  MOD_OP_LE = 3,
  MOD_OP_GT = 4,
  MOD_OP_GE = 5,
};

// One field of a sparse patch: literal bytes, or an integer option's value
// (plus the addend) encoded at `offset` within the guard.
struct ModPatchField {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> replace;  // literal field only
  std::string option;                 // dynamic field only
  std::uint32_t encoding = 0;         // ModEncoding
  std::int64_t addend = 0;

  bool operator==(const ModPatchField&) const = default;
};

// Guarded bytes replaced literally, by an encoded option value, or by sparse
// fields. The guard `expected` must be present before anything is written.
struct ModPatch {
  std::string feature;
  std::uint32_t target = MOD_TARGET_MAIN_EXE;  // ModPatchTarget
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> expected;  // never empty
  std::vector<std::uint8_t> replace;   // literal patch only
  std::string replace_option;          // option-valued patch only
  std::uint32_t encoding = 0;          // ModEncoding
  std::uint64_t replace_offset = 0;
  std::int64_t addend = 0;
  bool omit_when_default = false;
  std::string when_option;  // first entry of `conditions`, or empty
  std::string when_value;
  ModConditions conditions;
  bool has_when_integer = false;
  std::string when_integer_option;
  std::uint32_t when_integer_op = MOD_OP_EQ;  // ModIntegerOp
  std::int64_t when_integer_value = 0;
  std::vector<ModPatchField> fields;  // sparse patch only
  std::int64_t order = 0;

  bool operator==(const ModPatch&) const = default;
};

// A file of the package written over a region of the disc image. The
// payload is hashed when the manifest is read; only its size and hash are
// kept.
struct ModOverlay {
  std::string feature;
  std::uint32_t target = MOD_TARGET_DISC_RAW;  // disc_raw or disc_user
  std::uint64_t offset = 0;
  std::filesystem::path path;  // the package folder joined with "file"
  std::string sha256;
  std::string expected_sha256;  // or empty
  std::uint64_t size = 0;
  ModConditions conditions;
  bool has_when_feature = false;
  std::string when_feature_package;
  std::string when_feature_feature;
  bool when_feature_enabled = false;
  std::int64_t order = 0;
};

// A whole disc image rebuilt from the stock one by a VCDIFF delta shipped
// with a legacy package.
struct ModDerivedDisc {
  std::string kind = "vcdiff";
  std::filesystem::path patch;  // the package folder joined with "patch"
  std::string patch_sha256;
  std::int64_t output_size = 0;
  std::string output_sha256;
  std::string when_option;
  std::string when_value;
  ModConditions conditions;  // options of the "legacy" feature
};

// One package version.
struct ModPackage {
  std::uint32_t format_version = 0;  // 1 to 9
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::vector<ModAuthorLink> author_links;
  std::string description;
  std::string license;
  std::string source_name;
  std::string source_url;
  std::string resolver = "declarative";  // or "builtin:<id>"
  std::string prepare;                   // trusted media preparer id, or empty
  std::string save_compatibility = "shared";
  std::uint32_t channel = 0;                  // ModChannel
  std::uint32_t origin = MOD_ORIGIN_INSTALLED;  // set by the store
  std::filesystem::path root;                 // folder that holds the manifest
  std::vector<ModTarget> targets;
  std::vector<ModDependency> dependencies;
  std::vector<std::string> conflicts;
  std::vector<ModFeature> features;
  std::vector<ModOption> options;
  std::vector<ModConstraint> constraints;
  std::vector<ModRequirement> requirements;
  std::vector<ModPlugin> plugins;
  std::vector<ModResource> resources;
  std::vector<ModPatch> patches;
  std::vector<ModOverlay> overlays;
  std::vector<ModDerivedDisc> derived_discs;
};

inline constexpr char k_mod_legacy_feature[] = "legacy";

}  // namespace TarnwickV4
