// The OpenGL backend's coherence and present rings.
#include "gl/gl_diag_rings.h"

#include <atomic>

#include "diag/trace_ring.h"
#include "platform/host_sdl.h"
#include "gl/thread/gl_front_sync.h"

namespace {
trace_ring<gl_coh_event, GL_COH_RING_CAPACITY> s_coh;
trace_ring<gl_pres_event, GL_PRES_RING_CAPACITY> s_pres;

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
i16 clamp16(i32 v) { return static_cast<i16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
}  // namespace

namespace {
std::atomic<u32> s_diag_frame{0};
}  // namespace

// Relaxed order is enough, since the number stands alone and no other data is handed over with it.
void gl_diag_frame_publish(u64 frame) { s_diag_frame.store(static_cast<u32>(frame), std::memory_order_relaxed); }
u32 gl_diag_frame() { return s_diag_frame.load(std::memory_order_relaxed); }

void gl_coh_push(u32 frame, u8 kind, i32 x1, i32 y1, i32 x2, i32 y2) {
  const u64 n = s_coh.total();
  gl_coh_event* e = s_coh.slot_for_write(n);
  // A null slot loses the event's contents, yet the total still advances, so the event keeps its
  // number.
  if (e != nullptr) *e = gl_coh_event{frame, kind, clamp16(x1), clamp16(y1), clamp16(x2), clamp16(y2)};
  // Published only after the slot is filled, so the total never covers an unwritten event. Two
  // simultaneous pushers would take the same n, hence the single writer.
  s_coh.publish(n + 1);
}

void gl_pres_push(const gl_pres_event& ev) {
  const u64 n = s_pres.total();
  gl_pres_event* e = s_pres.slot_for_write(n);
  if (e != nullptr) *e = ev;
  s_pres.publish(n + 1);
}

// The readers first wait for what the render thread has queued, so that the
// rings are read with their writer at rest (nothing when it does not run).
u64 coh_total() {
  gl_sync_named("coh_total");
  return s_coh.total();
}
// Does not synchronise by itself; call coh_total() first, which waits for the writer and bounds n.
bool coh_get(u64 n, gl_coh_event* out) { return s_coh.read(n, out); }
u64 pres_total() {
  gl_sync_named("pres_total");
  return s_pres.total();
}
bool pres_get(u64 n, gl_pres_event* out) { return s_pres.read(n, out); }

const char* gl_coh_kind_name(u8 kind) {
  // Indexed by gl_coh_kind, which starts at 1, so entry 0 is a filler; 11 gives "diff" and 12
  // falls back to "?".
  static const char* const names[] = {"?",    "flush",  "fill",    "copy_src", "copy", "draw",
                                      "pack", "ensure", "present", "upload",   "peek", "diff"};
  return kind < sizeof(names) / sizeof(names[0]) ? names[kind] : "?";
}

const char* gl_pres_path_name(u8 path) {
  static const char* const names[] = {"vram", "wide", "cpu", "blank", "interp", "stereo"};
  return path < sizeof(names) / sizeof(names[0]) ? names[path] : "?";
}

void gl_diag_rings_reset() {
  s_coh.reset();
  s_pres.reset();
}

gl_present_rect gl_last_present_rect{0, 0, 0, 0};

void present_gl_note(u32 frame, u8 path, i32 src_w, i32 src_h, i32 value0, i32 value1) {
  // Zeroed first, so rgb, gl_error and flags, which are not set here, read as 0.
  gl_pres_event e{};
  e.frame = frame;
  e.time_ms = static_cast<u32>(host_ticks_ms());
  e.path = path;
  e.value[0] = static_cast<i16>(value0);
  e.value[1] = static_cast<i16>(value1);
  e.src_w = static_cast<i16>(src_w);
  e.src_h = static_cast<i16>(src_h);
  // Taken from the global, so the present must record its rectangle before this call or the event
  // carries the previous one.
  e.x = static_cast<i16>(gl_last_present_rect.x);
  e.y = static_cast<i16>(gl_last_present_rect.y);
  e.w = static_cast<i16>(gl_last_present_rect.w);
  e.h = static_cast<i16>(gl_last_present_rect.h);
  gl_pres_push(e);
}
