// Stand-in: the render thread, frame generation and the native overlay
// caches are not read yet, so every counter they would give reads zero; the
// dynamic-resolution level and load and the OpenGL upload counters are real.
#include "frontend/telemetry_sources.h"

#include "gl/gl_perf_counters.h"
#include "present/dynres_link.h"

// The OpenGL upload counters and the renderer's CPU, texture and draw time.
static void read_gl_counters(telemetry_sources* out) {
  gl_perf_counters c{};
  gl_perf_counters_snapshot(&c);
  out->gl_upload_calls = c.upload_calls;
  out->gl_upload_rects = c.upload_rects;
  out->gl_upload_pixels = c.upload_pixels;
  out->gl_cpu_ms = c.cpu_ms;
  out->gl_tex_ms = c.tex_ms;
  out->gl_draw_ms = c.draw_ms;
}

void telemetry_sources_read(telemetry_sources* out) {
  *out = telemetry_sources{};
  dynres_telemetry(&out->dynres_level, &out->dynres_load);
  read_gl_counters(out);
}
