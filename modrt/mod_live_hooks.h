// The live hook tables of the mod runtime: built from the handler registry
// at activation in plan order, sorted by address, searched by the dispatch
// paths (mod_entry_hooks.h, mod_hooks.h). Also the game filters, the skip
// request and registration by handler id for mod code.
#pragma once

#include "core/types.h"
#include "modrt/mod_registry_port.h"

struct cpu_state;

// Nesting of function-entry callbacks and of sandboxed runs in progress.
extern i32 mod_hook_depth;
extern i32 mod_sandbox_depth;

// Empties the function-entry, sprite-tag and site tables (the game filters
// stay) and recomputes the counts.
void mod_hook_tables_clear();
// Collects every active package's hooks from the registry, in plan order,
// into the live tables and sorts them.
void mod_hook_tables_build();

// Game filters: function-entry hooks of the game's own rules, consulted after
// the mods' hooks while a netplay session runs (or PSX_GAME_FILTER_OFFLINE_PROBE
// is "1"). 0 for a zero address or no callback; 1 when added or already there.
int mod_game_filter_add(u32 address, mod_hook_before_fn before, mod_hook_replace_fn replace);
int mod_game_filter_add_before(u32 address, mod_hook_before_fn before);
int mod_game_filter_add_replace(u32 address, mod_hook_replace_fn replace);
// Runs the game filters at the address; 1 when one replaced the function.
int mod_game_filter_probe(cpu_state* ctx, u32 address);
// Removes every game filter (tests).
void mod_game_filters_clear();

// Inside a hook: asks that the hooked function not run (pc = ra). 1 when a
// hook is running for this very CPU state; 0 otherwise and in a sandbox.
int mod_hook_skip_function(cpu_state* ctx);

// Registration by handler id for mod code; reaches the live tables at the
// next activation. 0 when refused.
int mod_hook_entry_before_register(const char* id, u32 address, mod_hook_before_fn fn);
int mod_hook_entry_replace_register(const char* id, u32 address, mod_hook_replace_fn fn);
int mod_hook_sprite_tag_register(const char* id, u32 address, mod_hook_before_fn fn);
int mod_hook_site_register(const char* id, u32 address, u32 word, mod_hook_site_fn fn);

// Side-effect-free reads of RAM, scratchpad or BIOS ROM (0 elsewhere), the
// bus functions of a sandboxed hook's CPU copy.
u32 mod_sandbox_read32(u32 address);
u16 mod_sandbox_read16(u32 address);
u8 mod_sandbox_read8(u32 address);
