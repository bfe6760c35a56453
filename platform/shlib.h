// Loading native libraries that the runtime has checked first. A library is
// opened once, without following a final symbolic link; the open file is
// checked (a regular file owned by this user, writable by nobody else, in a
// folder of the same kind) and read, and the very file that was checked is
// handed to the dynamic loader through /proc/self/fd, so a file swapped in
// after the check is never the one loaded.
#pragma once

#include <string>
#include <vector>

#include "core/types.h"

struct shlib_file {
  int fd = -1;
  std::vector<u8> bytes;  // the whole file as read after the checks
};

// Opens and checks `path` and reads it. False with a reason ("not owned by
// this user", "writable by others", ...) and nothing open on refusal.
bool shlib_open_checked(const std::string& path, shlib_file* out, std::string* error);
// Closes the file (safe to call twice).
void shlib_close(shlib_file* f);

// True when `dir` is a folder owned by this user that nobody else can write.
bool shlib_dir_trusted(const std::string& dir, std::string* error);

// dlopen of the checked file (RTLD_NOW | RTLD_LOCAL); null with the loader's
// reason on failure. The dynamic loader knows the library by its
// /proc/self/fd name, so the descriptor stays open while the library is
// loaded (shlib_load keeps it; shlib_unload closes it once the library is
// really gone): a reused descriptor number could otherwise name an older
// library.
void* shlib_load(shlib_file* f, std::string* error);
void* shlib_symbol(void* handle, const char* name);
// Unloads a library loaded from `f` and closes `f`.
void shlib_unload(void* handle, shlib_file* f);
