// The derived disc a legacy mod package needs: its VCDIFF patch decoded
// against the stock image into the mods folder's cache, once per plan, and
// reused while the cached file still has the expected size and SHA-256.
#pragma once

#include <filesystem>
#include <memory>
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

// A patch may be larger than the disc it builds by at most this much: a
// VCDIFF delta that spells out every byte of its output needs little more.
constexpr u64 MOD_DERIVED_PATCH_MARGIN_BYTES = 64ull << 20;

// The largest patch a derived disc of `output_size` bytes may have.
u64 mod_derived_patch_size_limit(u64 output_size);

// The cache file of a plan: <mods root>/cache/<plan fingerprint>.bin.
std::filesystem::path mod_derived_cache_path(const std::filesystem::path& mods_root, const std::string& plan_name);

// A file held open by its descriptor for as long as anything may read it,
// closed with its last holder. The disc readers open it as path(),
// "/proc/self/fd/<n>", which reaches this very file whatever is renamed
// over its name in the cache meanwhile: the disc that was verified is the
// disc that is mounted.
class mod_held_file {
 public:
  explicit mod_held_file(int fd) : fd_(fd) {}
  ~mod_held_file();
  mod_held_file(const mod_held_file&) = delete;
  mod_held_file& operator=(const mod_held_file&) = delete;
  int fd() const { return fd_; }
  std::string path() const;

 private:
  int fd_;
};

// Builds (or finds in the cache) the first derived disc of `plan` against the
// stock disc at `disc_path`. A declared output size beyond
// mod_derived_size_limit of the stock data file is refused before the cache
// is read or the decoder starts. The cache folder must be this user's and
// is kept closed to others; a cache file that is a link, not a regular file
// or another user's is refused with its path, as is a patch that is not a
// regular file (links are not followed) or one larger than
// mod_derived_patch_size_limit. A cached disc is reused when its own size
// and SHA-256 are the declared ones, without reading the patch; for a build
// the patch is hashed on the descriptor the decoder then reads (before the
// cache folder is made or the decoder looked for), the decoder writes into
// a temporary this process created (O_EXCL, an unpredictable name, mode
// 0600), and the disc is hashed on the descriptor that `*file` keeps open.
// An exit signal during the build ends the decoder's group and removes the
// temporary. True with `*path` the cache file and `*file` the verified disc,
// or both empty when the plan has none; false with `error` set. Prints the build and publish lines on
// standard output.
bool mod_derived_disc_build(const TarnwickV4::ModPlan& plan, const std::filesystem::path& mods_root,
                            const std::filesystem::path& disc_path, std::filesystem::path* path,
                            std::shared_ptr<const mod_held_file>* file, std::string* error);

// Removes from <mods root>/cache every derived disc but `keep` (a cache file
// path, or empty to keep none), and the temporary files of builds whose
// process has ended; one line on standard output per removed file. Files the
// cache did not name itself, links and folders are left alone. Temporaries
// are named <plan>.tmp.<process id>.<16 hexadecimal digits> (and, from
// earlier versions, <plan>.tmp.<process id>).
void mod_derived_cache_prune(const std::filesystem::path& mods_root, const std::filesystem::path& keep);
