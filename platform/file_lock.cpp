// Advisory locks on companion lock files (flock, never waiting).
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string file_lock_path(const std::string& target) { return target + ".lock"; }

// The process id a holder wrote into the lock file; 0 when it cannot be told
// (the holder had not written it yet, or the file holds something else).
static long read_holder(int fd) {
  char text[32] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  return end != text && pid > 0 ? pid : 0;
}

file_lock_result file_lock_try(file_lock* lock, const std::string& target, long* holder, std::string* error) {
  if (holder != nullptr) *holder = 0;
  file_lock_release(lock);
  const std::string path = file_lock_path(target);
  // A holder removes the file as it lets go: a lock taken on a file that was
  // removed (or replaced) meanwhile guards nothing, so it is taken again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (error != nullptr) *error = "cannot make " + path + ": " + std::strerror(errno);
      return FILE_LOCK_UNAVAILABLE;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      if (e == EWOULDBLOCK) {
        if (holder != nullptr) *holder = read_holder(fd);
        close(fd);
        if (error != nullptr) *error = path + " is held";
        return FILE_LOCK_BUSY;
      }
      close(fd);
      if (error != nullptr) *error = "cannot lock " + path + ": " + std::strerror(e);
      return FILE_LOCK_UNAVAILABLE;
    }
    struct stat held, named;
    if (fstat(fd, &held) != 0 || stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
      close(fd);
      continue;
    }
    char text[32];
    const int len = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text, static_cast<size_t>(len), 0) != len) {
      // The lock holds without the id; a second run then names no process.
    }
    lock->fd = fd;
    lock->owner = static_cast<long>(getpid());
    lock->path = path;
    return FILE_LOCK_HELD;
  }
  if (error != nullptr) *error = path + " keeps being replaced";
  return FILE_LOCK_UNAVAILABLE;
}

void file_lock_release(file_lock* lock) {
  if (lock == nullptr || lock->fd < 0) return;
  if (lock->owner == static_cast<long>(getpid())) {
    // Removed while still held: a run waiting on the old file sees it gone
    // and takes a new one.
    (void)unlink(lock->path.c_str());
    (void)flock(lock->fd, LOCK_UN);
  }
  close(lock->fd);
  lock->fd = -1;
  lock->owner = 0;
  lock->path.clear();
}
