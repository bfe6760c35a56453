// Who may talk to the debug server and where its commands may write.
//
// The token: 16 random bytes (getrandom) as 32 hexadecimal digits, kept in
// a file readable by its owner alone inside a per-user runtime folder
// ($XDG_RUNTIME_DIR/tarnwick, else /tmp/tarnwick-<uid>), made 0700 and
// refused when it is a link, belongs to another user or is open to others.
// Request lines carry it as "token"; the comparison takes the same time
// whatever the digits.
//
// The output folder: every file a command writes is opened through
// `dbg_output_open` with a name relative to it; absolute names, ".." parts
// and symbolic links anywhere on the way are refused.
#pragma once

#include <string>

#include "platform/output_folder.h"

// The per-user runtime folder, made when absent; empty (with `error`) when
// it cannot be made or is not safe to use.
std::string dbg_runtime_dir(const std::string& wanted, std::string* error);
// A fresh token, written to `path` (mode 0600, replaced whole). False with
// `error` when randomness or the file cannot be had.
bool dbg_token_create(const std::string& path, std::string* token, std::string* error);
// The line's "token" member equals `token` (compared in constant time).
bool dbg_token_matches(const char* line, const std::string& token);

// Opens the output folder (made 0700 when absent) for later opens.
bool dbg_output_folder_open(const std::string& path, std::string* error);
void dbg_output_folder_close();
// The opened folder's names and files: the output folder of
// platform/output_folder.h, under the names the commands use.
inline bool dbg_output_name_ok(const char* relative) { return output_folder_name_ok(relative); }
inline int dbg_output_open(const char* relative, int flags, int mode) {
  return output_folder_open(relative, flags, mode);
}
inline bool dbg_output_make_folder(const char* relative) { return output_folder_make(relative); }
inline bool dbg_output_parent_exists(const char* relative) { return output_folder_parent_exists(relative); }
inline bool dbg_output_write(const char* relative, const std::string& bytes) {
  return output_folder_write(relative, bytes);
}
