// The gates the dispatchers and the interpreter test before they call into
// the mod runtime (through core/mod_hook_port.h): hook counts and flags the
// mod runtime keeps up to date, so a run without mods pays one load per
// check. Also the record of the current-hook context that nested guest runs
// save and restore.
#pragma once

#include "core/types.h"

struct cpu_state;

// Live function-entry hooks (the mods' and the game filters); 0 means the
// function-entry call need not be made.
extern u32 mod_function_entry_hook_count;
// Live sprite-tag hooks; 0 means the sprite-tag call need not be made.
extern u32 mod_sprite_tag_hook_count;
// Registered instruction-site hooks; 0 means none need be called.
extern u32 mod_instruction_site_hook_count;
// Set while a plan's RAM patches wait for the game's entry pc (mods started,
// the entry step not yet run); with no mods the entry check is this one load.
extern u8 mod_ram_plan_pending;
// Nonzero while the game-text translation hook has work (translation applied
// or capture on); 0 means the entry call need not be made.
extern u8 xlate_entry_hook_live;

// The current-hook context (nesting depth, owning package, CPU context, skip
// flag); all zero = no hook is running.
struct mod_hook_context {
  i32 depth;        // function-entry hook nesting depth
  i32 package;      // 1 + the owner's index among the plan's packages, 0 none
  cpu_state* ctx;   // CPU context of the running hook
  i32 skip;         // the hook asked to skip the original code
  i32 pad;          // 0
};
