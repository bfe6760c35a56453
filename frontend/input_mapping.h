// Gamepad bindings: for each of the 24 console inputs (16 pad buttons, then
// 8 analog-stick directions) a list of host gamepad sources, any one of which
// activates the input; the global mapping, the per-device mappings keyed by
// SDL joystick GUID text, and the user's mapping file "input.ini" next to the
// executable (written with the defaults when missing).
//
// Source lists are comma-separated SDL gamepad names: a,b,x,y, back, start,
// leftshoulder, lefttrigger[+/-], leftx-/leftx+ and so on (the parser below
// lists every form). Gamepad numbering is SDL's (frontend/input_keys.h).
// Built once at start-up, then only read. Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/types.h"

enum : u32 {
  INPUT_SOURCE_BUTTON = 1,    // gamepad button `index` pressed
  INPUT_SOURCE_AXIS_POS = 2,  // axis `index` above the deadzone
  INPUT_SOURCE_AXIS_NEG = 3,  // axis `index` below minus the deadzone
};

struct input_source {
  u32 kind;   // INPUT_SOURCE_* (0 is never stored)
  i32 index;  // button or axis number
};
static_assert(sizeof(input_source) == 8);

constexpr i32 INPUT_MAPPING_ENTRIES = 24;

struct input_mapping_entry {
  u16 pad_mask;                       // active-low pad bit it clears (0: none)
  const char* name;                   // file key: "up" .. "rs_right"
  std::vector<input_source> sources;  // in order; duplicates allowed
  u16 dpad_mask;                      // D-pad bit a left-stick direction also clears in digital mode
};

// ORDER: up, down, left, right, cross, circle, square, triangle, l1, r1, l2,
// r2, l3, r3, start, select, ls_up, ls_down, ls_left, ls_right, rs_up,
// rs_down, rs_left, rs_right (the keybinds' input order).
struct input_mapping {
  input_mapping_entry entries[INPUT_MAPPING_ENTRIES];
};

// ---- mappings ----
// A mapping with the names and masks and no sources.
input_mapping input_mapping_empty();
// A mapping with the default sources ("dpup", "a", "lefty-", ...).
input_mapping input_mapping_defaults();
// The global mapping.
const input_mapping& input_global_mapping();
// The entry called `name` (exact, case-sensitive), null when none is.
input_mapping_entry* input_mapping_find(input_mapping* mapping, const char* name);
const input_mapping_entry* input_mapping_find(const input_mapping* mapping, const char* name);
// Replaces the source list of the entry called `name` with the parse of
// `text`; an unknown name changes nothing.
void input_mapping_set_sources(input_mapping* mapping, const char* name, const std::string& text);
// The mapping a host pad with GUID text `guid` uses: the global mapping for
// an empty text, else that device's mapping, else the global one.
const input_mapping& input_mapping_for_guid(const std::string& guid);
// The device mapping of `guid`, created as a copy of the global mapping at
// this moment when it does not exist yet. (The port settings add their
// per-device overrides through it.)
input_mapping* input_device_mapping_get(const std::string& guid);
// Number of device mappings (for checks).
size_t input_device_mapping_count();

// ---- source lists ----
// Parses a comma-separated source list. Each piece is trimmed and
// lower-cased; empty, "none" and "disabled" give nothing; a final "+" or "-"
// (or the Unicode minus sign U+2212, taken as "-") after a letter, digit or
// "_" is a direction; then "a" "b" "x" "y", back/view/select, guide,
// start/menu, leftstick, rightstick, leftshoulder/lb/l1,
// rightshoulder/rb/r1, dpup/dpadup (and down, left, right) are buttons;
// lefttrigger/lt/l2 and righttrigger/rt/r2 are axes 4 and 5 (negative with
// "-"); leftx, lefty, rightx, righty are axes 0..3 and need a direction;
// lsright, lsleft, lsdown, lsup and the rs* forms are fixed directions; any
// other SDL gamepad button or axis name is taken last. Unknown pieces give
// nothing.
std::vector<input_source> input_gamepad_mapping_parse(const std::string& text);

// ---- settings ----
// The global deadzone in axis units (0..32767, 3277 at start).
i32 input_global_deadzone();
// Sets it, clamped to 0..32767.
void input_global_deadzone_set(i32 deadzone);

// ---- the file ----
// The text "input.ini" is created with when missing: 37 lines, UTF-8.
const std::string& input_ini_default_text();
// Resets the mappings to the defaults, reads "input.ini" in `folder` (or
// creates it with the default text through the atomic writer, and reads
// nothing), then loads the keybinds from the same folder. The file is parsed
// into copies that replace the mappings at the end: "[controller]" deadzone
// and enabled, "[mapping]" entries, "[mapping.<guid>]" per-device entries
// (the GUID lower-cased); "#" and ";" start comments; unknown sections, keys
// and names are ignored. With "enabled" off no gamepad source remains.
void input_ini_load_from(const std::filesystem::path& folder);
// input_ini_load_from of the executable's folder (path_next_to_exe of
// `exe_path`, the program's first argument). Called once by start-up.
void input_ini_load(const char* exe_path);
