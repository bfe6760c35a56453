// Reads the telemetry counters from their owners: the render thread's
// statistics, the dynamic-resolution controllers, frame generation, the
// OpenGL renderer's upload counters, the execution core's dirty-code
// counters and the native code caches.
#include "frontend/telemetry_sources.h"

#include "core/dispatch_slow.h"
#include "core/interp.h"
#include "gl/gl_perf_counters.h"
#include "gl/thread/gl_render_ring.h"
#include "frontend/dynres_run.h"
#include "gl/framegen/framegen_control.h"

void telemetry_sources_read(telemetry_sources* out) {
  *out = telemetry_sources{};

  render_thread_stats rt{};
  render_thread_stats_snapshot(&rt);
  out->render_active = rt.active != 0;
  out->render_wait_ns = rt.backpressure_ns + rt.ring_full_ns + rt.acquire_ns;
  out->render_busy_ns = rt.render_busy_ns;

  dynres_telemetry(&out->dynres_level, &out->dynres_load);
  framegen_counters_get(&out->gen_frames, &out->real_frames);

  // The OpenGL upload counters and the renderer's CPU, texture and draw
  // times (ms).
  gl_perf_counters gl{};
  gl_perf_counters_snapshot(&gl);
  out->gl_upload_calls = gl.upload_calls;
  out->gl_upload_rects = gl.upload_rects;
  out->gl_upload_pixels = gl.upload_pixels;
  out->gl_cpu_ms = gl.cpu_ms;
  out->gl_tex_ms = gl.tex_ms;
  out->gl_draw_ms = gl.draw_ms;

  out->dirty_insns = exec_interp_insn_count;
  out->dirty_dispatches = exec_interp_dispatch_count;

  ovl_telemetry_counters_read(out);
}
