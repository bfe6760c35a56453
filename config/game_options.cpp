/*
 * Keeps a small set of guest-memory values between runs in a text file of name=value lines. TOML
 * declarations are flattened into parallel arrays, which loading turns into fields of one global
 * record before filling in the values the file holds. Nothing here stores a loaded value into
 * guest memory: lookup hands it out by address, while saving and the JSON dump read the guest's
 * current bytes. Loading has to come first, because saving, lookup and the dump all work on the
 * fields and the path it leaves in that record.
 */
#include "config/game_options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <toml.hpp>

#include "config/game_config.h"
#include "platform/toml_read.h"
#include "core/bus.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"

namespace fs = std::filesystem;

game_options_state game_options;

std::vector<game_option_decl> cfg_load_game_option_decls(const fs::path& path) {
  std::vector<game_option_decl> out;
  if (path.empty()) return out;
  std::error_code ec;
  // A failed status query counts as a missing file, so it gives an empty list instead of an
  // exception.
  if (!fs::exists(path, ec) || ec) return out;
  toml::value root = toml_parse_file(path);
  if (!root.contains("option")) return out;
  // Throws unless `option` is an array, so a single [option] table written without double brackets
  // is refused.
  const toml::array& list = root.at("option").as_array();
  for (const toml::value& e : list) {
    (void)e.as_table();  // an element that is not a table throws here
    game_option_decl d;
    d.name = toml::find<std::string>(e, "name");
    // The address must be quoted hex text; a bare TOML integer is a type error. The label carries
    // the option's name so that the message points at the right table.
    d.addr = cfg_hex_field(toml::find<std::string>(e, "addr"),
                           fmt::format("game_options [[option]] '{}' addr", d.name));
    toml::integer size = toml::find<toml::integer>(e, "size");
    // Checked while still 64 bits wide, so the narrowing below cannot turn a huge number into 1 or
    // 2.
    if (size != 1 && size != 2)
      throw std::runtime_error(fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", d.name, size));
    d.size = static_cast<i32>(size);
    if (e.contains("init_store_pc"))
      d.init_store_pc = cfg_hex_field(toml::find<std::string>(e, "init_store_pc"),
                                      fmt::format("game_options '{}' init_store_pc", d.name));
    if (e.contains("max")) {
      d.max = toml::find<toml::integer>(e, "max");
      // A minimum is read only beside a maximum. With `max` alone the range starts at 0, so a
      // negative `max` is refused by the next check.
      d.min = e.contains("min") ? toml::find<toml::integer>(e, "min") : 0;
      if (d.max < d.min)
        throw std::runtime_error(fmt::format("game_options '{}' max ({}) < min ({})", d.name, d.max, d.min));
      d.has_range = true;
    }
    out.push_back(std::move(d));
  }
  return out;
}

void game_options_reset() { game_options = game_options_state{}; }

void game_options_load(const char* path, const u32* addrs, const u8* sizes, const char* const* names,
                       const i64* mins, const i64* maxs, int count) {
  game_options_state& g = game_options;
  g.count = 0;
  // A longer path is refused, not cut: a cut path could name a file in
  // another folder.
  if (path == nullptr || count <= 0 || std::strlen(path) > static_cast<size_t>(k_game_options_max_path)) return;
  std::snprintf(g.path, sizeof g.path, "%s", path);
  // Fields beyond the 32nd are dropped without a message, and the later steps never see them.
  int n = count < k_game_options_max_fields ? count : k_game_options_max_fields;
  for (int i = 0; i < n; ++i) {
    game_option_field& f = g.fields[i];
    f = game_option_field{};
    f.addr = addrs[i];
    // Every size other than 2 becomes 1, so code below needs to tell only these two apart.
    f.size = sizes[i] == 2 ? 2 : 1;
    // Cut to 31 characters. Saving writes this same cut name, so the line still matches on the
    // next run.
    std::snprintf(f.name, sizeof f.name, "%s", names != nullptr && names[i] != nullptr ? names[i] : "f");
    f.min = mins != nullptr ? mins[i] : INT32_MIN;
    f.max = maxs != nullptr ? maxs[i] : INT32_MAX;
  }
  g.count = n;
  g.values_loaded = g.file_opened = g.version_rejected = false;
  g.matched = g.rejected = 0;

  // A file of a few fields: one past 1 MiB, a FIFO or a folder is not read.
  std::FILE* fp = file_open_stream(g.path, file_links::follow, 1u << 20);
  // The fields and the path stay registered without a file, which lets a later save create it.
  if (fp == nullptr) return;
  g.file_opened = true;
  char line[256];
  int accepted = 0;
  while (std::fgets(line, sizeof line, fp) != nullptr) {
    if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
    // The key is everything before '=', blanks included: "lives = 3" yields "lives " and matches
    // no field named "lives".
    char* eq = std::strchr(line, '=');
    if (eq == nullptr) continue;
    *eq = '\0';
    // Wider than the fields' 32 bits, so an unsigned 32-bit value is read
    // as itself; strtoll saturates at the 64-bit limits.
    i64 value = std::strtoll(eq + 1, nullptr, 0);
    if (std::strcmp(line, "format_version") == 0) {
      // Formats below 2 are accepted, as is a file with no version line. Values taken before a
      // refused version line stay in their fields, but `values_loaded` is still false, so lookup
      // returns the fallback.
      if (value >= 2) {
        g.version_rejected = true;
        std::fclose(fp);
        return;
      }
      continue;
    }
    for (int i = 0; i < g.count; ++i) {
      game_option_field& f = g.fields[i];
      if (std::strcmp(line, f.name) != 0) continue;
      if (value < f.min || value > f.max) {
        ++g.rejected;
      } else {
        // On repeated lines the last accepted value wins, and each one adds to the count. An
        // out-of-range repeat leaves the earlier value in place.
        f.loaded = value;
        f.valid = true;
        ++accepted;
      }
      break;
    }
  }
  std::fclose(fp);
  g.matched = accepted;
  g.values_loaded = accepted > 0;
}

void game_options_load_decls(const std::string& path, const std::vector<game_option_decl>& decls) {
  std::vector<u32> addrs;
  std::vector<u8> sizes;
  std::vector<const char*> names;
  std::vector<i64> mins, maxs;
  for (const game_option_decl& d : decls) {
    addrs.push_back(d.addr);
    sizes.push_back(static_cast<u8>(d.size));
    // Borrowed pointers into `decls`; they only need to last for the call below, which copies the
    // text.
    names.push_back(d.name.c_str());
    // The signed 32-bit default is wide enough, since a field of at most two bytes holds no more
    // than 65535.
    mins.push_back(d.has_range ? d.min : INT32_MIN);
    maxs.push_back(d.has_range ? d.max : INT32_MAX);
  }
  game_options_load(path.c_str(), addrs.data(), sizes.data(), names.data(), mins.data(), maxs.data(),
                    static_cast<int>(decls.size()));
}

static u32 field_current(const game_option_field& f) {
  u32 v = bus_read8(f.addr);
  // Low byte first: bytes 0x34, 0x12 give 0x1234.
  if (f.size == 2) v |= static_cast<u32>(bus_read8(f.addr + 1)) << 8;
  return v;
}

// The writer's error of the last save that failed; empty after a good one.
static std::string s_save_error;

bool game_options_unsaved(std::string* path, std::string* reason) {
  if (s_save_error.empty()) return false;
  if (path) *path = game_options.path;
  if (reason) *reason = s_save_error;
  return true;
}

void game_options_save() {
  const game_options_state& g = game_options;
  if (g.count <= 0) return;
  u32 current[k_game_options_max_fields];
  bool all_zero = true;
  for (int i = 0; i < g.count; ++i) {
    current[i] = field_current(g.fields[i]);
    if (current[i] != 0) all_zero = false;
  }
  // Once a value has been loaded, all zeros are written too, so options the player set to 0 are
  // kept. Both early returns leave the error of an earlier save as it was.
  if (all_zero && !g.values_loaded) return;
  std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
  text += fmt::format("format_version={}\n", 1);
  // Plain decimal without leading zeros, which the loader's base-0 conversion reads back
  // unchanged; a leading 0 would make it octal.
  for (int i = 0; i < g.count; ++i) text += fmt::format("{}={}\n", g.fields[i].name, current[i]);
  std::string error;
  // An empty `s_save_error` means success to `game_options_unsaved`, so a failure without a
  // message gets a fixed text.
  if (atomic_write_file(g.path, text.data(), text.size(), true, &error))
    s_save_error.clear();
  else
    s_save_error = error.empty() ? std::string("cannot write the file") : error;
}

u32 game_options_value(u32 addr, u32 fallback) {
  const game_options_state& g = game_options;
  if (!g.values_loaded) return fallback;
  for (int i = 0; i < g.count; ++i) {
    // Drops the top three bits, so 0x80012344 and 0xA0012344 both compare as 0x00012344. The first
    // field at the address decides, even when it holds no accepted value.
    if ((g.fields[i].addr & 0x1FFFFFFFu) != (addr & 0x1FFFFFFFu)) continue;
    return g.fields[i].valid ? static_cast<u32>(g.fields[i].loaded) : fallback;
  }
  return fallback;
}

// `text` as the inside of a JSON string.
static std::string json_escape(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    // Unsigned, so bytes from 0x80 up are not taken for control characters and pass through
    // unchanged.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int game_options_json(char* buf, int size) {
  const game_options_state& g = game_options;
  std::string path = g.path;
  for (char& c : path)
    if (c == '\\') c = '/';
  std::string path_json = json_escape(path.c_str());
  int pos = std::snprintf(buf, size > 0 ? static_cast<size_t>(size) : 0,
                          "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,"
                          "\"version_rejected\":%d,\"format_version\":%d,\"path\":\"%s\",\"fields\":[",
                          g.count, g.values_loaded ? 1 : 0, g.file_opened ? 1 : 0, g.matched, g.rejected,
                          g.version_rejected ? 1 : 0, 1, path_json.c_str());
  // `snprintf` returns the length it wanted, so `pos` can pass `size`. Stopping here keeps `size -
  // pos` positive; a negative difference would turn into a huge buffer size.
  for (int i = 0; i < g.count && pos < size; ++i) {
    const game_option_field& f = g.fields[i];
    std::string name = json_escape(f.name);
    pos += std::snprintf(buf + pos, static_cast<size_t>(size - pos),
                         "%s{\"name\":\"%s\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%lld,\"max\":%lld,"
                         "\"loaded\":%u,\"valid\":%d,\"cur\":%u}",
                         i == 0 ? "" : ",", name.c_str(), f.addr, f.size, static_cast<long long>(f.min),
                         static_cast<long long>(f.max), static_cast<u32>(f.loaded), f.valid ? 1 : 0,
                         field_current(f));
  }
  if (pos < size) std::snprintf(buf + pos, static_cast<size_t>(size - pos), "]}");
  return pos + 2;
}

// Path separators are not in the set, so an ID stays a single file name; even ".." becomes
// "...options" once the suffix is added.
static bool id_char_ok(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

bool game_options_values_path(const fs::path& dir, const std::string& id, fs::path* out, std::string* error) {
  for (char c : id) {
    if (!id_char_ok(c)) {
      *error = "game ID '" + id + "' may only hold A-Z, a-z, 0-9, '_', '.' and '-'";
      return false;
    }
  }
  fs::path p = dir / ((id.empty() ? std::string("game") : id) + ".options");
  // The same limit as in `game_options_load`, which would otherwise register nothing for this
  // path. `out` is written only on success.
  if (p.string().size() > static_cast<size_t>(k_game_options_max_path)) {
    *error = "the options file path is longer than " + std::to_string(k_game_options_max_path) + " characters";
    return false;
  }
  *out = p;
  return true;
}
