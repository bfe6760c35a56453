/*
 * Stores a picked image path as one line of text and turns that line back into a path. Paths
 * inside the executable's folder are written relative to it and joined to it again on reading, so
 * the folder can be moved together with its images. The argv0 forms only find that folder and pass
 * on to the folder forms.
 */
#include "app/remembered_path.h"

#include <string>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/exe_path.h"
#include "platform/file_read.h"

namespace fs = std::filesystem;

fs::path remembered_path_read(const char* argv0, const char* file_name) {
  return remembered_path_read_in(path_next_to_exe(argv0), file_name);
}

fs::path remembered_path_read_in(const fs::path& exe_dir, const char* file_name) {
  // One line of a path: a file past 64 KiB is none of ours.
  std::string line;
  if (!file_read_first_line(exe_dir / file_name, file_links::follow, 64 * 1024, &line)) return {};
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) return {};
  return path_resolve_against(exe_dir, line);
}

std::string remembered_path_line(const fs::path& exe_dir, const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  fs::path base = fs::absolute(exe_dir, ec);
  if (ec) base = exe_dir;
  std::string text = abs.lexically_normal().string();
  // Purely textual, so links are not resolved. With base /opt/g, /opt/g/discs/a.cue is stored as
  // discs/a.cue, while /opt/h/a.cue gives ../h/a.cue and stays absolute. Paths with different
  // roots give an empty result and stay absolute too.
  fs::path rel = abs.lexically_normal().lexically_relative(base.lexically_normal());
  std::string rel_text = rel.string();
  // A relative line the reader would take for an absolute one (a folder
  // named like a drive, "Y:") stays absolute.
  if (!rel.empty() && rel_text.rfind("..", 0) != 0 && !path_is_absolute(rel_text)) text = rel_text;
  for (char& c : text)
    if (c == '\\') c = '/';
  return text + "\n";
}

bool remembered_path_write(const char* argv0, const char* file_name, const fs::path& path) {
  return remembered_path_write_in(path_next_to_exe(argv0), file_name, path);
}

bool remembered_path_write_in(const fs::path& exe_dir, const char* file_name, const fs::path& path) {
  std::string line = remembered_path_line(exe_dir, path);
  std::string error;
  return atomic_write_file((exe_dir / file_name).string(), line.data(), line.size(), false, &error);
}
