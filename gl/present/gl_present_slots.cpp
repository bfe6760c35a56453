/*
 * Turns the renderer's draws to framebuffer 0 into draws to window-sized slots, which a second
 * thread copies to the window. Binds go through gl_make_current_cb, which replaces 0 with the
 * current slot's framebuffer; gl_swap_buffers fences the frame, submits it and moves leftover
 * bindings to the next slot. The present callbacks run on s_shared, a context sharing objects with
 * the renderer's. While the thread runs, the renderer changes only the slot it holds, so the
 * thread module's slot states keep the two sides apart. gl_present_slots_install has to come
 * before the start, because bind_loaded does nothing until s_bind is set.
 */
#include "gl/present/gl_present_slots.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "gl/gl_api.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/present/gl_present_thread.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/gl_renderer.h"
#include "gl/thread/gl_front_sync.h"
#include "diag/frame_latency.h"
#include "platform/host_clock.h"
#include "platform/host_gl.h"
#include "platform/host_sdl.h"

u8 gl_present_thread_on = 0;

namespace {

struct slot_objects {
  u32 texture, depth_stencil, framebuffer;
  i32 width, height;
  // Goes up by one at each rebuild and survives delete_slot, so a reader can tell a new texture
  // from an old one even when GL hands out the same name again.
  u32 generation;
};

// Made on the present thread's context, for its reads of the slot texture.
struct slot_reader {
  u32 framebuffer;
  u32 generation;
};

bool s_requested = false;
i32 s_slots = 3;
PFNGLBINDFRAMEBUFFERPROC s_bind = nullptr;  // the loaded entry point
slot_objects s_slot[PRESENT_SLOTS_MAX];
slot_reader s_reader[PRESENT_SLOTS_MAX];
u32 s_format = GL_RGBA8;
host_gl_context* s_shared = nullptr;
// The swap interval wanted (set on the emulation thread) and the one the
// present thread last applied; -2 makes its next present apply it again.
std::atomic<i32> s_interval{0};
i32 s_interval_applied = -2;
gl_swap_timing s_timing;

void bind_loaded(GLenum target, GLuint fb) {
  if (s_bind != nullptr) s_bind(target, fb);
}

bool is_slot_framebuffer(GLint fb) {
  if (fb == 0) return false;
  for (const slot_objects& o : s_slot)
    if (o.framebuffer != 0 && static_cast<GLint>(o.framebuffer) == fb) return true;
  return false;
}

// Needs the renderer's context current, since framebuffer names belong to one context. Zeroing the
// names and sizes makes gl_present_slot_fbo build the slot again.
void delete_slot(slot_objects* o) {
  if (o->framebuffer != 0) glDeleteFramebuffers(1, &o->framebuffer);
  if (o->depth_stencil != 0) glDeleteRenderbuffers(1, &o->depth_stencil);
  if (o->texture != 0) glDeleteTextures(1, &o->texture);
  o->framebuffer = o->depth_stencil = o->texture = 0;
  o->width = o->height = 0;
}

// Never yields less than 1 per side, even when the query fails: a reported 0 x 600 becomes 1 x
// 600.
bool window_size(i32* w, i32* h) {
  *w = *h = 0;
  const bool ok = gl_rs.window != nullptr && host_window_size_in_pixels(gl_rs.window, w, h);
  *w = std::max(*w, 1);
  *h = std::max(*h, 1);
  return ok;
}

// Fences pass through the thread module as plain numbers; a null sync becomes 0, which both sides
// take as no fence.
GLsync as_sync(u64 fence) { return reinterpret_cast<GLsync>(static_cast<uintptr_t>(fence)); }
u64 as_fence(GLsync sync) { return static_cast<u64>(reinterpret_cast<uintptr_t>(sync)); }

bool have_sync_objects() {
  return glFenceSync != nullptr && glWaitSync != nullptr &&
         glDeleteSync != nullptr;
}

// The window's default framebuffer has alpha bits, or the query cannot say.
u32 choose_slot_format() {
  using query_fn = void (*)(GLenum, GLenum, GLenum, GLint*);
  auto query = reinterpret_cast<query_fn>(
      host_gl_proc(gl_rs.context, "glGetFramebufferAttachmentParameteriv"));
  // GL_BACK_LEFT names a buffer of the default framebuffer, so the real framebuffer 0 is bound
  // past the redirection.
  bind_loaded(GL_FRAMEBUFFER, 0);
  // Older errors are cleared first, so that the check after the query sees that call's error
  // alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (query == nullptr) return GL_RGBA8;
  GLint alpha = 0;
  query(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
  if (glGetError() != GL_NO_ERROR || alpha > 0) return GL_RGBA8;
  // With no alpha in the slot, blending that reads destination alpha gets 1, as it does on a
  // window without alpha bits.
  return GL_RGB8;
}

// Forgets names without deleting GL objects. Both tables are reset together: slot generations
// start over, and a reader left at 1 would take a new slot's first texture for the one it already
// has.
void clear_slot_table() {
  for (slot_objects& o : s_slot) o = slot_objects{};
  for (slot_reader& r : s_reader) r = slot_reader{};
}

}  // namespace

void present_thread_configure(int on, i32 slots) {
  s_requested = on != 0;
  // 0 or less gives 3, 1 gives 2, 3 stays 3 and 9 gives 4.
  s_slots = slots < 2 ? (slots < 1 ? 3 : 2) : std::min(slots, 4);
}

bool present_thread_requested() { return s_requested; }
i32 present_thread_configured_slots() { return s_slots; }

void gl_present_slots_install() {
  // A second install must not store the callback in s_bind, or bind_loaded and gl_make_current_cb
  // would call each other without end.
  if (glBindFramebuffer == nullptr || glBindFramebuffer == &gl_make_current_cb) return;
  s_bind = glBindFramebuffer;
  glBindFramebuffer = &gl_make_current_cb;
}

void gl_make_current_cb(u32 target, u32 framebuffer) {
  // A present held back for frame generation draws into its image.
  if (framebuffer == 0) framebuffer = gl_present_hold_target();
  // Only a name of 0 is replaced, and the held image comes before the slot. Asking for the slot
  // may build its objects, so a plain bind can allocate here.
  if (framebuffer == 0 && gl_present_thread_on != 0) framebuffer = gl_present_slot_fbo();
  bind_loaded(target, framebuffer);
}

u32 gl_present_slot_fbo() {
  if (gl_present_thread_on == 0) return 0;
  const i32 slot = present_thread_current_slot();
  if (slot < 0) return 0;
  i32 w = 1, h = 1;
  window_size(&w, &h);
  slot_objects& o = s_slot[slot];
  // Slots are resized lazily, each when the renderer next holds it, because the others may still
  // be queued or being read. After a resize from 640 x 480 to 800 x 600, a queued slot keeps its
  // 640 x 480 picture.
  if (o.framebuffer != 0 && o.width == w && o.height == h) return o.framebuffer;
  // Read before delete_slot, because deleting a bound object resets its binding to 0.
  GLint texture = 0, renderbuffer = 0, draw = 0, read = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  delete_slot(&o);
  glGenTextures(1, &o.texture);
  glBindTexture(GL_TEXTURE_2D, o.texture);
  const GLenum layout = s_format == GL_RGB8 ? GL_RGB : GL_RGBA;
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(s_format), w, h, 0, layout, GL_UNSIGNED_BYTE,
               nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGenRenderbuffers(1, &o.depth_stencil);
  glBindRenderbuffer(GL_RENDERBUFFER, o.depth_stencil);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  glGenFramebuffers(1, &o.framebuffer);
  bind_loaded(GL_FRAMEBUFFER, o.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, o.texture, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            o.depth_stencil);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    std::printf("tarnwick: present thread: slot FBO incomplete\n");
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
  // A binding that meant the slot's old framebuffer means the new one.
  const auto keep = [&](GLint fb) { return is_slot_framebuffer(fb) || fb == 0 ? o.framebuffer : static_cast<GLuint>(fb); };
  bind_loaded(GL_DRAW_FRAMEBUFFER, keep(draw));
  bind_loaded(GL_READ_FRAMEBUFFER, keep(read));
  o.width = w;
  o.height = h;
  ++o.generation;
  return o.framebuffer;
}

void gl_swap_buffers() {
  // A held present's frame ends in its image; the window shows it later.
  if (gl_present_hold_take_swap()) return;
  latency_stamp(LATENCY_SWAP_BEGIN);
  // Durations are kept only for calls on the render thread, while the count of ends also takes in
  // untimed calls.
  const bool timed = gl_render_thread_on == 1 && render_thread_is_current() != 0;
  const u64 t0 = plat_monotonic_ns();
  ++s_timing.ends;
  if (gl_present_thread_on != 0) {
    // Makes sure the slot has objects to present even if the frame never bound framebuffer 0.
    gl_present_slot_fbo();
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The fence has to reach the GPU before another context waits on it; left unflushed, it might
    // never signal there.
    glFlush();
    u64 returned = 0;
    present_thread_submit(as_fence(fence), &returned, nullptr);
    if (returned != 0) {
      // The GPU, not this thread, waits until the last copy out of the new slot is done; drawing
      // earlier could overwrite pixels still being read. The sync can be deleted at once, since GL
      // keeps it until the wait ends.
      glWaitSync(as_sync(returned), 0, GL_TIMEOUT_IGNORED);
      glDeleteSync(as_sync(returned));
    }
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    // These bindings can still name the slot just submitted. Binding 0 goes through the
    // redirection and lands on the new slot, so later draws do not spoil the queued picture.
    if (is_slot_framebuffer(draw)) gl_make_current_cb(GL_DRAW_FRAMEBUFFER, 0);
    if (is_slot_framebuffer(read)) gl_make_current_cb(GL_READ_FRAMEBUFFER, 0);
  } else {
    host_gl_swap(gl_rs.context);
  }
  latency_stamp(LATENCY_SWAP_END);
  if (!timed) return;
  const u64 took = plat_monotonic_ns() - t0;
  s_timing.total_ns += took;
  const double sec = static_cast<double>(took) / 1e9;
  // With 0.010 s smoothed and a new 0.020 s, the result is 0.9 * 0.010 + 0.1 * 0.020 = 0.011 s.
  s_timing.smoothed_s = s_timing.smoothed_s > 0.0 ? 0.9 * s_timing.smoothed_s + 0.1 * sec : sec;
  s_timing.last_s = sec;
}

void gl_present_thread_note_swap_interval(i32 interval) {
  s_interval.store(interval, std::memory_order_relaxed);
}

int gl_present_thread_make_current(u64, int make) {
  if (make != 0) {
    if (s_shared == nullptr || !host_gl_make_current(s_shared)) return 0;
    s_interval_applied = -2;
    return 1;
  }
  // These framebuffers belong to this context alone, so they must be deleted while it is still
  // current.
  for (slot_reader& r : s_reader) {
    if (r.framebuffer != 0) glDeleteFramebuffers(1, &r.framebuffer);
    r = slot_reader{};
  }
  glFinish();
  host_gl_release_current(s_shared);
  return 1;
}

u64 gl_present_thread_present_slot(u64, i32 slot, u64 fence) {
  const i32 interval = s_interval.load(std::memory_order_relaxed);
  if (interval != s_interval_applied) {
    // A negative interval asks for adaptive vsync, which may be refused; interval 1 is then tried.
    // The wanted value is recorded either way, so the calls are not repeated at each present.
    if (!host_gl_set_swap_interval(s_shared, interval) && interval < 0)
      host_gl_set_swap_interval(s_shared, 1);
    s_interval_applied = interval;
  }
  // The fence is used up before the slot check, so it is deleted on the early return too.
  if (fence != 0) {
    glWaitSync(as_sync(fence), 0, GL_TIMEOUT_IGNORED);
    glDeleteSync(as_sync(fence));
  }
  if (slot < 0 || slot >= PRESENT_SLOTS_MAX) return 0;
  const slot_objects& o = s_slot[slot];
  slot_reader& r = s_reader[slot];
  if (r.framebuffer == 0) glGenFramebuffers(1, &r.framebuffer);
  bind_loaded(GL_READ_FRAMEBUFFER, r.framebuffer);
  // A rebuilt slot has a new texture, for example when generation 1 becomes 2 after a resize; the
  // reader keeps its old attachment until it is replaced here.
  if (r.generation != o.generation) {
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, o.texture, 0);
    r.generation = o.generation;
  }
  // Must bypass the redirection, which would turn 0 into a slot instead of the window.
  bind_loaded(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  i32 w = 1, h = 1;
  window_size(&w, &h);
  // The window may have changed size since the slot was drawn. Equal sizes copy pixel for pixel;
  // otherwise a 640 x 480 slot is stretched over, say, 800 x 600.
  if (o.width == w && o.height == h) {
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  } else {
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBlitFramebuffer(0, 0, o.width, o.height, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  }
  // Issued before the swap, so it marks the end of the copy out of the slot. The renderer gets it
  // back from present_thread_submit when it next takes this slot.
  GLsync done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  host_gl_swap(s_shared);
  return as_fence(done);
}

void gl_delete_fence(u64, u64 fence) {
  if (fence != 0) glDeleteSync(as_sync(fence));
}

void gl_present_thread_begin() {
  if (!s_requested || gl_present_thread_on != 0 || gl_rs.window == nullptr ||
      gl_rs.context == nullptr || host_gl_is_headless(gl_rs.context))
    return;
  if (!have_sync_objects()) {
    std::printf("tarnwick: present thread: no sync objects; swaps stay on the render thread\n");
    return;
  }
  s_format = choose_slot_format();
  char why[256] = {0};
  s_shared = host_gl_context_create_shared(gl_rs.context, why, sizeof why);
  if (s_shared == nullptr) {
    std::printf("tarnwick: present thread: shared context failed (%s); swaps stay on the render thread\n",
                why);
    host_gl_make_current(gl_rs.context);
    return;
  }
  // A context can be current on one thread at a time, so s_shared must not be current here when
  // the present thread takes it.
  host_gl_release_current(gl_rs.context);
  host_gl_make_current(gl_rs.context);
  clear_slot_table();
  s_interval.store(gl_rs.gl_swap_interval);
  present_thread_config c{};
  c.slots = s_slots;
  c.make_current = gl_present_thread_make_current;
  c.present = gl_present_thread_present_slot;
  c.delete_fence = gl_delete_fence;
  c.context = 0;
  if (present_thread_start(&c) == 1) {
    // Set only once the thread has its context; from here on framebuffer 0 means a slot.
    gl_present_thread_on = 1;
    std::printf("tarnwick: present thread on (%d slots)\n", s_slots);
    return;
  }
  std::printf("tarnwick: present thread: start failed; swaps stay on the render thread\n");
  host_gl_context_destroy(s_shared);
  s_shared = nullptr;
  host_gl_make_current(gl_rs.context);
}

void gl_present_thread_shutdown() {
  if (gl_present_thread_on == 0) return;
  // The order matters: the join ends the thread's reads and gives s_shared up, clearing the flag
  // makes framebuffer 0 the window again, and the slots are then deleted on the renderer's
  // context, which owns their framebuffers.
  present_thread_stop();
  gl_present_thread_on = 0;
  host_gl_make_current(gl_rs.context);
  for (slot_objects& o : s_slot) delete_slot(&o);
  clear_slot_table();
  host_gl_context_destroy(s_shared);
  s_shared = nullptr;
  host_gl_make_current(gl_rs.context);
  bind_loaded(GL_FRAMEBUFFER, 0);
}

gl_present_slot_info gl_present_slot_get(i32 slot) {
  if (slot < 0 || slot >= PRESENT_SLOTS_MAX) return {};
  const slot_objects& o = s_slot[slot];
  return {o.texture, o.depth_stencil, o.framebuffer, o.width, o.height, o.generation};
}

gl_swap_timing gl_swap_timing_get() { return s_timing; }
