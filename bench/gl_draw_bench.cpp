// Headless frames per host second of the demo (guest/demo) drawn by the
// software renderer and by the OpenGL renderer at internal scale 1 and 4 in
// one run, as ratios to the console's 59.94 frames per second. Every VBlank
// the displayed picture is read as a presenter would, so the GL figures
// include finishing each frame. On llvmpipe (Mesa's software GL) the figure
// measures the GL path's overhead, not a GPU.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "demo_run.h"
#include "game_build.h"
#include "gl/gl_renderer.h"
#include "gl/gl_startup.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr double k_console_fps = 59.94;

std::vector<u32> g_picture(demo_run::k_width * demo_run::k_height);

void read_picture() {
  renderer_render_display(g_picture.data(), static_cast<i32>(demo_run::k_width * 4),
                          static_cast<i32>(gpu.display_area_x), static_cast<i32>(gpu.display_area_y),
                          static_cast<i32>(demo_run::k_width), static_cast<i32>(demo_run::k_height));
}

// Frames per second of one run; 0 when it did not finish or GL is missing.
double run_once(const game_dispatch_table* table, const char* label, i32 renderer, i32 scale) {
  if (renderer == RENDERER_OPENGL) {
    gl_renderer_request_scale(scale);
    if (gl_renderer_create(nullptr) == 0) {
      std::printf("%-10s %-18s skipped: no OpenGL 3.3 context\n", label, "opengl");
      return 0;
    }
  }
  demo_run::g_renderer = renderer;
  demo_run::g_after_pump = read_picture;
  tw_test::scratch_dir cards("gl_draw_bench");
  const auto t0 = std::chrono::steady_clock::now();
  const demo_run::result r =
      demo_run::run(TW_DEMO_EXE, table, cards.path(), TW_DEMO_DISC_DIR "/demo.cue");
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  demo_run::g_after_pump = nullptr;
  demo_run::g_renderer = RENDERER_SOFTWARE;
  const i32 effective = renderer == RENDERER_OPENGL ? gl_rs.effective_scale : 1;
  if (renderer == RENDERER_OPENGL) gl_renderer_teardown();
  renderer_select(RENDERER_SOFTWARE);
  char name[32];
  std::snprintf(name, sizeof name, "%s %dx", renderer == RENDERER_OPENGL ? "opengl" : "software",
                effective);
  if (!r.finished) {
    std::printf("%-10s %-18s the demo did not finish\n", label, name);
    return 0;
  }
  const double fps = static_cast<double>(r.vblanks) / s;
  std::printf("%-10s %-18s %4llu frames in %6.3f s: %8.1f frames/s = %6.2fx real time\n", label,
              name, static_cast<unsigned long long>(r.vblanks), s, fps, fps / k_console_fps);
  return fps;
}

}  // namespace

int main() {
  const bool demo_is_the_game = std::strcmp(game_build_name(), "demo") == 0;
  const game_dispatch_table* table = demo_is_the_game ? game_build_table() : nullptr;
  const char* label = demo_is_the_game ? "translated" : "interpreted";
  const double soft = run_once(table, label, RENDERER_SOFTWARE, 1);
  const double gl1 = run_once(table, label, RENDERER_OPENGL, 1);
  const double gl4 = run_once(table, label, RENDERER_OPENGL, 4);
  if (soft > 0 && gl1 > 0) std::printf("opengl 1x / software: %.2fx\n", gl1 / soft);
  if (soft > 0 && gl4 > 0) std::printf("opengl 4x / software: %.2fx\n", gl4 / soft);
  return soft > 0 ? 0 : 1;
}
