// Services of the native code caches that exception delivery and the
// save-point test call.
//
// Stand-in header: the native-code subsystem replaces it with its modules.
#pragma once

#include "core/types.h"

// Depth of native overlay calls in progress.
extern i32 ovl_native_call_depth;
// On a non-local exit to delivery frame `frame`: ends an active shadow run
// entered at or below it and calls and clears the pending write observer.
void ovl_shadow_abort_check(u64 frame);
// When a shadow run with a target is active: marks it escaped, raises the bail
// flag and returns 1; otherwise 0.
int ovl_shadow_note_escape();
