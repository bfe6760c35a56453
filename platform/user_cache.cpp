/*
 * Turns the environment into one private folder: user_cache_dir picks a base and makes it if
 * missing, then user_private_dir creates the named folder inside it and has shlib_dir_trusted
 * check the result.
 */
#include "platform/user_cache.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/shlib.h"

bool user_private_dir(const std::string& path, std::string* error) {
  // EEXIST also covers a path that is no folder, so the check below has to run for existing paths
  // too.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  std::string why;
  if (!shlib_dir_trusted(path, &why)) {
    if (error) *error = path + ": " + why;
    return false;
  }
  return true;
}

bool user_cache_dir(const char* name, std::string* out, std::string* error) {
  const char* xdg = getenv("XDG_CACHE_HOME");
  std::string base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      if (error) *error = "neither XDG_CACHE_HOME nor HOME names a folder";
      return false;
    }
    base = std::string(home) + "/.cache";
  }
  // The base may be shared (it only needs to exist); ours must be private.
  if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = "cannot create " + base;
    return false;
  }
  std::string dir = base + "/" + name;
  // `*out` is written only after this succeeds, so a refusal leaves it unchanged.
  if (!user_private_dir(dir, error)) return false;
  *out = dir;
  return true;
}
