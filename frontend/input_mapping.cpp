/*
 * Keeps the gamepad bindings in three file-level variables: the global mapping, the per-device
 * mappings and the deadzone. input_ini_load_from resets the mappings, hands input.ini line by line
 * to parse_ini_line, which fills an ini_parse, and moves the result into those variables once the
 * whole file was read; the keybinds come last. Source text from the file and from the built-in
 * defaults passes through the same parser. Load before adding device mappings through
 * input_device_mapping_get: a load empties the device map, which drops those mappings and leaves
 * earlier pointers to them dangling.
 */
#include "frontend/input_mapping.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "frontend/input_keys.h"
#include "frontend/input_text.h"
#include "frontend/keybinds.h"
#include "platform/atomic_file.h"
#include "platform/exe_path.h"
#include "platform/file_read.h"

namespace {

// The defaults are kept as file text, so one column feeds both the parser and the text of a newly
// created input.ini.
struct entry_spec {
  const char* name;
  u16 pad_mask;
  u16 dpad_mask;
  const char* defaults;
};

// ORDER: the 24 console inputs (see input_mapping).
constexpr entry_spec k_entries[INPUT_MAPPING_ENTRIES] = {
    {"up", 0x0010, 0, "dpup"},
    {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},
    {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},
    {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},
    {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"},
    {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},
    {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},
    {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},
    {"select", 0x0001, 0, "back"},
    {"ls_up", 0, 0x0010, "lefty-"},
    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},
    {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},
    {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},
    {"rs_right", 0, 0, "rightx+"},
};

using device_map = std::unordered_map<std::string, input_mapping>;

// Usable before a load: k_entries and the parser's name tables are compile-time constants, so they
// are ready when this initialiser runs.
input_mapping s_global = input_mapping_defaults();
device_map s_devices;
// On an axis that reaches 32767 this is about a tenth of the travel. Loading does not reset it: a
// file without a deadzone line leaves the current value.
i32 s_deadzone = 3277;

// The kind is an INPUT_SOURCE_* value: 1 button, 2 positive axis, 3 negative axis. The 0 in the
// trigger and stick tables is a filler, since parse_piece takes the kind from the sign there.
struct name_source {
  const char* name;
  u32 kind;
  i32 index;
};

// Names that give a button whatever their direction suffix.
constexpr name_source k_buttons[] = {
    {"a", 1, 0},          {"b", 1, 1},          {"x", 1, 2},           {"y", 1, 3},
    {"back", 1, 4},       {"view", 1, 4},       {"select", 1, 4},      {"guide", 1, 5},
    {"start", 1, 6},      {"menu", 1, 6},       {"leftstick", 1, 7},   {"rightstick", 1, 8},
    {"leftshoulder", 1, 9}, {"lb", 1, 9},       {"l1", 1, 9},          {"rightshoulder", 1, 10},
    {"rb", 1, 10},        {"r1", 1, 10},        {"dpup", 1, 11},       {"dpadup", 1, 11},
    {"dpdown", 1, 12},    {"dpaddown", 1, 12},  {"dpleft", 1, 13},     {"dpadleft", 1, 13},
    {"dpright", 1, 14},   {"dpadright", 1, 14},
    // Fixed stick directions.
    {"lsright", 2, 0},    {"lsleft", 3, 0},     {"lsdown", 2, 1},      {"lsup", 3, 1},
    {"rsright", 2, 2},    {"rsleft", 3, 2},     {"rsdown", 2, 3},      {"rsup", 3, 3},
};

// Trigger names: positive unless "-" was given.
constexpr name_source k_triggers[] = {
    {"lefttrigger", 0, 4}, {"lt", 0, 4}, {"l2", 0, 4},
    {"righttrigger", 0, 5}, {"rt", 0, 5}, {"r2", 0, 5},
};

// Stick axes: only with a direction.
constexpr name_source k_sticks[] = {
    {"leftx", 0, 0}, {"lefty", 0, 1}, {"rightx", 0, 2}, {"righty", 0, 3},
};

// Plain ranges keep the answer independent of the locale, and bytes of UTF-8 sequences never count
// as word characters.
bool is_word_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// One piece of a source list; false when it names nothing.
bool parse_piece(std::string piece, input_source* out) {
  // With the case removed here, the table comparisons below can be exact ones.
  piece = input_text_lower(input_text_trim(piece));
  if (piece.empty() || piece == "none" || piece == "disabled") return false;
  // The Unicode minus sign (U+2212, UTF-8 E2 88 92) is the ASCII minus: the
  // default file promises both forms.
  static const char k_minus[] = "\xE2\x88\x92";
  // "lefty" with the Unicode minus is 8 bytes; cutting 3 and adding '-' gives "lefty-". A minus
  // sign alone is exactly 3 bytes, stays as it is and matches no name.
  if (piece.size() > 3 && piece.compare(piece.size() - 3, 3, k_minus) == 0) {
    piece.resize(piece.size() - 3);
    piece += '-';
  }
  char dir = 0;
  // A sign is a direction only directly after a word character: "leftx-" splits into "leftx" and
  // '-', while "leftx++" and "leftx -" keep their signs, match no name and give nothing.
  if (piece.size() > 1 && (piece.back() == '+' || piece.back() == '-') &&
      is_word_char(piece[piece.size() - 2])) {
    dir = piece.back();
    piece.pop_back();
  }
  // The direction is dropped for these, so "a+" is still button 0. The fixed stick forms bring
  // their own kind: "lsup" becomes {3, 1}, the left Y axis in its negative direction.
  for (const name_source& n : k_buttons) {
    if (piece == n.name) {
      *out = {n.kind, n.index};
      return true;
    }
  }
  // A missing sign counts as positive, which suits triggers: "lt" becomes {2, 4} and "lt-" becomes
  // {3, 4}.
  const u32 axis_kind = dir == '-' ? INPUT_SOURCE_AXIS_NEG : INPUT_SOURCE_AXIS_POS;
  for (const name_source& n : k_triggers) {
    if (piece == n.name) {
      *out = {axis_kind, n.index};
      return true;
    }
  }
  for (const name_source& n : k_sticks) {
    if (piece == n.name) {
      // A stick name without a sign does not say which half is meant. It must be refused here and
      // not fall through, because the SDL axis look-up at the end also knows "leftx" and would
      // take it as positive.
      if (dir == 0) return false;
      *out = {axis_kind, n.index};
      return true;
    }
  }
  // Reached by names the tables above lack, such as "misc1" (button 15) or "paddle1" (button 16).
  if (i32 b = input_gamepad_button_from_name(piece.c_str()); b >= 0) {
    *out = {INPUT_SOURCE_BUTTON, b};
    return true;
  }
  if (i32 a = input_gamepad_axis_from_name(piece.c_str()); a >= 0) {
    *out = {axis_kind, a};
    return true;
  }
  return false;
}

// The copy is made only the first time a GUID is seen; later changes to the global mapping do not
// reach it. An unordered_map leaves its elements in place when it grows, so the returned pointer
// survives further insertions, but not a clear of the map.
input_mapping* device_get(device_map* devices, const input_mapping& global, const std::string& guid) {
  auto it = devices->find(guid);
  if (it == devices->end()) it = devices->emplace(guid, global).first;
  return &it->second;
}

void clear_sources(input_mapping* m) {
  for (input_mapping_entry& e : m->entries) e.sources.clear();
}

// What the file sets, parsed into copies.
struct ini_parse {
  // Starting from the defaults means that inputs the file does not mention keep theirs.
  input_mapping global = input_mapping_defaults();
  device_map devices;
  i32 deadzone = 0;
  bool enabled = true;
  std::string section;
  // Points into devices while a per-device section is open and is null in other sections, so it
  // decides where a key goes.
  input_mapping* device = nullptr;
  std::string path;  // the file, and the line being read, for what is dropped
  u32 line = 0;
};

void parse_ini_line(std::string line, ini_parse* p) {
  // The cut comes before anything else, so a comment sign also ends a value: "cross = a ; b" binds
  // only a.
  size_t cut = line.find_first_of("#;");
  if (cut != std::string::npos) line.resize(cut);
  line = input_text_trim(line);
  if (line.empty()) return;
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
    p->section = input_text_lower(input_text_trim(line.substr(1, line.size() - 2)));
    p->device = nullptr;
    // The prefix is 8 characters long, so "[mapping.]" without a GUID opens no device and its
    // lines are ignored. A device starts from the global mapping as read so far: "[mapping]" lines
    // placed below its section do not change it.
    if (p->section.size() > 8 && p->section.compare(0, 8, "mapping.") == 0)
      p->device = device_get(&p->devices, p->global, p->section.substr(8));
    return;
  }
  size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  std::string key = input_text_lower(input_text_trim(line.substr(0, eq)));
  std::string value = input_text_trim(line.substr(eq + 1));
  if (p->device != nullptr) {
    input_mapping_set_sources(p->device, key.c_str(), value);
  } else if (p->section == "mapping") {
    input_mapping_set_sources(&p->global, key.c_str(), value);
  } else if (p->section == "controller") {
    if (key == "deadzone") {
      // atoi's reading, saturated rather than overflowing on long numbers.
      char* end = nullptr;
      // Out-of-range digits come back as the limits of long and are then clamped. "-5" gives 0,
      // "12x" gives 12 with a message, and an empty value gives 0 with a message.
      long v = std::strtol(value.c_str(), &end, 10);
      p->deadzone = v < 1 ? 0 : v > 32767 ? 32767 : static_cast<i32>(v);
      if (end == value.c_str() || *end != '\0')
        std::fprintf(stderr, "tarnwick: %s line %u: deadzone '%s' is not a whole number; %d is used\n",
                     p->path.c_str(), p->line, value.c_str(), p->deadzone);
    } else if (key == "enabled") {
      std::string v = input_text_lower(value);
      // Any other word leaves the flag as it was, which is on unless an earlier line turned it
      // off.
      if (v == "1" || v == "on" || v == "yes" || v == "true") p->enabled = true;
      if (v == "0" || v == "no" || v == "off" || v == "false") p->enabled = false;
    }
  }
}

}  // namespace

input_mapping input_mapping_empty() {
  input_mapping m;
  for (i32 i = 0; i < INPUT_MAPPING_ENTRIES; ++i) {
    m.entries[i].pad_mask = k_entries[i].pad_mask;
    // The name points to a literal of k_entries, so copies of a mapping can share it and nobody
    // frees it.
    m.entries[i].name = k_entries[i].name;
    m.entries[i].dpad_mask = k_entries[i].dpad_mask;
  }
  return m;
}

input_mapping input_mapping_defaults() {
  input_mapping m = input_mapping_empty();
  for (const entry_spec& e : k_entries) input_mapping_set_sources(&m, e.name, e.defaults);
  return m;
}

const input_mapping& input_global_mapping() { return s_global; }

input_mapping_entry* input_mapping_find(input_mapping* mapping, const char* name) {
  if (mapping == nullptr || name == nullptr) return nullptr;
  for (input_mapping_entry& e : mapping->entries)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

const input_mapping_entry* input_mapping_find(const input_mapping* mapping, const char* name) {
  // The cast selects the non-const overload; without it this function would call itself endlessly.
  // The search itself modifies nothing.
  return input_mapping_find(const_cast<input_mapping*>(mapping), name);
}

// The old list is replaced and not extended, so "none" or a list of unknown names leaves the input
// without a source. parse_ini_line lower-cases the key beforehand because the name match is exact.
void input_mapping_set_sources(input_mapping* mapping, const char* name, const std::string& text) {
  if (input_mapping_entry* e = input_mapping_find(mapping, name)) e->sources = input_gamepad_mapping_parse(text);
}

// The text is compared byte by byte, and GUIDs from the file are stored lower-cased, so pass lower
// case to find them.
const input_mapping& input_mapping_for_guid(const std::string& guid) {
  if (guid.empty()) return s_global;
  auto it = s_devices.find(guid);
  return it != s_devices.end() ? it->second : s_global;
}

input_mapping* input_device_mapping_get(const std::string& guid) {
  return device_get(&s_devices, s_global, guid);
}

size_t input_device_mapping_count() { return s_devices.size(); }

std::vector<input_source> input_gamepad_mapping_parse(const std::string& text) {
  std::vector<input_source> out;
  size_t start = 0;
  // The exit comes after the piece behind the last comma: "a,,b," is cut into "a", "", "b" and "",
  // which gives two sources. After a final comma start equals the text's size, which substr still
  // accepts.
  while (true) {
    size_t comma = text.find(',', start);
    input_source s;
    if (parse_piece(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), &s))
      out.push_back(s);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

i32 input_global_deadzone() { return s_deadzone; }

void input_global_deadzone_set(i32 deadzone) { s_deadzone = deadzone < 0 ? 0 : deadzone > 32767 ? 32767 : deadzone; }

const std::string& input_ini_default_text() {
  static const std::string text = [] {
    std::string t =
        "; Tarnwick input mapping. PSX buttons are active when any listed source is pressed.\n"
        "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
        "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
        "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
        "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
        "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
        "\n"
        "[controller]\n"
        "enabled = true\n"
        "device = 0\n"
        "deadzone = 3277\n"
        "\n"
        "[mapping]\n";
    // These are the defaults input_mapping_defaults parses, so reading the created file back gives
    // the built-in mapping.
    for (const entry_spec& e : k_entries) t += std::string(e.name) + " = " + e.defaults + "\n";
    return t;
  }();
  return text;
}

void input_ini_load_from(const std::filesystem::path& folder) {
  // Reset: defaults, no device mapping.
  s_global = input_mapping_defaults();
  s_devices.clear();
  const std::filesystem::path file = folder / "input.ini";
  std::error_code ec;
  // Only a definite "does not exist" writes the default file; when the check itself fails, opening
  // is tried instead. A failed write changes nothing in memory, as the defaults are already in
  // force.
  if (!std::filesystem::exists(file, ec) && !ec) {
    const std::string& text = input_ini_default_text();
    std::string error;
    (void)atomic_write_file(file.string(), text.data(), text.size(), false, &error);
  } else if (std::FILE* in = file_open_stream(file, file_links::follow, k_file_any_size)) {
    // Read line by line, however long the file: a FIFO or a folder of that
    // name is refused before anything waits on it.
    ini_parse p;
    p.deadzone = s_deadzone;
    p.path = file.string();
    std::string line;
    bool more = true;
    while (more) {
      line.clear();
      int c;
      while ((c = std::getc(in)) != EOF && c != '\n') line += static_cast<char>(c);
      // A last line without a newline is still parsed, while the empty rest after a final newline
      // is not counted as a line.
      more = c == '\n';
      if (!more && line.empty()) break;
      ++p.line;
      parse_ini_line(std::move(line), &p);
    }
    const bool read_error = std::ferror(in) != 0;
    std::fclose(in);
    // After a read error the half-filled copy is discarded and the defaults set at the top remain.
    if (!read_error) {
      // Clearing waits until the whole file is parsed, because mapping lines may follow the
      // "enabled" line and would otherwise bind sources again.
      if (!p.enabled) {
        clear_sources(&p.global);
        for (auto& [guid, m] : p.devices) clear_sources(&m);
      }
      s_global = std::move(p.global);
      s_devices = std::move(p.devices);
      s_deadzone = p.deadzone;
    }
  }
  // The added slash makes path_from take the text as a folder; without it "/opt/app.d" would be
  // read as a file in "/opt". This runs whether input.ini was read, created or could not be
  // opened.
  keybinds_load((folder.string() + "/").c_str());
}

void input_ini_load(const char* exe_path) { input_ini_load_from(path_next_to_exe(exe_path)); }
