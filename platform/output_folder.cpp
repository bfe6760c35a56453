// The output folder for files written at a debugging client's request (see
// platform/output_folder.h).
#include "platform/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

static std::atomic<int> s_output_fd{-1};

void output_folder_adopt(int dir_fd) {
  // The exchange hands each old descriptor to a single caller, so two adoptions cannot both close
  // it.
  const int old = s_output_fd.exchange(dir_fd < 0 ? -1 : dir_fd);
  if (old >= 0) close(old);
}

void output_folder_close() { output_folder_adopt(-1); }

bool output_folder_name_ok(const char* relative) {
  if (relative == nullptr || relative[0] == '\0' || relative[0] == '/') return false;
  const char* part = relative;
  for (;;) {
    const char* end = std::strchr(part, '/');
    const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - part) : std::strlen(part);
    // An empty part in the middle, as in "a//b", passes here and is skipped by open_parent.
    if (n == 0 && end == nullptr) return false;  // a trailing slash names no file
    if ((n == 2 && part[0] == '.' && part[1] == '.') || (n == 1 && part[0] == '.')) return false;
    if (end == nullptr) return true;
    part = end + 1;
  }
}

// The folder that holds `relative` inside the output folder (made as
// needed unless `make` is false, no link followed) and the file's own name;
// -1 with errno.
static int open_parent(const char* relative, std::string* leaf, bool make = true) {
  if (!output_folder_name_ok(relative)) {
    errno = EPERM;
    return -1;
  }
  const int base = s_output_fd.load();
  if (base < 0) {
    errno = EBADF;
    return -1;
  }
  // The walk closes each folder once the next is open, so it works on a duplicate and leaves the
  // shared descriptor open.
  int dir = dup(base);
  if (dir < 0) return -1;
  std::string rest = relative;
  // For "a/b/c.txt" this opens a, then b inside it, and leaves "c.txt" as the leaf.
  for (std::size_t slash; (slash = rest.find('/')) != std::string::npos;) {
    const std::string part = rest.substr(0, slash);
    rest = rest.substr(slash + 1);
    if (part.empty()) continue;
    // EEXIST is accepted whatever the existing entry is; the openat below then fails if it is a
    // file or a symbolic link.
    if (make && mkdirat(dir, part.c_str(), 0700) != 0 && errno != EEXIST) {
      close(dir);
      return -1;
    }
    const int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(dir);
    if (next < 0) return -1;
    dir = next;
  }
  *leaf = rest;
  return dir;
}

int output_folder_open(const char* relative, int flags, int mode) {
  std::string leaf;
  const int dir = open_parent(relative, &leaf);
  if (dir < 0) return -1;
  const int fd = openat(dir, leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  // close may change errno, which the caller reads to learn why the open failed.
  const int saved = errno;
  close(dir);
  errno = saved;
  return fd;
}

bool output_folder_make(const char* relative) {
  if (relative == nullptr) return false;
  // The added leaf makes open_parent treat the whole name as folders: "a/b" becomes "a/b/f", so a
  // and b are made and f is not. An empty name becomes "/f" and is refused as absolute.
  const std::string inside = std::string(relative) + "/f";
  std::string leaf;
  const int dir = open_parent(inside.c_str(), &leaf);
  if (dir < 0) return false;
  close(dir);
  return true;
}

bool output_folder_parent_exists(const char* relative) {
  std::string leaf;
  const int dir = open_parent(relative, &leaf, false);
  if (dir < 0) return false;
  close(dir);
  return true;
}

bool output_folder_write_stream(const char* relative, bool (*fill)(std::FILE* file, const void* context),
                                const void* context) {
  std::string leaf;
  const int dir = open_parent(relative, &leaf);
  if (dir < 0) return false;
  // The temporary file sits in the same folder, so the rename stays on one file system and readers
  // find either the old file or the complete new one.
  const std::string part = leaf + ".part";
  const int fd = openat(dir, part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = false;
  if (fd >= 0) {
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
      close(fd);
    } else {
      ok = fill(file, context);
      // Each call stands before "&& ok" so that it runs even after an earlier failure; fclose in
      // particular must run to release the stream and its descriptor.
      ok = std::fflush(file) == 0 && ok;
      // The data is forced out before the rename, so that the final name does not come to stand
      // for contents that a crash could still lose.
      ok = fsync(fileno(file)) == 0 && ok;
      ok = std::fclose(file) == 0 && ok;
    }
    ok = ok && renameat(dir, part.c_str(), dir, leaf.c_str()) == 0;
    if (!ok) unlinkat(dir, part.c_str(), 0);
  }
  close(dir);
  return ok;
}

bool output_folder_write(const char* relative, const std::string& bytes) {
  // fill is called before this returns, so passing the address of the caller's string is enough.
  return output_folder_write_stream(
      relative,
      [](std::FILE* file, const void* context) {
        const std::string& b = *static_cast<const std::string*>(context);
        return b.empty() || std::fwrite(b.data(), 1, b.size(), file) == b.size();
      },
      &bytes);
}
