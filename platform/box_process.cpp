// The process of a message box on screen (see box_process.h).
#include "platform/box_process.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The child's id, written by the child itself: a page shared across the
// fork.
struct shared_page {
  std::atomic<pid_t> child;
};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the fork handler stores the id without a lock");

std::atomic<shared_page*> s_page{nullptr};
std::atomic<bool> s_showing{false};  // between begin and end
std::atomic<bool> s_closed{false};   // boxes are closed for good
pid_t s_parent = 0;                  // the process that shows the box

// In the child of a fork while a box is being shown: async-signal-safe
// calls only. The child ends when the run does, however the run ends; one
// whose parent is gone already ends at once.
void in_child() {
  if (!s_showing.load(std::memory_order_acquire)) return;
  (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != s_parent) _exit(1);
  if (shared_page* page = s_page.load(std::memory_order_relaxed)) page->child.store(getpid(), std::memory_order_release);
}

void set_up() {
  void* p = mmap(nullptr, sizeof(shared_page), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p != MAP_FAILED) s_page.store(new (p) shared_page{}, std::memory_order_release);
  pthread_atfork(nullptr, nullptr, in_child);
}

// Whether `pid` is a child of this process (its id may have been taken by
// another process once SDL reaped the box).
bool is_own_child(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE* f = std::fopen(path, "re");
  if (f == nullptr) return false;
  char text[512] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  // "<pid> (<name>) <state> <ppid> ...": the name may hold anything but
  // ends at the last parenthesis.
  const char* end = std::strrchr(text, ')');
  char state = 0;
  int ppid = 0;
  return end != nullptr && std::sscanf(end + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid();
}

}  // namespace

bool box_process_begin() {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, set_up);
  if (s_closed.load(std::memory_order_acquire)) return false;
  s_parent = getpid();
  if (shared_page* page = s_page.load(std::memory_order_acquire)) page->child.store(0, std::memory_order_relaxed);
  s_showing.store(true, std::memory_order_release);
  return true;
}

bool box_process_end() {
  s_showing.store(false, std::memory_order_release);
  if (shared_page* page = s_page.load(std::memory_order_acquire)) page->child.store(0, std::memory_order_release);
  return s_closed.load(std::memory_order_acquire);
}

void box_process_close_all() {
  s_closed.store(true, std::memory_order_release);
  shared_page* page = s_page.load(std::memory_order_acquire);
  if (page == nullptr) return;
  const pid_t child = page->child.load(std::memory_order_acquire);
  if (child > 0 && is_own_child(child)) kill(child, SIGKILL);
}
