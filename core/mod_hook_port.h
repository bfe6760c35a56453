// What the dispatchers, the interpreter and the interrupt service ask of the
// mod runtime above them: the function-entry, sprite-tag and instruction-site
// hooks, the RAM patch plan's entry step, the game-text translation hook and
// the current-hook context.
//
// Callers test the matching gate of core/mod_hook_gates.h first, so a run
// without mods makes no call through the port on its hot paths.
//
// The mod runtime fills the port (mod_hooks_core_port,
// modrt/mod_hooks.h) when its record is built or a gate is first raised, and
// app/ installs it at start-up. Until then the defaults stand, which are the
// answers of a run without mods: no hook takes a call, nothing is patched,
// no hook is running.
#pragma once

#include "core/types.h"

struct cpu_state;
struct mod_hook_context;

struct mod_hook_port {
  // Runs the before and replace hooks of a guest function entry; 1 when a
  // hook took the call and set cpu_state.pc = r31, 0 when the function runs.
  int (*function_entry)(cpu_state* ctx, u32 pc);
  // Runs the instruction-site hooks registered for pc before it executes.
  void (*instruction_site)(cpu_state* ctx, u32 pc, u32 word);
  // Runs the first sprite-tag hook registered for pc; nonzero = it ran and
  // pc has been set to ra.
  int (*sprite_tag)(cpu_state* ctx, u32 pc);
  // The RAM plan's entry step at a guest function entry.
  void (*ram_plan_at_entry)(u32 pc);
  // The game-text translation hook at a guest function entry.
  void (*translate_entry)(cpu_state* ctx, u32 pc);
  // Copies out / puts back the current-hook context.
  void (*context_save)(mod_hook_context* out);
  void (*context_restore)(const mod_hook_context* in);
  // Nonzero while a mod hook callback is running.
  int (*in_progress)();
};

// Installs the calls; null restores the defaults. The port keeps the pointer.
void core_set_mod_port(const mod_hook_port* port);

// The installed calls (never null).
const mod_hook_port& core_mods();
