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
// 1 while a netplay session runs (never in this edition).
int net_session_active();
// 1 while the rollback self-check is configured.
int selfcheck_enabled();
// Block-boundary hooks of netplay, the self-check and rewind.
void net_block_boundary_hook(cpu_state* ctx, u32 resume_pc);
void selfcheck_snapshot_at_boundary(cpu_state* ctx, u32 resume_pc);
void rewind_block_boundary_hook(cpu_state* ctx, u32 resume_pc);
