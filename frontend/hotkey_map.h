// The host hotkey map: the ten host actions of the frame loop (fullscreen,
// fast-forward, volume, performance readout, rewind, save-state menu,
// scanlines, fast-forward toggle, capture mark) bound to keys with modifier
// combinations. Read once at start-up from the [KeyMap] section of
// "config.ini" and completed with the default keys, then only queried: does a
// key-down trigger an action, is an action's key held, what is its key called.
//
// Keycodes, scancodes and modifier bits are SDL's. Main thread only.
#pragma once

#include <cstdio>

#include <cstddef>

#include "core/types.h"

enum hotkey_action : i32 {
  HOTKEY_FULLSCREEN = 0,
  HOTKEY_TURBO = 1,
  HOTKEY_VOLUME_UP = 2,
  HOTKEY_VOLUME_DOWN = 3,
  HOTKEY_DISPLAY_PERF = 4,
  HOTKEY_REWIND = 5,
  HOTKEY_SAVE_STATE_MENU = 6,
  HOTKEY_SCANLINES = 7,
  HOTKEY_TURBO_TOGGLE = 8,
  HOTKEY_CAPTURE_MARK = 9,
  HOTKEY_COUNT = 10,
};

// Modifier groups as the map stores them.
constexpr i32 HOTKEY_MOD_SHIFT = 0x0003;
constexpr i32 HOTKEY_MOD_CTRL = 0x00C0;
constexpr i32 HOTKEY_MOD_ALT = 0x0300;

constexpr i32 HOTKEY_BINDINGS = 4;

struct hotkey_binding {
  i32 keycode;    // SDL keycode
  i32 scancode;   // SDL scancode, 0 when the name has none
  i32 modifiers;  // only the Shift, Ctrl and Alt groups
};

struct hotkey_entry {
  hotkey_binding bindings[HOTKEY_BINDINGS];
  i32 count;    // slots in use, from slot 0 upward
  i32 unbound;  // the file named the action without a usable key: no defaults
};

struct hotkey_table {
  hotkey_entry actions[HOTKEY_COUNT];
};

// The map of the run, indexed by hotkey_action.
extern hotkey_table host_hotkeys;

// The action names of the file, indexed by hotkey_action ("Fullscreen" ..).
extern const char* const hotkey_action_names[HOTKEY_COUNT];

// Clears the map, reads the [KeyMap] section of the file at `path` and
// applies the defaults. A null or empty path or an unreadable file gives the
// defaults alone. An unknown key name prints "host_keymap: unknown key '%s'"
// on standard error; other bad lines are skipped silently. Also hands the
// save-state menu the text of its key.
void host_keymap(const char* path);
// Where host_keymap reports unknown keys (standard error unless set).
extern std::FILE* host_keymap_report;
// Stores the default keys of every action with no key that the file did not
// leave unbound on purpose.
void host_keymap_defaults();
// Case-insensitive equality of two texts; false when either is null.
bool host_keymap_name_eq(const char* text, const char* name);
// Whether a key-down (keycode, scancode, SDL modifier bits) triggers the
// action: a binding matches on its keycode, or on its scancode when the
// event's is above 0, with the same Shift, Ctrl and Alt groups held.
bool host_keymap_pressed(i32 action, i32 keycode, i32 scancode, i32 modifiers);
// The same on keycodes alone.
bool host_keymap_pressed_code(i32 action, i32 keycode, i32 modifiers);
// Whether a key of the action is held: `key_state` is the 512-entry keyboard
// state by scancode, `modifiers` the modifier bits held now.
bool host_keymap_held(i32 action, const u8* key_state, i32 modifiers);
// The printable name of the action's first key ("Alt+RETURN", "Ctrl+M",
// "MINUS"), written into `buffer` and cut to size - 1 characters; empty for
// an action without a key (except the save-state menu: "F7" unless the file
// unbound it). A null buffer or size 0 gives a constant empty text.
const char* host_keymap_describe(i32 action, char* buffer, std::size_t size);
