// The render thread's side of frame generation's control: whether the
// emulation thread must queue through the ring, sending a record, the
// clock, whether a context exists and the release of the generation
// targets (the swap count and the capture restart are the frame capture's,
// gl_framegen_capture.cpp; the reprojection's release is gl_reproject.cpp's).
#include "gl/framegen/gl_framegen_services.h"

#include <cstring>

#include "gl/thread/gl_render_ring.h"
#include "gl/gl_renderer.h"
#include "gl/thread/gl_front_sync.h"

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

int gl_context_exists() { return gl_rs.context != nullptr ? 1 : 0; }

// The generated-image and held-image targets are made by the generation
// cycle, which never runs: there are none to delete.
void gl_framegen_release_targets() {}
