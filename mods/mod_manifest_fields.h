// Reading the mod package manager's TOML files (manifests and the state
// file): keys of a table under the three presence rules (required, optional,
// lenient), raising an error, the guarded read that turns every error into
// "<path>: <message>"; and, for manifests, the condition block that
// requirements and plug-ins carry and the section readers read_manifest
// calls in order. Errors are thrown as std::runtime_error and caught only by
// the guarded read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <toml.hpp>

#include "mods/mod_package.h"

namespace TarnwickV4 {

[[noreturn]] void mod_manifest_fail(const std::string& message);

// Reads the TOML file at `path` and hands its root to `read`. Every error
// raised on the way, the library's own included, ends here: false with
// "<path>: <message>" in `error` (when given), the message one line that
// begins with "line <n>: " when the error points at a line, and names the
// path no second time.
bool mod_toml_read_guarded(const std::filesystem::path& path, const std::function<void(const toml::value&)>& read,
                           std::string* error);

// Required: present with the type, else the TOML library's error.
std::string mod_toml_string(const toml::value& table, const char* key);
std::int64_t mod_toml_integer(const toml::value& table, const char* key);
bool mod_toml_bool(const toml::value& table, const char* key);
// Optional: the default when absent; present with another type is the
// library's error.
std::string mod_toml_string_or(const toml::value& table, const char* key, const std::string& fallback);
// Lenient: the default when absent or of another type.
std::string mod_toml_lenient_string(const toml::value& table, const char* key, const std::string& fallback);
bool mod_toml_lenient_bool(const toml::value& table, const char* key, bool fallback);
std::int64_t mod_toml_lenient_integer(const toml::value& table, const char* key, std::int64_t fallback);
// An optional array (null when absent; another type is the library's error).
const toml::array* mod_toml_array(const toml::value& table, const char* key);
// The keys of a table in byte order.
std::vector<std::string> mod_toml_sorted_keys(const toml::value& table);

// Collects "when_option"/"when_value" and the "when" table of an element
// into `conditions`; every option must be an option of `feature` and every
// value valid for it. Messages begin with `context` ("requirement",
// "plugin", ...).
void mod_read_conditions(const toml::value& element, const std::vector<ModOption>& options,
                         const std::string& feature, ModConditions* conditions, const std::string& context);

// Section readers, in the order read_manifest runs them.
void mod_manifest_read_dependencies(const toml::value& root, ModPackage* package);
void mod_manifest_read_features(const toml::value& root, ModPackage* package);
void mod_manifest_read_options(const toml::value& root, ModPackage* package);
void mod_manifest_read_resources(const toml::value& root, ModPackage* package);
void mod_manifest_read_constraints(const toml::value& root, ModPackage* package);
void mod_manifest_read_requirements(const toml::value& root, ModPackage* package);
void mod_manifest_read_patches(const toml::value& root, ModPackage* package);
void mod_manifest_read_overlays(const toml::value& root, ModPackage* package, ModPayloadCheck payloads);
void mod_manifest_read_plugins(const toml::value& root, ModPackage* package);
void mod_manifest_read_derived_discs(const toml::value& root, ModPackage* package);

// One note per key or table of a manifest that no reader looks up, in line
// order: "<path> line <n>: unknown key [[feature]] defualt_enabled; ignored".
std::vector<std::string> mod_manifest_unknown_keys(const toml::value& root, const std::filesystem::path& path);

// Whether the package declares its own features (the root has "feature").
bool mod_manifest_feature_style(const toml::value& root);

}  // namespace TarnwickV4
