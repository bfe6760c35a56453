/*
 * Holds the keyboard and mouse bindings of each player, turns a keyboard snapshot plus mouse
 * button bits into pad bits and stick bytes, and reads and writes keybinds.ini. The bindings live
 * in s_tables as codes, with 0 for unbound. Polling runs through keybinds_input_held and
 * code_held, which also release latches, so asking whether an input is held can change state. The
 * first load or save fixes s_path for later ones until keybinds_reset. Rebinding changes memory
 * only; keybinds_save carries it to disk.
 */
#include "frontend/keybinds.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frontend/input_keys.h"
#include "frontend/input_text.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"

namespace {

// The position in k_inputs is the input number used throughout, so the first 16 have a pad bit and
// 16 to 23 are stick directions.
struct keybinds_input {
  const char* name;
  const char* label;
  u16 bit;  // active-low pad bit it clears (0: a stick direction)
};

// ORDER: the 24 console inputs, shared with the gamepad mapping.
constexpr keybinds_input k_inputs[KEYBINDS_INPUTS] = {
    {"up", "Up", 0x0010},
    {"down", "Down", 0x0040},
    {"left", "Left", 0x0080},
    {"right", "Right", 0x0020},
    {"cross", "Cross (X)", 0x4000},
    {"circle", "Circle (O)", 0x2000},
    {"square", "Square", 0x8000},
    {"triangle", "Triangle", 0x1000},
    {"l1", "L1", 0x0400},
    {"r1", "R1", 0x0800},
    {"l2", "L2", 0x0100},
    {"r2", "R2", 0x0200},
    {"l3", "L3 (stick)", 0x0002},
    {"r3", "R3 (stick)", 0x0004},
    {"start", "Start", 0x0008},
    {"select", "Select", 0x0001},
    {"ls_up", "L-Stick Up", 0},
    {"ls_down", "L-Stick Down", 0},
    {"ls_left", "L-Stick Left", 0},
    {"ls_right", "L-Stick Right", 0},
    {"rs_up", "R-Stick Up", 0},
    {"rs_down", "R-Stick Down", 0},
    {"rs_left", "R-Stick Left", 0},
    {"rs_right", "R-Stick Right", 0},
};

// Up, Down, Left, Right, X, S, Z, A, Q, W, E, R, T, Y, Return, Right Shift;
// the arrows again for the left stick; the right stick unbound.
constexpr i32 k_default_map[KEYBINDS_INPUTS] = {82, 81, 80, 79, 27, 22,  29, 4,  20, 26, 8, 21,
                                                23, 28, 40, 229, 82, 81, 80, 79, 0,  0,  0, 0};

// One more than the highest code, so that s_latch can be indexed by the code itself; slot 0 stays
// unused.
constexpr i32 k_codes = KEYBINDS_MOUSE_LAST + 1;

// Rows are indexed by player - 1, columns by input number. Being a plain struct, it can be copied
// for a load and put back by one assignment.
struct keybinds_tables {
  i32 primary[KEYBINDS_PLAYERS][KEYBINDS_INPUTS];
  i32 secondary[KEYBINDS_PLAYERS][KEYBINDS_INPUTS];
};

keybinds_tables make_defaults() {
  // The braces zero both tables, which leaves the secondary bindings unbound; only the primary
  // rows are then filled.
  keybinds_tables t{};
  for (auto& row : t.primary) std::memcpy(row, k_default_map, sizeof row);
  return t;
}

keybinds_tables s_tables = make_defaults();
// Nonzero means that this player's code is ignored until it has been seen released.
u8 s_latch[KEYBINDS_PLAYERS][k_codes];
std::string s_path;

bool valid_player(i32 player) { return player >= 1 && player <= KEYBINDS_PLAYERS; }
bool valid_code(i32 code) { return code >= 1 && code <= KEYBINDS_MOUSE_LAST; }

// The path rule of keybinds_load.
std::string path_from(const char* exe_path) {
  // Examples of the rule: "/opt/game/tool.bin" gives "/opt/game/keybinds.ini"; "/opt/game/tool"
  // has no dot in its last part, counts as a folder and gives "/opt/game/tool/keybinds.ini";
  // "tool.bin" alone gives a path relative to the working directory.
  if (exe_path == nullptr || *exe_path == '\0') return "keybinds.ini";
  std::string text(exe_path);
  std::string dir;
  char last = text.back();
  size_t sep = text.find_last_of("/\\");
  if (last == '/' || last == '\\') {
    dir = text;
  } else {
    std::string leaf = sep == std::string::npos ? text : text.substr(sep + 1);
    if (leaf.find('.') == std::string::npos)
      dir = text + "/";
    else
      dir = sep == std::string::npos ? "" : text.substr(0, sep + 1);
  }
  std::string path = dir + "keybinds.ini";
  if (path.size() > 1023) path.resize(1023);
  return path;
}

i32 input_index(const std::string& key) {
  for (i32 i = 0; i < KEYBINDS_INPUTS; ++i)
    if (key == k_inputs[i].name) return i;
  return -1;
}

// Mouse codes map to bits counted from KEYBINDS_MOUSE_FIRST, so Mouse3 tests bit 2. Code 0 falls
// through both ranges, which is why an unbound slot is never down.
bool code_down(const u8* keys, u32 mouse_buttons, i32 code) {
  if (code >= 1 && code < KEYBINDS_KEYBOARD_BYTES) return keys[code] != 0;
  if (code >= KEYBINDS_MOUSE_FIRST && code <= KEYBINDS_MOUSE_LAST)
    return (mouse_buttons & (1u << (code - KEYBINDS_MOUSE_FIRST))) != 0;
  return false;
}

// One code of an input: a latched code never counts and unlatches once up.
bool code_held(const u8* keys, u32 mouse_buttons, i32 player, i32 code) {
  bool down = code_down(keys, mouse_buttons, code);
  // The poll that sees the release clears the latch but still reports "not held"; the next press
  // is the first to count. The range check also keeps code 0 and stray codes from indexing
  // s_latch.
  if (valid_code(code) && s_latch[player - 1][code] != 0) {
    if (!down) s_latch[player - 1][code] = 0;
    return false;
  }
  return down;
}

// Where a binding value splits into primary and secondary: at its first
// comma, except that two key names contain one ("," and "Keypad ,"): a
// value that is such a name whole is a primary alone, and a later comma
// splits when the text before it names a key and the text before the first
// does not. Without this the writer's own "cross = ," would read back
// unbound.
size_t binding_comma(const std::string& value) {
  // Traces: "X, Mouse1" splits at 1, since "X" is a key. ",, X" splits at 1 and not 0, since the
  // text before the first comma is empty and "," is a key. "None, X" has no key before its comma,
  // falls back to the first one and leaves only the secondary bound.
  const size_t first = value.find(',');
  if (first == std::string::npos || keybinds_parse_key(value.c_str()) != 0) return std::string::npos;
  for (size_t c = first; c != std::string::npos; c = value.find(',', c + 1))
    if (keybinds_parse_key(input_text_trim(value.substr(0, c)).c_str()) != 0) return c;
  return first;
}

// Where a line of the file is, for the lines that say what was dropped.
struct file_line {
  const char* path;
  u32 number;
};

void dropped(const file_line& at, const std::string& what) {
  std::fprintf(stderr, "tarnwick: %s line %u: %s; ignored\n", at.path, at.number, what.c_str());
}

// A key name whole, or 0 when it names no key; "None" and an empty text
// leave the input unbound without a word, any other unknown name is said.
i32 binding_key(const std::string& name, const std::string& input, const file_line& at) {
  // Both "None" and an unknown name parse to 0, so the text itself has to be looked at to decide
  // whether to report it.
  const i32 code = keybinds_parse_key(name.c_str());
  if (code == 0 && !name.empty() && input_text_lower(name) != "none")
    dropped(at, "unknown key name '" + name + "' for " + input);
  return code;
}

void parse_line(char* line, keybinds_tables* t, i32* slot, const file_line& at) {
  std::string text = input_text_trim(line);
  // Comments are recognised only at the start of a line, because "#" and ";" are key names too:
  // "cross = ;" is a valid binding.
  if (text.empty() || text[0] == '#' || text[0] == ';') return;
  if (text[0] == '[') {
    std::string name = text.substr(1, text.find(']') == std::string::npos ? std::string::npos
                                                                           : text.find(']') - 1);
    *slot = 0;
    // The heading must begin with lower-case "player" and a number in range. Otherwise the slot
    // stays 0 and the lines below are skipped until the next valid heading.
    if (name.compare(0, 6, "player") == 0) {
      int n = std::atoi(name.c_str() + 6);
      if (n >= 1 && n <= KEYBINDS_PLAYERS) *slot = n;
    }
    return;
  }
  size_t eq = text.find('=');
  if (eq == std::string::npos || *slot == 0) return;
  const std::string input_name = input_text_trim(text.substr(0, eq));
  i32 input = input_index(input_text_lower(input_name));
  if (input < 0) {
    dropped(at, "unknown button name '" + input_name + "'");
    return;
  }
  const std::string value = input_text_trim(text.substr(eq + 1));
  const size_t comma = binding_comma(value);
  // Without a comma the position is npos and substr takes the whole value. The slot is at least 1
  // here, so the index cannot be negative.
  t->primary[*slot - 1][input] = binding_key(input_text_trim(value.substr(0, comma)), input_name, at);
  i32 second = 0;
  if (comma != std::string::npos) {
    // Two keys per input: a third (and any after it) is said and dropped,
    // the second kept.
    std::string rest = input_text_trim(value.substr(comma + 1));
    const size_t more = binding_comma(rest);
    // binding_comma also returns a comma when no key stands before it, hence the second test. "Y,
    // Z" is cut to "Y" and Z is reported; "Bogus, Z" stays whole, is reported as one unknown name
    // and leaves the secondary unbound.
    if (more != std::string::npos && keybinds_parse_key(input_text_trim(rest.substr(0, more)).c_str()) != 0) {
      dropped(at, "a third key '" + input_text_trim(rest.substr(more + 1)) + "' for " + input_name +
                      " (two keys per input)");
      rest = input_text_trim(rest.substr(0, more));
    }
    second = binding_key(rest, input_name, at);
  }
  // Written even when the line names one key, so "cross = X" also removes an earlier secondary
  // binding of cross.
  t->secondary[*slot - 1][input] = second;
}

}  // namespace

void keybinds_load(const char* exe_path) {
  // Only the first call uses its argument; a later load reads the same file again, whatever path
  // it is given.
  if (s_path.empty()) s_path = path_from(exe_path);
  // Read line by line through a fixed buffer: no size bound is needed. The
  // defaults are written only where nothing stands (a FIFO or a folder of
  // that name is left alone).
  file_read_status why = file_read_status::ok;
  std::FILE* f = file_open_stream(s_path, file_links::follow, k_file_any_size, &why);
  if (f == nullptr) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is missing counts as present
    // and is not replaced by a new file.
    if (!std::filesystem::exists(std::filesystem::symlink_status(s_path, ec))) keybinds_write();
    return;
  }
  // Working on a copy of the current tables lets inputs the file does not mention keep their
  // bindings.
  keybinds_tables t = s_tables;
  i32 slot = 0;
  // Lines longer than the buffer are taken in pieces, each piece a line.
  char buf[256];
  file_line at{s_path.c_str(), 1};
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    parse_line(buf, &t, &slot, at);
    // The number advances only at a newline, so the pieces of an overlong line are reported under
    // the same line number.
    if (std::strchr(buf, '\n') != nullptr) ++at.number;
  }
  std::fclose(f);
  for (i32 p = 0; p < KEYBINDS_PLAYERS; ++p) {
    bool any = false;
    for (i32 c : t.primary[p]) any = any || c != 0;
    // A player whose primary bindings are all unbound gets the default map back, so a file cannot
    // leave a player without primary keys. The secondary bindings stay as read.
    if (!any) std::memcpy(t.primary[p], k_default_map, sizeof t.primary[p]);
  }
  s_tables = t;
  std::printf("[Keybinds] Loaded %s\n", s_path.c_str());
  std::fflush(stdout);
}

void keybinds_write() {
  std::string out =
      "# Tarnwick Keyboard Keybinds (keyboard -> DualShock).\n"
      "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
      "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
      "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
      "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
      "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
      "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
      "# Each input accepts an optional SECOND binding after a comma - both\n"
      "# assert the input:  cross = X, Mouse1\n"
      "#\n"
      "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
      "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
      "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
      "#\n"
      "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
      "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
      "\n";
  char line[128];
  for (i32 p = 0; p < KEYBINDS_PLAYERS; ++p) {
    std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
    out += line;
    for (i32 i = 0; i < KEYBINDS_INPUTS; ++i) {
      i32 second = s_tables.secondary[p][i];
      // The comma is written only when there is a second key. An unbound primary becomes "None,
      // X", which parse_line reads back as secondary X alone.
      if (second == 0)
        std::snprintf(line, sizeof line, "%-9s = %s\n", k_inputs[i].name,
                      keybinds_key_name(s_tables.primary[p][i]));
      else
        std::snprintf(line, sizeof line, "%-9s = %s, %s\n", k_inputs[i].name,
                      keybinds_key_name(s_tables.primary[p][i]), keybinds_key_name(second));
      out += line;
    }
    out += "\n";
  }
  std::string error;
  // A failure is only reported; the tables in memory stay in use, and a later keybinds_save can
  // try again.
  if (!atomic_write_file(s_path, out.data(), out.size(), false, &error)) {
    std::fprintf(stderr, "[Keybinds] %s was not written (%s); the keys in use are not saved\n", s_path.c_str(),
                 error.c_str());
    std::fflush(stderr);
    return;
  }
  std::printf("[Keybinds] Wrote %s\n", s_path.c_str());
  std::fflush(stdout);
}

void keybinds_save() {
  // With no load before it, this settles on the working directory, and a later keybinds_load then
  // uses that path too.
  if (s_path.empty()) s_path = "keybinds.ini";
  keybinds_write();
}

const std::string& keybinds_path() { return s_path; }

void keybinds_reset() {
  s_tables = make_defaults();
  std::memset(s_latch, 0, sizeof s_latch);
  // Clearing the path lets the next keybinds_load choose a file from its argument again.
  s_path.clear();
}

// SDL names go first, then the aliases, then Mouse1 to Mouse5. The result 0 covers both "none" and
// an unknown name.
i32 keybinds_parse_key(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  if (i32 code = input_scancode_from_name(text); code != 0) return code;
  char low[32];
  size_t n = 0;
  // Room is kept for the terminator. Text of 31 characters or more is cut, which cannot produce a
  // false match because the aliases are much shorter.
  for (; text[n] != '\0' && n < 31; ++n)
    low[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[n])));
  low[n] = '\0';
  struct alias {
    const char* name;
    i32 code;
  };
  static constexpr alias k_aliases[] = {
      {"enter", 40},         {"return", 40},        {"tab", 43},          {"space", 44},
      {"lshift", 225},       {"rshift", 229},       {"lctrl", 224},       {"rctrl", 228},
      {"lalt", 226},         {"ralt", 230},         {"backslash", 49},    {"esc", 41},
      {"escape", 41},        {"backspace", 42},     {"none", 0},          {"lmb", 513},
      {"mouse left", 513},   {"mmb", 514},          {"mouse middle", 514}, {"rmb", 515},
      {"mouse right", 515},  {"mouse x1", 516},     {"mouse x2", 517},
  };
  for (const alias& a : k_aliases)
    if (std::strcmp(low, a.name) == 0) return a.code;
  // "Mouse3" has 6 characters and ends in '3', so it gives KEYBINDS_MOUSE_FIRST + 2; "mouse6" and
  // "mouse10" give 0.
  if (n == 6 && std::strncmp(low, "mouse", 5) == 0 && low[5] >= '1' && low[5] <= '5')
    return KEYBINDS_MOUSE_FIRST + (low[5] - '1');
  return 0;
}

const char* keybinds_key_name(i32 code) {
  static const char* const k_mouse[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  if (code >= KEYBINDS_MOUSE_FIRST && code <= KEYBINDS_MOUSE_LAST)
    return k_mouse[code - KEYBINDS_MOUSE_FIRST];
  // The result is never null. A code without a name also becomes "None" and would therefore be
  // saved as unbound.
  const char* name = code > 0 && code < KEYBINDS_KEYBOARD_BYTES ? input_scancode_name(code) : "";
  return *name != '\0' ? name : "None";
}

i32 keybinds_button_mask(const u8* keys, u32 mouse_buttons, i32 player) {
  if (keys == nullptr || !valid_player(player)) return -1;
  // Pad bits are active low, so the word starts with nothing pressed. Cross held gives 0xFFFF &
  // ~0x4000 = 0xBFFF, and Start with it gives 0xBFF7. Bad arguments return -1, which as an i32
  // differs from 0xFFFF.
  i32 word = 0xFFFF;
  for (i32 i = 0; i < 16; ++i)
    if (keybinds_input_held(keys, mouse_buttons, player, i)) word &= ~k_inputs[i].bit;
  return word;
}

void keybinds_stick_bytes(const u8* keys, u32 mouse_buttons, i32 player, u8 out[4]) {
  if (keys == nullptr || out == nullptr || !valid_player(player)) return;
  // Per byte: the input that sets 0x00, then the one that sets 0xFF (wins).
  static constexpr i32 k_axes[4][2] = {{18, 19}, {16, 17}, {22, 23}, {20, 21}};
  // The pairs are input numbers: left stick X and Y, then right stick X and Y. Bytes with neither
  // input held are not written, so the caller has to put the resting or real stick position in
  // first. With left and right both held, the later write leaves 0xFF.
  for (i32 a = 0; a < 4; ++a) {
    if (keybinds_input_held(keys, mouse_buttons, player, k_axes[a][0])) out[a] = 0x00;
    if (keybinds_input_held(keys, mouse_buttons, player, k_axes[a][1])) out[a] = 0xFF;
  }
}

bool keybinds_any_direction_held(const u8* keys, u32 mouse_buttons, i32 player) {
  bool any = false;
  // The call stands before "|| any" so that it is not skipped once a direction was found; each of
  // the four inputs gets its chance to release a latch.
  for (i32 i = 0; i < 4; ++i) any = keybinds_input_held(keys, mouse_buttons, player, i) || any;
  return any;
}

bool keybinds_input_held(const u8* keys, u32 mouse_buttons, i32 player, i32 input) {
  if (keys == nullptr || !valid_player(player) || input < 0 || input >= KEYBINDS_INPUTS) return false;
  // Both codes are tested every time so that each latch sees its release.
  bool a = code_held(keys, mouse_buttons, player, s_tables.primary[player - 1][input]);
  // Stored in a variable before the "||" below, which would otherwise skip the secondary code
  // while the primary is down.
  bool b = code_held(keys, mouse_buttons, player, s_tables.secondary[player - 1][input]);
  return a || b;
}

void keybinds_filter_keyboard(const u8* source, u8* destination) {
  if (destination == nullptr) return;
  if (source == nullptr) {
    std::memset(destination, 0, KEYBINDS_KEYBOARD_BYTES);
    return;
  }
  std::memcpy(destination, source, KEYBINDS_KEYBOARD_BYTES);
  // Only the latches of player 1 are applied, and they are read without being released; that
  // happens in code_held. Both buffers must hold KEYBINDS_KEYBOARD_BYTES bytes.
  for (i32 c = 1; c < KEYBINDS_KEYBOARD_BYTES; ++c)
    if (s_latch[0][c] != 0) destination[c] = 0;
}

// The key need not be down: a latch on a released key goes away at the next poll of an input bound
// to it. A code bound to no input of this player is never polled, so its latch stays until
// keybinds_key_unlatch or keybinds_reset.
void keybinds_key_latch(i32 player, i32 code) {
  if (valid_player(player) && valid_code(code)) s_latch[player - 1][code] = 1;
}

void keybinds_key_unlatch(i32 player, i32 code) {
  if (valid_player(player) && valid_code(code)) s_latch[player - 1][code] = 0;
}

bool keybinds_key_latched(i32 player, i32 code) {
  return valid_player(player) && valid_code(code) && s_latch[player - 1][code] != 0;
}

i32 keybinds_binding_get(i32 player, i32 input) {
  if (!valid_player(player) || input < 0 || input >= KEYBINDS_INPUTS) return 0;
  return s_tables.primary[player - 1][input];
}

i32 keybinds_binding2_get(i32 player, i32 input) {
  if (input < 0 || input >= KEYBINDS_INPUTS) return 0;
  // An invalid player falls back to player 1 here, whereas keybinds_binding_get answers 0 for one.
  if (!valid_player(player)) player = 1;
  return s_tables.secondary[player - 1][input];
}

void keybinds_rebind(i32 player, i32 input, i32 code) {
  if (!valid_player(player) || input < 0 || input >= KEYBINDS_INPUTS) return;
  i32* primary = s_tables.primary[player - 1];
  i32* secondary = s_tables.secondary[player - 1];
  if (code != 0) {
    // The code is taken away from the player's other slots first, so it ends up in one place. With
    // the default map, giving code 82 to cross unbinds both up and ls_up. The input's own
    // secondary is cleared too when it holds the same code.
    for (i32 i = 0; i < KEYBINDS_INPUTS; ++i) {
      if (i != input && primary[i] == code) primary[i] = 0;
      if (secondary[i] == code) secondary[i] = 0;
    }
  }
  primary[input] = code;
}

void keybinds_rebind_secondary(i32 player, i32 input, i32 code) {
  if (!valid_player(player) || input < 0 || input >= KEYBINDS_INPUTS) return;
  i32* primary = s_tables.primary[player - 1];
  i32* secondary = s_tables.secondary[player - 1];
  // Mirror of keybinds_rebind: here the input's own primary gives up the code, so the same key
  // never fills both slots of an input.
  if (code != 0) {
    for (i32 i = 0; i < KEYBINDS_INPUTS; ++i) {
      if (primary[i] == code) primary[i] = 0;
      if (i != input && secondary[i] == code) secondary[i] = 0;
    }
  }
  secondary[input] = code;
}

// Restores one player in memory; latches and the file are left alone.
void keybinds_defaults(i32 player) {
  if (!valid_player(player)) return;
  std::memcpy(s_tables.primary[player - 1], k_default_map, sizeof k_default_map);
  std::memset(s_tables.secondary[player - 1], 0, sizeof s_tables.secondary[player - 1]);
}

i32 keybinds_input_count() { return KEYBINDS_INPUTS; }

const char* keybinds_input_name(i32 index) {
  return index >= 0 && index < KEYBINDS_INPUTS ? k_inputs[index].name : "?";
}

const char* keybinds_input_label(i32 index) {
  return index >= 0 && index < KEYBINDS_INPUTS ? k_inputs[index].label : "?";
}

// The rows lie one after another: input i of player p is at (p - 1) * KEYBINDS_INPUTS + i, so
// cross of player 2 is element 28. The pointer refers to the live table and shows later rebinds.
const i32* keybinds_primary_table() { return &s_tables.primary[0][0]; }
