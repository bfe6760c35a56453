// The per-user cache folder: $XDG_CACHE_HOME/<name>, or ~/.cache/<name>
// when XDG_CACHE_HOME is unset or not absolute. Made with mode 0700 when
// missing; an existing folder must be this user's and closed to others.
#pragma once

#include <string>

// Fills *out with the folder, creating it (and a missing cache base) as
// needed. False with a reason when it cannot be made or is not trusted.
bool user_cache_dir(const char* name, std::string* out, std::string* error);
// Makes `path` (one level) with mode 0700 unless it exists, then checks it
// as above.
bool user_private_dir(const std::string& path, std::string* error);
