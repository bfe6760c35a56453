// Services of save states, the rollback self-check and netplay that the
// interrupt service calls at its safe points. The slot executor is the
// save-state module's (state/savestate_slots.h); the netplay, self-check and
// rewind hooks below are stand-ins until their modules land.
#pragma once

#include "core/types.h"
#include "state/savestate_slots.h"

struct cpu_state;

// Nonzero while a netplay session runs (never in this edition); read on
// every block boundary, so it is a plain word.
extern i32 net_session_live;
inline int net_session_active() { return net_session_live != 0 ? 1 : 0; }
// This side hosts the session (never: no session runs).
int net_is_host();
// 1 while the rollback self-check is configured.
int selfcheck_enabled();
// Block-boundary hooks of netplay, the self-check and rewind.
void net_block_boundary_hook(cpu_state* ctx, u32 resume_pc);
void selfcheck_snapshot_at_boundary(cpu_state* ctx, u32 resume_pc);
void rewind_block_boundary_hook(cpu_state* ctx, u32 resume_pc);
