// Texture dump files: temporary name, exclusive creation, PNG encoding under
// one process-wide lock, and a publish step that never replaces a file.
#include "hdtex/hd_dump_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "hdtex/hd_containment.h"

#include "diag/png_writer.h"

namespace fs = std::filesystem;

namespace {

// One counter serves all packs and threads. The clock seed makes it unlikely that a new process
// picks the name of a temporary file left by an earlier one.
std::atomic<u64>& temp_counter() {
  static std::atomic<u64> counter{static_cast<u64>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count())};
  return counter;
}

// Encodings of all packs never overlap.
std::mutex& png_lock() {
  static std::mutex lock;
  return lock;
}

int fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return 0;
}

}  // namespace

std::string hd_dump_temp_name(const std::string& target) {
  return target + ".partial-" + std::to_string(temp_counter().fetch_add(1) + 1);
}

int hd_dump_file_publish(const char* temp, const char* target, int allow_rename) {
  if (allow_rename) {
    // The kernel checks for the target and renames in one step, so no other writer can slip in
    // between.
    if (renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return 1;
    if (errno == EEXIST) {
      unlink(temp);
      return 0;
    }
    // Only errors that can mean the flag or the call is unsupported lead to the link form; any
    // other error is returned with errno as it stands.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  }
  // link() refuses an existing target as well.
  if (link(temp, target) == 0) {
    // The target is now a second name for the same file, so removing the temporary name leaves the
    // picture in place.
    unlink(temp);
    return 1;
  }
  if (errno == EEXIST) {
    unlink(temp);
    return 0;
  }
  return -1;
}

int hd_dump_file_write(const std::string& target, const u8* rgba, i32 width, i32 height,
                       std::string* error, const std::string& pack_root) {
  const std::string temp = hd_dump_temp_name(target);
  const fs::path parent = fs::path(target).parent_path();
  std::error_code ec;
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (ec) return fail(error, "cannot create texture dump directory: " + ec.message());
  if (!pack_root.empty() && !hd_resolves_inside(parent, hd_canonical_folder(pack_root)))
    return fail(error, "texture dump folder leads outside the texture pack: " + parent.string());
  // Looks at the name itself without following links, so even a dangling link counts as an
  // existing target. This check merely saves the encoding; a target that appears later is caught
  // by the publish step.
  const fs::file_status st = fs::symlink_status(target, ec);
  if (!ec && st.type() != fs::file_type::none && st.type() != fs::file_type::not_found) return 1;

  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail(error, "cannot create temporary texture dump PNG");
  // Once fdopen succeeds, the stream owns the descriptor and fclose closes it; only the failure
  // branch below closes fd directly.
  std::FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    close(fd);
    unlink(temp.c_str());
    return fail(error, "cannot create temporary texture dump PNG");
  }
  int written = 0;
  {
    std::lock_guard<std::mutex> hold(png_lock());
    written = png_write_rgba_stored(f, rgba, width, height);
    if (std::fflush(f) != 0) written = 0;
  }
  // Closing can still report a write error, so its result counts as well; the file must be
  // complete before it gets its final name.
  if (std::fclose(f) != 0) written = 0;
  if (written != 1) {
    unlink(temp.c_str());
    return fail(error, "cannot write texture dump PNG");
  }
  // A result of 0 means that another writer made the target first, which is success here; the
  // publish step has then already removed the temporary file.
  if (hd_dump_file_publish(temp.c_str(), target.c_str(), 1) < 0) {
    unlink(temp.c_str());
    return fail(error, "cannot publish texture dump PNG");
  }
  return 1;
}
