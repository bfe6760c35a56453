/*
 * Translates key and gamepad names into numbers, and scancodes back into names, by scanning
 * constant tables from the front. Key look-ups compare against k_scancodes, where the code is
 * stored beside the name; the two gamepad look-ups share index_of, where the position in the array
 * is itself the number. The functions keep no state, so they can be called in any order, even
 * while globals are still being initialised. A failed look-up gives 0 for a scancode, -1 for a
 * gamepad number and an empty string for a name.
 */
#include "frontend/input_keys.h"

#include <strings.h>

#include <cctype>

#include <iterator>

namespace {

// The code is stored and not taken from the position because the numbering has gaps: 100 and 130
// to 132, for example, have no entry.
struct key_name {
  i32 code;
  const char* name;
};

// ORDER: ascending scancode, as SDL's own name table.
constexpr key_name k_scancodes[] = {
    {4, "A"},
    {5, "B"},
    {6, "C"},
    {7, "D"},
    {8, "E"},
    {9, "F"},
    {10, "G"},
    {11, "H"},
    {12, "I"},
    {13, "J"},
    {14, "K"},
    {15, "L"},
    {16, "M"},
    {17, "N"},
    {18, "O"},
    {19, "P"},
    {20, "Q"},
    {21, "R"},
    {22, "S"},
    {23, "T"},
    {24, "U"},
    {25, "V"},
    {26, "W"},
    {27, "X"},
    {28, "Y"},
    {29, "Z"},
    {30, "1"},
    {31, "2"},
    {32, "3"},
    {33, "4"},
    {34, "5"},
    {35, "6"},
    {36, "7"},
    {37, "8"},
    {38, "9"},
    {39, "0"},
    {40, "Return"},
    {41, "Escape"},
    {42, "Backspace"},
    {43, "Tab"},
    {44, "Space"},
    {45, "-"},
    {46, "="},
    {47, "["},
    {48, "]"},
    {49, "\\"},
    {50, "#"},
    {51, ";"},
    {52, "'"},
    {53, "`"},
    {54, ","},
    {55, "."},
    {56, "/"},
    {57, "CapsLock"},
    {58, "F1"},
    {59, "F2"},
    {60, "F3"},
    {61, "F4"},
    {62, "F5"},
    {63, "F6"},
    {64, "F7"},
    {65, "F8"},
    {66, "F9"},
    {67, "F10"},
    {68, "F11"},
    {69, "F12"},
    {70, "PrintScreen"},
    {71, "ScrollLock"},
    {72, "Pause"},
    {73, "Insert"},
    {74, "Home"},
    {75, "PageUp"},
    {76, "Delete"},
    {77, "End"},
    {78, "PageDown"},
    {79, "Right"},
    {80, "Left"},
    {81, "Down"},
    {82, "Up"},
    {83, "Numlock"},
    {84, "Keypad /"},
    {85, "Keypad *"},
    {86, "Keypad -"},
    {87, "Keypad +"},
    {88, "Keypad Enter"},
    {89, "Keypad 1"},
    {90, "Keypad 2"},
    {91, "Keypad 3"},
    {92, "Keypad 4"},
    {93, "Keypad 5"},
    {94, "Keypad 6"},
    {95, "Keypad 7"},
    {96, "Keypad 8"},
    {97, "Keypad 9"},
    {98, "Keypad 0"},
    {99, "Keypad ."},
    {101, "Application"},
    {102, "Power"},
    {103, "Keypad ="},
    {104, "F13"},
    {105, "F14"},
    {106, "F15"},
    {107, "F16"},
    {108, "F17"},
    {109, "F18"},
    {110, "F19"},
    {111, "F20"},
    {112, "F21"},
    {113, "F22"},
    {114, "F23"},
    {115, "F24"},
    {116, "Execute"},
    {117, "Help"},
    {118, "Menu"},
    {119, "Select"},
    {120, "Stop"},
    {121, "Again"},
    {122, "Undo"},
    {123, "Cut"},
    {124, "Copy"},
    {125, "Paste"},
    {126, "Find"},
    {127, "Mute"},
    {128, "VolumeUp"},
    {129, "VolumeDown"},
    {133, "Keypad ,"},
    {134, "Keypad = (AS400)"},
    {153, "AltErase"},
    {154, "SysReq"},
    {155, "Cancel"},
    {156, "Clear"},
    {157, "Prior"},
    {158, "Return"},
    {159, "Separator"},
    {160, "Out"},
    {161, "Oper"},
    {162, "Clear / Again"},
    {163, "CrSel"},
    {164, "ExSel"},
    {176, "Keypad 00"},
    {177, "Keypad 000"},
    {178, "ThousandsSeparator"},
    {179, "DecimalSeparator"},
    {180, "CurrencyUnit"},
    {181, "CurrencySubUnit"},
    {182, "Keypad ("},
    {183, "Keypad )"},
    {184, "Keypad {"},
    {185, "Keypad }"},
    {186, "Keypad Tab"},
    {187, "Keypad Backspace"},
    {188, "Keypad A"},
    {189, "Keypad B"},
    {190, "Keypad C"},
    {191, "Keypad D"},
    {192, "Keypad E"},
    {193, "Keypad F"},
    {194, "Keypad XOR"},
    {195, "Keypad ^"},
    {196, "Keypad %"},
    {197, "Keypad <"},
    {198, "Keypad >"},
    {199, "Keypad &"},
    {200, "Keypad &&"},
    {201, "Keypad |"},
    {202, "Keypad ||"},
    {203, "Keypad :"},
    {204, "Keypad #"},
    {205, "Keypad Space"},
    {206, "Keypad @"},
    {207, "Keypad !"},
    {208, "Keypad MemStore"},
    {209, "Keypad MemRecall"},
    {210, "Keypad MemClear"},
    {211, "Keypad MemAdd"},
    {212, "Keypad MemSubtract"},
    {213, "Keypad MemMultiply"},
    {214, "Keypad MemDivide"},
    {215, "Keypad +/-"},
    {216, "Keypad Clear"},
    {217, "Keypad ClearEntry"},
    {218, "Keypad Binary"},
    {219, "Keypad Octal"},
    {220, "Keypad Decimal"},
    {221, "Keypad Hexadecimal"},
    {224, "Left Ctrl"},
    {225, "Left Shift"},
    {226, "Left Alt"},
    {227, "Left GUI"},
    {228, "Right Ctrl"},
    {229, "Right Shift"},
    {230, "Right Alt"},
    {231, "Right GUI"},
    {257, "ModeSwitch"},
    {258, "AudioNext"},
    {259, "AudioPrev"},
    {260, "AudioStop"},
    {261, "AudioPlay"},
    {262, "AudioMute"},
    {263, "MediaSelect"},
    {264, "WWW"},
    {265, "Mail"},
    {266, "Calculator"},
    {267, "Computer"},
    {268, "AC Search"},
    {269, "AC Home"},
    {270, "AC Back"},
    {271, "AC Forward"},
    {272, "AC Stop"},
    {273, "AC Refresh"},
    {274, "AC Bookmarks"},
    {275, "BrightnessDown"},
    {276, "BrightnessUp"},
    {277, "DisplaySwitch"},
    {278, "KBDIllumToggle"},
    {279, "KBDIllumDown"},
    {280, "KBDIllumUp"},
    {281, "Eject"},
    {282, "Sleep"},
    {283, "App1"},
    {284, "App2"},
    {285, "AudioRewind"},
    {286, "AudioFastForward"},
    {287, "SoftLeft"},
    {288, "SoftRight"},
    {289, "Call"},
    {290, "EndCall"},
};

// SDL2's gamepad button names (numbering shared with SDL3).
constexpr const char* k_gamepad_buttons[] = {
    "a",        "b",        "x",           "y",             "back",   "guide",  "start",
    "leftstick", "rightstick", "leftshoulder", "rightshoulder", "dpup",   "dpdown", "dpleft",
    "dpright",  "misc1",    "paddle1",     "paddle2",       "paddle3", "paddle4", "touchpad",
};

// The position is the axis number handed out, so a name inserted in the middle would renumber
// those after it. The gamepad mapping's own tables write the same numbers by hand (4 and 5 for the
// triggers) and have to agree with this order.
constexpr const char* k_gamepad_axes[] = {
    "leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger",
};

// Gives the position of the text in the table, ignoring letter case: "DPUP" is 11 among the
// buttons. N is deduced from the array, so a table can grow without a separate length to keep in
// step.
template <size_t N>
i32 index_of(const char* const (&names)[N], const char* text) {
  // Null has to be caught here, since strcasecmp would read through it.
  if (text == nullptr || *text == '\0') return -1;
  for (size_t i = 0; i < N; ++i)
    if (strcasecmp(names[i], text) == 0) return static_cast<i32>(i);
  // Position 0 is a real answer ("a", "leftx"), so a miss has to be negative.
  return -1;
}

}  // namespace

// Returns at the first match from the lowest code up, so "return" gives 40 and never 158. Aliases
// such as "enter" are unknown here; keybinds_parse_key tries them after this has returned 0.
i32 input_scancode_from_name(const char* name) {
  // No entry has code 0, which lets callers use it for "no key".
  if (name == nullptr || *name == '\0') return 0;
  // The first letters are compared before the whole names: most names of
  // the table differ there, and a file's every binding is looked up here.
  const int first = std::tolower(static_cast<unsigned char>(name[0]));
  // For "space" only "S" (22) passes the letter test and fails the full comparison before "Space"
  // (44) matches.
  for (const key_name& k : k_scancodes)
    if (std::tolower(static_cast<unsigned char>(k.name[0])) == first && strcasecmp(k.name, name) == 0)
      return k.code;
  return 0;
}

// The result points to a string literal, so a caller may keep it and must not free it.
const char* input_scancode_name(i32 code) {
  for (const key_name& k : k_scancodes) {
    if (k.code == code) return k.name;
    // This early stop depends on the ascending order: a search for 100 ends at 101. An entry
    // placed behind a larger code would never be found from its number.
    if (k.code > code) break;
  }
  // An empty string instead of null lets keybinds_key_name look at the first character without a
  // check.
  return "";
}

i32 input_gamepad_button_from_name(const char* name) { return index_of(k_gamepad_buttons, name); }

i32 input_gamepad_axis_from_name(const char* name) { return index_of(k_gamepad_axes, name); }

// Taken from the array itself, so the count follows the table: 21 names, hence valid buttons 0 to
// 20.
i32 input_gamepad_button_count() { return static_cast<i32>(std::size(k_gamepad_buttons)); }
i32 input_gamepad_axis_count() { return static_cast<i32>(std::size(k_gamepad_axes)); }
