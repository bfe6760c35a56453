// Mod runtime services called at every guest function entry: the RAM patch
// plan and the game-text translation hook.
#pragma once

#include "core/types.h"

struct cpu_state;

// Set while a plan's RAM patches wait for the game's entry pc (mods started,
// the entry step not yet run); with no mods the entry check is this one load.
extern u8 mod_ram_plan_pending;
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
// Nonzero while that hook has work (translation applied or capture on): the
// interpreter then runs it at each target it goes on at by itself.
extern u8 xlate_entry_hook_live;
