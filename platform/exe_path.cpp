/*
 * Finds the program's folder and resolves file names against it. exe_relative_path asks
 * path_next_to_exe for the folder, which gathers the sources and lets path_exe_folder_from choose,
 * then path_resolve_against joins the name.
 */
#include "platform/exe_path.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

// Room of the executable-path query; a result that fills it may be cut off
// and is not used.
static constexpr std::size_t k_exe_path_room = 1040;

static bool is_sep(char c) { return c == '/' || c == '\\'; }

bool path_is_absolute(const std::string& t) {
  if (!t.empty() && t[0] == '/') return true;
  bool letter = t.size() >= 3 && ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z'));
  // "C:x" fails here and counts as relative, since its third character is no separator.
  if (letter && t[1] == ':' && is_sep(t[2])) return true;
  return t.size() >= 3 && is_sep(t[0]) && is_sep(t[1]) && !is_sep(t[2]);
}

// Parent folder of `text` made absolute; empty when that fails.
static fs::path parent_of_absolute(const char* text) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(text), ec);
  if (ec) return {};
  return p.parent_path();
}

fs::path path_exe_folder_from(const char* os_exe_path, const char* appimage, const char* argv0) {
  fs::path folder;
  if (os_exe_path != nullptr && os_exe_path[0] != '\0') folder = fs::path(os_exe_path).parent_path();
  // An empty folder also means that the source before had no parent part, as with a bare "game".
  if (folder.empty() && appimage != nullptr && appimage[0] != '\0')
    folder = parent_of_absolute(appimage);
  if (folder.empty() && argv0 != nullptr && argv0[0] != '\0') folder = parent_of_absolute(argv0);
  if (folder.empty()) folder = ".";
  return folder;
}

fs::path path_next_to_exe(const char* argv0) {
  char buf[k_exe_path_room];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  const char* os_path = nullptr;
  // readlink neither terminates the text nor reports truncation, so at most 1039 bytes are
  // accepted, which leaves room for the terminator.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buf) {
    buf[n] = '\0';
    os_path = buf;
  }
  return path_exe_folder_from(os_path, std::getenv("APPIMAGE"), argv0);
}

fs::path path_resolve_against(const fs::path& base, const std::string& name) {
  if (path_is_absolute(name)) return fs::path(name);
  fs::path joined = base / name;
  // The base may be the "." fallback; should absolute fail, the relative join is returned.
  if (joined.is_relative()) {
    std::error_code ec;
    fs::path abs = fs::absolute(joined, ec);
    if (!ec) return abs;
  }
  return joined;
}

fs::path exe_relative_path(const char* argv0, const std::string& name) {
  // Without this, an empty name would resolve to the folder itself.
  if (name.empty()) return {};
  return path_resolve_against(path_next_to_exe(argv0), name);
}
