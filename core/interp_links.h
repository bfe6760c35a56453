// What the interpreter, the dispatch slow path and the game dispatcher need
// from the other core modules, in one place: precise slices, the VSync-poll
// fast path, the function-entry and game-start checks with the draw-distance
// clamp, the hot-address counters and the mixed-depth counter, function
// lockstep and the interpreter's code-site analysis caches. Each entry names
// the module that defines it.
#pragma once

#include "core/types.h"

struct cpu_state;

// ---- precise event slices: core/precise_slice.h ----
#include "core/precise_slice.h"

// ---- VSync-poll fast path (core/vsync_hle.cpp) ----
// Nonzero when the fast path took the call of the poll routine at pc.
int vsync_hle_try(cpu_state* ctx, u32 pc);

// ---- function-entry hook, game start, draw-distance clamp (core/fn_entry_hook.cpp) ----
// Game-start detection at a slow-path entry.
void exec_check_game_entry(cpu_state* ctx, u32 pc);
// Nonzero while the clamp is enabled and has sites.
extern i32 drawdist_clamp_live;
// The site of (pc, word): 1 and its register and limit.
int drawdist_clamp_lookup(u32 pc, u32 word, u32* reg, i32* limit);

// ---- hot-address counters and the boundary probe (core/hot_addr.cpp) ----
// Counts a slow-path entry at one of the watched hot addresses.
void hot_address_note(u32 pc);
// Compiled calls in progress from interpreted code and the slow path.
extern i32 exec_mixed_depth;

// ---- function lockstep (core/lockstep.cpp) ----
void lockstep_func_gate(cpu_state* ctx, u32 pc);
void lockstep_func_finish(cpu_state* ctx, u32 pc);

// ---- interpreter code-site analysis caches: core/interp_sites.h ----
#include "core/interp_sites.h"
