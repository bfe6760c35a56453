// Private folders of the mod runtime, checked on their descriptor.
#include "modrt/mod_private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int mod_private_folder_open(const std::filesystem::path& path, std::string* why) {
  // A folder that already exists is no error here; its type, owner and mode are checked below on
  // the descriptor.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = std::strerror(errno);
    return -1;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ELOOP || errno == ENOTDIR ? "not a folder" : std::strerror(errno);
    return -1;
  }
  // Each refusal after the open goes through here so the descriptor is not leaked. The error text
  // is built before close, which could change errno.
  const auto refuse = [fd, why](const std::string& text) {
    *why = text;
    close(fd);
    return -1;
  };
  struct stat st{};
  if (fstat(fd, &st) != 0) return refuse(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return refuse("not a folder");
  if (st.st_uid != geteuid()) return refuse("owned by another user");
  // Any group or other bit counts: mode 0750 leaves 050 and is tightened to 0700.
  if ((st.st_mode & 077) != 0) {
    if (fchmod(fd, 0700) != 0) return refuse(std::strerror(errno));
    std::fprintf(stderr, "tarnwick: %s was open to other users (mode %04o); made it private (0700)\n", path.c_str(),
                 static_cast<unsigned>(st.st_mode & 07777));
  }
  return fd;
}
