// ZIP installation: staging, extraction without following or creating links,
// and publication that never replaces what is there.
#include "mods/mod_install.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "mods/mod_file.h"
#include "mods/mod_text.h"
#include "mods/mod_zip.h"
#include "platform/hash.h"

namespace fs = std::filesystem;

namespace TarnwickV4 {

namespace {

// Creates a new file (never an existing one, never through a link) holding
// the bytes.
bool write_new_file(const fs::path& path, const std::vector<std::uint8_t>& data) {
  // O_EXCL also makes a second archive entry with the same target fail instead of overwriting the
  // first.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  // A write may take only part: of 10 bytes it may accept 6, and the next turn then offers the
  // remaining 4. An interrupted call is repeated, while a result of 0 counts as failure so the
  // loop cannot spin. Empty data skips the loop and leaves an empty file.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += std::size_t(n);
  }
  // Some file systems report a failed write only at close, so its result decides too.
  return ::close(fd) == 0;
}

// Moves a folder to a path where nothing is; never replaces.
bool move_no_replace(const fs::path& from, const fs::path& to, std::error_code& ec) {
  // A plain rename could replace an empty folder at the target; this flag makes the kernel refuse
  // in the same step as the move. There is no copying fallback, so a move across file systems
  // fails.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // The generic category lets the caller compare the code with std::errc::file_exists.
  ec.assign(errno, std::generic_category());
  return false;
}

// Removes the staging folder on every way out unless released.
class staging_guard {
 public:
  explicit staging_guard(fs::path path) : path_(std::move(path)) {}
  ~staging_guard() {
    // An empty path means released. The removal error is dropped, because a destructor has nobody
    // to report it to.
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

// Stops at the first entry that fails and leaves the partial tree behind; the caller's guard
// removes it.
bool extract(const std::vector<std::uint8_t>& archive, const std::vector<ZipEntry>& entries,
             const fs::path& staging, std::string* error) {
  for (const ZipEntry& e : entries) {
    // relative_path drops a leading root, so "/a/b" lands at staging/a/b; joining an absolute path
    // would discard the staging part altogether.
    const fs::path target = staging / fs::path(e.name).relative_path();
    std::error_code ec;
    if (e.is_directory) {
      fs::create_directories(target, ec);
      if (ec) return mod_fail(error, "cannot create archive directory: " + ec.message());
      continue;
    }
    std::vector<std::uint8_t> content;
    if (!mod_zip_entry_data(archive, e, &content, error)) return false;
    // An archive may list a file without listing its folder, so the parents are made here as well.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return mod_fail(error, "cannot create archive parent directory: " + ec.message());
    if (!write_new_file(target, content)) return mod_fail(error, "cannot extract archive entry: " + e.name);
  }
  return true;
}

}  // namespace

bool mod_version_folder_safe(const std::string& version) {
  if (version.empty() || version == "." || version == "..") return false;
  return std::none_of(version.begin(), version.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be -61 and fall below 0x20; as
    // unsigned it is 195 and passes.
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || c == '/' || c == '\\';
  });
}

// Everything that depends on the archive's content is tested while the files lie in staging. The
// one rename makes the version visible in the store, and the catalog follows only after it
// succeeds.
bool mod_install_zip(ModPackageManager& manager, const fs::path& archive_path, std::string* package_id,
                     std::string* version, std::string* error) {
  std::vector<std::uint8_t> archive;
  if (!mod_read_file_capped(archive_path, &archive, error)) return false;
  std::vector<ZipEntry> entries;
  if (!mod_zip_read_directory(archive, &entries, error)) return false;

  std::error_code ec;
  const fs::path staging_root = manager.root / ".staging";
  // Staging goes below the root itself, never through a link elsewhere.
  if (fs::is_symlink(fs::symlink_status(staging_root, ec)))
    return mod_fail(error, "cannot create install staging root: " + staging_root.string() + " is a link");
  fs::create_directories(staging_root, ec);
  if (ec) return mod_fail(error, "cannot create install staging root: " + ec.message());
  // The name comes from the archive's bytes, so a folder left by an interrupted run is met again
  // by the same archive and reported, not reused.
  const fs::path staging = staging_root / ("install-" + std::to_string(util_crc32(archive.data(), archive.size())));
  if (fs::exists(fs::symlink_status(staging, ec)))
    return mod_fail(error, "install staging path already exists; remove " + staging.string());
  // A fresh folder: made here, so nothing inside it is a link.
  if (!fs::create_directory(staging, ec) || ec)
    return mod_fail(error, "cannot create staging directory: " + (ec ? ec.message() : std::string("already exists")));
  // Set up only once this call has made the folder; earlier, a failure would delete a folder that
  // belongs to someone else.
  staging_guard guard(staging);

  if (!extract(archive, entries, staging, error)) return false;

  ModPackage package;
  // This also sets package.root to the staging folder, which is why it is replaced after
  // publication.
  if (!ModPackageManager::read_manifest(staging / "manifest.toml", package, error)) return false;
  // The filter runs only when developer features are not allowed. It trims the record for the
  // catalog, while the extracted files are published unchanged.
  if (!manager.allow_developer_features && !ModPackageManager::mod_strip_developer_features(package))
    return mod_fail(error, "this package contains only developer-channel features, which are not available in this build");

  // The version becomes a folder name: one plain component only, and the
  // destination must stay inside the installed folder once links resolve.
  if (!mod_version_folder_safe(package.version))
    return mod_fail(error, "package version cannot be used as a folder name: " + package.version);
  fs::create_directories(manager.mod_installed_dir(), ec);
  if (ec) return mod_fail(error, "cannot create package directory: " + ec.message());
  // canonical needs an existing path, hence the creation just before. The resolved form is what
  // the parent is compared with below.
  const fs::path installed = fs::canonical(manager.mod_installed_dir(), ec);
  if (ec) return mod_fail(error, "cannot create package directory: " + ec.message());
  const fs::path parent = installed / package.id;
  const fs::path destination = parent / package.version;
  // The status is taken without following links, so a link counts as no directory and is refused;
  // a missing folder passes and is created below.
  const fs::file_status parent_status = fs::symlink_status(parent, ec);
  if (fs::exists(parent_status) && !fs::is_directory(parent_status))
    return mod_fail(error, "package folder is not a plain folder inside the store: " + parent.string());
  if (fs::exists(fs::symlink_status(destination, ec))) return mod_fail(error, "package version is already installed");
  fs::create_directories(parent, ec);
  if (ec) return mod_fail(error, "cannot create package directory: " + ec.message());
  // For /m/installed/foo the resolved parent must be exactly /m/installed. The call comes before
  // the test of ec because it sets ec.
  if (fs::canonical(parent, ec).parent_path() != installed || ec)
    return mod_fail(error, "package folder is not a plain folder inside the store: " + parent.string());
  // The earlier existence test gives a quick answer, but this move decides: a destination that
  // appears in between yields the same message.
  if (!move_no_replace(staging, destination, ec)) {
    if (ec == std::errc::file_exists) return mod_fail(error, "package version is already installed");
    return mod_fail(error, "cannot publish installed package: " + ec.message());
  }
  guard.release();

  package.root = destination;
  if (package_id != nullptr) *package_id = package.id;
  if (version != nullptr) *version = package.version;
  // The keys are copied out first, since the record that holds these texts is moved into the map.
  const std::string id = package.id, ver = package.version;
  manager.catalog[id][ver] = std::move(package);
  return true;
}

}  // namespace TarnwickV4
