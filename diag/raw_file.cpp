// Replacing a file with system calls alone (see diag/raw_file.h).
#include "diag/raw_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool raw_file_replace(const char* target, const char* temp, const char* data, std::size_t size, bool sync) {
  const int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == size && (!sync || fsync(fd) == 0);
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp, target) != 0) {
    unlink(temp);
    return false;
  }
  return true;
}
