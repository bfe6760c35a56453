// The derived disc a legacy mod package needs: its VCDIFF patch decoded
// against the stock image into the mods folder's cache, once per plan, and
// reused while the cached file still has the expected size and SHA-256.
#pragma once

#include <filesystem>
#include <string>

#include "core/types.h"
#include "mods/mod_plan.h"

// A derived disc may be larger than the stock disc's data file by at most
// this much, and never larger than a 100-minute CD of raw sectors.
constexpr u64 MOD_DERIVED_GROWTH_BYTES = 64ull << 20;
constexpr u64 MOD_DERIVED_CD_MAX_BYTES = TarnwickV4::k_mod_derived_disc_max_bytes;

// The largest output size a derived disc of a stock data file of
// `stock_size` bytes may declare.
u64 mod_derived_size_limit(u64 stock_size);

// The cache file of a plan: <mods root>/cache/<plan fingerprint>.bin.
std::filesystem::path mod_derived_cache_path(const std::filesystem::path& mods_root, const std::string& plan_name);

// Builds (or finds in the cache) the first derived disc of `plan` against the
// stock disc at `disc_path`. A declared output size beyond
// mod_derived_size_limit of the stock data file is refused before the cache
// is read or the decoder starts. True with `*path` the cache file, or empty when
// the plan has none; false with `error` set. Prints the build and publish
// lines on standard output.
bool mod_derived_disc_build(const TarnwickV4::ModPlan& plan, const std::filesystem::path& mods_root,
                            const std::filesystem::path& disc_path, std::filesystem::path* path, std::string* error);

// Removes from <mods root>/cache every derived disc but `keep` (a cache file
// path, or empty to keep none), and the temporary files of builds whose
// process has ended; one line on standard output per removed file. Files the
// cache did not name itself, links and folders are left alone.
void mod_derived_cache_prune(const std::filesystem::path& mods_root, const std::filesystem::path& keep);
