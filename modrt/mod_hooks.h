// Hooks of the mod runtime that the dispatchers and the interrupt service
// call.
//
// Stand-in header: the mod runtime replaces it with its hook modules.
#pragma once

#include "core/types.h"

struct cpu_state;

// Live sprite-tag hooks; 0 means mod_sprite_tag_hook need not be called.
extern u32 mod_sprite_tag_hook_count;
// Runs the sprite-tag hooks registered for pc; nonzero = handled.
int mod_sprite_tag_hook(cpu_state* ctx, u32 pc);

// The current-hook context (nesting depth, owning package, CPU context, skip
// flag); all zero = no hook is running.
struct mod_hook_context {
  i32 depth;        // hook nesting depth
  i32 package;      // owning package index, -1 none
  cpu_state* ctx;   // CPU context of the running hook
  i32 skip;         // the hook asked to skip the original code
  i32 pad;          // 0
};
void mod_hook_context_save(mod_hook_context* out);
void mod_hook_context_restore(const mod_hook_context* in);
// A mod hook callback is running.
bool mod_hook_in_progress();
