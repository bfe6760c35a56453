// Atomic file replacement.
//
// Files that other runs or processes read are never written in place: the
// bytes go to a temporary file in the target's folder, are flushed, and the
// temporary is renamed over the target. A reader sees the old file or the new
// one, never a half-written one; a failed write leaves the old file as it was.
//
// The new file keeps the permissions of the one it replaces (a card the user
// keeps private stays private), and its group where the user may give it
// (else the group's access is dropped rather than handed to another group).
// A file that is new takes what the process's umask leaves of 0666, as any
// new file does. While it is written the temporary is open to nobody else.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct atomic_file {
  std::FILE* fp = nullptr;
  std::string target;
  std::string temp;
  bool failed = false;
  int failed_errno = 0;  // errno of the write that failed
};

// Opens a temporary next to `target`. False (with a reason) when it cannot be
// created; nothing is left behind then.
bool atomic_file_open(atomic_file* f, const std::string& target, std::string* error);
// Appends bytes; a failure is remembered and reported by commit.
void atomic_file_write(atomic_file* f, const void* data, std::size_t size);
// Flushes, optionally syncs to the device (write-through), closes and renames
// the temporary over the target; with write-through the folder is synced
// after the rename too. On any failure before the rename the temporary is
// removed, the target is untouched and false is returned with a reason (the
// error of the step that failed). A folder that cannot be synced after the
// rename is reported too, with the new bytes already in place.
bool atomic_file_commit(atomic_file* f, bool write_through, std::string* error);
// Drops the temporary without touching the target. Safe to call twice.
void atomic_file_abort(atomic_file* f);

// Removes the temporaries a run ended during a write left beside `target`
// (its name + ".tmp" + six letters or digits, plain files only, in its own
// folder); a start-up calls it for each file it will write. Answers how many
// were removed.
int atomic_file_sweep(const std::string& target);

// One-shot form of the above.
bool atomic_write_file(const std::string& target, const void* data, std::size_t size,
                       bool write_through, std::string* error);
// The same for a new file: the target is made only where no file of that
// name is yet, and an existing one is never replaced (false, *exists set).
// `mode_of`, when given, names a file whose permissions (and group) the new
// one takes: a copy of a file is as open as the file.
bool atomic_write_new_file(const std::string& target, const void* data, std::size_t size, bool write_through,
                           bool* exists, std::string* error, const char* mode_of = nullptr);
