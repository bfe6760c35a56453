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

// One package version. Patches, overlays and derived discs are not read by
// this build: a manifest that declares any is refused (see read_manifest).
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
};

inline constexpr char k_mod_legacy_feature[] = "legacy";

}  // namespace TarnwickV4
