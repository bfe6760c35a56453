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
#include "platform/output_folder.h"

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
  output_folder_adopt(fd);
  return true;
}

void dbg_output_folder_close() { output_folder_close(); }
