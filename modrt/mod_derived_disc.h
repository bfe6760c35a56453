// The derived disc a legacy mod package needs: its VCDIFF patch decoded
// against the stock image into the mods folder's cache, once per plan, and
// reused while the cached file still has the expected size and SHA-256.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_plan.h"

// The cache file of a plan: <mods root>/cache/<plan fingerprint>.bin.
std::filesystem::path mod_derived_cache_path(const std::filesystem::path& mods_root, const std::string& plan_name);

// Builds (or finds in the cache) the first derived disc of `plan` against the
// stock disc at `disc_path`. True with `*path` the cache file, or empty when
// the plan has none; false with `error` set. Prints the build and publish
// lines on standard output.
bool mod_derived_disc_build(const TarnwickV4::ModPlan& plan, const std::filesystem::path& mods_root,
                            const std::filesystem::path& disc_path, std::filesystem::path* path, std::string* error);
