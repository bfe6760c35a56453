// The cost of one software present as a share of the frame budget at
// 59.94 Hz: a 320 x 240 CPU image uploaded to the window's 2D renderer,
// drawn fitted into 640 x 480 and finished by presentation (probe entry,
// capture note, shot check, present), vsync off. Also the finish alone and
// a present that takes a single shot (read-back and PNG write). Then the
// OpenGL present of the displayed area at internal scale 1 and 4 (the
// 320 x 240 area of a changed VRAM drawn into 640 x 480 with the present
// program, finished and swapped; timed to glFinish, so on llvmpipe the
// figure is our GL path's cost on the CPU). Both presents again with the
// present image ring recording (a debug client armed it), which reads each
// shown image back for its thumbnail. Runs in an X window when DISPLAY is
// set (xvfb-run), else on SDL's offscreen driver.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "config/startup_flags.h"
#include "diag/present_image_ring.h"
#include "bench/bench_window.h"
#include "gl/gl_api.h"
#include "gl/gl_renderer.h"
#include "gl/gl_services.h"
#include "gl/gl_startup.h"
#include "gpu/renderer.h"
#include "gpu/gpu.h"
#include "platform/host_gl.h"
#include "gl/present/present_shot_handoff.h"
#include "frontend/window_cadence.h"
#include "platform/host_clock.h"
#include "platform/host_sdl.h"
#include "gl/present/present_finish.h"
#include "frontend/sw_present_backend.h"
#include "gl/present/present_fit.h"
#include "gl/present/present_dirty.h"
#include "gl/present/present_gl.h"
#include "gl/present/present_path.h"
#include "gl/present/present_state.h"
#include "tests/support/scratch_dir.h"

namespace {
constexpr double k_budget_ms = 1000.0 / 59.94;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Median milliseconds of an OpenGL oversize present at `scale`; < 0 when no
// OpenGL window could be made. `ring`: with the present image ring recording.
double gl_present_ms(i32 scale, bool x11, i32* effective, bool ring) {
  host_gl_request_attributes();
  host_window* window = host_window_create("tarnwick present bench (OpenGL)", 640, 480,
                                           HOST_WINDOW_OPENGL | (x11 ? 0u : HOST_WINDOW_HIDDEN));
  if (window == nullptr) return -1.0;
  gl_renderer_request_scale(scale);
  if (gl_renderer_create(window) != 1) {
    host_window_destroy(window);
    return -1.0;
  }
  host_gl_set_swap_interval(gl_rs.context, 0);
  *effective = gl_rs.hr_scale;
  present_gl_register();
  std::vector<vram_image> vram(1);
  gl_ops_table()->init(vram.data());
  std::vector<u16> rect(320 * 240);
  std::vector<double> ms;
  present_image_ring_set_frozen(ring ? 0 : 1);
  for (int f = 0; f < 300; ++f) {
    // A changed picture each frame: uploaded, so the present cannot skip.
    for (size_t i = 0; i < rect.size(); ++i) rect[i] = static_cast<u16>(i * 40503u + f) & 0x7FFF;
    gl_ops_table()->upload(0, 0, 320, 240, rect.data());
    const u64 t0 = plat_monotonic_ns();
    gl_present_oversize(0, 0, 320, 240, false, true);
    glFinish();
    if (f >= 20) ms.push_back((plat_monotonic_ns() - t0) * 1e-6);
  }
  present_image_ring_set_frozen(1);
  present_gl_unregister();
  gl_renderer_teardown();
  gl_renderer_request_scale(1);
  host_window_destroy(window);
  return median(ms);
}
}  // namespace

int main() {
  const bench_window bw = bench_window_open("tarnwick present bench", 0);
  if (bw.renderer == nullptr) return 1;
  host_window* window = bw.window;
  host_renderer* r = bw.renderer;
  const bool x11 = bw.x11;
  tw_test::scratch_dir shots("present_bench");
  present_shot_set_folder((shots.path() / "screenshots").string());
  std::vector<u32> image(320 * 240);
  host_renderer_ensure_texture(r, 320, 240);
  const int frames = 600, ring_frames = 300;
  std::vector<double> present_ms, finish_ms, shot_ms, ring_ms;
  for (int f = 0; f < frames + ring_frames; ++f) {
    // The last frames with the present image ring recording.
    const bool ring = f >= frames;
    if (f == frames) present_image_ring_arm();
    for (size_t i = 0; i < image.size(); ++i) image[i] = 0xFF000000u | static_cast<u32>(i * 2654435761u + f);
    const u64 t0 = plat_monotonic_ns();
    host_renderer_upload(r, 0, 0, 320, 240, image.data(), 320 * 4);
    host_renderer_clear(r);
    const present_box dst = present_fit_box(640, 480, true);
    host_renderer_draw(r, 0, 0, 320, 240, dst.x, dst.y, dst.w, dst.h);
    const u64 t1 = plat_monotonic_ns();
    const bool shot = !ring && f % 60 == 59;
    if (shot) present_shot_request("bench.png");
    present_software_done(320, 240, dst);
    const u64 t2 = plat_monotonic_ns();
    if (ring) {
      ring_ms.push_back((t2 - t1) * 1e-6);
      continue;
    }
    (shot ? shot_ms : present_ms).push_back((t2 - t0) * 1e-6);
    if (!shot) finish_ms.push_back((t2 - t1) * 1e-6);
  }
  present_image_ring_set_frozen(1);  // the OpenGL presents choose for themselves
  window_attach(nullptr, nullptr);
  host_renderer_destroy(r);
  host_window_destroy(window);
  std::printf("present bench (%s, 320x240 into 640x480, %d frames)\n", x11 ? "X window" : "offscreen",
               frames);
  const double p = median(present_ms), fin = median(finish_ms), s = median(shot_ms);
  std::printf("software present: %.3f ms median = %.1f %% of the 59.94 Hz frame budget\n", p,
               100.0 * p / k_budget_ms);
  std::printf("  of which the finish (probe, shot check, present): %.3f ms = %.1f %%\n", fin,
               100.0 * fin / k_budget_ms);
  std::printf("present with a single shot (read-back + PNG): %.3f ms = %.1f %%\n", s,
               100.0 * s / k_budget_ms);
  const double rf = median(ring_ms);
  std::printf("  the finish with the present image ring recording: %.3f ms = %.1f %% (%+.3f ms)\n", rf,
              100.0 * rf / k_budget_ms, rf - fin);
  renderer_select(RENDERER_OPENGL);
  for (i32 scale : {1, 4}) {
    for (bool ring : {false, true}) {
      i32 effective = 0;
      const double g = gl_present_ms(scale, x11, &effective, ring);
      if (g < 0) {
        std::printf("OpenGL present at %dx: unavailable (no OpenGL window)\n", scale);
        break;
      }
      std::printf("OpenGL present at %dx (surface %dx)%s: %.3f ms median = %.1f %% of the frame budget\n", scale,
                  effective, ring ? ", present image ring recording" : "", g, 100.0 * g / k_budget_ms);
    }
  }
  renderer_select(RENDERER_SOFTWARE);
  host_sdl_quit();
  return 0;
}
