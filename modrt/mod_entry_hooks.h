// Function-entry and instruction-site hooks of the mod runtime that the
// dispatch slow path and the interpreter call.
// Both counts are read before the call, so with no hooks the paths cost one
// load each.
#pragma once

#include "core/types.h"

struct cpu_state;

// Live function-entry hooks; 0 means mod_function_entry_hook need not be
// called.
extern u32 mod_function_entry_hook_count;
// Runs the before and replace hooks of a guest function entry in table order
// (then the game filters); 1 when a hook took the call and set
// cpu_state.pc = r31, 0 when the function runs.
int mod_function_entry_hook(cpu_state* ctx, u32 pc);
// Registered instruction-site hooks; 0 means none need be called.
extern u32 mod_instruction_site_hook_count;
// Runs the instruction-site hooks registered for pc before it executes, when
// their word still matches memory; a hook that moves pc ends the run.
void mod_instruction_site_hook(cpu_state* ctx, u32 pc, u32 word);
