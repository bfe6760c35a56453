// Advisory locks on companion lock files (flock, never waiting).
#include "platform/file_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string file_lock_path(const std::string& target) { return target + ".lock"; }

// ---- the descriptors of held locks, closed in a forked child ----

// A flock lock belongs to the open file, which a fork shares with the child:
// a child that outlived the run (a message box's process, say) would keep
// the card locked for every later run. The child closes its copies first
// thing, in a fork handler that may only make async-signal-safe calls.
static constexpr int k_max_held = 16;
static std::atomic<int> s_held_fds[k_max_held];

static void close_held_in_child() {
  for (std::atomic<int>& slot : s_held_fds) {
    const int fd = slot.exchange(-1, std::memory_order_relaxed);
    if (fd >= 0) close(fd);
  }
}

static void install_fork_handler() {
  for (std::atomic<int>& slot : s_held_fds) slot.store(-1, std::memory_order_relaxed);
  pthread_atfork(nullptr, nullptr, close_held_in_child);
}

static bool note_held(int fd) {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, install_fork_handler);
  for (std::atomic<int>& slot : s_held_fds) {
    int free_slot = -1;
    if (slot.compare_exchange_strong(free_slot, fd)) return true;
  }
  return false;
}

static void forget_held(int fd) {
  for (std::atomic<int>& slot : s_held_fds) {
    int held = fd;
    if (slot.compare_exchange_strong(held, -1)) return;
  }
}

// ---- the holder, as the kernel tells it ----

// The process that holds a lock on the open file `fd`, from the kernel's
// list of locks (/proc/locks: "1: FLOCK  ADVISORY  WRITE <pid>
// <major>:<minor>:<inode> 0 EOF", waiters marked "->"); 0 when none is
// listed. The number the holder may have written into the file is not
// asked: it names whoever made the file, not who holds it.
static long kernel_holder(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  std::FILE* f = std::fopen("/proc/locks", "re");
  if (f == nullptr) return 0;
  long found = 0;
  char line[256];
  while (found == 0 && std::fgets(line, sizeof line, f) != nullptr) {
    char kind[16] = {}, mode[16] = {}, access[16] = {};
    long pid = 0;
    unsigned maj = 0, min = 0;
    unsigned long long ino = 0;
    const char* colon = std::strchr(line, ':');
    if (colon == nullptr || std::strstr(line, "->") != nullptr) continue;
    if (std::sscanf(colon + 1, "%15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &maj, &min, &ino) != 7)
      continue;
    if (std::strcmp(kind, "FLOCK") == 0 && maj == major(st.st_dev) && min == minor(st.st_dev) &&
        ino == static_cast<unsigned long long>(st.st_ino) && pid > 0)
      found = pid;
  }
  std::fclose(f);
  return found;
}

// ---- taking and letting go ----

static file_lock_result fail(file_lock_result result, std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return result;
}

file_lock_result file_lock_try(file_lock* lock, const std::string& target, long* holder, std::string* error) {
  if (holder != nullptr) *holder = 0;
  file_lock_release(lock);
  const std::string path = file_lock_path(target);
  // A holder removes the file as it lets go, and a leftover is replaced: a
  // lock taken on a file that was removed (or replaced) meanwhile guards
  // nothing, so it is taken again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    const bool made = fd >= 0;
    if (!made) {
      if (errno != EEXIST)
        return fail(FILE_LOCK_UNAVAILABLE, error, "cannot make " + path + ": " + std::strerror(errno));
      // There already: read-only is enough for the lock, and nothing is
      // ever written into a file this run did not make. Not blocking: a
      // FIFO of that name must not stop the run.
      fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (fd < 0) {
        const int e = errno;
        if (e == ENOENT) continue;  // removed meanwhile
        if (e == ELOOP) return fail(FILE_LOCK_REFUSED, error, path + " is a symbolic link");
        return fail(FILE_LOCK_REFUSED, error, path + " cannot be opened (" + std::strerror(e) + ")");
      }
    }
    struct stat held;
    if (fstat(fd, &held) != 0) {
      const int e = errno;
      close(fd);
      return fail(FILE_LOCK_UNAVAILABLE, error, "cannot read " + path + ": " + std::strerror(e));
    }
    if (!made) {
      std::string refusal;
      if (S_ISDIR(held.st_mode))
        refusal = path + " is a folder";
      else if (!S_ISREG(held.st_mode))
        refusal = path + " is not a regular file";
      else if (held.st_uid != geteuid())
        refusal = path + " belongs to another user (uid " + std::to_string(held.st_uid) + ")";
      else if (held.st_nlink != 1)
        refusal = path + " is one of " + std::to_string(held.st_nlink) + " names of one file (a hard link)";
      if (!refusal.empty()) {
        close(fd);
        return fail(FILE_LOCK_REFUSED, error, refusal);
      }
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      if (e == EWOULDBLOCK) {
        if (holder != nullptr) *holder = kernel_holder(fd);
        close(fd);
        return fail(FILE_LOCK_BUSY, error, path + " is held");
      }
      if (made) unlink(path.c_str());
      close(fd);
      return fail(FILE_LOCK_UNAVAILABLE, error, "cannot lock " + path + ": " + std::strerror(e));
    }
    struct stat named;
    if (lstat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
      close(fd);
      continue;
    }
    if (!made) {
      // A leftover of a run that was killed, which nobody holds: removed
      // while held (as a holder lets go), and a new one is made.
      unlink(path.c_str());
      close(fd);
      continue;
    }
    if (!note_held(fd)) {
      unlink(path.c_str());
      close(fd);
      return fail(FILE_LOCK_UNAVAILABLE, error, "cannot lock " + path + ": too many locks held");
    }
    // The id for a person who looks; the runs ask the kernel.
    char text[32];
    const int len = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    (void)!pwrite(fd, text, static_cast<size_t>(len), 0);
    lock->fd = fd;
    lock->owner = static_cast<long>(getpid());
    lock->path = path;
    return FILE_LOCK_HELD;
  }
  return fail(FILE_LOCK_UNAVAILABLE, error, path + " keeps being replaced");
}

void file_lock_release(file_lock* lock) {
  if (lock == nullptr || lock->fd < 0) return;
  if (lock->owner == static_cast<long>(getpid())) {
    forget_held(lock->fd);
    // Removed while still held: a run waiting on the old file sees it gone
    // and takes a new one.
    (void)unlink(lock->path.c_str());
    (void)flock(lock->fd, LOCK_UN);
    close(lock->fd);
  }
  // In a forked child the descriptor was closed by the fork handler; its
  // number may name another file by now.
  lock->fd = -1;
  lock->owner = 0;
  lock->path.clear();
}

bool file_lock_owner_must_remove(const std::string& target, std::string* folder, std::string* owner) {
  const std::string path = file_lock_path(target);
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat file, in;
  if (lstat(path.c_str(), &file) != 0 || file.st_uid == geteuid()) return false;
  if (stat(dir.c_str(), &in) != 0 || (in.st_mode & S_ISVTX) == 0 || in.st_uid == geteuid()) return false;
  if (folder != nullptr) *folder = dir;
  if (owner != nullptr) {
    passwd entry;
    passwd* found = nullptr;
    char text[1024];
    if (getpwuid_r(file.st_uid, &entry, text, sizeof text, &found) == 0 && found != nullptr)
      *owner = found->pw_name;
    else
      *owner = "uid " + std::to_string(file.st_uid);
  }
  return true;
}
