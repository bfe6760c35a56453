/*
 * Builds the table of host hotkeys from a settings file and answers queries against it.
 * host_keymap empties the table, lets the file reader fill it line by line and then adds the
 * default keys; the order matters, because the count and unbound marks the reader leaves decide
 * which actions get defaults. Key-down and held queries compare modifiers as groups and demand the
 * same set, while the describe function names only the first binding. The table is global and the
 * queries only read it.
 */
#include "frontend/hotkey_map.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_read.h"
#include "platform/host_input.h"
#include "state/savestate_menu.h"

hotkey_table host_hotkeys;
std::FILE* host_keymap_report = nullptr;

// The order must follow hotkey_action: action_by_name returns the index found here as the action
// number. k_defaults below depends on the same order.
const char* const hotkey_action_names[HOTKEY_COUNT] = {
    "Fullscreen",  "Turbo",         "VolumeUp",  "VolumeDown",  "DisplayPerf",
    "Rewind",      "SaveStateMenu", "Scanlines", "TurboToggle", "CaptureMark",
};

namespace {

// The default keys, at most two per action.
struct default_keys {
  i32 count;
  hotkey_binding keys[2];
};
// Each key is keycode, scancode, modifiers. SDL builds the keycode of a key without a character
// from its scancode plus 0x40000000, so keypad plus, scancode 87 (0x57), is 0x40000057; F is its
// character code 0x66 with scancode 9.
const default_keys k_defaults[HOTKEY_COUNT] = {
    {2, {{13, 40, HOTKEY_MOD_ALT}, {0x66, 9, HOTKEY_MOD_CTRL}}},  // Alt+Return, Ctrl+F
    {1, {{9, 43, 0}}},                                              // Tab
    {1, {{0x40000057, 87, 0}}},                                     // Keypad +
    {1, {{0x40000056, 86, 0}}},                                     // Keypad -
    {1, {{0x66, 9, 0}}},                                            // F
    {0, {}},                                                        // Rewind: none
    {1, {{0x40000040, 64, 0}}},                                     // F7
    {1, {{0x4000003F, 63, 0}}},                                     // F6
    {1, {{0x40000042, 66, 0}}},                                     // F9
    {1, {{0x6D, 16, HOTKEY_MOD_CTRL}}},                             // Ctrl+M
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Case-insensitive prefix test.
bool starts_with_nocase(const char* text, const char* prefix) {
  // A text shorter than the prefix is handled too: its terminator differs from the prefix
  // character, which ends the loop before anything beyond it is read.
  for (; *prefix != '\0'; ++text, ++prefix)
    if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}

// Reduces SDL modifier bits to the three groups the map compares.
i32 modifier_groups(i32 m) {
  // Any bit of a group counts, so left Ctrl (0x40), right Ctrl (0x80) and the stored mask 0xC0 all
  // give 1. Lock-key bits drop out. Ctrl+Shift gives 5, which does not equal a binding with Ctrl
  // alone.
  return ((m & HOTKEY_MOD_CTRL) != 0 ? 1 : 0) | ((m & HOTKEY_MOD_ALT) != 0 ? 2 : 0) |
         ((m & HOTKEY_MOD_SHIFT) != 0 ? 4 : 0);
}

i32 action_by_name(const std::string& name) {
  for (i32 a = 0; a < HOTKEY_COUNT; ++a)
    if (host_keymap_name_eq(name.c_str(), hotkey_action_names[a])) return a;
  return -1;
}

// One key specification ("Ctrl+Shift+T") into the action's next free slot.
void add_key(hotkey_entry& entry, const std::string& spec) {
  const char* p = spec.c_str();
  i32 mods = 0;
  // Modifiers are stripped in any order until none matches. "Ctrl+Shift+T" loses 5 and then 6
  // characters and leaves "T"; "Ctrl++" leaves "+" as the key name.
  for (;;) {
    if (starts_with_nocase(p, "shift+")) {
      mods |= HOTKEY_MOD_SHIFT;
      p += 6;
    } else if (starts_with_nocase(p, "ctrl+")) {
      mods |= HOTKEY_MOD_CTRL;
      p += 5;
    } else if (starts_with_nocase(p, "alt+")) {
      mods |= HOTKEY_MOD_ALT;
      p += 4;
    } else {
      break;
    }
  }
  while (is_blank(*p)) ++p;
  if (*p == '\0') return;  // modifiers alone
  const i32 keycode = host_key_from_name(p);
  // Only this key is dropped; other keys in the same list still count.
  if (keycode == 0) {
    std::fprintf(host_keymap_report != nullptr ? host_keymap_report : stderr, "host_keymap: unknown key '%s'\n", p);
    return;
  }
  if (entry.count >= HOTKEY_BINDINGS) return;
  // A scancode of 0 is stored as it is. Such a binding can match a key-down by keycode, but
  // host_keymap_held passes over it.
  entry.bindings[entry.count++] = {keycode, host_scancode_from_name(p), mods};
}

// One "name = value" line of the [KeyMap] section.
void read_binding_line(const char* line) {
  // The split is at the first '=', so "VolumeUp = =" names the '=' key.
  const char* eq = std::strchr(line, '=');
  if (eq == nullptr) return;
  const i32 action = action_by_name(trim(std::string(line, eq)));
  if (action < 0) return;
  hotkey_entry& entry = host_hotkeys.actions[action];
  // Emptying the entry first makes a later line for the same action replace the earlier one
  // instead of adding to it.
  entry = hotkey_entry{};
  const std::string value = trim(eq + 1).substr(0, 255);
  std::size_t start = 0;
  // "F7, Ctrl+M" has 10 characters: the first round cuts at index 2 and sets start to 3, the
  // second takes the rest and sets start to 11, which ends the loop. An empty value passes once
  // and adds nothing.
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    const std::string spec = trim(value.substr(start, comma - start));
    if (!spec.empty() && !host_keymap_name_eq(spec.c_str(), "(unbound)") && !host_keymap_name_eq(spec.c_str(), "None"))
      add_key(entry, spec);
    start = comma + 1;
  }
  // This covers an explicit "None" as well as a list in which no key name was known; either way
  // the defaults stay away.
  if (entry.count == 0) entry.unbound = 1;
}

void read_file(std::FILE* f) {
  char buf[512];
  bool in_keymap = false;
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    const char* p = buf;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0' || *p == '\n' || *p == '\r' || *p == '#' || *p == ';') continue;
    if (*p == '[') {
      std::string name(p + 1);
      const std::size_t close = name.find(']');
      // A heading without its closing bracket still works: the rest of the line, trimmed, is the
      // section name. Any other heading switches the binding lines off again.
      name = close != std::string::npos ? name.substr(0, close) : trim(name);
      in_keymap = host_keymap_name_eq(name.c_str(), "KeyMap");
      continue;
    }
    if (in_keymap) read_binding_line(p);
  }
}

// The one-character key names that get a word (the describe text keeps
// only A-Z, digits and a few signs).
const char* char_token(char c) {
  // Most signs share a word with their shifted partner on a US keyboard, such as ',' and '<',
  // while '+' and '=' have their own. Null means the character is printed as it is.
  switch (c) {
    case '\'': case '"': return "APOS";
    case '+': return "PLUS";
    case ',': case '<': return "COMMA";
    case '-': case '_': return "MINUS";
    case '.': case '>': return "DOT";
    case '/': case '?': return "SLASH";
    case ':': case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[': case '{': return "LBRK";
    case '\\': case '|': return "BSLH";
    case ']': case '}': return "RBRK";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
  }
}

}  // namespace

bool host_keymap_name_eq(const char* text, const char* name) {
  if (text == nullptr || name == nullptr) return false;
  for (; *text != '\0' && *name != '\0'; ++text, ++name)
    if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*name)))
      return false;
  // The loop stops at the first end of either text, so this holds only when both end together:
  // "Turbo" does not equal "TurboToggle".
  return *text == *name;
}

void host_keymap_defaults() {
  for (i32 a = 0; a < HOTKEY_COUNT; ++a) {
    hotkey_entry& e = host_hotkeys.actions[a];
    // Either mark shows that the action is already settled, so a repeated call leaves existing
    // bindings alone.
    if (e.count != 0 || e.unbound != 0) continue;
    for (i32 i = 0; i < k_defaults[a].count; ++i) e.bindings[i] = k_defaults[a].keys[i];
    e.count = k_defaults[a].count;
  }
}

void host_keymap(const char* path) {
  host_hotkeys = hotkey_table{};
  if (path != nullptr && path[0] != '\0') {
    // Read line by line through a fixed buffer: no size bound is needed.
    if (std::FILE* f = file_open_stream(path, file_links::follow, k_file_any_size)) {
      read_file(f);
      std::fclose(f);
    }
  }
  // Runs without a file as well, and before the description below, so that the save-state menu
  // gets the key that is really in force.
  host_keymap_defaults();
  char text[64];
  host_keymap_describe(HOTKEY_SAVE_STATE_MENU, text, sizeof text);
  savestate_menu_set_key_text(text[0] != '\0' ? text : nullptr);
}

bool host_keymap_pressed(i32 action, i32 keycode, i32 scancode, i32 modifiers) {
  if (action < 0 || action >= HOTKEY_COUNT) return false;
  const hotkey_entry& e = host_hotkeys.actions[action];
  const i32 groups = modifier_groups(modifiers);
  for (i32 i = 0; i < e.count; ++i) {
    const hotkey_binding& b = e.bindings[i];
    // The scancode finds the same physical key when the keyboard layout gives it another keycode.
    // Without the test for above 0, an event without a scancode would match every binding that has
    // none.
    const bool key = b.keycode == keycode || (scancode > 0 && b.scancode == scancode);
    if (key && modifier_groups(b.modifiers) == groups) return true;
  }
  return false;
}

bool host_keymap_pressed_code(i32 action, i32 keycode, i32 modifiers) {
  // Scancode 0 switches the physical-key comparison off.
  return host_keymap_pressed(action, keycode, 0, modifiers);
}

bool host_keymap_held(i32 action, const u8* key_state, i32 modifiers) {
  if (action < 0 || action >= HOTKEY_COUNT || key_state == nullptr) return false;
  const hotkey_entry& e = host_hotkeys.actions[action];
  const i32 groups = modifier_groups(modifiers);
  for (i32 i = 0; i < e.count; ++i) {
    const hotkey_binding& b = e.bindings[i];
    // The range check keeps the index inside the 512 entries. Modifiers must match here too: with
    // Turbo on plain Tab, pressing Shift as well ends the hold, since group 4 is not 0.
    if (b.scancode >= 1 && b.scancode <= 511 && key_state[b.scancode] != 0 &&
        modifier_groups(b.modifiers) == groups)
      return true;
  }
  return false;
}

const char* host_keymap_describe(i32 action, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return "";
  buffer[0] = '\0';
  if (action < 0 || action >= HOTKEY_COUNT) return buffer;
  const hotkey_entry& e = host_hotkeys.actions[action];
  std::string text;
  if (e.count > 0) {
    const hotkey_binding& b = e.bindings[0];
    // The modifier order is fixed, whatever the file used: "Shift+Ctrl+T" is described as
    // "Ctrl+Shift+T".
    if ((b.modifiers & HOTKEY_MOD_CTRL) != 0) text += "Ctrl+";
    if ((b.modifiers & HOTKEY_MOD_ALT) != 0) text += "Alt+";
    if ((b.modifiers & HOTKEY_MOD_SHIFT) != 0) text += "Shift+";
    std::string name = host_key_name(b.keycode);
    if (name.empty()) name = "?";
    if (name.size() == 1)
      if (const char* token = char_token(name[0])) name = token;
    for (char c : name) {
      const int u = std::toupper(static_cast<unsigned char>(c));
      text += (u < 32 || u > 90) ? '?' : static_cast<char>(u);
    }
  } else if (action == HOTKEY_SAVE_STATE_MENU && e.unbound == 0) {
    // Applies while the table has not been filled yet; once the defaults are in, the action has
    // either a key or the unbound mark.
    text = "F7";
  }
  std::snprintf(buffer, size, "%s", text.c_str());
  return buffer;
}
