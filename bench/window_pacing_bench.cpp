// The demo paced in a window through the frame loop: the run's wall time
// against its frame count / 59.94 (the console's rate; target within 2 %),
// and the spread of the host frame times (99th percentile minus median).
// Runs in an X window when DISPLAY is set (xvfb-run), else on SDL's
// offscreen video driver with the software 2D renderer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "config/startup_flags.h"
#include "bench/bench_window.h"
#include "demo_run.h"
#include "frontend/frame_body.h"
#include "frontend/frame_callback.h"
#include "frontend/present_route.h"
#include "frontend/window_cadence.h"
#include "game_build.h"
#include "gpu/gpu_vblank.h"
#include "platform/host_clock.h"
#include "platform/host_sdl.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr double k_console_fps = 59.94;
std::vector<u64> g_stamps;  // host frame starts, ns

void stamp() { g_stamps.push_back(plat_monotonic_ns()); }

}  // namespace

int main() {
  const bench_window bw = bench_window_open("tarnwick pacing bench", 1);
  if (bw.renderer == nullptr) return 1;
  host_window* window = bw.window;
  const bool x11 = bw.x11;
  frame_settings.headless = false;
  present_sync_host_refresh(1, 1);
  frame_hook_register(stamp);
  gpu_set_frame_callback(frame_callback);
  tw_test::scratch_dir cards("window_pacing_bench");
  const demo_run::result r = demo_run::run(TW_DEMO_EXE, game_build_table(), cards.path(), TW_DEMO_DISC_DIR "/demo.cue");
  gpu_set_frame_callback(nullptr);
  window_attach(nullptr, nullptr);
  host_renderer_destroy(bw.renderer);
  host_window_destroy(window);
  host_sdl_quit();
  if (!r.finished || g_stamps.size() < 3) {
    std::printf("the demo did not finish\n");
    return 1;
  }
  // From the first host frame to the last: frames - 1 periods.
  const double wall = (g_stamps.back() - g_stamps.front()) * 1e-9;
  const double target = (g_stamps.size() - 1) / k_console_fps;
  std::vector<double> ms;
  for (size_t i = 1; i < g_stamps.size(); ++i) ms.push_back((g_stamps[i] - g_stamps[i - 1]) * 1e-6);
  size_t late = 0;
  for (double v : ms) late += v > 1000.0 / k_console_fps * 1.25;
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  std::printf("%s window: %zu host frames in %.3f s; at 59.94 Hz %.3f s: ratio %.4f (%+.2f %%)\n",
              x11 ? "X11" : "offscreen", g_stamps.size(), wall, target, wall / target,
              (wall / target - 1.0) * 100.0);
  std::printf("frame time: median %.3f ms, 99th percentile %.3f ms, spread %.3f ms (budget %.3f ms)\n", median,
              p99, p99 - median, 1000.0 / k_console_fps);
  std::printf("frames over 1.25 budgets: %zu of %zu\n", late, ms.size());
  std::printf("presents %llu, skipped %llu\n", static_cast<unsigned long long>(frame_body_presents),
              static_cast<unsigned long long>(frame_body_skipped));
  return 0;
}
