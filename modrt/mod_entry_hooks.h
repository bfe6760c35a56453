// Function-entry and instruction-site hooks of the mod runtime that the
// dispatch slow path and the interpreter call.
//
// Stand-in header: the mod runtime replaces it with its hook modules.
#pragma once

#include "core/types.h"

struct cpu_state;

// Live function-entry hooks; 0 means mod_function_entry_hook need not be
// called.
extern u32 mod_function_entry_hook_count;
// Runs the before and replace hooks of a guest function entry; 1 when a
// replacing hook set cpu_state.pc = r31.
int mod_function_entry_hook(cpu_state* ctx, u32 pc);
// Registered instruction-site hooks; 0 means none need be called.
extern u32 mod_instruction_site_hook_count;
// Runs the instruction-site hooks registered for pc before it executes.
void mod_instruction_site_hook(cpu_state* ctx, u32 pc, u32 word);
