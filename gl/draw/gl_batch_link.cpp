/*
 * Forwards each flush or replay request to whatever function gl_batches holds at the moment of the
 * call. gl_batch_flush_both goes through the two single wrappers, so one null entry does not stop
 * the other flush.
 */
#include "gl/draw/gl_batch_link.h"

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
