// Who may talk to the debug server and where its commands may write (see
// debug/dbg_access.h).
#include "debug/dbg_access.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "debug/dbg_request.h"
#include "platform/atomic_file.h"

static int s_output_fd = -1;

// The folder `st` describes is one only its owner, the calling user, can
// reach.
static bool owned_and_private(const struct stat& st, const std::string& path, std::string* error) {
  if (!S_ISDIR(st.st_mode)) {
    *error = path + " is not a folder";
    return false;
  }
  if (st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    *error = path + " belongs to another user or is open to others";
    return false;
  }
  return true;
}

// A folder that only its owner, the calling user, can reach.
static bool private_folder(const std::string& path, std::string* error) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot make " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    *error = path + " is not a folder";
    return false;
  }
  return owned_and_private(st, path, error);
}

std::string dbg_runtime_dir(const std::string& wanted, std::string* error) {
  std::string dir = wanted;
  if (dir.empty()) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/') dir = std::string(xdg) + "/tarnwick";
    else dir = "/tmp/tarnwick-" + std::to_string(getuid());
  }
  return private_folder(dir, error) ? dir : std::string();
}

bool dbg_token_create(const std::string& path, std::string* token, std::string* error) {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = std::string("no random bytes: ") + std::strerror(errno);
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  static const char k_hex[] = "0123456789abcdef";
  std::string t;
  for (unsigned char b : bytes) {
    t += k_hex[b >> 4];
    t += k_hex[b & 15];
  }
  const std::string text = t + "\n";
  // The temporary is made with mode 0600 and renamed over the file.
  if (!atomic_write_file(path, text.data(), text.size(), false, error)) return false;
  if (chmod(path.c_str(), 0600) != 0) {
    *error = "cannot restrict " + path;
    unlink(path.c_str());
    return false;
  }
  *token = t;
  return true;
}

bool dbg_token_matches(const char* line, const std::string& token) {
  char given[128];
  if (token.empty() || dbg_request_arg(line, "token", given, sizeof given) == nullptr) return false;
  const std::size_t n = std::strlen(given);
  unsigned diff = n == token.size() ? 0u : 1u;
  for (std::size_t i = 0; i < token.size(); ++i)
    diff |= static_cast<unsigned>(static_cast<unsigned char>(token[i]) ^
                                  static_cast<unsigned char>(i < n ? given[i] : 0));
  return diff == 0;
}

bool dbg_output_folder_open(const std::string& path, std::string* error) {
  dbg_output_folder_close();
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot make " + path + ": " + std::strerror(errno);
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // A folder found there (not made just now) may be another user's, who
  // could then read or remove what the commands write: the same rule as
  // the token's folder, checked on the folder actually opened.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !owned_and_private(st, path, error)) {
    if (error->empty()) *error = path + " is not a folder";
    close(fd);
    return false;
  }
  s_output_fd = fd;
  return true;
}

void dbg_output_folder_close() {
  if (s_output_fd >= 0) close(s_output_fd);
  s_output_fd = -1;
}

bool dbg_output_name_ok(const char* relative) {
  if (relative == nullptr || relative[0] == '\0' || relative[0] == '/') return false;
  const char* part = relative;
  for (;;) {
    const char* end = std::strchr(part, '/');
    const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - part) : std::strlen(part);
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
  if (!dbg_output_name_ok(relative)) {
    errno = EPERM;
    return -1;
  }
  if (s_output_fd < 0) {
    errno = EBADF;
    return -1;
  }
  int dir = dup(s_output_fd);
  if (dir < 0) return -1;
  std::string rest = relative;
  for (std::size_t slash; (slash = rest.find('/')) != std::string::npos;) {
    const std::string part = rest.substr(0, slash);
    rest = rest.substr(slash + 1);
    if (part.empty()) continue;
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

int dbg_output_open(const char* relative, int flags, int mode) {
  std::string leaf;
  const int dir = open_parent(relative, &leaf);
  if (dir < 0) return -1;
  const int fd = openat(dir, leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  const int saved = errno;
  close(dir);
  errno = saved;
  return fd;
}

bool dbg_output_make_folder(const char* relative) {
  if (relative == nullptr) return false;
  const std::string inside = std::string(relative) + "/f";
  std::string leaf;
  const int dir = open_parent(inside.c_str(), &leaf);
  if (dir < 0) return false;
  close(dir);
  return true;
}

bool dbg_output_parent_exists(const char* relative) {
  std::string leaf;
  const int dir = open_parent(relative, &leaf, false);
  if (dir < 0) return false;
  close(dir);
  return true;
}

bool dbg_output_write(const char* relative, const std::string& bytes) {
  std::string leaf;
  const int dir = open_parent(relative, &leaf);
  if (dir < 0) return false;
  const std::string part = leaf + ".part";
  const int fd = openat(dir, part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  if (fd >= 0) {
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
  }
  ok = ok && renameat(dir, part.c_str(), dir, leaf.c_str()) == 0;
  if (!ok && fd >= 0) unlinkat(dir, part.c_str(), 0);
  close(dir);
  return ok;
}
