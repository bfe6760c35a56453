// Mod runtime services called at every guest function entry: pending RAM
// plans and the game-text translation hook.
//
// Stand-in header: the mod runtime replaces it with its modules.
#pragma once

#include "core/types.h"

struct cpu_state;

// Applies pending mod RAM plans after their expected-byte guard; called at
// every dispatch.
void mod_apply_ram_plan(u32 pc);
// Game-text translation hook at a guest function entry.
void xlate_on_function_entry(cpu_state* ctx, u32 pc);
