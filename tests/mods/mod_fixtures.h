// Package folders for the store and state tests: writes a minimal manifest
// (legacy, or with features on given channels) into a folder.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace tw_test {

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

inline std::string read_text(const std::filesystem::path& p) {
  std::string s;
  if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// "<folder>/manifest.toml" of package `id` at `version`; `sections` follow
// the target (features, options, ...).
inline void write_manifest(const std::filesystem::path& folder, const std::string& id, const std::string& version,
                           const std::string& sections = "") {
  write_text(folder / "manifest.toml", "format_version = 9\nid = \"" + id + "\"\nversion = \"" + version +
                                           "\"\nname = \"" + id + "\"\n[[target]]\ngame_id = \"*\"\n" + sections);
}

}  // namespace tw_test
