// Services of save states, the rollback self-check and netplay that the
// interrupt service calls at its safe points.
//
// Stand-in header: the save-state subsystem replaces it with its modules.
#pragma once

#include "core/types.h"

struct cpu_state;

// Performs a pending slot save or load when resume_pc is a safe point,
// otherwise leaves it pending.
void savestate_execute_pending(cpu_state* ctx, u32 resume_pc);
// Nonzero while a netplay session runs (never in this edition); read on
// every block boundary, so it is a plain word.
extern i32 net_session_live;
inline int net_session_active() { return net_session_live != 0 ? 1 : 0; }
// 1 while the rollback self-check is configured.
int selfcheck_enabled();
// Block-boundary hooks of netplay, the self-check and rewind.
void net_block_boundary_hook(cpu_state* ctx, u32 resume_pc);
void selfcheck_snapshot_at_boundary(cpu_state* ctx, u32 resume_pc);
void rewind_block_boundary_hook(cpu_state* ctx, u32 resume_pc);
// Save-state slot names carry disc n's suffix (0: none), set on a disc change.
void savestate_set_disc_suffix(i32 n);
i32 savestate_disc_suffix();
