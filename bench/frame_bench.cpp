// Headless frames per host second of the demo (guest/demo) at native
// resolution with the cycle-counted timing model, translated (the game
// build's tables) and interpreted, as ratios to the console's 59.94 frames
// per second; then the run's peak resident memory. An argument of
// "translated" or "interpreted" runs only that one (for profiling).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

#include "demo_run.h"
#include "game_build.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr double k_console_fps = 59.94;

double run_once(const game_dispatch_table* table, const char* label) {
  tw_test::scratch_dir cards("frame_bench");
  const auto t0 = std::chrono::steady_clock::now();
  const demo_run::result r = demo_run::run(TW_DEMO_EXE, table, cards.path(), TW_DEMO_DISC_DIR "/demo.cue");
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!r.finished) {
    std::printf("%-12s the demo did not finish\n", label);
    return 0;
  }
  const double fps = static_cast<double>(r.vblanks) / s;
  std::printf("%-12s %4llu frames in %6.3f s: %8.1f frames/s = %6.2fx real time (%llu guest cycles)\n",
              label, static_cast<unsigned long long>(r.vblanks), s, fps, fps / k_console_fps,
              static_cast<unsigned long long>(r.cycles));
  return fps;
}

}  // namespace

int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : "";
  const bool run_translated = std::strcmp(only, "interpreted") != 0;
  const bool run_interpreted = std::strcmp(only, "translated") != 0;
  const bool demo_is_the_game = std::strcmp(game_build_name(), "demo") == 0;
  double translated = 0;
  if (run_translated && demo_is_the_game)
    translated = run_once(game_build_table(), "translated");
  else if (run_translated)
    std::printf("translated   skipped: this build's game is %s, not the demo\n", game_build_name());
  const double interpreted = run_interpreted ? run_once(nullptr, "interpreted") : 0;
  if (translated > 0 && interpreted > 0)
    std::printf("translated / interpreted: %.2fx\n", translated / interpreted);
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("peak resident memory: %.1f MB\n", static_cast<double>(u.ru_maxrss) / 1024.0);
  return translated > 0 || interpreted > 0 ? 0 : 1;
}
