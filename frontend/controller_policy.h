// The per-player controller presentation policy a mod may register: a
// callback that decides, frame by frame, whether a port presents an analog
// (mode 1) or a digital (mode 2) pad, with the mode it starts in and whether
// the game may reconfigure the pad; and a per-player mode override.
// Slots 0 and 1. Main thread only.
#pragma once

#include "core/types.h"

// What a policy is asked with (48 bytes, every field u32).
struct controller_policy_query {
  u32 struct_size;   // 48
  u32 player;        // 1-based
  u32 slot;          // 0-based
  u32 mode;          // mode asked about: 2 digital, else 1
  u32 default_mode;  // the same value
  u32 stick_active;  // the left stick is out of its deadzone
  u32 dpad_active;   // a D-pad direction is pressed
  u32 buttons;       // the active-low pad word
  u32 sticks[4];     // left X, left Y, right X, right Y
};
static_assert(sizeof(controller_policy_query) == 48);

// Returns the mode to present: 1 or 2 (anything else is refused and logged).
using controller_policy_fn = u32 (*)(const controller_policy_query* query);

struct controller_policy {
  controller_policy_fn callback;  // null: no policy
  i32 mode;                       // initial mode, 1 or 2
  bool config_capable;            // the game may reconfigure the pad
};

// Registers (or with a null callback removes) the policy of a slot.
void controller_policy_set(i32 slot, controller_policy_fn callback, i32 mode, bool config_capable);
// The registered policy of a slot, null when none is.
const controller_policy* controller_policy_get(i32 slot);
// The mode override of a slot (-1: none).
void controller_mode_override_set(i32 slot, i32 mode);
i32 controller_mode_override(i32 slot);
// Start-up's reset: no callback, mode 1, flag off, no override, both slots.
void controller_policy_reset();
