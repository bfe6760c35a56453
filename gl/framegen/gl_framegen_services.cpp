// The render thread's side of frame generation's control: whether the
// emulation thread must queue through the ring, sending a record, the
// clock, the swap count, the capture restart and the release of the
// generation targets.
#include "gl/framegen/gl_framegen_services.h"

#include <cstring>

#include "gl/framegen/gl_framegen_capture.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/gl_renderer.h"
#include "gl/framegen/gl_reproject.h"
#include "gl/thread/gl_threads.h"

int gl_front_must_queue() {
  return gl_render_thread_on == 1 && !render_thread_is_current() && !render_thread_held() ? 1 : 0;
}

int gl_ring_send(i32 kind, const void* payload, u32 size) {
  void* p = render_ring_reserve(kind, 0, size);
  if (p == nullptr) return 0;
  if (size != 0) std::memcpy(p, payload, size);
  render_ring_commit();
  return 1;
}

u64 gl_clock_ns() { return host_now_ns(); }

u64 gl_present_swaps() { return gl_capture.hold.presents; }

int gl_context_exists() { return gl_rs.context != nullptr ? 1 : 0; }

void gl_framegen_capture_restart() {
  for (gl_capture_slot& s : gl_capture.slots) s.valid = 0;
  framegen_capture_clear(&gl_capture.slots[gl_capture.current].list);
  gl_capture.previous = -1;
  framegen_frame.count = 0;
  framegen_frame.primitive_count = 0;
  framegen_frame.discard_requested = 0;
}

// The generated-image and held-image targets are made by the generation
// cycle, which never runs: there are none to delete.
void gl_framegen_release_targets() {}

void gl_framegen_release_reprojection() { gl_reproject_release(); }
