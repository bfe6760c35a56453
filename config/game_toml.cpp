// game.toml loader: file lookup, the [game] section with the executable
// header defaults, and the shared value routines of every section.
#include "config/game_config.h"

#include <cctype>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <toml.hpp>

#include "config/guest_address.h"
#include "config/psx_exe.h"
#include "platform/toml_notes.h"
#include "platform/toml_read.h"

namespace fs = std::filesystem;

// Stack pointer used when neither the file nor the header gives one.
static constexpr u32 k_default_stack_base = 0x801FFFF0u;

// True when the file system reports any kind of entry at `p`.
static bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

static fs::path make_absolute(const fs::path& p) {
  if (p.is_absolute()) return p;
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return ec ? p : abs;
}

std::string cfg_lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

fs::path cfg_project_root(const fs::path& config_file) {
  fs::path start = make_absolute(config_file).parent_path();
  if (entry_exists(start / "licenses" / "tarnwick-LICENSE")) return start;
  fs::path dir = start;
  for (int i = 0; i < 8; ++i) {
    for (const char* marker : {".gitignore", ".git", "CMakeLists.txt"})
      if (entry_exists(dir / marker)) return dir;
    fs::path parent = dir.parent_path();
    if (parent == dir) break;
    dir = parent;
  }
  return start;
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The conversion follows the C library's unsigned base-16 conversion, but the
// range is 32 bits whatever the width of unsigned long.
u32 cfg_hex_field(const std::string& text, const std::string& label) {
  size_t i = 0, n = text.size();
  while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // "0x" is a prefix only when a digit follows; "0xg" reads as 0.
  if (i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      hex_digit(text[i + 2]) >= 0)
    i += 2;
  const char* reason = nullptr;
  u64 value = 0;
  size_t digits = 0;
  for (; i < n && hex_digit(text[i]) >= 0; ++i, ++digits) {
    if (value <= 0xFFFFFFFFull) value = value * 16 + u64(hex_digit(text[i]));
  }
  if (digits == 0) reason = "stoul: no conversion";
  else if (value > 0xFFFFFFFFull) reason = "stoul: out of range";
  if (reason)
    throw std::runtime_error(
        fmt::format("config field '{}': expected hex string, got '{}' ({})", label, text, reason));
  u32 v = u32(value);
  return negative ? u32(0u - v) : v;
}

std::string cfg_strip_exe_extension(const std::string& text) {
  if (text.size() <= 3) return text;
  std::string tail = cfg_lower_ascii(text.substr(text.size() - 4));
  if (tail == ".bin" || tail == ".exe") return text.substr(0, text.size() - 4);
  return text;
}

// One line on what is wrong with an executable that gives no header, in
// words of its own: the file's bytes are never part of it.
static std::string unusable_exe(const std::string& path, psx_exe_fault fault, const std::string& error) {
  switch (fault) {
    case psx_exe_fault::folder: return path + " is a folder, not an executable";
    case psx_exe_fault::not_regular: return path + " is not a regular file";
    case psx_exe_fault::too_small:
      return fmt::format("{} is too short for a PS-X EXE: fewer than {} bytes", path, k_psx_exe_min_file_size);
    case psx_exe_fault::too_large: return path + " is too large for a PS-X EXE: more than 8 MiB of code";
    case psx_exe_fault::not_exe: return path + " is not a PS-X EXE: it does not begin with \"PS-X EXE\"";
    case psx_exe_fault::bad_image: return path + ": " + error;  // numbers and fixed words only
    default: return path + " cannot be read";
  }
}

// The [game] section, with missing addresses and sizes taken from the header
// of the executable it names.
static void read_game_section(game_config* cfg, const toml::value& game) {
  const fs::path& root = cfg->project_root;
  const std::string path_text = cfg->config_path.string();
  cfg->name = toml::find<std::string>(game, "name");
  if (game.contains("id")) cfg->id = toml::find<std::string>(game, "id");
  if (game.contains("region")) cfg->region = toml::find<std::string>(game, "region");
  if (game.contains("players")) cfg->players = i32(toml::find<toml::integer>(game, "players"));
  const char* exe_key = game.contains("exe") ? "exe" : "rom";
  if (game.contains("exe"))
    cfg->exe_path = root / fs::path(toml::find<std::string>(game, "exe"));
  else if (game.contains("rom"))
    cfg->exe_path = root / fs::path(toml::find<std::string>(game, "rom"));
  else
    throw std::runtime_error(fmt::format("{}: [game] missing 'exe' or 'rom' field", path_text));

  u32 load = 0, entry = 0, text = 0, stack = 0;
  bool has_load = cfg_guest_word_opt(game, "load_address", "game.load_address", &load);
  bool has_entry = cfg_guest_word_opt(game, "entry_pc", "game.entry_pc", &entry);
  bool has_text = cfg_guest_word_opt(game, "text_size", "game.text_size", &text);
  bool has_stack = cfg_guest_word_opt(game, "stack_base", "game.stack_base", &stack);

  // Header defaults: the executable is opened only when a key is missing;
  // when it gives none, the keys are required, and the refusal of a missing
  // one names the executable and what was wrong with it.
  bool usable = false, absent = false;
  u32 hdr_load = 0, hdr_entry = 0, hdr_text = 0, hdr_stack = 0;
  std::string unusable;
  if (!(has_load && has_entry && has_text && has_stack)) {
    std::string error;
    std::error_code ec;
    if (!fs::exists(cfg->exe_path, ec)) {
      absent = true;
    } else if (psx_exe_fault fault{}; auto exe = psx_exe_load(cfg->exe_path, error, &fault)) {
      const u8* h = exe->header.data();
      usable = true;
      hdr_entry = psx_exe_word(h, k_psx_exe_off_entry_pc);
      hdr_load = psx_exe_word(h, k_psx_exe_off_load_address);
      hdr_text = (psx_exe_word(h, k_psx_exe_off_payload_size) + 0xFFFu) & 0xFFFFF000u;
      hdr_stack = psx_exe_word(h, k_psx_exe_off_stack_default);
    } else {
      unusable = unusable_exe(cfg->exe_path.string(), fault, error);
    }
  }
  auto required = [&](const char* key) {
    if (absent)
      return std::runtime_error(fmt::format("game.toml: [game] {} {} does not exist, and [game] gives no '{}' to use "
                                            "without it",
                                            exe_key, cfg->exe_path.string(), key));
    return std::runtime_error(fmt::format(
        "game.toml: missing '{}' in [game] and could not auto-detect from EXE header ({})", key, unusable));
  };
  if (!has_load) {
    if (!usable) throw required("load_address");
    load = hdr_load;
  }
  if (!has_entry) entry = usable ? hdr_entry : load;
  if (!has_text) {
    if (!usable) throw required("text_size");
    text = hdr_text;
  }
  if (!has_stack) stack = (usable && hdr_stack != 0) ? hdr_stack : k_default_stack_base;
  cfg->load_address = load;
  cfg->entry_pc = entry;
  cfg->text_size = text;
  cfg->stack_base = stack;

  if (game.contains("discs")) {
    for (const std::string& d : toml::find<std::vector<std::string>>(game, "discs"))
      cfg->disc_paths.push_back(root / fs::path(d));
  } else if (game.contains("disc")) {
    cfg->disc_paths.push_back(root / fs::path(toml::find<std::string>(game, "disc")));
  }
  if (game.contains("disc_serials"))
    cfg->disc_serials = toml::find<std::vector<std::string>>(game, "disc_serials");
  cfg->has_disc_crc = cfg_guest_word_opt(game, "disc_crc", "game.disc_crc", &cfg->disc_crc);
  if (game.contains("disc_sha1")) cfg->disc_sha1 = cfg_lower_ascii(toml::find<std::string>(game, "disc_sha1"));
}

// A value of the wrong type, said as one line: the file and line, the key,
// what it holds and what is expected (the library's own message names
// neither the key nor the file in its first line).
static std::string wrong_type_message(const toml::value& root, const toml::type_error& e, const std::string& file) {
  const std::string text = toml_wrong_type_text(root, e);
  if (text.empty()) return e.what();
  return fmt::format("{} line {}: {}", file, e.location().line(), text);
}

game_config cfg_load_game_toml(const fs::path& path) {
  game_config cfg;
  cfg.config_path = make_absolute(path);
  std::error_code ec;
  if (!fs::exists(cfg.config_path, ec))
    throw std::runtime_error(fmt::format("game config not found: {}", cfg.config_path.string()));
  cfg.project_root = cfg_project_root(cfg.config_path);

  const toml::value root = toml_parse_file(cfg.config_path);
  const std::string path_text = cfg.config_path.string();
  cfg.unknown = cfg_game_toml_unknown(root);
  try {
    const toml::value* game = nullptr;
    if (root.contains("game")) game = &root.at("game");
    else if (root.contains("program")) game = &root.at("program");
    else
      throw std::runtime_error(fmt::format("{}: missing [game] (or [program]) block", path_text));
    read_game_section(&cfg, *game);

    cfg_netplay_read(&cfg.netplay, root);
    const std::string exe_text = game->contains("exe")   ? toml::find<std::string>(*game, "exe")
                                 : game->contains("rom") ? toml::find<std::string>(*game, "rom")
                                                         : std::string();
    cfg_recompiler_read(&cfg.recompiler, root, cfg.project_root, path_text, exe_text);
    cfg_offer_vulkan_read(&cfg.widescreen, root);
    cfg_code_lists_read(&cfg.code_lists, root);
    cfg_load_accel_read(&cfg.vsync_query, root, path_text);
    cfg_widescreen_read(&cfg.widescreen, root, path_text);
    cfg_widescreen_tables_read(&cfg.cull, &cfg.bg2d, root, path_text);

    cfg_apply_sections(&cfg.runtime, root, cfg.project_root);

    cfg_draw_distance_read(&cfg.draw_distance_clamps, root, path_text);
  } catch (const toml::type_error& e) {
    throw toml::type_error(wrong_type_message(root, e, path_text), e.location());
  }
  return cfg;
}

void game_config_destroy(game_config* cfg) { *cfg = game_config{}; }
