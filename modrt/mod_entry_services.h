// Mod runtime services called at every guest function entry: the RAM patch
// plan and the game-text translation hook.
#pragma once

#include "core/mod_hook_gates.h"
#include "core/types.h"

struct cpu_state;

// The entry step: at the game's entry pc guards and writes the plan's RAM
// patches (all or nothing).
void mod_ram_plan_at_entry(u32 pc);
// Applies pending mod RAM plans after their expected-byte guard; called at
// every dispatch.
inline void mod_apply_ram_plan(u32 pc) {
  if (__builtin_expect(mod_ram_plan_pending != 0, 0)) mod_ram_plan_at_entry(pc);
}
// Game-text translation hook at a guest function entry.
void xlate_on_function_entry(cpu_state* ctx, u32 pc);
