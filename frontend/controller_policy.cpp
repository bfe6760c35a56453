/*
 * Keeps a policy and a mode override for two slots; the setters ignore other slots, and the
 * getters answer them with null or -1.
 */
#include "frontend/controller_policy.h"

namespace {

controller_policy s_policy[2] = {{nullptr, 1, false}, {nullptr, 1, false}};
i32 s_override[2] = {-1, -1};

bool valid_slot(i32 slot) { return slot == 0 || slot == 1; }

}  // namespace

void controller_policy_set(i32 slot, controller_policy_fn callback, i32 mode, bool config_capable) {
  if (valid_slot(slot)) s_policy[slot] = {callback, mode, config_capable};
}

// The pointer refers to the live table entry, so a later set or reset changes what it shows.
const controller_policy* controller_policy_get(i32 slot) {
  return valid_slot(slot) && s_policy[slot].callback != nullptr ? &s_policy[slot] : nullptr;
}

void controller_mode_override_set(i32 slot, i32 mode) {
  if (valid_slot(slot)) s_override[slot] = mode;
}

i32 controller_mode_override(i32 slot) { return valid_slot(slot) ? s_override[slot] : -1; }

void controller_policy_reset() {
  for (i32 s = 0; s < 2; ++s) {
    s_policy[s] = {nullptr, 1, false};
    s_override[s] = -1;
  }
}
