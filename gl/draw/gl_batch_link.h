// What the native-wide operations, the render-pass guard and the readbacks
// need of the primitive batches: flushing the untextured (or only its line)
// batch and the textured batch under a flush-reason id, and replaying the
// deferred queue. gl_batch.cpp fills the record with its batch functions;
// tests may swap in a recorder, and a null entry does nothing.
#pragma once

#include "core/types.h"

struct gl_batch_link {
  void (*flush_untextured)(i32 reason);  // the untextured batch (lines included)
  void (*flush_lines)(i32 reason);       // only a pending line batch
  void (*flush_textured)(i32 reason);    // the textured batch
  void (*replay_deferred)();             // the deferred queue into its targets
};
extern gl_batch_link gl_batches;

// The wrappers every caller uses (null entries do nothing).
void gl_batch_flush_untextured(i32 reason);
void gl_batch_flush_lines(i32 reason);
void gl_batch_flush_textured(i32 reason);
void gl_batch_replay_deferred();
// Both batches (untextured first) under their two reason ids.
void gl_batch_flush_both(i32 reason_untextured, i32 reason_textured);
