// Stand-in for the render thread's side of frame generation, replaced by
// the render thread and its ring: without a render thread nothing queues,
// nothing is sent and no generation target exists; the capture restart
// clears the slots the renderer keeps.
#include "gl/gl_framegen_services.h"

#include <chrono>

#include "gl/gl_framegen_capture.h"

int gl_render_thread_on() { return 0; }
int gl_front_must_queue() { return 0; }
void gl_sync_named(const char*) {}
int gl_ring_send(i32, const void*, u32) { return 0; }

u64 gl_clock_ns() {
  return static_cast<u64>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

u64 gl_present_swaps() { return gl_capture.hold.presents; }
int gl_context_exists() { return 0; }

void gl_framegen_capture_restart() {
  for (gl_capture_slot& s : gl_capture.slots) s.valid = 0;
  framegen_capture_clear(&gl_capture.slots[gl_capture.current].list);
  gl_capture.previous = -1;
  framegen_frame.count = 0;
  framegen_frame.primitive_count = 0;
  framegen_frame.discard_requested = 0;
}

void gl_framegen_release_targets() {}
void gl_framegen_release_reprojection() {}
