// The render thread's links to dynamic resolution and to the display-frame
// record.
#include "gl/thread/gl_thread_links.h"

#include <cstring>

#include "gl/thread/gl_display_frame.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/thread/gl_ring_executor.h"
#include "gl/thread/gl_ring_records.h"
#include "gl/framegen/framegen_control.h"

namespace {

// The figures at the previous reading, so each reading gives what was
// measured since.
struct cost_baseline {
  // Running totals that only mean something as differences between two readings; the three time
  // fields are in nanoseconds.
  u64 frames, cost_ns, generation_ns, wait_ns;
};
// Replaced at attach and by every gl_dynres_cost_figures call, so a reading by one caller shortens
// the interval the next one sees.
cost_baseline s_base{};

// Adds both ways the producer can be held up: frame backpressure and a full ring.
u64 ring_wait_ns() {
  render_thread_stats st{};
  render_thread_stats_snapshot(&st);
  return st.backpressure_ns + st.ring_full_ns;
}

// Asks for the third figure alone; the total stays 0 if the call writes nothing.
u64 generation_ns() {
  u64 total = 0;
  framegen_timing_read(nullptr, nullptr, &total);
  return total;
}

cost_baseline take_baseline() {
  render_cost_figures f{};
  render_cost_snapshot(&f);
  return {f.frames, f.cost_ns, generation_ns(), ring_wait_ns()};
}

bool link_running() { return render_thread_active() != 0; }
bool link_on_render_thread() { return render_thread_is_current() != 0; }
bool link_held() { return render_thread_held() != 0; }
void link_sync_named(const char* name) { render_thread_sync_named(name); }

const dynres_thread_link k_link = {
    link_running, link_on_render_thread, link_held, link_sync_named, gl_dynres_send_switch, gl_dynres_cost_figures,
};

// The present's records go through the ring while the render thread runs
// and the emulation thread does not hold the context; otherwise the
// present draws directly.
u8* display_reserve(i32 kind, u32 size) {
  if (render_thread_active() == 0 || render_thread_held() != 0 || render_thread_is_current() != 0) return nullptr;
  return static_cast<u8*>(render_ring_reserve(kind, 0, size));
}
void display_commit() { render_ring_commit(); }

}  // namespace

// Returns false with nothing queued when the thread is off or held, or when the ring gives no
// space.
bool gl_dynres_send_switch(const dynres_switch_record* record) {
  if (record == nullptr || render_thread_active() == 0 || render_thread_held() != 0) return false;
  void* out = render_ring_reserve(DYNRES_RING_KIND, 0, sizeof(gl_rec_scale_request));
  if (out == nullptr) return false;
  // The field order must match gl_rec_scale_request, and any non-zero display_disabled is stored
  // as 1.
  const gl_rec_scale_request r{record->level, static_cast<u32>(record->display_disabled != 0 ? 1 : 0),
                               record->x, record->y, record->width, record->height};
  std::memcpy(out, &r, sizeof r);
  render_ring_commit();
  return true;
}

bool gl_dynres_cost_figures(dynres_cost_figures* out) {
  const cost_baseline now = take_baseline();
  const cost_baseline was = s_base;
  // The baseline moves on even when the call then returns false, so a null `out` discards the
  // interval.
  s_base = now;
  // Requires at least one new frame, which also keeps the unsigned frame subtraction from
  // wrapping. Going from 120 to 180 frames and from 300,000,000 to 540,000,000 ns of cost gives
  // frames = 60 and cost_s = 0.24.
  if (out == nullptr || now.frames <= was.frames) return false;
  out->frames = static_cast<i32>(now.frames - was.frames);
  out->cost_s = static_cast<double>(now.cost_ns - was.cost_ns) * 1e-9;
  out->generation_s = static_cast<double>(now.generation_ns - was.generation_ns) * 1e-9;
  out->wait_s = static_cast<double>(now.wait_ns - was.wait_ns) * 1e-9;
  return true;
}

// Runs the switch at once instead of queueing it, taking the display area from gl_exec_switch.
void gl_dynres_switch_scale(i32 scale) {
  const dynres_switch_record r{scale, gl_exec_switch.display_disabled, gl_exec_switch.x, gl_exec_switch.y,
                               gl_exec_switch.w, gl_exec_switch.h};
  dynres_switch_run_record(&r);
}

u64 gl_dynres_swap_wait_ns() { return dynres_wait_swap_total(); }

void gl_thread_links_attach() {
  gl_exec_svc.dynres_switch_scale = gl_dynres_switch_scale;
  gl_exec_svc.swap_wait_ns = gl_dynres_swap_wait_ns;
  // Taken before the link is set, so the first reading through it leaves out earlier totals.
  s_base = take_baseline();
  dynres_set_thread_link(&k_link);
  gl_display_ring = gl_display_frame_ring{display_reserve, display_commit};
}

void gl_thread_links_detach() {
  gl_display_ring = gl_display_frame_ring{};
  // Clears the link only if it is still this one; a link set by other code since stays in place.
  if (dynres_thread_link_get() == &k_link) dynres_set_thread_link(nullptr);
  gl_exec_svc.dynres_switch_scale = nullptr;
  gl_exec_svc.swap_wait_ns = nullptr;
}
