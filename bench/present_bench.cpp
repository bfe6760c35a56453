// The cost of one software present as a share of the frame budget at
// 59.94 Hz: a 320 x 240 CPU image uploaded to the window's 2D renderer,
// drawn fitted into 640 x 480 and finished by presentation (probe entry,
// capture note, shot check, present), vsync off. Also the finish alone and
// a present that takes a single shot (read-back and PNG write). Runs in an
// X window when DISPLAY is set (xvfb-run), else on SDL's offscreen driver.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/startup_flags.h"
#include "frontend/display_aspect.h"
#include "frontend/window_cadence.h"
#include "platform/host_clock.h"
#include "platform/host_sdl.h"
#include "present/present_finish.h"
#include "present/present_fit.h"
#include "present/present_state.h"
#include "tests/support/scratch_dir.h"

namespace {
constexpr double k_budget_ms = 1000.0 / 59.94;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}
}  // namespace

int main() {
  const bool x11 = std::getenv("DISPLAY") != nullptr;
  if (!x11) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (!host_sdl_init_video(false)) {
    std::printf("no video: %s\n", host_sdl_error());
    return 1;
  }
  host_window* window = host_window_create("tarnwick present bench", 640, 480, x11 ? 0u : HOST_WINDOW_HIDDEN);
  host_renderer* r = window != nullptr ? (x11 ? present_renderer_create(window, 0)
                                              : host_renderer_create(window, false, "software"))
                                       : nullptr;
  if (r == nullptr) {
    std::printf("no window or renderer: %s\n", host_sdl_error());
    return 1;
  }
  window_attach(window, r);
  startup_headless = false;
  tw_test::scratch_dir shots("present_bench");
  present_shot_set_folder((shots.path() / "screenshots").string());
  std::vector<u32> image(320 * 240);
  host_renderer_ensure_texture(r, 320, 240);
  const int frames = 600;
  std::vector<double> present_ms, finish_ms, shot_ms;
  for (int f = 0; f < frames; ++f) {
    for (size_t i = 0; i < image.size(); ++i) image[i] = 0xFF000000u | static_cast<u32>(i * 2654435761u + f);
    const u64 t0 = plat_monotonic_ns();
    host_renderer_upload(r, 0, 0, 320, 240, image.data(), 320 * 4);
    host_renderer_clear(r);
    const present_box dst = present_fit_box(640, 480, true);
    host_renderer_draw(r, 0, 0, 320, 240, dst.x, dst.y, dst.w, dst.h);
    const u64 t1 = plat_monotonic_ns();
    const bool shot = f % 60 == 59;
    if (shot) present_shot_request("bench.png");
    present_software_done(320, 240, dst);
    const u64 t2 = plat_monotonic_ns();
    (shot ? shot_ms : present_ms).push_back((t2 - t0) * 1e-6);
    if (!shot) finish_ms.push_back((t2 - t1) * 1e-6);
  }
  window_attach(nullptr, nullptr);
  host_renderer_destroy(r);
  host_window_destroy(window);
  host_sdl_quit();
  std::printf("present bench (%s, 320x240 into 640x480, %d frames)\n", x11 ? "X window" : "offscreen",
               frames);
  const double p = median(present_ms), fin = median(finish_ms), s = median(shot_ms);
  std::printf("software present: %.3f ms median = %.1f %% of the 59.94 Hz frame budget\n", p,
               100.0 * p / k_budget_ms);
  std::printf("  of which the finish (probe, shot check, present): %.3f ms = %.1f %%\n", fin,
               100.0 * fin / k_budget_ms);
  std::printf("present with a single shot (read-back + PNG): %.3f ms = %.1f %%\n", s,
               100.0 * s / k_budget_ms);
  std::printf("OpenGL presents: not measured (this build's OpenGL renderer has no present path yet)\n");
  return 0;
}
