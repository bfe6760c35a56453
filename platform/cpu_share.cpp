#include "platform/cpu_share.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reads "<run> <wait> <slices>" from one thread's schedstat file.
bool read_thread(int task_dir, const char* tid, cpu_share* sum) {
  char path[300];
  std::snprintf(path, sizeof path, "%.255s/schedstat", tid);
  const int fd = openat(task_dir, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char text[96];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  char* end = nullptr;
  const unsigned long long run = std::strtoull(text, &end, 10);
  if (end == text) return false;
  char* after = nullptr;
  const unsigned long long wait = std::strtoull(end, &after, 10);
  if (after == end) return false;
  sum->run_ns += run;
  sum->wait_ns += wait;
  return true;
}

}  // namespace

bool cpu_share_read_thread(long tid, cpu_share* out) {
  *out = {};
  const int task_dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (task_dir < 0) return false;
  char name[24];
  std::snprintf(name, sizeof name, "%ld", tid);
  const bool ok = read_thread(task_dir, name, out);
  close(task_dir);
  if (!ok) *out = {};
  return ok;
}

// The folder is listed with getdents64 into a buffer on the stack, not
// with opendir: the freeze watchdog asks on its own thread at every tick,
// and a library that forks on another thread (D-Bus starting its helper)
// must never find a lock of the allocator taken by this one, which under
// AddressSanitizer's allocator left the forked child waiting for ever.
bool cpu_share_read(cpu_share* out) {
  *out = {};
  const int task_dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (task_dir < 0) return false;
  bool any = false;
  alignas(8) char buf[4096];
  for (;;) {
    const long got = syscall(SYS_getdents64, task_dir, buf, sizeof buf);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
      unsigned short reclen = 0;
      std::memcpy(&reclen, buf + at + 16, sizeof reclen);
      if (reclen == 0) break;
      const char* name = buf + at + 19;
      if (name[0] >= '0' && name[0] <= '9' && read_thread(task_dir, name, out)) any = true;
      at += reclen;
    }
  }
  close(task_dir);
  if (!any) *out = {};
  return any;
}
