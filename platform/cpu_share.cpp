#include "platform/cpu_share.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

bool cpu_share_read(cpu_share* out) {
  *out = {};
  const int task_dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (task_dir < 0) return false;
  const int listed = dup(task_dir);
  DIR* d = listed >= 0 ? fdopendir(listed) : nullptr;
  if (d == nullptr) {
    if (listed >= 0) close(listed);
    close(task_dir);
    return false;
  }
  bool any = false;
  for (dirent* e; (e = readdir(d)) != nullptr;)
    if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && read_thread(task_dir, e->d_name, out)) any = true;
  closedir(d);
  close(task_dir);
  if (!any) *out = {};
  return any;
}
