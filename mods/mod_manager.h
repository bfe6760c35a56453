// The mod package manager: the mods root, the catalog of every package
// version in the store, the user's selection, and the texts about manifests
// the last scan did not take.
//
// Store below the root: "bundled/<id>/<version>/manifest.toml" ships with the
// game (origin 0), "installed/<id>/<version>/manifest.toml" was installed by
// the user (origin 1); the legacy "packages/<id>/<version>" is moved into
// "installed" at every scan. A scan never reads a folder that lies outside
// its store folder once links are resolved.
//
// Operations answer true or false with an optional error text; nothing
// throws out of them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_selection.h"

namespace TarnwickV4 {

struct ModPlan;

// Package id -> version text -> record, both in byte order of the texts.
using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;

class ModPackageManager {
 public:
  // mod_manager_init: developer features allowed, everything empty.
  explicit ModPackageManager(std::filesystem::path root = {});

  // Replaces the root and empties the catalog and the selection (the
  // ignored texts and the developer flag stay).
  void mod_manager_set_root(std::filesystem::path root);
  std::filesystem::path mod_bundled_dir() const { return root / "bundled"; }
  std::filesystem::path mod_installed_dir() const { return root / "installed"; }

  // Rebuilds the catalog, the ignored texts and the scan notes from the
  // store. False with "cannot scan packages: <system text>" when a store
  // folder cannot be read.
  bool mod_scan_packages(std::string* error = nullptr);
  // Moves "packages/<id>/<version>" into "installed"; what it cannot move
  // stays and is reported among the ignored texts.
  void mod_migrate_legacy_packages();
  // Adds the package versions of one store folder with the given origin.
  bool mod_scan_dir(const std::filesystem::path& folder, std::uint32_t origin, std::string* error = nullptr);
  // Drops developer-channel features and what belongs to them; true when a
  // feature remains.
  static bool mod_strip_developer_features(ModPackage& package);

  // Reads and checks one "manifest.toml" into `package`. On failure false
  // with "<manifest path>: <message>" (one line, the path named once);
  // `package` is then to be discarded. `notes`, when given, receives one
  // text per key or table no reader looks up ("<manifest path> line <n>:
  // unknown key [[feature]] defualt_enabled; ignored"), whether or not the
  // read succeeds, once the file has parsed.
  // MOD_PAYLOADS_HASHED reads and hashes every overlay payload; the start-up
  // catalog scan takes MOD_PAYLOADS_SIZED, which only checks each payload's
  // presence and size, so a package that is installed but not selected
  // costs no reading of its payloads: resolution reads and hashes those of
  // the selected packages when it takes them.
  static bool read_manifest(const std::filesystem::path& manifest_path, ModPackage& package,
                            std::string* error_text = nullptr, ModPayloadCheck payloads = MOD_PAYLOADS_HASHED,
                            std::vector<std::string>* notes = nullptr);

  // The plan of the selection for one game image (mods/mod_resolve.cpp):
  // the active versions in dependency order and what they write, or every
  // problem found. Reads the manager only.
  ModPlan resolve(const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256,
                  bool skip_preparer_resources = false) const;

  std::filesystem::path root;
  bool allow_developer_features = true;
  std::vector<std::string> ignored_manifests;
  // What the last scan passed over or did not understand, one text each, in
  // the order met: unknown manifest keys (see read_manifest), a package
  // folder without manifest.toml, a manifest outside a version folder, a
  // ZIP archive where packages go.
  std::vector<std::string> scan_notes;
  ModCatalog catalog;
  std::map<std::string, ModSelection> selections;
  std::map<std::string, std::filesystem::path> source_bindings;
};

}  // namespace TarnwickV4
