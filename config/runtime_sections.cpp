// The [localization], [runtime], [moorlark_timing] and [timing] sections of
// game.toml, read into game_runtime_settings.
#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>

#include "config/game_config.h"
#include "config/runtime_settings.h"

namespace fs = std::filesystem;

// The checks written out in these readers refuse through this function. Under cfg_apply_sections
// the exception unwinds to its catch block, which resets the caller's settings before passing it
// on. Because it never returns, code after a failed check can rely on the tested condition.
[[noreturn]] static void refuse(const std::string& message) { throw std::runtime_error(message); }

// Integers are signed 64-bit in the file; ranges are tested on the unsigned
// value, so a negative integer is outside every range.
static bool in_range(i64 v, u64 lo, u64 hi) { return v >= 0 && u64(v) >= lo && u64(v) <= hi; }

// The table bound to `key` of the root, or null when the root lacks it; any
// other value there is refused with the library's type error.
static const toml::value* find_section(const toml::value& root, const char* key) {
  if (!root.contains(key)) return nullptr;
  // The as_table call below is made for its throw alone; its result is dropped. The returned
  // pointer refers into `root`, so it is valid only while `root` lives unchanged.
  const toml::value& v = root.at(key);
  (void)v.as_table();
  return &v;
}

// `default` is read after `language` and wins when both are given, and read_runtime may replace
// the result again. With language "fr", default "de" and [runtime] language "ja" the outcome is
// "ja"; without the [runtime] key it is "de".
static void read_localization(game_runtime_settings* s, const toml::value& loc) {
  if (loc.contains("language")) s->language = toml::find<std::string>(loc, "language");
  if (loc.contains("default")) s->language = toml::find<std::string>(loc, "default");
  // A `languages` value that is not an array is passed over without an error, whereas an entry of
  // the array that is not a table throws.
  if (loc.contains("languages") && loc.at("languages").is_array()) {
    for (const toml::value& e : loc.at("languages").as_array()) {
      (void)e.as_table();
      if (!e.contains("code")) continue;
      std::string code = toml::find<std::string>(e, "code");
      // Entries with a missing or empty code are skipped silently, which keeps
      // language_entry::code non-empty. Repeated codes are kept, in file order.
      if (code.empty()) continue;
      std::string label = e.contains("label") ? toml::find<std::string>(e, "label") : code;
      s->languages.push_back({code, label});
    }
  }
}

// Checks a project-relative folder text; empty passes.
static void check_persist_dir(const std::string& text) {
  const char* key = "runtime.overlay_capture_persist_dir";
  if (text.find('\0') != std::string::npos) refuse(fmt::format("{} must not contain a NUL byte", key));
  // The drive test works on the text, not through fs::path, so it gives the same answer on every
  // platform. A drive without a slash counts too: "C:saves" is refused just like "C:\saves".
  bool drive = text.size() >= 2 && text[1] == ':' &&
               ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  if ((!text.empty() && (text[0] == '/' || text[0] == '\\')) || drive)
    refuse(fmt::format("{} must be project-relative", key));
  size_t start = 0;
  // Visits each component between slashes of either kind. Only a whole component equal to ".." is
  // refused: "a/../b" fails on its second piece, while "a..b" and "..." pass. At the last piece
  // `end` is the text size, so `start` moves past it and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, end - start, "..") == 0 && end - start == 2)
      refuse(fmt::format("{} must stay inside the project", key));
    start = end + 1;
  }
}

// Accepts the floor as hex text or as a TOML integer; a value of any other type throws in
// as_integer. Both forms then meet the same physical range test.
static void read_region_floor(game_runtime_settings* s, const toml::value& v) {
  static const char* k_msg =
      "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): ";
  u32 floor;
  if (v.is_string()) {
    floor = cfg_hex_field(v.as_string(), "runtime.overlay_region_floor");
  } else {
    i64 n = v.as_integer();
    // The range is tested on the 64-bit value before narrowing. Otherwise 0x100150000 would wrap
    // to 0x00150000 and pass the test below.
    if (!in_range(n, 0, 0xFFFFFFFFu)) refuse(fmt::format("{}{}", k_msg, n));
    floor = u32(n);
  }
  // The mask drops the top three address bits and the low 16 bits, so the test compares whole 64
  // KiB steps. 0x80150000 becomes 0x00150000 and passes, 0x807FFFFF becomes 0x007F0000 and just
  // passes, and 0x80000000 becomes 0 and is refused.
  u32 phys = floor & 0x1FFF0000u;
  if (phys < 0x10000u || phys > 0x7F0000u) refuse(fmt::format("{}0x{:08X}", k_msg, floor));
  // The value is stored as given, with its segment prefix and low bits, so a reader of the field
  // has to mask it before comparing physical addresses.
  s->overlay_region_floor = floor;
  s->overlay_region_floor_set = true;
}

fs::path cfg_project_path(const std::string& text, const fs::path& project_root) {
  fs::path p(text);
  if (!p.is_absolute()) p = project_root / p;
  if (!p.is_absolute()) {
    // The error_code overload keeps a failed lookup of the current folder from throwing; in that
    // case the joined path is returned still relative.
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (!ec) p = abs;
  }
  return p;
}

// Serves both the single table and the array form, told apart in messages by `name`. The entry is
// built in a local and appended only after the last check, so a refused route leaves
// warm_cd_routes as it was.
void cfg_warm_cd_routes_read(game_runtime_settings* s, const toml::value& route, const std::string& name) {
  (void)route.as_table();
  if (!route.contains("arm_lba") || !route.contains("lbas")) refuse(name + " arm_lba and lbas are required");
  warm_cd_route_entry entry;
  i64 arm = toml::find<toml::integer>(route, "arm_lba");
  if (!in_range(arm, 0, 0x7FFFFFFF)) refuse(fmt::format("{} arm_lba out of range: {}", name, arm));
  entry.arm_lba = u32(arm);
  std::vector<toml::integer> lbas = toml::find<std::vector<toml::integer>>(route, "lbas");
  // Refusing an empty list here is also what makes the front() calls in the duplicate check below
  // valid.
  if (lbas.empty() || lbas.size() > 64) refuse(name + " lbas must contain 1..64 entries");
  for (i64 lba : lbas) {
    if (!in_range(lba, 0, 0x7FFFFFFF)) refuse(fmt::format("{} LBA out of range: {}", name, lba));
    entry.lbas.push_back(u32(lba));
  }
  // Without this key the route keeps the struct default of 32; the [runtime] key of the same name
  // is not consulted.
  if (route.contains("instant_max_per_frame")) {
    i64 n = toml::find<toml::integer>(route, "instant_max_per_frame");
    if (!in_range(n, 1, 4096))
      refuse(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", name, n));
    entry.instant_max_per_frame = u32(n);
  }
  // Two routes clash when both the arming sector and the first LBA match, whatever follows. Arm
  // 100 with {200, 201} clashes with arm 100 with {200, 300}, but not with arm 100 with {201,
  // 200}.
  for (const warm_cd_route_entry& other : s->warm_cd_routes)
    if (other.arm_lba == entry.arm_lba && other.lbas.front() == entry.lbas.front())
      refuse(fmt::format("{} duplicates route arm {} / first LBA {}", name, entry.arm_lba, entry.lbas.front()));
  s->warm_cd_routes.push_back(std::move(entry));
}

// A missing key leaves `*out` alone, so the default from the struct stands. A value that is not a
// boolean throws instead of being converted.
static void read_bool(const toml::value& sec, const char* key, bool* out) {
  if (sec.contains(key)) *out = toml::find<bool>(sec, key);
}

// Each key is optional. Where a field has a `_set` flag, the flag is raised only after the value
// has been converted and checked.
static void read_runtime(game_runtime_settings* s, const toml::value& rt, const fs::path& project_root) {
  if (rt.contains("language")) s->language = toml::find<std::string>(rt, "language");
  if (rt.contains("debug_port")) {
    i64 n = toml::find<toml::integer>(rt, "debug_port");
    if (!in_range(n, 0, 65535)) refuse(fmt::format("[runtime] debug_port out of range (0..65535): {}", n));
    s->debug_port = u16(n);
    s->debug_port_set = true;
  }
  if (rt.contains("window_title")) {
    s->window_title = toml::find<std::string>(rt, "window_title");
    s->window_title_set = true;
  }
  if (rt.contains("controller")) {
    // Lower-casing comes before the comparison, so "DualShock" is accepted and stored as
    // "dualshock". The refusal message shows the lower-cased text too.
    std::string c = cfg_lower_ascii(toml::find<std::string>(rt, "controller"));
    if (c != "digital" && c != "dualshock")
      refuse(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", c));
    s->controller = c;
    s->controller_set = true;
  }
  if (rt.contains("memcard_dir")) {
    s->memcard_dir = cfg_project_path(toml::find<std::string>(rt, "memcard_dir"), project_root);
    s->memcard_dir_set = true;
  }
  if (rt.contains("disc_speed")) {
    s->disc_speed = toml::find<std::string>(rt, "disc_speed");
    s->disc_speed_set = true;
  }
  if (rt.contains("instant_max_per_frame")) {
    i64 n = toml::find<toml::integer>(rt, "instant_max_per_frame");
    if (!in_range(n, 1, 4096))
      refuse(fmt::format("[runtime] instant_max_per_frame out of range (1..4096): {}", n));
    s->instant_max_per_frame = u32(n);
    s->instant_max_per_frame_set = true;
  }
  // The single table is read before the array, so its route comes first and an array entry
  // repeating it is refused as a duplicate. The limit of 16 below counts the array alone, which
  // allows 17 routes in total.
  if (rt.contains("warm_cd_route")) {
    std::fputs("tarnwick: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n", stderr);
    cfg_warm_cd_routes_read(s, rt.at("warm_cd_route"), "[runtime.warm_cd_route]");
  }
  if (rt.contains("warm_cd_routes")) {
    const toml::value& routes = rt.at("warm_cd_routes");
    if (!routes.is_array() || routes.as_array().empty() || routes.as_array().size() > 16)
      refuse("[[runtime.warm_cd_routes]] must contain 1..16 routes");
    const auto& arr = routes.as_array();
    for (size_t i = 0; i < arr.size(); ++i) {
      if (!arr[i].is_table()) refuse("[[runtime.warm_cd_routes]] entries must be tables");
      // The entry number in messages counts from 0.
      cfg_warm_cd_routes_read(s, arr[i], fmt::format("[[runtime.warm_cd_routes]] entry {}", i));
    }
  }
  read_bool(rt, "fast_boot", &s->fast_boot);
  read_bool(rt, "openbios", &s->openbios);
  read_bool(rt, "bios_hle", &s->bios_hle);
  read_bool(rt, "bios_hle_keep_intro", &s->bios_hle_keep_intro);
  read_bool(rt, "hide_hidden_mod_features", &s->hide_hidden_mod_features);
  read_bool(rt, "hle_scheduler", &s->hle_scheduler);
  read_bool(rt, "overlay_cache", &s->overlay_cache);
  read_bool(rt, "overlay_capture_history", &s->overlay_capture_history);
  if (rt.contains("overlay_capture_persist_dir")) {
    std::string d = toml::find<std::string>(rt, "overlay_capture_persist_dir");
    // The check throws on a bad folder, so the field below only receives text that passed.
    check_persist_dir(d);
    s->overlay_capture_persist_dir = d;
  }
  if (rt.contains("turbo_loads")) {
    s->turbo_loads = toml::find<bool>(rt, "turbo_loads");
    s->turbo_loads_set = true;
  }
  if (rt.contains("offer_turbo_loads")) {
    s->offer_turbo_loads = toml::find<bool>(rt, "offer_turbo_loads");
    s->offer_turbo_loads_set = true;
  }
  read_bool(rt, "turbo_audio_sink", &s->turbo_audio_sink);
  read_bool(rt, "idle_skip", &s->idle_skip);
  if (rt.contains("overlay_autocompile_cmd")) {
    s->overlay_autocompile_cmd = toml::find<std::string>(rt, "overlay_autocompile_cmd");
    // An empty command is accepted and means off: the flag follows the text, not the presence of
    // the key. The tcc pair below works the same way.
    s->overlay_autocompile = !s->overlay_autocompile_cmd.empty();
  }
  if (rt.contains("overlay_autocompile_cmd_tcc")) {
    s->overlay_autocompile_cmd_tcc = toml::find<std::string>(rt, "overlay_autocompile_cmd_tcc");
    s->overlay_autocompile_tcc = !s->overlay_autocompile_cmd_tcc.empty();
  }
  if (rt.contains("overlay_backend")) s->overlay_backend = toml::find<std::string>(rt, "overlay_backend");
  if (rt.contains("overlay_region_floor")) read_region_floor(s, rt.at("overlay_region_floor"));
  // Needs an array of strings; an integer entry throws the library's type error. Addresses are
  // appended in file order, with repeats kept.
  if (rt.contains("overlay_native_block")) {
    for (const toml::value& e : rt.at("overlay_native_block").as_array())
      s->overlay_native_block.push_back(cfg_hex_field(e.as_string(), "runtime.overlay_native_block"));
  }
}

u32 cfg_timing_table_read(const toml::value& section, const char* key) {
  i64 n = toml::find<toml::integer>(section, key);
  if (!in_range(n, 0, 60)) refuse(fmt::format("[moorlark_timing] {} out of range (0..60): {}", key, n));
  return u32(n);
}

static void read_moorlark_timing(game_runtime_settings* s, const toml::value& t) {
  // Set before any key is read, so an empty [moorlark_timing] table still counts as present.
  s->timing_table_present = true;
  if (t.contains("mode")) s->timing_mode = cfg_lower_ascii(toml::find<std::string>(t, "mode"));
  if (t.contains("extra_early")) s->timing_extra_early = cfg_timing_table_read(t, "extra_early");
  if (t.contains("extra_late")) s->timing_extra_late = cfg_timing_table_read(t, "extra_late");
}

u32 cfg_cycle_scale_gate_read(const toml::value& predicate, const char* key) {
  i64 n = toml::find<toml::integer>(predicate, key);
  if (!in_range(n, 0, 0xFFFFFFFFu))
    refuse(fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key));
  return u32(n);
}

// `addr` and `value` are required, since toml::find throws on a missing key. `size` and `mask`
// fall back to 4 and all bits.
static void read_gate_predicate(game_runtime_settings* s, const toml::value& e) {
  cycle_scale_gate_predicate p;
  p.addr = cfg_cycle_scale_gate_read(e, "addr");
  p.value = cfg_cycle_scale_gate_read(e, "value");
  if (e.contains("size")) p.size = cfg_cycle_scale_gate_read(e, "size");
  if (e.contains("mask")) p.mask = cfg_cycle_scale_gate_read(e, "mask");
  bool size_ok = p.size == 1 || p.size == 2 || p.size == 4;
  // One mask tests two rules. Bits 23 to 28 must be clear, which keeps the physical address below
  // 8 MiB while ignoring the top three bits, and `size - 1` covers the alignment bits. 0x80012346
  // passes with size 2 (mask 1) but fails with size 4 (mask 3 leaves 2).
  if (!size_ok || (p.addr & (0x1F800000u | (p.size - 1))) != 0)
    refuse("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
  s->guest_cycle_scale_gate.push_back(p);
}

static void read_timing(game_runtime_settings* s, const toml::value& t) {
  if (t.contains("guest_cycle_scale")) {
    i64 n = toml::find<toml::integer>(t, "guest_cycle_scale");
    if (!in_range(n, 1, 64)) refuse("[timing] guest_cycle_scale must be 1..64");
    s->guest_cycle_scale = u32(n);
  }
  read_bool(t, "guest_cycle_scale_gated", &s->guest_cycle_scale_gated);
  if (t.contains("guest_cycle_scale_gate")) {
    const toml::value& g = t.at("guest_cycle_scale_gate");
    // One predicate may be written as a plain table, several as an array. An empty array is
    // accepted and adds no predicate.
    if (g.is_array()) {
      if (g.as_array().size() > 8) refuse("[timing] guest_cycle_scale_gate: at most 8 predicates");
      for (const toml::value& e : g.as_array()) read_gate_predicate(s, e);
    } else {
      read_gate_predicate(s, g);
    }
  }
}

void cfg_apply_sections(game_runtime_settings* settings, const toml::value& root, const fs::path& project_root) {
  // The sections fill a local object, so the caller never sees a half-read mixture: it gets the
  // complete result or, after a throw, plain defaults.
  game_runtime_settings s;  // every field at its default
  try {
    // [localization] has to come before [runtime], because both write `language` and the later one
    // wins.
    if (const toml::value* sec = find_section(root, "localization")) read_localization(&s, *sec);
    if (const toml::value* sec = find_section(root, "runtime")) read_runtime(&s, *sec, project_root);
    if (const toml::value* sec = find_section(root, "moorlark_timing")) read_moorlark_timing(&s, *sec);
    if (const toml::value* sec = find_section(root, "timing")) read_timing(&s, *sec);
    cfg_av_sections_read(&s.video, &s.audio, &s.pads, root, project_root);
  } catch (...) {
    *settings = game_runtime_settings{};
    // The bare rethrow keeps the original exception type, so library errors reach the caller
    // unchanged.
    throw;
  }
  *settings = std::move(s);
}
