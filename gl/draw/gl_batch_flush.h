// The flushes of the primitive batches, for the modules that only need the
// batches drawn before they read or change what the batches draw into: each
// batch alone or both under their flush-reason ids (gl/draw/gl_flush_sites.h),
// and the replay of the deferred queue. The batches themselves are
// gl_batch.h's.
#pragma once

#include "core/types.h"

// Draws and empties a batch (nothing when empty); `reason` is counted.
void gl_flush_untextured_batch(u32 reason);
void gl_flush_textured_batch(u32 reason);
// Both, with their two reasons.
void gl_flush_batches(u32 untextured_reason, u32 textured_reason);
// Replays the deferred queue into the windows, then the native-wide targets,
// and empties it.
void gl_flush_hires_window_updates();
