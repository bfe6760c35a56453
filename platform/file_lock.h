// Advisory locks that keep two runs of the program off one file.
//
// A file that is replaced through a temporary and a rename (see
// atomic_file.h) changes its inode on every write, so the lock is taken on a
// companion file beside it ("<file>.lock") that only this module writes: it
// holds the id of the process that has it. The kernel lets go of the lock
// when that process ends, however it ends, so a lock file left behind by a
// killed run locks nothing; the holder removes the file when it lets go.
#pragma once

#include <string>

struct file_lock {
  int fd = -1;        // the open lock file while held
  long owner = 0;     // the process that took it (a forked child only closes its copy)
  std::string path;   // the lock file
};

enum file_lock_result {
  FILE_LOCK_HELD = 0,      // this process has the lock now
  FILE_LOCK_BUSY = 1,      // another holder has it; *holder is its process id (0 when unknown)
  FILE_LOCK_UNAVAILABLE,   // the lock file cannot be made (a read-only folder, say); *error says why
};

// The lock file that guards `target`: target + ".lock".
std::string file_lock_path(const std::string& target);
// Takes the lock of `target` without waiting. A lock that is already held
// (by this record) is released first.
file_lock_result file_lock_try(file_lock* lock, const std::string& target, long* holder, std::string* error);
// Lets go of the lock and removes its file; nothing when not held. In a
// process forked from the holder only the inherited descriptor is closed.
void file_lock_release(file_lock* lock);
