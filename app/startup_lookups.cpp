/*
 * Keeps the per-disc values of the game configuration, picks entries from the disc list and
 * locates configuration files. Tables are filled and searched through disc_key, and list entries
 * are compared through it too, so paths match regardless of ASCII letter case. The getters read
 * global tables that have to be filled before the first query; until then they give the caller's
 * fallback or the default requirement. File lookups ask through error_code, so a failing query
 * moves on to the next place instead of throwing filesystem_error.
 */
#include "app/startup_lookups.h"

#include <cstdio>
#include <system_error>

#include "config/startup_flags.h"
#include "platform/exe_path.h"
#include "platform/message_box.h"

namespace fs = std::filesystem;

std::unordered_map<std::string, std::string> cfg_disc_serials;
std::unordered_map<std::string, std::string> cfg_disc_fps;
disc_toc_requirement cfg_disc_toc_default;

std::string disc_key(const std::string& path) {
  std::string k = fs::path(path).string();
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return k;
}

void disc_table_fill(std::unordered_map<std::string, std::string>* table,
                     const std::vector<std::string>& discs, const std::vector<std::string>& values) {
  std::size_t n = discs.size() < values.size() ? discs.size() : values.size();
  // A disc listed twice in different letter case shares one key: the later non-empty value wins,
  // and an empty one leaves the earlier value in place.
  for (std::size_t i = 0; i < n; ++i)
    if (!values[i].empty()) (*table)[disc_key(discs[i])] = values[i];
}

std::string cfg_disc_serial_for(const std::string& disc_path, const std::string& fallback) {
  if (cfg_disc_serials.empty()) return fallback;
  auto it = cfg_disc_serials.find(disc_key(disc_path));
  // Once the table has entries, an unlisted disc gets "" and not `fallback`.
  return it == cfg_disc_serials.end() ? std::string() : it->second;
}

disc_toc_requirement cfg_disc_toc_requirement_for(const std::string& disc_path) {
  disc_toc_requirement r = cfg_disc_toc_default;
  if (!cfg_disc_fps.empty()) {
    auto it = cfg_disc_fps.find(disc_key(disc_path));
    if (it != cfg_disc_fps.end()) r.required_fp = it->second;
  }
  return r;
}

static bool same_disc(const std::string& a, const std::string& b) { return disc_key(a) == disc_key(b); }

std::string disc_list_pick(const std::vector<std::string>& discs, int k, const std::string& path) {
  if (discs.size() <= 1) return path;
  // The test for k < 1 matters for 0, which would pass the size test and then index with -1.
  if (k < 1 || static_cast<std::size_t>(k) > discs.size()) return path;
  const std::string& entry = discs[static_cast<std::size_t>(k - 1)];
  if (!path.empty() && same_disc(path, entry)) return path;
  return entry;
}

int disc_list_index_of(const std::vector<std::string>& discs, const std::string& path) {
  if (path.empty()) return -1;
  for (std::size_t i = 0; i < discs.size(); ++i)
    if (same_disc(discs[i], path)) return static_cast<int>(i);
  return -1;
}

fs::path path_search_upward(const fs::path& start, const fs::path& rel) {
  std::error_code ec;
  fs::path dir = fs::absolute(start, ec);
  if (ec) dir = start;
  for (;;) {
    if (fs::exists(dir / rel, ec)) return dir;
    fs::path parent = dir.parent_path();
    // A root is its own parent and a single relative name has an empty one; without both tests the
    // climb would not end.
    if (parent.empty() || parent == dir) return {};
    dir = parent;
  }
}

// `p` made absolute; `p` itself when that fails.
static fs::path absolute_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a;
}

fs::path config_file_locate(const char* name, const char* argv0) {
  if (name == nullptr || name[0] == '\0') return {};
  std::error_code ec;
  fs::path n(name);
  if (fs::exists(n, ec)) return absolute_or_same(n);
  // Joining an absolute name to a folder yields the name alone, so the searches below would test
  // the same missing file again.
  if (path_is_absolute(name)) return {};
  fs::path exe_dir = path_next_to_exe(argv0);
  if (fs::exists(exe_dir / n, ec)) return absolute_or_same(exe_dir / n);
  fs::path found = path_search_upward(exe_dir, n);
  if (found.empty()) return {};
  return absolute_or_same(found / n);
}

void startup_show_error(const char* title, const char* text) {
  std::fprintf(stderr, "%s: %s\n", title, text);
  std::fflush(stderr);
  if (startup_headless || startup_hidden_window) return;
  msgbox_show(msgbox_icon::warning, title, text);
}
