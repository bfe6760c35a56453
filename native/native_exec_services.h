// Native overlay execution services that the dispatch slow path and the
// interpreter call.
//
// Stand-in header: the native code cache module replaces it.
#pragma once

#include "core/types.h"

struct cpu_state;

// Runs a valid native shard function for pc: nonzero = handled (cpu_state.pc
// holds where execution continues), 0 = not handled.
int overlay_native_dispatch(cpu_state* ctx, u32 pc);
// The interpreter's call entry: 1 when native code ran the call.
int overlay_try_native(cpu_state* ctx, u32 pc);
// The word-aligned RAM address is marked in the native entry bitmap.
int ovl_has_native_entry(u32 phys);
// The function-pointer log switch.
int ovl_fp_log_enabled();
// The CRC of the last native guard check and its result byte.
u32 ovl_last_guard_crc(u32 phys, u8* result);
