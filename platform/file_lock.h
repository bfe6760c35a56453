// Advisory locks that keep two runs of the program off one file.
//
// A file that is replaced through a temporary and a rename (see
// atomic_file.h) changes its inode on every write, so the lock is taken on a
// companion file beside it ("<file>.lock"). The kernel lets go of the lock
// when the process ends, however it ends, so a lock file left behind by a
// killed run locks nothing; the holder removes the file when it lets go.
//
// The lock file is this module's own: it is made with O_CREAT | O_EXCL (mode
// 0600, so other users cannot open it, let alone lock it), never through a
// link, and used only through the descriptor that made it. A lock file that
// is already there is used only when it is the user's own regular file with
// one name; it is then a leftover of a run that was killed (or that still
// runs), and a leftover that nobody holds is replaced by a new one. Anything
// else of that name (a link, a folder, another user's file) is refused and
// left as it is. A process forked from the holder closes its copy of the
// descriptor at once (a pthread_atfork handler), so only the run that took
// the lock ever holds it.
#pragma once

#include <string>

struct file_lock {
  int fd = -1;        // the open lock file while held
  long owner = 0;     // the process that took it (a forked child only forgets it)
  std::string path;   // the lock file
};

enum file_lock_result {
  FILE_LOCK_HELD = 0,      // this process has the lock now
  FILE_LOCK_BUSY = 1,      // another holder has it; *holder is its process id (0 when the kernel does not say)
  FILE_LOCK_UNAVAILABLE,   // no lock can be had here (a read-only folder, a file system without locks); *error says why
  FILE_LOCK_REFUSED,       // the lock file's name is taken by something that is not a lock file of the
                           // user's; *error names it: "<path> is a symbolic link", "<path> is a folder",
                           // "<path> belongs to another user (uid N)", "<path> cannot be opened (...)"
};

// The lock file that guards `target`: target + ".lock".
std::string file_lock_path(const std::string& target);
// Takes the lock of `target` without waiting. A lock that is already held
// (by this record) is released first. Nothing but a lock file of this
// module's own making is ever written.
file_lock_result file_lock_try(file_lock* lock, const std::string& target, long* holder, std::string* error);
// Lets go of the lock and removes its file; nothing when not held. In a
// process forked from the holder the record is only cleared.
void file_lock_release(file_lock* lock);
// True when the lock file of `target` is another user's in a shared folder
// (one with the sticky bit that this user does not own, as /tmp is), where
// only the file's owner or an administrator can remove it; *folder is the
// folder and *owner the owner's name ("uid N" when the system has none).
bool file_lock_owner_must_remove(const std::string& target, std::string* folder, std::string* owner);
