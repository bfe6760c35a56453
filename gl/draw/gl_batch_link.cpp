#include "gl/draw/gl_batch_link.h"

#include "gl/draw/gl_batch.h"

static void flush_untextured(i32 reason) { gl_flush_untextured_batch(static_cast<u32>(reason)); }
static void flush_lines(i32 reason) {
  if (gl_ub.lines && (gl_ub.count > 0 || gl_ub.line_count > 0))
    gl_flush_untextured_batch(static_cast<u32>(reason));
}
static void flush_textured(i32 reason) { gl_flush_textured_batch(static_cast<u32>(reason)); }

// The batches of gl_batch.cpp; tests swap in a recorder.
gl_batch_link gl_batches = {flush_untextured, flush_lines, flush_textured,
                            gl_flush_hires_window_updates};

void gl_batch_flush_untextured(i32 reason) {
  if (gl_batches.flush_untextured != nullptr) gl_batches.flush_untextured(reason);
}
void gl_batch_flush_lines(i32 reason) {
  if (gl_batches.flush_lines != nullptr) gl_batches.flush_lines(reason);
}
void gl_batch_flush_textured(i32 reason) {
  if (gl_batches.flush_textured != nullptr) gl_batches.flush_textured(reason);
}
void gl_batch_replay_deferred() {
  if (gl_batches.replay_deferred != nullptr) gl_batches.replay_deferred();
}
void gl_batch_flush_both(i32 reason_untextured, i32 reason_textured) {
  gl_batch_flush_untextured(reason_untextured);
  gl_batch_flush_textured(reason_textured);
}
