/*
 * Turns one gamepad reading into an active-low button word by testing each mapping entry's sources
 * and clearing the entry's bits when one of them is active. A filter in front of the plain source
 * test drops excluded buttons and, in analog mode, the stick axes. Wheel detection stands apart
 * and looks only at the name.
 */
#include "frontend/pad_buttons.h"

#include <string>

#include "frontend/input_text.h"

namespace {

bool source_active(const input_source& s, const input_gamepad_reading& pad, bool analog, i32 dz,
                   u32 excluded) {
  // The range test comes first because shifting a 32-bit value by 32 or more, or by a negative
  // count, is undefined.
  if (s.kind == INPUT_SOURCE_BUTTON && s.index >= 0 && s.index < 32 && (excluded >> s.index & 1u) != 0)
    return false;
  // In analog mode the sticks are reported as sticks, never as buttons.
  if (analog && s.kind != INPUT_SOURCE_BUTTON && s.index >= 0 && s.index <= 3) return false;
  return input_source_active(s, pad, dz);
}

}  // namespace

bool input_source_active(const input_source& s, const input_gamepad_reading& pad, i32 deadzone) {
  switch (s.kind) {
    case INPUT_SOURCE_BUTTON:
      return s.index >= 0 && s.index < INPUT_GAMEPAD_BUTTONS && (pad.buttons >> s.index & 1u) != 0;
    case INPUT_SOURCE_AXIS_POS:
      // The comparison is strict, so an axis resting exactly on the deadzone is inactive.
      return s.index >= 0 && s.index < INPUT_GAMEPAD_AXES && pad.axes[s.index] > deadzone;
    case INPUT_SOURCE_AXIS_NEG:
      return s.index >= 0 && s.index < INPUT_GAMEPAD_AXES && pad.axes[s.index] < -deadzone;
    default:
      return false;
  }
}

u16 pad_buttons_from_mapping(const input_mapping* mapping, const input_gamepad_reading* pad,
                             bool analog, i32 deadzone, u32 excluded_buttons) {
  if (mapping == nullptr || pad == nullptr) return 0xFFFF;
  u16 word = 0xFFFF;
  const i32 dz = deadzone > 0 ? deadzone : input_global_deadzone();
  for (const input_mapping_entry& e : mapping->entries) {
    bool active = false;
    for (const input_source& s : e.sources) {
      if (source_active(s, *pad, analog, dz, excluded_buttons)) {
        active = true;
        break;
      }
    }
    if (!active) continue;
    // Entries only clear bits, so their order does not matter: mask 0x4000 turns 0xFFFF into
    // 0xBFFF.
    word &= static_cast<u16>(~e.pad_mask);
    if (!analog) word &= static_cast<u16>(~e.dpad_mask);
  }
  return word;
}

bool input_is_steering_wheel(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  static const char* const k_wheels[] = {
      "wheel", "g29",  "g920", "g923", "g27",       "g25",          "driving force", "t150",
      "t300",  "t500", "t248", "tx racing", "thrustmaster", "fanatec", "moza",
  };
  // The list must stay lower case, since it is searched for in a lowered name.
  const std::string low = input_text_lower(name);
  for (const char* w : k_wheels)
    if (low.find(w) != std::string::npos) return true;
  return false;
}
