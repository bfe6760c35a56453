// The derived disc of a legacy mod package, built into the cache.
#include "modrt/mod_derived_disc.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "modrt/mod_decoder.h"
#include "platform/hash.h"

namespace fs = std::filesystem;
using TarnwickV4::ModPlan;
using TarnwickV4::ModPlanDerivedDisc;

static bool file_sha256(const fs::path& path, std::string* hex) {
  u8 digest[32];
  if (sha256_file(path, digest) != SHA256_FILE_OK) return false;
  char text[65];
  util_sha256_hex(digest, text);
  *hex = text;
  return true;
}

// The decoder's output reaches the device before it is published under the
// cache name, so a crash cannot leave a cache file of the right size with
// lost content.
static void sync_file(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

static bool hex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

fs::path mod_derived_cache_path(const fs::path& mods_root, const std::string& plan_name) {
  return mods_root / "cache" / (plan_name + ".bin");
}

// A cached file is reused only when both its size and its content are the
// ones the package declares.
static bool cache_usable(const fs::path& cache, const ModPlanDerivedDisc& d) {
  if (!mod_derived_size_ok(cache, d.output_size)) return false;
  std::string digest;
  return file_sha256(cache, &digest) && digest == d.output_sha256;
}

static bool fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

u64 mod_derived_size_limit(u64 stock_size) {
  if (stock_size >= MOD_DERIVED_CD_MAX_BYTES) return MOD_DERIVED_CD_MAX_BYTES;
  const u64 grown = stock_size + MOD_DERIVED_GROWTH_BYTES;
  return grown < MOD_DERIVED_CD_MAX_BYTES ? grown : MOD_DERIVED_CD_MAX_BYTES;
}

// The declared output size must be one a patch of the user's stock disc can
// honestly produce: a derived disc is that disc, edited, so it may grow by a
// bounded amount and never past what a CD holds. Checked before the cache is
// read or the decoder runs, so a manifest cannot make either fill the disk.
static bool output_size_allowed(const ModPlanDerivedDisc& d, const fs::path& disc_path, std::string* error) {
  std::string why;
  const fs::path source = mod_disc_source_image(disc_path, &why);
  if (source.empty()) return fail(error, why);
  std::error_code ec;
  const std::uintmax_t stock = fs::file_size(source, ec);
  if (ec) return fail(error, "cannot read the stock disc " + source.string() + ": " + ec.message());
  const u64 limit = mod_derived_size_limit(u64(stock));
  if (d.output_size <= limit) return true;
  return fail(error, d.package + ": derived disc output_size " + std::to_string(d.output_size) +
                         " is larger than this stock disc allows (" + std::to_string(limit) + " bytes: " +
                         std::to_string(u64(stock)) + " plus 64 MiB, at most a 100-minute CD)");
}

bool mod_derived_disc_build(const ModPlan& plan, const fs::path& mods_root, const fs::path& disc_path, fs::path* path,
                            std::string* error) {
  if (path != nullptr) path->clear();
  if (plan.derived_discs.empty()) return true;
  const ModPlanDerivedDisc& d = plan.derived_discs.front();
  std::string digest;
  if (!file_sha256(d.patch, &digest) || digest != d.patch_sha256)
    return fail(error, d.package + ": derived-disc patch checksum failed");
  if (!hex64(plan.fingerprint)) return fail(error, d.package + ": derived disc needs a resolved plan");
  if (!output_size_allowed(d, disc_path, error)) return false;

  const fs::path folder = mods_root / "cache";
  const fs::path cache = mod_derived_cache_path(mods_root, plan.fingerprint);
  if (cache_usable(cache, d)) {
    if (path != nullptr) *path = cache;
    return true;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(error, "cannot create derived-disc cache: " + ec.message());

  const fs::path decoder = mod_decoder_path(mods_root);
  if (!fs::is_regular_file(decoder, ec))
    return fail(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string());
  std::string why;
  const fs::path source = mod_disc_source_image(disc_path, &why);
  if (source.empty()) return fail(error, why);

  const fs::path temp = folder / (plan.fingerprint + ".tmp." + std::to_string(static_cast<long>(getpid())));
  fs::remove(temp, ec);
  std::printf("tarnwick: building derived disc for %s...\n", d.package.c_str());
  std::fflush(stdout);
  if (!mod_xdelta3_run(decoder, source, d.patch, temp, d.output_size, mod_decoder_seconds(), &why)) {
    fs::remove(temp, ec);
    return fail(error, why);
  }
  if (!mod_derived_size_ok(temp, d.output_size)) {
    fs::remove(temp, ec);
    return fail(error, d.package + ": derived disc has the wrong output size");
  }
  if (!file_sha256(temp, &digest) || digest != d.output_sha256) {
    fs::remove(temp, ec);
    return fail(error, d.package + ": derived disc checksum failed");
  }
  sync_file(temp);
  fs::rename(temp, cache, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(cache, ignored);
    ec.clear();
    fs::rename(temp, cache, ec);
    if (ec) {
      const std::string message = ec.message();
      fs::remove(temp, ignored);
      return fail(error, "cannot publish derived-disc cache: " + message);
    }
  }
  std::printf("tarnwick: cached derived disc %s\n", cache.string().c_str());
  std::fflush(stdout);
  if (path != nullptr) *path = cache;
  return true;
}

// A name the cache itself gives: 64 hexadecimal digits and ".bin", or the
// same digits, ".tmp." and a process id.
static bool cache_entry(const std::string& name, long* pid) {
  *pid = 0;
  if (name.size() < 68 || !hex64(name.substr(0, 64))) return false;
  const std::string rest = name.substr(64);
  if (rest == ".bin") return true;
  if (rest.rfind(".tmp.", 0) != 0 || rest.size() == 5 || rest.size() > 15) return false;
  long v = 0;
  for (std::size_t i = 5; i < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
    v = v * 10 + (rest[i] - '0');
  }
  *pid = v;
  return v > 0;
}

void mod_derived_cache_prune(const fs::path& mods_root, const fs::path& keep) {
  const fs::path folder = mods_root / "cache";
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  std::vector<fs::path> stale;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    long pid = 0;
    const std::string name = e.path().filename().string();
    if (!cache_entry(name, &pid)) continue;
    std::error_code lec;
    if (!fs::is_regular_file(e.symlink_status(lec)) || lec) continue;
    if (pid != 0) {
      // A build of a process that is still running is not touched.
      if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    } else if (!keep.empty() && e.path().filename() == keep.filename()) {
      continue;
    }
    stale.push_back(e.path());
  }
  std::sort(stale.begin(), stale.end());
  for (const fs::path& p : stale) {
    std::error_code rec;
    const std::uintmax_t size = fs::file_size(p, rec);
    if (!fs::remove(p, rec) || rec) continue;
    std::printf("tarnwick: removed derived disc cache %s (%llu bytes; its plan is no longer selected)\n",
                p.string().c_str(), static_cast<unsigned long long>(size));
  }
  std::fflush(stdout);
}
