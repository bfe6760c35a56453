// Hooks of the mod runtime that the dispatchers and the interrupt service
// call: sprite-tag hooks, and the current-hook context that nested guest runs
// save and restore.
#pragma once

#include "core/mod_hook_gates.h"
#include "core/mod_hook_port.h"
#include "core/types.h"

struct cpu_state;

// Runs the first sprite-tag hook registered for pc; nonzero = it ran, pc has
// been set to ra and the function is not run.
int mod_sprite_tag_hook(cpu_state* ctx, u32 pc);

// The current-hook context (mod_hook_context, core/mod_hook_gates.h).
void mod_hook_context_save(mod_hook_context* out);
void mod_hook_context_restore(const mod_hook_context* in);
// A mod hook callback is running (the depth is above 0).
bool mod_hook_in_progress();

// These hooks, the RAM plan's entry step and the translation hook as the
// dispatchers' port (core/mod_hook_port.h). app/ installs it at start-up;
// the mod runtime installs it again when its record is built and when a hook
// gate is raised (repeating it is harmless).
const mod_hook_port* mod_hooks_core_port();
