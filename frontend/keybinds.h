// Keyboard keybinds: which host keys (and mouse buttons) drive the console
// pads.
//
// Five player slots each bind the 24 console inputs (16 pad buttons, then
// the 8 analog-stick directions) to a primary and a secondary code. The
// bindings live in "keybinds.ini" next to the executable, written with the
// defaults when it is missing. A per-player latch hides a key from the pads
// until it is next seen released (the mouse capture uses it for the click
// that captured and for the Escape that released).
//
// Binding codes: 0 unbound; 1..511 an SDL2 scancode; 513..517 a mouse button
// (513 left, 514 middle, 515 right, 516 and 517 the side buttons; the SDL
// button number is code - 512).
//
// The keyboard state is SDL's 512-byte array indexed by scancode (non-zero:
// held); `mouse_buttons` is SDL's mouse button mask (bit n - 1 for button n).
// Players are numbered 1..5. Main thread only.
#pragma once

#include <string>

#include "core/types.h"

constexpr i32 KEYBINDS_PLAYERS = 5;
constexpr i32 KEYBINDS_INPUTS = 24;
constexpr i32 KEYBINDS_KEYBOARD_BYTES = 512;
constexpr i32 KEYBINDS_MOUSE_FIRST = 513;  // Mouse1 (left)
constexpr i32 KEYBINDS_MOUSE_LAST = 517;   // Mouse5 (second side button)

// ---- file ----
// Reads the bindings file. The path comes from `exe_path`: a text ending in
// a separator is the folder; one whose last component has no "." is taken as
// a folder; otherwise the folder is the text up to its last separator; the
// file is that folder followed by "keybinds.ini" (an empty or null text: the
// working folder). A file that cannot be opened is written with the current
// bindings; otherwise it is parsed into a copy (unknown sections and keys
// ignored, an unknown key name unbinds), every slot left with no primary
// binding gets the default map back, the copy replaces the tables and
// "[Keybinds] Loaded <path>" is printed. The path is fixed by the first load.
void keybinds_load(const char* exe_path);
// Writes the whole table to the path through the atomic writer and prints
// "[Keybinds] Wrote <path>"; nothing is written or printed on failure.
void keybinds_write();
// keybinds_write, with "keybinds.ini" in the working folder as the path when
// no load has fixed one yet.
void keybinds_save();
// The path loads and writes use ("" before the first load or save).
const std::string& keybinds_path();
// Back to the state at program start (default tables, no latch, no path
// fixed): for tests, which load several files in one process.
void keybinds_reset();

// ---- key names ----
// The code of a key name: SDL's scancode names first (any letter case), then
// the aliases enter/return, tab, space, lshift, rshift, lctrl, rctrl, lalt,
// ralt, backslash, esc/escape, backspace, none, mouse1..mouse5, lmb/mouse
// left, mmb/mouse middle, rmb/mouse right, mouse x1, mouse x2. Anything else
// (and an empty text) is 0.
i32 keybinds_parse_key(const char* text);
// The name a code is written as: "None" for 0 and for codes without a name,
// "Mouse1".."Mouse5", else SDL's scancode name.
const char* keybinds_key_name(i32 code);

// ---- queries (per host frame) ----
// The active-low pad word of inputs 0..15 held for `player` (0xFFFF: none),
// -1 when the player is not 1..5 or `keys` is null.
i32 keybinds_button_mask(const u8* keys, u32 mouse_buttons, i32 player);
// Stick bytes from the held stick directions, changed only where held:
// out[0] left X (ls_left 0x00, then ls_right 0xFF), out[1] left Y (ls_up,
// ls_down), out[2] right X, out[3] right Y.
void keybinds_stick_bytes(const u8* keys, u32 mouse_buttons, i32 player, u8 out[4]);
// Any of up, down, left, right held.
bool keybinds_any_direction_held(const u8* keys, u32 mouse_buttons, i32 player);
// Input 0..23 held through its primary or secondary code. A latched code
// never counts and its latch clears the first time it is seen released.
bool keybinds_input_held(const u8* keys, u32 mouse_buttons, i32 player, i32 input);
// Copies the 512-byte keyboard state with the keys latched for player 1
// cleared; a null `source` gives 512 zero bytes.
void keybinds_filter_keyboard(const u8* source, u8* destination);

// ---- latch ----
// Players 1..5 and codes 1..517; other arguments do nothing and read as not
// latched.
void keybinds_key_latch(i32 player, i32 code);
void keybinds_key_unlatch(i32 player, i32 code);
bool keybinds_key_latched(i32 player, i32 code);

// ---- bindings (for front ends) ----
// The primary / secondary code of an input; 0 for an input above 23. For a
// player outside 1..5 the primary reads 0 and the secondary reads player 1.
i32 keybinds_binding_get(i32 player, i32 input);
i32 keybinds_binding2_get(i32 player, i32 input);
// Binds `code` as the input's primary: a non-zero code is first removed from
// every other primary and from every secondary of that player.
void keybinds_rebind(i32 player, i32 input, i32 code);
// The mirror for the secondary: removed from every primary and every other
// secondary first.
void keybinds_rebind_secondary(i32 player, i32 input, i32 code);
// The default map as the player's primaries, the secondaries cleared.
void keybinds_defaults(i32 player);
// 24; the file key ("cross") and the menu label ("Cross (X)") of an input,
// "?" for an index outside 0..23.
i32 keybinds_input_count();
const char* keybinds_input_name(i32 index);
const char* keybinds_input_label(i32 index);
// The primary codes, KEYBINDS_INPUTS per player, players 1..5 in order.
const i32* keybinds_primary_table();
