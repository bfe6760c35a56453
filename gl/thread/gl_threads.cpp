#include "gl/thread/gl_threads.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/net_session.h"
#include "gl/gl_api.h"
#include "gl/draw/gl_batch_flush.h"
#include "gl/draw/gl_flush_sites.h"
#include "gl/framegen/gl_framegen_deadline.h"
#include "gl/present/gl_present_slots.h"
#include "gl/present/gl_present_thread.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/gl_renderer.h"
#include "gl/thread/gl_ring_executor.h"
#include "gl/thread/gl_ring_records.h"
#include "gl/thread/gl_ring_front.h"
#include "gl/thread/gl_thread_links.h"
#include "gpu/gpu.h"
#include "gpu/gpu_vblank.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"
#include "platform/host_gl.h"
#include "platform/host_sdl.h"
#include "gl/framegen/framegen_control.h"
#include "gl/present/present_gl_services.h"

u8 gl_render_thread_on = 0;

namespace {

vram_image* s_console = nullptr;  // the renderer's image when threading started
vram_image* s_shadow = nullptr;   // the render thread's CPU-side image

// The renderer's CPU-side image (and the software rasteriser's) becomes `image`.
void bind_image(vram_image* image) {
  gl_vram = image;
  soft_bind_vram(image);
}

// A run that ends without the renderer's teardown (a fatal error, exit()
// from the guest side) still stops both threads before the exit hooks
// registered earlier (the memory cards' flush) run and the process ends.
void stop_at_exit() {
  if (render_thread_is_current() != 0) return;  // cannot join itself
  gl_threads_stop();
}

void register_exit_stop() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  std::atexit(stop_at_exit);
}

}  // namespace

int gl_threading_eligible() {
  // While the render thread owns the renderer the front's copies answer.
  const bool owned = gl_render_thread_on != 1 || render_thread_held() != 0 || render_thread_is_current() != 0;
  const bool active = owned ? gl_rs.gl_active != 0 : gl_front.gl_active != 0;
  const bool context = owned ? gl_rs.context != nullptr : gl_front.has_context != 0;
  if (!active || !context) return 0;
  if ((owned ? gl_rs.cpu_authoritative : gl_front.cpu_authoritative) != 0) return 0;
  if (gl_front_hd_upload_in_progress() != 0 && gl_front_hd_mode_on() != 0) return 0;
  if (gpu_display_is_24bit() != 0) return 0;
  if (interpolation_active()) return 0;
  if ((owned ? gl_rs.pass_active : gl_front.pass_active) != 0) return 0;
  if (net_session_active() != 0 || openxr_session_active() != 0) return 0;
  if (renderer_kind() != RENDERER_OPENGL) return 0;
  return 1;
}

int gl_threads_start(i32 max_frames) {
  if (gl_render_thread_on == 1) return 1;
  if (gl_threading_eligible() == 0 || gl_vram == nullptr) return 0;
  s_shadow = static_cast<vram_image*>(std::malloc(sizeof(vram_image)));
  if (s_shadow == nullptr) return 0;
  host_sdl_set_hint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1", false);
  gl_flush_batches(GL_FLUSH_THREADS_START_UNTEXTURED, GL_FLUSH_THREADS_START_TEXTURED);
  gl_perf_diag();
  std::memcpy(s_shadow, gl_vram, sizeof(vram_image));
  s_console = gl_vram;
  bind_image(s_shadow);
  gl_front_copies_refresh(true);
  gl_render_thread_on = 1;
  gl_exec_reset();
  render_thread_config c{};
  c.ring_size = RENDER_RING_GL_SIZE;
  c.max_frames = std::clamp(max_frames, 1, 8);
  c.execute = render_thread_execute;
  c.make_current = gl_render_thread_make_current;
  c.context = 0;
  c.deadline = present_deadline_callback;  // frame generation's in-between frames
  gl_present_thread_begin();
  if (render_thread_start(&c) == 1) {
    gl_thread_links_attach();
    renderer_refresh_gl_ops();
    register_exit_stop();
    return 1;
  }
  gl_present_thread_shutdown();
  gl_render_thread_on = 0;
  bind_image(s_console);
  s_console = nullptr;
  std::free(s_shadow);
  s_shadow = nullptr;
  return 0;
}

void gl_threads_stop() {
  if (gl_render_thread_on != 1) return;
  const bool held = render_thread_held() != 0;
  render_thread_stop();  // drains first: the shadow then holds the last writes
  // The executor reads the links until its last record: taken back only
  // once the thread is joined.
  gl_thread_links_detach();
  if (framegen_enabled()) {
    // What frame generation did over the run, as the "frame_gen" debug
    // command reports it.
    char body[4096];
    if (framegen_stats_json(body, sizeof body) > 0) {
      std::printf("tarnwick: Smooth motion statistics: {%s}\n", body);
      std::fflush(stdout);
    }
  }
  gl_present_thread_shutdown();  // presents the queued slots, then joins
  if (!held) std::memcpy(s_console, s_shadow, sizeof(vram_image));
  gl_render_thread_on = 0;
  bind_image(s_console);
  s_console = nullptr;
  std::free(s_shadow);
  s_shadow = nullptr;
  renderer_refresh_gl_ops();
}

void gl_render_thread_make_current(u64, int acquire) {
  if (acquire) {
    host_gl_make_current(gl_rs.context);
    return;
  }
  if (render_thread_is_current()) gl_exec_context_released();
  glFlush();
  host_gl_release_current(gl_rs.context);
}

void gl_front_sync(const char* reason) {
  if (gl_render_thread_on != 1 || render_thread_is_current() || render_thread_held()) return;
  render_thread_sync_named(reason);
  // Uploads, pokes and the software mirror ran on the render thread into
  // the shadow: the console image takes them over with the hold.
  if (s_console == nullptr || s_shadow == nullptr) return;
  std::memcpy(s_console, s_shadow, sizeof(vram_image));
  bind_image(s_console);
}

void gl_sync_named(const char* reason) { gl_front_sync(reason); }

void gl_threading_ineligible() {
  if (gl_render_thread_on != 1) return;
  gl_front_take_published();
  const int eligible = gl_threading_eligible();
  if (render_thread_held()) {
    if (eligible) {
      if (s_console != nullptr && s_shadow != nullptr) {
        std::memcpy(s_shadow, s_console, sizeof(vram_image));
        bind_image(s_shadow);
      }
      gl_front_copies_refresh(false);
      render_thread_release_hold();
    }
  } else if (!eligible) {
    gl_front_sync("ineligible");
  }
  if (!render_thread_held() && (gl_exec_threaded_noted() || gl_exec_framegen_on())) {
    if (void* p = render_ring_reserve(GL_REC_FRAME_MARK, 0, 4)) {
      std::memset(p, 0, 4);
      render_ring_commit();
    }
  }
  render_ring_end_frame();
}

bool gl_threaded_get() { return gl_render_thread_on == 1; }

void gl_threads_set_console_image(vram_image* image) {
  if (gl_render_thread_on == 1 && image != nullptr) s_console = image;
}

void gl_threads_bind_shadow() {
  if (gl_render_thread_on == 1 && s_shadow != nullptr) bind_image(s_shadow);
}

int render_thread_stats_json(char* buffer, size_t capacity) {
  render_thread_stats st{};
  render_thread_stats_snapshot(&st);
  render_sync_journal_entry journal[16];
  const int n = render_thread_journal_copy(journal, 16);
  present_thread_counters pt{};
  present_thread_stats(&pt);
  // Appends while the text so far is shorter than the capacity; the length
  // the whole text needs is returned either way.
  size_t len = 0;
  char scratch[1];
  auto put = [&](auto... args) {
    char* at = len < capacity ? buffer + len : scratch;
    const size_t room = len < capacity ? capacity - len : 0;
    const int w = std::snprintf(at, room, args...);
    if (w > 0) len += static_cast<size_t>(w);
  };
  const auto ull = [](u64 v) { return static_cast<unsigned long long>(v); };
  put("\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,"
      "\"frames_produced\":%llu,\"frames_consumed\":%llu,\"presents\":%llu,"
      "\"presents_stale\":%llu,\"acquires\":%llu,\"releases\":%llu,\"oversize\":%llu,"
      "\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,\"ring_full_waits\":%llu,"
      "\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,"
      "\"render_idle_ms\":%.3f,\"ring_high_water\":%llu,\"recent_acquires\":[",
      gl_render_thread_on, st.held, st.max_frames, ull(st.records), ull(st.bytes),
      ull(st.frames_produced), ull(st.frames_consumed), ull(gl_exec_presents_queued()),
      ull(gl_exec_presents_stale()), ull(st.acquires), ull(st.releases), ull(st.oversize),
      ull(st.backpressure_waits), st.backpressure_ns / 1e6, ull(st.ring_full_waits),
      st.ring_full_ns / 1e6, st.acquire_ns / 1e6, st.render_busy_ns / 1e6,
      st.render_idle_ns / 1e6, ull(st.ring_high_water));
  for (int i = 0; i < n; ++i)
    put("%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}", i == 0 ? "" : ",",
        ull(journal[i].frame), journal[i].wait_ns / 1e3, journal[i].reason);
  put("],");
  put("\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,"
      "\"waits\":%llu,\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,"
      "\"queued_high\":%d}",
      gl_present_thread_on, pt.slots, ull(pt.submits), ull(pt.presents), ull(pt.waits),
      pt.wait_ns / 1e6, pt.presents != 0 ? static_cast<double>(pt.swap_ns) / pt.presents / 1e6 : 0.0,
      pt.swap_max_ns / 1e6, pt.queued_high);
  return static_cast<int>(len);
}
