// config.yaml-kind texture packs: the bounded walk, the replacement index and
// the config.yaml reader.
#include "hdtex/hd_yaml_pack.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <new>
#include <stdexcept>
#include <system_error>

#include "hdtex/hd_containment.h"
#include "platform/file_read.h"
#include "hdtex/hd_worker.h"

namespace fs = std::filesystem;

namespace {

// The number in the text repeats HD_YAML_ENTRY_LIMIT and has to change with it.
const char* const ENTRY_LIMIT_TEXT = "texture replacement entry limit (262144) exceeded";

// Ends a running open with its text.
struct open_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Changes A to Z only, so the result does not depend on the locale and bytes of UTF-8 names pass
// through untouched.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A string shorter than the prefix compares unequal, so no length check is needed.
bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The canonical pack folder, or empty when it cannot be resolved.
fs::path canonical_root(const config_yaml_pack* pack) { return hd_canonical_folder(fs::path(pack->root)); }

// Used for walked files and aliases alike, so a refused entry ends the whole open instead of
// leaving a partial index.
void add_or_fail(config_yaml_pack* pack, const hd_texture_name* name, const std::string& path) {
  if (hd_entry_table_add(pack, name, path) == nullptr) throw open_failure(ENTRY_LIMIT_TEXT);
}

// "1/on/yes/true" -> 1, "0/no/off/false" -> 0, else -1.
int parse_flag(const std::string& value) {
  const std::string v = lower_ascii(value);
  if (v == "1" || v == "on" || v == "yes" || v == "true") return 1;
  if (v == "0" || v == "no" || v == "off" || v == "false") return 0;
  return -1;
}

// MiB to bytes, capped at 64 MiB: 32 gives 33554432, while 64 and 1000 both give 67108864. A value
// of 0 gives a budget of 0 bytes.
u64 cache_bytes(u32 mib) { return mib < 64 ? static_cast<u64>(mib) << 20 : 64ull << 20; }

// Sets one left-margin option.
void set_option(config_yaml_pack* pack, const std::string& key, const std::string& value) {
  // Keys are matched with exact case against two tables of member pointers, then against the three
  // cache limits. A value that does not parse only adds a warning, so the field keeps its default
  // or what an earlier line set; when a key is repeated, the last valid value wins.
  config_yaml_options& o = pack->options;
  struct u16_option {
    const char* key;
    u16 config_yaml_options::*field;
  };
  static const u16_option u16s[] = {
      {"MaxVRAMWriteSplits", &config_yaml_options::max_vram_write_splits},
      {"MaxVRAMWriteCoalesceWidth", &config_yaml_options::max_vram_write_coalesce_width},
      {"MaxVRAMWriteCoalesceHeight", &config_yaml_options::max_vram_write_coalesce_height},
      {"DumpTextureWidthThreshold", &config_yaml_options::dump_texture_width_threshold},
      {"DumpTextureHeightThreshold", &config_yaml_options::dump_texture_height_threshold},
      {"DumpVRAMWriteWidthThreshold", &config_yaml_options::dump_vram_write_width_threshold},
      {"DumpVRAMWriteHeightThreshold", &config_yaml_options::dump_vram_write_height_threshold},
  };
  struct flag_option {
    const char* key;
    u8 config_yaml_options::*field;
  };
  static const flag_option flags[] = {
      {"DumpTexturePages", &config_yaml_options::dump_texture_pages},
      {"DumpFullTexturePages", &config_yaml_options::dump_full_texture_pages},
      {"DumpTextureForceAlphaChannel", &config_yaml_options::dump_texture_force_alpha_channel},
      {"DumpVRAMWriteForceAlphaChannel",
       &config_yaml_options::dump_vram_write_force_alpha_channel},
      {"DumpC16Textures", &config_yaml_options::dump_c16_textures},
      {"ReducePaletteRange", &config_yaml_options::reduce_palette_range},
      {"ConvertCopiesToWrites", &config_yaml_options::convert_copies_to_writes},
      {"ReplacementScaleLinearFilter", &config_yaml_options::replacement_scale_linear_filter},
  };
  for (const auto& u : u16s) {
    if (key != u.key) continue;
    u16 v = 0;
    if (hd_parse_u16(value.data(), value.size(), &v))
      o.*u.field = v;
    else
      config_yaml_pack_warn(pack, "invalid config.yaml integer: " + key);
    return;
  }
  for (const auto& f : flags) {
    if (key != f.key) continue;
    const int v = parse_flag(value);
    if (v >= 0)
      o.*f.field = static_cast<u8>(v);
    else
      config_yaml_pack_warn(pack, "invalid config.yaml boolean: " + key);
    return;
  }
  if (key == "MaxHashCacheEntries" || key == "MaxHashCacheVRAMUsageMB" ||
      key == "MaxReplacementCacheVRAMUsage") {
    u32 v = 0;
    if (!hd_parse_u32(value.data(), value.size(), &v)) {
      config_yaml_pack_warn(pack, "invalid config.yaml cache limit: " + key);
    } else if (key == "MaxHashCacheEntries") {
      // Larger values are lowered to the cap without a warning.
      o.max_hash_cache_entries = std::min<u32>(v, 4096);
    } else if (key == "MaxHashCacheVRAMUsageMB") {
      o.max_hash_cache_vram_bytes = cache_bytes(v);
    } else {
      o.max_replacement_cache_vram_bytes = cache_bytes(v);
    }
    return;
  }
  config_yaml_pack_warn(pack, "unsupported config.yaml option: " + key);
}

// One alias line; may take the following line as a block target.
void read_alias(config_yaml_pack* pack, const std::string& key, const std::string& value,
                const std::vector<std::string>& lines, std::size_t* next) {
  // The key must parse as a texture name and the value is a path relative to the replacements
  // folder. Any problem with the line costs a warning and that alias alone; only a refused table
  // entry ends the open.
  hd_texture_name name;
  if (!hd_dump_name_parse(key.c_str(), &name)) {
    config_yaml_pack_warn(pack, "invalid alias key");
    return;
  }
  std::string target = value;
  if (value == "|" || value == "|-" || value == ">" || value == ">-") {
    if (*next >= lines.size()) {
      config_yaml_pack_warn(pack, "unsupported alias block");
      return;
    }
    // Advancing the caller's index consumes the line, so config_yaml_read does not parse the
    // target again as a key.
    const std::string& line = lines[(*next)++];
    // The block line needs at least four leading blanks, a tab counting as one. A line of blanks
    // alone gets past this test, but trims to an empty target that hd_alias_path_ok refuses.
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && first < 4) {
      config_yaml_pack_warn(pack, "unsupported alias block");
      return;
    }
    target = hd_yaml_trim(line);
  }
  if (!hd_alias_path_ok(target)) {
    config_yaml_pack_warn(pack, "unsupported alias path");
    return;
  }
  const fs::path file = fs::path(pack->replacements_dir) / target;
  // exists follows links, so an alias to a dangling link is reported as missing.
  std::error_code ec;
  if (!fs::exists(file, ec) || ec) {
    config_yaml_pack_warn(pack, "alias target missing");
    return;
  }
  // A link (or a linked folder) may lead out of the pack: the resolved file
  // must stay inside it.
  if (!hd_resolves_inside(file, canonical_root(pack))) {
    config_yaml_pack_warn(pack, "alias target outside the texture pack: " + file.lexically_normal().string());
    return;
  }
  // A name already in the table wins without a warning. Walked files are added before config.yaml
  // is read, so they beat aliases, and an earlier alias beats a later one. Without this test
  // hd_entry_table_add would mark the existing entry ambiguous.
  if (pack->name_map.count(hd_texture_name_key(&name)) != 0) return;
  add_or_fail(pack, &name, file.string());
}

void read_config_file(config_yaml_pack* pack) {
  const fs::path file = fs::path(pack->root) / "config.yaml";
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling config.yaml link still goes on to the
  // reader instead of passing for an absent file. A pack without the file keeps its default
  // options and gets no warning.
  if (!fs::exists(fs::symlink_status(file, ec))) return;
  // A pack comes from others: its config.yaml is opened without blocking
  // (a FIFO would stall the pack's open for ever), checked on its
  // descriptor and read through it, at most 1 MiB.
  std::string text;
  switch (file_read_capped(file, file_links::follow, HD_YAML_CONFIG_LIMIT, &text)) {
    case file_read_status::ok:
      config_yaml_read(pack, text);
      return;
    case file_read_status::too_large:
    case file_read_status::changed:
      config_yaml_pack_warn(pack, "config.yaml exceeds 1 MiB");
      return;
    case file_read_status::not_regular:
      config_yaml_pack_warn(pack, "config.yaml is not a regular file");
      return;
    default:
      config_yaml_pack_warn(pack, "config.yaml cannot be read");
      return;
  }
}

// Walks the replacements folder into a list of image paths.
std::vector<fs::path> walk_replacements(config_yaml_pack* pack) {
  std::vector<fs::path> files;
  const fs::path dir(pack->replacements_dir);
  std::error_code ec;
  const fs::file_status st = fs::status(dir, ec);
  // A missing replacements folder is normal and yields an empty list; any other error ends the
  // open.
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
    throw open_failure("cannot inspect replacement directory: " + ec.message());
  if (!fs::is_directory(st)) return files;
  const fs::path root = canonical_root(pack);

  // Linked folders are not entered, because following directory links is off by default, and
  // folders without read permission are skipped.
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) throw open_failure("cannot scan replacement directory: " + ec.message());
  u64 seen = 0;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Folders and unrelated files count too, which bounds the time spent on a huge tree. Exactly
    // 1048576 entries pass; the next one ends the open.
    if (seen++ == HD_YAML_WALK_LIMIT)
      throw open_failure("texture replacement directory scan limit exceeded");
    const fs::directory_entry& e = *it;
    // depth() is 0 for entries directly in the replacements folder, so 16 means an entry beneath
    // 16 nested sub-folders. A folder found there is not entered, while a file there is still
    // considered.
    if (it.depth() >= HD_YAML_DEPTH_LIMIT) {
      config_yaml_pack_warn(pack, "replacement nesting exceeds 16 levels");
      std::error_code dc;
      if (e.is_directory(dc)) it.disable_recursion_pending();
    }
    std::error_code tc;
    const bool regular = e.is_regular_file(tc);
    if (tc && tc != std::errc::no_such_file_or_directory)  // a dangling link is no file
      throw open_failure("cannot scan replacement directory: " + tc.message());
    if (!regular) continue;
    const std::string base = e.path().filename().string();
    // Files without a known prefix are passed over silently, so notes or previews in a pack cause
    // no warnings. The vram-write- names are kept here although scan_into does not index them, so
    // that it can warn about them.
    if (!starts_with(base, "texupload-") && !starts_with(base, "texpage-") &&
        !starts_with(base, "vram-write-"))
      continue;
    if (!hd_image_extension_ok(base.c_str())) {
      config_yaml_pack_warn(pack, "unsupported replacement image format");
      continue;
    }
    // A regular file seen through a link may really lie elsewhere, so the resolved path is what
    // gets tested.
    if (!hd_resolves_inside(e.path(), root)) {
      config_yaml_pack_warn(pack, "replacement file outside the texture pack: " + e.path().lexically_normal().string());
      continue;
    }
    if (files.size() == HD_YAML_FILE_LIMIT)
      throw open_failure("texture replacement file limit (262144) exceeded");
    files.push_back(e.path());
  }
  // A failed increment also leaves the loop, so this check tells it from a finished walk and keeps
  // a partial list from being used.
  if (ec) throw open_failure("cannot scan replacement directory: " + ec.message());
  return files;
}

// The steps depend on each other: the folder paths are needed by the walk, the indexed files by
// the alias check, and the parsed options by the cache budget.
void scan_into(config_yaml_pack* pack, const char* root_text) {
  std::error_code ec;
  fs::path r = fs::absolute(fs::path(root_text), ec);
  if (ec) throw open_failure("texture pack root is not a directory");
  r = r.lexically_normal();
  // Normalising keeps a trailing slash, which leaves the filename empty: "/packs/foo/" becomes
  // "/packs/foo". Otherwise the comparison with "replacements" below would see an empty name.
  if (r.has_filename() == false && r.has_parent_path() && r != r.root_path()) r = r.parent_path();
  const fs::file_status st = fs::status(r, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    throw open_failure("texture pack root is not a directory");
  // A root that does not exist is accepted and opens as a pack without entries.
  if (fs::exists(st) && !fs::is_directory(st))
    throw open_failure("texture pack root is not a directory");

  fs::path replacements = r / "replacements";
  // The user may point at the replacements folder itself: "/packs/foo/Replacements" gives the root
  // "/packs/foo" and the dumps folder "/packs/foo/dumps", while the folder keeps its own spelling.
  if (lower_ascii(r.filename().string()) == "replacements") {
    replacements = r;
    r = r.parent_path();
  }
  pack->root = r.string();
  pack->replacements_dir = replacements.string();
  pack->dumps_dir = (r / "dumps").string();

  std::vector<fs::path> files = walk_replacements(pack);
  // Directory order is unspecified. Sorting makes entry positions repeatable, and also which file
  // keeps the entry when two claim one name.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    hd_texture_name name;
    const std::string base = f.filename().string();
    if (!starts_with(base, "vram-write-") && hd_dump_name_parse(base.c_str(), &name))
      add_or_fail(pack, &name, f.string());
    else
      config_yaml_pack_warn(pack, "invalid or unsupported replacement filename");
  }
  read_config_file(pack);
  // The worker reads the budget under this same lock.
  std::lock_guard<std::mutex> hold(pack->worker.lock);
  pack->worker.budget = pack->options.max_replacement_cache_vram_bytes;
}

}  // namespace

config_yaml_pack::config_yaml_pack() {
  // The first checkpoint falls due one second after construction, on the steady clock, so changes
  // of the system time do not move it.
  dump.next_checkpoint_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count() +
      1000000000;
}

// The body runs before the members are destroyed, so the thread is joined while its mutex and
// queues still exist. Destroying a joinable std::thread would terminate the process.
config_yaml_pack::~config_yaml_pack() { config_yaml_worker_stop(&worker); }

void hd_message_copy(char* buffer, std::size_t capacity, const char* text) {
  // Cuts the text to fit and always terminates it. Going through "%s" keeps percent signs in paths
  // from being read as formats.
  if (buffer != nullptr && capacity > 0) std::snprintf(buffer, capacity, "%s", text);
}

void config_yaml_pack_warn(config_yaml_pack* pack, const std::string& text) {
  // Each warning is counted, even when its text is no longer kept. The size is tested before
  // appending, so the last kept text may pass the limit: at 2040 characters a 50-character warning
  // brings it to 2092, and later ones are only counted.
  ++pack->warning_count;
  if (pack->warnings.size() > HD_YAML_WARNINGS_KEPT) return;
  if (!pack->warnings.empty()) pack->warnings += "; ";
  pack->warnings += text;
  pack->warning_lines.push_back(text);
}

std::string hd_yaml_trim(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && is_blank(text[b])) ++b;
  while (e > b && is_blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// Inside matching quotes " #" stays part of the value. Unquoted, "16 # note" gives "16", while
// "tex#1.png" stays whole because no space precedes the sign. The length test keeps a lone quote
// character from counting as a pair.
std::string hd_yaml_scalar(const std::string& text) {
  const std::string t = hd_yaml_trim(text);
  if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front())
    return t.substr(1, t.size() - 2);
  const std::size_t comment = t.find(" #");
  if (comment != std::string::npos) return hd_yaml_trim(t.substr(0, comment));
  return t;
}

int hd_alias_path_ok(const std::string& target) {
  if (target.empty()) return 0;
  if (target.front() == '/' || target.front() == '\\') return 0;  // rooted
  if (target.size() >= 2 && target[1] == ':' &&
      ((target[0] >= 'A' && target[0] <= 'Z') || (target[0] >= 'a' && target[0] <= 'z')))
    return 0;  // a drive prefix
  // The extension check below reads a C string and would stop at an embedded NUL, judging a
  // shorter name than the one stored.
  if (target.find('\0') != std::string::npos) return 0;
  // Splits at either separator and compares whole elements: "a/../b.png" is refused for its middle
  // element, while "..a.png" passes.
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find_first_of("/\\", start);
    if (end == std::string::npos) end = target.size();
    if (target.compare(start, end - start, "..") == 0 && end - start == 2) return 0;
    start = end + 1;
  }
  return hd_image_extension_ok(target.c_str());
}

void config_yaml_read(config_yaml_pack* pack, const std::string& text) {
  std::vector<std::string> lines;
  // The last line needs no line feed, and a CR before one is removed by the later trim.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(at, lf - at));
    at = lf + 1;
  }
  // Switched on by a left-margin "Aliases" key and off by any other left-margin key. Blank lines,
  // comments and lines without a colon leave it as it is.
  bool in_aliases = false;
  for (std::size_t i = 0; i < lines.size();) {
    const std::string& line = lines[i++];
    const std::string t = hd_yaml_trim(line);
    if (t.empty() || t.front() == '#') continue;
    if (line.size() > HD_YAML_LINE_LIMIT) {
      config_yaml_pack_warn(pack, "oversized config.yaml line");
      continue;
    }
    // Only the first colon separates, so a value may contain more of them.
    const std::size_t colon = t.find(':');
    if (colon == std::string::npos) {
      config_yaml_pack_warn(pack, "unsupported config.yaml syntax");
      continue;
    }
    const std::string key = hd_yaml_scalar(t.substr(0, colon));
    const std::string value = hd_yaml_scalar(t.substr(colon + 1));
    // Indentation is judged on the raw line, since t has lost it; line cannot be empty here
    // because t is not.
    if (line.front() == ' ' || line.front() == '\t') {
      if (in_aliases)
        read_alias(pack, key, value, lines, &i);
      else
        config_yaml_pack_warn(pack, "unsupported nested config.yaml option: " + key);
      continue;
    }
    if (key == "Aliases") {
      in_aliases = true;
      continue;
    }
    in_aliases = false;
    set_option(pack, key, value);
  }
}

// The returned pointer goes into a vector and holds only until the next entry is added, which is
// why the indexes store positions instead.
config_yaml_entry* hd_entry_table_add(config_yaml_pack* pack, const hd_texture_name* name,
                                      const std::string& path) {
  const std::string key = hd_texture_name_key(name);
  if (key.empty()) return nullptr;
  const auto found = pack->name_map.find(key);
  if (found != pack->name_map.end()) {
    // The first path and position stay and the new path is dropped. The flag keeps a third or
    // later claim from raising ambiguous_count again.
    config_yaml_entry& e = pack->entries[found->second];
    if (!e.ambiguous) {
      e.ambiguous = 1;
      ++pack->ambiguous_count;
    }
    return &e;
  }
  // The mode picks one of three maps below, so a larger one has to be refused before it is used as
  // an index.
  if (pack->entries.size() >= HD_YAML_ENTRY_LIMIT || name->mode > 2) return nullptr;
  const u32 n = static_cast<u32>(pack->entries.size());
  pack->entries.push_back(config_yaml_entry{*name, path, 0});
  pack->name_map.emplace(key, n);
  if (name->kind == 1) {
    // Packs the box into one key with 16 bits per field: x 64, y 256, width 32, height 16 gives
    // 0x0040010000200010. Boxes that differ in any field therefore get separate placements.
    const u64 box = (static_cast<u64>(name->x) << 48) | (static_cast<u64>(name->y) << 32) |
                    (static_cast<u64>(name->width) << 16) | name->height;
    page_placement& p = pack->page_index[name->mode][box];
    // A width of 0 marks a placement that operator[] has just created; later entries for the same
    // box find it filled in.
    if (p.width == 0) {
      p.x = name->x;
      p.y = name->y;
      p.width = name->width;
      p.height = name->height;
      p.by_texture.max_load_factor(1.0f);
    }
    // Entries with different names may share a box and a texture hash, so positions are collected
    // in a list, in the order they were added.
    p.by_texture[name->texture_hash].push_back(n);
  } else {
    pack->upload_index[name->mode][name->texture_hash].push_back(n);
  }
  return &pack->entries.back();
}

void config_yaml_pack_init(config_yaml_pack* pack) {
  pack->root.clear();
  pack->warnings.clear();
  pack->replacements_dir.clear();
  pack->dumps_dir.clear();
  pack->entries.clear();
  for (auto& index : pack->upload_index) index.clear();
  for (auto& index : pack->page_index) index.clear();
  pack->name_map.clear();
  // Back to the declared defaults, which any key absent from config.yaml then keeps.
  pack->options = config_yaml_options();
  pack->warning_count = 0;
  pack->ambiguous_count = 0;
  for (int m = 0; m < 3; ++m) {
    pack->upload_index[m].max_load_factor(1.0f);
    pack->page_index[m].max_load_factor(1.0f);
  }
  pack->name_map.max_load_factor(1.0f);
}

// Accepts null, which texture_pack_scan passes when the allocation itself threw.
void config_yaml_pack_destroy(config_yaml_pack* pack) { delete pack; }

int texture_pack_scan(const char* root, config_yaml_pack** out, char* buffer,
                      std::size_t capacity) {
  // Cleared first, so the caller sees null on every failure. The pack is handed over only after
  // the scan succeeded; until then the handlers below destroy it, and no exception reaches the
  // caller.
  if (out != nullptr) *out = nullptr;
  if (out == nullptr || root == nullptr || root[0] == '\0') {
    hd_message_copy(buffer, capacity, "texture pack root is unset");
    return 0;
  }
  config_yaml_pack* pack = nullptr;
  try {
    pack = new config_yaml_pack();
    config_yaml_pack_init(pack);
    scan_into(pack, root);
  } catch (const std::exception& e) {
    config_yaml_pack_destroy(pack);
    hd_message_copy(buffer, capacity, e.what());
    return 0;
  } catch (...) {
    config_yaml_pack_destroy(pack);
    hd_message_copy(buffer, capacity, "texture pack allocation failed");
    return 0;
  }
  *out = pack;
  return 1;
}
