/*
 * Finds a BIOS file whose name differs from the wanted one in prefix, letter case or extension.
 * bios_dir_lookup derives a key from the wanted path and hands it to bios_dir_scan for one folder
 * after the other, which tests the regular files through bios_name_matches. Nothing is cached, so
 * each call reads the folders again.
 */
#include "config/bios_lookup.h"

#include <system_error>

namespace fs = std::filesystem;

static std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string bios_name_key(const fs::path& path) {
  // "abc-x10.bin" has the stem "abc-x10" and so the key "X10"; "x10.rom" gives the same key.
  std::string stem = path.stem().string();
  std::size_t dash = stem.rfind('-');
  return upper_ascii(dash == std::string::npos ? stem : stem.substr(dash + 1));
}

bool bios_name_matches(const fs::path& file, const std::string& key) {
  std::string ext = upper_ascii(file.extension().string());
  return (ext == ".BIN" || ext == ".ROM") && bios_name_key(file) == key;
}

std::vector<fs::path> bios_dir_scan(const fs::path& dir, const std::string& key) {
  std::vector<fs::path> hits;
  std::error_code ec;
  // An empty `dir` is listed as ".", but its hits stay bare file names.
  fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
  if (ec) return hits;
  for (const fs::directory_entry& e : it) {
    std::error_code ec2;
    if (e.is_regular_file(ec2) && bios_name_matches(e.path().filename(), key)) {
      hits.push_back(dir.empty() ? e.path().filename() : dir / e.path().filename());
    }
  }
  return hits;
}

fs::path bios_dir_lookup(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec) && !fs::is_directory(path, ec)) return path;
  const std::string key = bios_name_key(path);
  const fs::path dir = path.parent_path();
  for (const fs::path& d : {dir, dir / "bios"}) {
    std::vector<fs::path> hits = bios_dir_scan(d, key);
    if (!hits.empty()) return hits.front();
  }
  return path;
}
