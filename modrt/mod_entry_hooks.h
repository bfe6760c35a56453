// Function-entry and instruction-site hooks of the mod runtime that the
// dispatch slow path and the interpreter call.
// Both counts are read before the call, so with no hooks the paths cost one
// load each.
#pragma once

#include "core/mod_hook_gates.h"
#include "core/types.h"

struct cpu_state;

// Runs the before and replace hooks of a guest function entry in table order
// (then the game filters); 1 when a hook took the call and set
// cpu_state.pc = r31, 0 when the function runs.
int mod_function_entry_hook(cpu_state* ctx, u32 pc);
// Runs the instruction-site hooks registered for pc before it executes, when
// their word still matches memory; a hook that moves pc ends the run.
void mod_instruction_site_hook(cpu_state* ctx, u32 pc, u32 word);
