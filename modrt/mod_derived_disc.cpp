// The derived disc of a legacy mod package, built into the cache.
#include "modrt/mod_derived_disc.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>
#include <vector>

#include "modrt/mod_decoder.h"
#include "modrt/mod_private_folder.h"
#include "platform/file_read.h"
#include "platform/hash.h"

namespace fs = std::filesystem;
using TarnwickV4::ModPlan;
using TarnwickV4::ModPlanDerivedDisc;

namespace {

// A descriptor closed when it goes out of scope, unless released.
struct fd_owner {
  int fd = -1;
  fd_owner() = default;
  explicit fd_owner(int f) : fd(f) {}
  fd_owner(const fd_owner&) = delete;
  fd_owner& operator=(const fd_owner&) = delete;
  ~fd_owner() {
    if (fd >= 0) close(fd);
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

bool fd_sha256(int fd, std::string* hex) {
  u8 digest[32];
  if (sha256_fd(fd, digest) != SHA256_FILE_OK) return false;
  char text[65];
  util_sha256_hex(digest, text);
  *hex = text;
  return true;
}

bool hex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

std::string sys_text(int e) { return std::strerror(e); }

// The stock disc's data file, opened once: its size bounds the output and
// the decoder reads this very file. The user's own disc may be reached
// through a link.
bool open_stock(const fs::path& disc_path, fd_owner* fd, u64* size, std::string* error) {
  std::string why;
  const fs::path source = mod_disc_source_image(disc_path, &why);
  if (source.empty()) return fail(error, why);
  struct stat st{};
  file_read_status opened = file_read_status::ok;
  fd->fd = file_open_regular(source, file_links::follow, k_file_any_size, &st, &opened);
  if (opened == file_read_status::not_regular)
    return fail(error, "cannot read the stock disc " + source.string() + ": not a regular file");
  if (fd->fd < 0) return fail(error, "cannot read the stock disc " + source.string() + ": " + sys_text(errno));
  *size = u64(st.st_size);
  return true;
}

// The declared output size must be one a patch of the user's stock disc can
// honestly produce: a derived disc is that disc, edited, so it may grow by a
// bounded amount and never past what a CD holds. Checked before the cache is
// read or the decoder runs, so a manifest cannot make either fill the disk.
bool output_size_allowed(const ModPlanDerivedDisc& d, u64 stock, std::string* error) {
  const u64 limit = mod_derived_size_limit(stock);
  if (d.output_size <= limit) return true;
  return fail(error, d.package + ": derived disc output_size " + std::to_string(d.output_size) +
                         " is larger than this stock disc allows (" + std::to_string(limit) + " bytes: " +
                         std::to_string(stock) + " plus 64 MiB, at most a 100-minute CD)");
}

// The patch, opened without blocking, as a regular file no larger than its
// disc can need. Its size is all that is read here: it is hashed (by
// patch_matches) only when the disc is built.
bool open_patch(const ModPlanDerivedDisc& d, fd_owner* fd, std::string* error) {
  const std::string failed = d.package + ": derived-disc patch checksum failed";
  struct stat st{};
  file_read_status opened = file_read_status::ok;
  fd->fd = file_open_regular(d.patch, file_links::follow, k_file_any_size, &st, &opened);
  if (opened == file_read_status::not_regular)
    return fail(error, failed + " (" + d.patch.string() + " is not a regular file)");
  if (fd->fd < 0) return fail(error, failed);
  const u64 limit = mod_derived_patch_size_limit(d.output_size);
  if (u64(st.st_size) > limit)
    return fail(error, d.package + ": derived-disc patch " + d.patch.string() + " is " +
                           std::to_string(u64(st.st_size)) + " bytes, more than its disc can need (at most " +
                           std::to_string(limit) + " bytes: the output size plus 64 MiB); it is not read");
  return true;
}

// Whether the patch's SHA-256 is the declared one; the decoder reads it
// through this descriptor, so what it decodes is what was hashed.
bool patch_matches(const ModPlanDerivedDisc& d, int fd, std::string* error) {
  std::string digest;
  if (!fd_sha256(fd, &digest) || digest != d.patch_sha256)
    return fail(error, d.package + ": derived-disc patch checksum failed");
  return true;
}

// What lies at the cache file's name: nothing, a file to check, or
// something the cache refuses with its line.
enum class cache_entry_kind { none, file, refused };

cache_entry_kind open_cache_entry(int dir, const std::string& name, const fs::path& cache, fd_owner* fd,
                                  std::string* error) {
  const std::string keep = "; it is not used (remove it and the disc is built anew)";
  fd->fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd->fd < 0) {
    if (errno == ENOENT) return cache_entry_kind::none;
    if (errno == ELOOP) fail(error, "derived disc cache " + cache.string() + " is a symbolic link" + keep);
    else fail(error, "cannot read derived disc cache " + cache.string() + ": " + sys_text(errno));
    return cache_entry_kind::refused;
  }
  struct stat st{};
  if (fstat(fd->fd, &st) != 0) {
    fail(error, "cannot read derived disc cache " + cache.string() + ": " + sys_text(errno));
    return cache_entry_kind::refused;
  }
  if (!S_ISREG(st.st_mode)) {
    fail(error, "derived disc cache " + cache.string() + " is not a regular file" + keep);
    return cache_entry_kind::refused;
  }
  if (st.st_uid != geteuid()) {
    fail(error, "derived disc cache " + cache.string() + " belongs to another user" + keep);
    return cache_entry_kind::refused;
  }
  return cache_entry_kind::file;
}

// A cached file is reused only when both its size and its content are the
// ones the package declares.
bool cache_usable(int fd, const ModPlanDerivedDisc& d) {
  if (!mod_derived_size_ok(fd, d.output_size)) return false;
  std::string digest;
  return fd_sha256(fd, &digest) && digest == d.output_sha256;
}

// A temporary of this build, made by this process in the cache folder: a
// name no other process can know beforehand, created, never opened.
bool create_temporary(int dir, const std::string& plan_name, std::string* name, fd_owner* fd, std::string* error) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    u64 nonce = 0;
    if (getrandom(&nonce, sizeof nonce, 0) != ssize_t(sizeof nonce)) {
      std::random_device rd;
      nonce = (u64(rd()) << 32) ^ rd();
    }
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(nonce));
    *name = plan_name + ".tmp." + std::to_string(static_cast<long>(getpid())) + "." + suffix;
    fd->fd = openat(dir, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd->fd >= 0) return true;
    if (errno != EEXIST) break;
  }
  return fail(error, "cannot create a derived-disc temporary file: " + sys_text(errno));
}

// Whether the entry `name` of the folder `dir` (not followed) is the file
// open on `fd`.
bool same_file(int dir, const std::string& name, int fd) {
  struct stat a{}, b{};
  return fstatat(dir, name.c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

mod_held_file::~mod_held_file() {
  if (fd_ >= 0) close(fd_);
}

std::string mod_held_file::path() const { return "/proc/self/fd/" + std::to_string(fd_); }

fs::path mod_derived_cache_path(const fs::path& mods_root, const std::string& plan_name) {
  return mods_root / "cache" / (plan_name + ".bin");
}

u64 mod_derived_size_limit(u64 stock_size) {
  if (stock_size >= MOD_DERIVED_CD_MAX_BYTES) return MOD_DERIVED_CD_MAX_BYTES;
  const u64 grown = stock_size + MOD_DERIVED_GROWTH_BYTES;
  return grown < MOD_DERIVED_CD_MAX_BYTES ? grown : MOD_DERIVED_CD_MAX_BYTES;
}

u64 mod_derived_patch_size_limit(u64 output_size) {
  const u64 room = ~u64(0) - MOD_DERIVED_PATCH_MARGIN_BYTES;
  return output_size > room ? ~u64(0) : output_size + MOD_DERIVED_PATCH_MARGIN_BYTES;
}

bool mod_derived_disc_build(const ModPlan& plan, const fs::path& mods_root, const fs::path& disc_path, fs::path* path,
                            std::shared_ptr<const mod_held_file>* file, std::string* error) {
  if (path != nullptr) path->clear();
  if (file != nullptr) file->reset();
  if (plan.derived_discs.empty()) return true;
  const ModPlanDerivedDisc& d = plan.derived_discs.front();
  fd_owner patch;
  if (!open_patch(d, &patch, error)) return false;
  if (!hex64(plan.fingerprint)) return fail(error, d.package + ": derived disc needs a resolved plan");
  fd_owner stock;
  u64 stock_size = 0;
  if (!open_stock(disc_path, &stock, &stock_size, error)) return false;
  if (!output_size_allowed(d, stock_size, error)) return false;

  // The cache folder is used through its descriptor: checked once as this
  // user's and closed to others, every name below is looked up in it. It
  // is looked into when it is there, and made only for a build.
  const fs::path folder = mods_root / "cache";
  const fs::path cache = mod_derived_cache_path(mods_root, plan.fingerprint);
  const std::string cache_name = cache.filename().string();
  std::error_code ec;
  std::string why;
  fd_owner dir;
  const auto open_folder = [&] {
    dir.fd = mod_private_folder_open(folder, &why);
    return dir.fd >= 0 || fail(error, "cannot use the derived-disc cache " + folder.string() + ": " + why);
  };
  if (fs::symlink_status(folder, ec).type() != fs::file_type::not_found) {
    if (!open_folder()) return false;
    // A disc built before is proved by its own size and SHA-256; the patch
    // is not read for it.
    fd_owner cached;
    const cache_entry_kind kind = open_cache_entry(dir.fd, cache_name, cache, &cached, error);
    if (kind == cache_entry_kind::refused) return false;
    if (kind == cache_entry_kind::file && cache_usable(cached.fd, d)) {
      if (path != nullptr) *path = cache;
      if (file != nullptr) *file = std::make_shared<const mod_held_file>(cached.release());
      return true;
    }
  }
  if (!patch_matches(d, patch.fd, error)) return false;
  if (dir.fd < 0) {
    fs::create_directories(mods_root, ec);
    if (ec) return fail(error, "cannot create derived-disc cache: " + ec.message());
    if (!open_folder()) return false;
  }

  const fs::path decoder = mod_decoder_path(mods_root);
  if (!fs::is_regular_file(decoder, ec))
    return fail(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string());

  std::string temp_name;
  fd_owner temp;
  if (!create_temporary(dir.fd, plan.fingerprint, &temp_name, &temp, error)) return false;
  const auto drop_temp = [&] { unlinkat(dir.fd, temp_name.c_str(), 0); };
  std::printf("tarnwick: building derived disc for %s...\n", d.package.c_str());
  std::fflush(stdout);
  if (!mod_xdelta3_run(decoder, stock.fd, patch.fd, temp.fd, d.output_size, mod_decoder_seconds(), &why)) {
    drop_temp();
    return fail(error, why);
  }
  if (!mod_derived_size_ok(temp.fd, d.output_size)) {
    drop_temp();
    return fail(error, d.package + ": derived disc has the wrong output size");
  }
  std::string digest;
  if (!fd_sha256(temp.fd, &digest) || digest != d.output_sha256) {
    drop_temp();
    return fail(error, d.package + ": derived disc checksum failed");
  }
  // The output reaches the device before it is published under the cache
  // name, so a crash cannot leave a cache file of the right size with lost
  // content.
  fsync(temp.fd);
  // A rename moves whatever lies at the temporary's name: it must still be
  // the file that was verified, not something put there while the decoder
  // ran (which is taken away, never followed).
  if (!same_file(dir.fd, temp_name, temp.fd)) {
    drop_temp();
    return fail(error, "cannot publish derived-disc cache: its temporary file " + (folder / temp_name).string() +
                           " was replaced while the decoder ran");
  }
  if (renameat(dir.fd, temp_name.c_str(), dir.fd, cache_name.c_str()) != 0) {
    unlinkat(dir.fd, cache_name.c_str(), 0);
    if (renameat(dir.fd, temp_name.c_str(), dir.fd, cache_name.c_str()) != 0) {
      const std::string message = sys_text(errno);
      drop_temp();
      return fail(error, "cannot publish derived-disc cache: " + message);
    }
  }
  std::printf("tarnwick: cached derived disc %s\n", cache.string().c_str());
  std::fflush(stdout);
  if (path != nullptr) *path = cache;
  if (file != nullptr) *file = std::make_shared<const mod_held_file>(temp.release());
  return true;
}

// A name the cache itself gives: 64 hexadecimal digits and ".bin", or the
// same digits, ".tmp.", a process id and ".<16 hexadecimal digits>" (without
// them from earlier versions).
static bool cache_entry(const std::string& name, long* pid) {
  *pid = 0;
  if (name.size() < 68 || !hex64(name.substr(0, 64))) return false;
  std::string rest = name.substr(64);
  if (rest == ".bin") return true;
  if (rest.rfind(".tmp.", 0) != 0) return false;
  rest = rest.substr(5);
  const std::size_t dot = rest.find('.');
  if (dot != std::string::npos) {
    const std::string nonce = rest.substr(dot + 1);
    if (nonce.size() != 16) return false;
    for (char c : nonce)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    rest = rest.substr(0, dot);
  }
  if (rest.empty() || rest.size() > 10) return false;
  long v = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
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
