// The derived disc of a legacy mod package, built into the cache.
#include "modrt/mod_derived_disc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <system_error>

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

bool mod_derived_disc_build(const ModPlan& plan, const fs::path& mods_root, const fs::path& disc_path, fs::path* path,
                            std::string* error) {
  if (path != nullptr) path->clear();
  if (plan.derived_discs.empty()) return true;
  const ModPlanDerivedDisc& d = plan.derived_discs.front();
  std::string digest;
  if (!file_sha256(d.patch, &digest) || digest != d.patch_sha256)
    return fail(error, d.package + ": derived-disc patch checksum failed");
  if (!hex64(plan.fingerprint)) return fail(error, d.package + ": derived disc needs a resolved plan");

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
