// Hooks of the mod runtime that the dispatchers and the interrupt service
// call: sprite-tag hooks, and the current-hook context that nested guest runs
// save and restore.
#pragma once

#include "core/types.h"

struct cpu_state;

// Live sprite-tag hooks; 0 means mod_sprite_tag_hook need not be called.
extern u32 mod_sprite_tag_hook_count;
// Runs the first sprite-tag hook registered for pc; nonzero = it ran, pc has
// been set to ra and the function is not run.
int mod_sprite_tag_hook(cpu_state* ctx, u32 pc);

// The current-hook context (nesting depth, owning package, CPU context, skip
// flag); all zero = no hook is running.
struct mod_hook_context {
  i32 depth;        // function-entry hook nesting depth
  i32 package;      // 1 + the owner's index among the plan's packages, 0 none
  cpu_state* ctx;   // CPU context of the running hook
  i32 skip;         // the hook asked to skip the original code
  i32 pad;          // 0
};
void mod_hook_context_save(mod_hook_context* out);
void mod_hook_context_restore(const mod_hook_context* in);
// A mod hook callback is running (the depth is above 0).
bool mod_hook_in_progress();
