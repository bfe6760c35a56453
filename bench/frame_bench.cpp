// Headless frames per host second of the demo (guest/demo) at native
// resolution with the cycle-counted timing model, translated (the game
// build's tables) and interpreted, as ratios to the console's 59.94 frames
// per second, each with precision tracking off, on (geometry correction and
// the CPU hooks) and on in CPU mode; then each form with the idle-loop skip
// off and on (best of five, with what the skip took and refused per loop);
// then the peak resident memory of the runs without precision and of the
// whole run. The harness's hashing of pictures and sound is timed apart and
// left out of every figure. Every figure is the console's frames per CPU
// second of the process (the wall-clock rate is printed beside it); the
// first run of a process pays for first touching the console's memory and
// warming the caches, so the comparisons start with one run that is printed
// and not counted, and give the median and the best of their rounds. An argument of "translated" or "interpreted"
// runs only that form's idle-skip comparison (an optional second argument:
// its rounds), for quick figures; "profile" one translated run with the
// skip on, for profiling; "telemetry" runs only the comparison of the
// frame telemetry (below), "rings" only the diagnostic rings' cost idle
// and armed (below), "selfcheck" only the rollback self-check's cost
// (below).
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <stdlib.h>
#include <unistd.h>
#include <sys/resource.h>

#include <vector>

#include "demo_run.h"
#include "debug/dbg_display_ring.h"
#include "diag/cycle_profile.h"
#include "diag/device_trace.h"
#include "diag/recorders.h"
#include "frontend/frame_telemetry.h"
#include "platform/host_clock.h"
#include "core/fn_entry_hook.h"
#include "core/idle_skip.h"
#include "devices/sio.h"
#include "state/selfcheck.h"
#include "game_build.h"
#include "gte/geom_correction.h"
#include "gte/pgxp.h"
#include "platform/env_switches.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr double k_console_fps = 59.94;

enum precision_mode { PRECISION_OFF, PRECISION_ON, PRECISION_CPU };

// The process's CPU time: the precision costs compare it, as it depends far
// less than the wall clock on what else the machine runs.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Page faults of the process so far that found no page (first touches).
long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// One run of the demo; skip turns the idle-loop skip on. The frames per
// second count the host time without the harness's own hashing (printed
// separately). Returns the console's frames per CPU second (hashing out).
double run_once(const game_dispatch_table* table, const char* label, precision_mode mode, bool skip = false) {
  tw_test::scratch_dir cards("frame_bench");
  if (mode != PRECISION_OFF) {
    pgxp_set_cpu_mode(mode == PRECISION_CPU);
    geom_set_correction(1);  // arms tracking
  }
  idle_skip_switch = skip ? 1 : 0;
  idle_skip_count = 0;
  idle_skipped_cycles = 0;
  idle_skip_clear_loop_stats();
  const long f0 = minor_faults();
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpu_seconds();
  const demo_run::result r = demo_run::run(TW_DEMO_EXE, table, cards.path(), TW_DEMO_DISC_DIR "/demo.cue");
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - r.hash_seconds;
  const double cpu = cpu_seconds() - c0 - r.hash_cpu_seconds;
  const long faults = minor_faults() - f0;
  idle_skip_switch = 0;
  geom_set_correction(0);
  pgxp_set_tracking(0);
  pgxp_set_cpu_mode(0);
  static const char* const names[] = {"precision off", "precision on", "precision cpu"};
  const char* name = skip ? "idle skip on" : names[mode];
  if (!r.finished) {
    std::printf("%-12s %-14s the demo did not finish\n", label, name);
    return 0;
  }
  const double fps = static_cast<double>(r.vblanks) / cpu;
  std::printf("%-12s %-14s %4llu frames in %6.3f s of CPU (%6.3f s wall, %6.2fx): %8.1f frames per CPU second = "
              "%6.2fx real time (%llu guest cycles; %ld first-touch page faults; hashing %.3f s of CPU, not counted)\n",
              label, name, static_cast<unsigned long long>(r.vblanks), cpu, s,
              static_cast<double>(r.vblanks) / s / k_console_fps, fps, fps / k_console_fps,
              static_cast<unsigned long long>(r.cycles), faults, r.hash_cpu_seconds);
  if (skip) {
    std::printf("%-12s idle skip: %llu skips, %llu of the run's cycles skipped (%.1f%%)\n", label,
                static_cast<unsigned long long>(idle_skip_count), static_cast<unsigned long long>(idle_skipped_cycles),
                100.0 * static_cast<double>(idle_skipped_cycles) / static_cast<double>(r.cycles));
    idle_skip_report(stdout);
  }
  return static_cast<double>(r.vblanks) / cpu;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Rounds of runs with the idle skip off and on, interleaved, after one run
// that is not counted (the process's first pays for first touches and cold
// caches): the median and the best (the run least disturbed on a shared
// machine) as ratios to the console's rate per CPU second.
void skip_compare(const game_dispatch_table* table, const char* label, int rounds) {
  const double cold = run_once(table, label, PRECISION_OFF, false);
  std::printf("%-12s the run above warms the process up and is not counted (%.2fx real time)\n", label,
              cold / k_console_fps);
  std::vector<double> runs[2];
  for (int i = 0; i < rounds; ++i) {
    for (int on = 0; on < 2; ++on) {
      const double f = run_once(table, label, PRECISION_OFF, on != 0);
      if (f <= 0) return;
      runs[on].push_back(f);
    }
  }
  double median[2], best[2];
  for (int on = 0; on < 2; ++on) {
    median[on] = median_of(runs[on]);
    best[on] = *std::max_element(runs[on].begin(), runs[on].end());
  }
  std::printf("%-12s %d rounds: idle skip off median %6.2fx, best %6.2fx; on median %6.2fx, best %6.2fx real time "
              "(per CPU second, hashing out); on / off = %.2f by median\n",
              label, rounds, median[0] / k_console_fps, best[0] / k_console_fps, median[1] / k_console_fps,
              best[1] / k_console_fps, median[1] / median[0]);
}

double peak_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The three precision modes of one form; the precision-off frame rate.
double run_modes(const game_dispatch_table* table, const char* label, double* off_peak) {
  const double off = run_once(table, label, PRECISION_OFF);
  if (off_peak != nullptr && *off_peak == 0) *off_peak = peak_mb();
  const double on = run_once(table, label, PRECISION_ON);
  const double cpu = run_once(table, label, PRECISION_CPU);
  if (off > 0 && on > 0 && cpu > 0)
    std::printf("%-12s precision on costs %.1f%% of the frame rate (per CPU second), in CPU mode %.1f%%\n", label,
                100.0 * (1.0 - on / off), 100.0 * (1.0 - cpu / off));
  return off;
}

// ---- the frame telemetry's cost ----
// The harness runs the demo without the frame body; the telemetry's steps
// run where the frame body runs them, once per VBlank, with the frame
// counted first.
// The time spent in them is summed, so their share of a run is measured
// directly as well as through the runs' frame rates.
u64 g_steps_ns = 0;
void telemetry_steps() {
  const u64 t0 = plat_monotonic_ns();
  ++host_frame_count;
  frame_telemetry_step();
  stack_depth_sample();
  frame_perf_stamp();
  g_steps_ns += plat_monotonic_ns() - t0;
}

const char* const k_telemetry_switches[][2] = {{"PSX_FRAME_REPORT_MS", "1000"},
                                              {"PSX_RUNTIME_PERF_DIAG", "1"},
                                              {"PSX_RUNTIME_PERF_DIAG_MS", "250"},
                                              {"PSX_FPS_TELEMETRY", "1"}};

enum telemetry_mode { TELEMETRY_NONE, TELEMETRY_OFF, TELEMETRY_ON };

// Frames per CPU second of one translated run; `steps_share` gets the part
// of its wall time spent in the telemetry steps.
double telemetry_run(telemetry_mode mode, std::FILE* sink, double* steps_share) {
  for (const auto& sw : k_telemetry_switches) {
    if (mode == TELEMETRY_ON)
      setenv(sw[0], sw[1], 1);
    else
      unsetenv(sw[0]);
  }
  env_switches_reread();
  frame_telemetry_reset();
  frame_telemetry_set_streams(sink, sink);
  demo_run::g_after_pump = mode == TELEMETRY_NONE ? nullptr : telemetry_steps;
  tw_test::scratch_dir cards("frame_bench");
  g_steps_ns = 0;
  const u64 w0 = plat_monotonic_ns();
  const double c0 = cpu_seconds();
  const demo_run::result r = demo_run::run(TW_DEMO_EXE, game_build_table(), cards.path(), TW_DEMO_DISC_DIR "/demo.cue");
  const double cpu = cpu_seconds() - c0;
  *steps_share = static_cast<double>(g_steps_ns) / static_cast<double>(plat_monotonic_ns() - w0);
  demo_run::g_after_pump = nullptr;
  frame_telemetry_set_streams(nullptr, nullptr);
  return r.finished && cpu > 0 ? static_cast<double>(r.vblanks) / cpu : 0;
}

// The translated demo without the telemetry steps, with them and every
// switch off, and with every switch on (lines into a scratch file), in
// interleaved rounds: the median of each as a ratio to the console's rate,
// and the measured share of the run spent in the steps.
void telemetry_compare() {
  constexpr int k_rounds = 15;
  std::vector<double> fps[3];
  double share[3] = {};
  std::FILE* sink = std::tmpfile();
  for (int round = 0; round < k_rounds; ++round) {
    for (int m = 0; m < 3; ++m) {
      double sh = 0;
      fps[m].push_back(telemetry_run(static_cast<telemetry_mode>(m), sink, &sh));
      share[m] += sh / k_rounds;
    }
  }
  long lines = 0;
  std::rewind(sink);
  for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink)) lines += c == '\n';
  std::fclose(sink);
  for (const auto& sw : k_telemetry_switches) unsetenv(sw[0]);
  double median[3];
  for (int m = 0; m < 3; ++m) {
    std::sort(fps[m].begin(), fps[m].end());
    median[m] = fps[m][k_rounds / 2];
  }
  if (median[0] <= 0 || median[1] <= 0 || median[2] <= 0) {
    std::printf("telemetry    the demo did not finish\n");
    return;
  }
  static const char* const names[] = {"no telemetry", "telemetry off", "telemetry on"};
  for (int m = 0; m < 3; ++m)
    std::printf("translated   %-14s %8.1f frames per CPU second = %6.2fx real time (median of %d), %.4f%% of the "
                "time in the telemetry steps\n",
                names[m], median[m], median[m] / k_console_fps, k_rounds, 100.0 * share[m]);
  std::printf("telemetry off costs %+.1f%%, on costs %+.1f%% of the frame rate (per CPU second, within the runs' "
              "noise; %ld lines written)\n",
              100.0 * (1.0 - median[1] / median[0]), 100.0 * (1.0 - median[2] / median[0]), lines);
}

}  // namespace


// ---- the diagnostic rings' cost ----
// The translated demo three ways: every ring idle (how every run starts),
// the guest cycle profile alone armed at 4,096 cycles, and every ring armed
// (the profile, the device-event trace, the parity trace following every
// thread with six watched words, the frame-read log over all of RAM each
// frame), and the debug server's display ring alone capturing every frame
// (what it costs while a server runs). Interleaved rounds; the median of
// each.
enum rings_mode { RINGS_IDLE, RINGS_PROFILE, RINGS_ARMED, RINGS_DISPLAY, RINGS_MODES };

void rings_arm_each_frame() { record_frame_arm(0, 0x200000, static_cast<i64>(host_frame_count)); }

double rings_run(rings_mode mode) {
  if (mode == RINGS_IDLE)
    unsetenv("PSX_GCP_PERIOD");
  else
    setenv("PSX_GCP_PERIOD", "4096", 1);
  env_switches_reread();
  const bool armed = mode == RINGS_ARMED;
  const u32 watch[] = {0x80010000u, 0x80010004u, 0x80020000u, 0x80030000u, 0x80040000u, 0x80050000u};
  parity_reset();
  parity_configure(0, 0, 136, 0, armed ? watch : nullptr, armed ? 6 : 0);
  parity_set_armed(armed ? 1 : 0);
  devtrace_set_armed(armed ? 1 : 0);
  record_frame_arm(0, 0, -1);
  demo_run::g_after_pump = armed ? rings_arm_each_frame : mode == RINGS_DISPLAY ? dbg_display_ring_frame_hook : nullptr;
  tw_test::scratch_dir cards("frame_bench");
  const double c0 = cpu_seconds();
  const demo_run::result r = demo_run::run(TW_DEMO_EXE, game_build_table(), cards.path(), TW_DEMO_DISC_DIR "/demo.cue");
  const double cpu = cpu_seconds() - c0;
  demo_run::g_after_pump = nullptr;
  parity_set_armed(0);
  devtrace_set_armed(0);
  record_frame_arm(0, 0, -1);
  record_frame_clear();
  unsetenv("PSX_GCP_PERIOD");
  return r.finished && cpu > 0 ? static_cast<double>(r.vblanks) / cpu : 0;
}

void rings_compare() {
  constexpr int k_rounds = 7;
  std::vector<double> fps[RINGS_MODES];
  (void)rings_run(RINGS_IDLE);  // first touches, not counted
  for (int round = 0; round < k_rounds; ++round)
    for (int m = 0; m < RINGS_MODES; ++m) fps[m].push_back(rings_run(static_cast<rings_mode>(m)));
  double median[RINGS_MODES];
  for (int m = 0; m < RINGS_MODES; ++m) {
    std::sort(fps[m].begin(), fps[m].end());
    median[m] = fps[m][k_rounds / 2];
  }
  if (median[0] <= 0 || median[1] <= 0 || median[2] <= 0 || median[3] <= 0) {
    std::printf("rings        the demo did not finish\n");
    return;
  }
  static const char* const names[] = {"rings idle", "profile armed", "every ring armed", "display ring armed"};
  for (int m = 0; m < RINGS_MODES; ++m)
    std::printf("translated   %-22s %8.1f frames per CPU second = %6.2fx real time (median of %d)\n", names[m],
                median[m], median[m] / k_console_fps, k_rounds);
  std::printf("rings: arming the cycle profile costs %+.1f%%, arming every ring %+.1f%% of the frame rate (per "
              "CPU second, against the idle rings; %llu device events, %llu parity records, %llu profile samples "
              "so far)\n",
              100.0 * (1.0 - median[1] / median[0]), 100.0 * (1.0 - median[2] / median[0]),
              static_cast<unsigned long long>(devtrace_total()), static_cast<unsigned long long>(parity_total()),
              static_cast<unsigned long long>(gcp_total()));
  std::printf("rings: the display ring capturing every frame costs %+.1f%% of the frame rate\n",
              100.0 * (1.0 - median[3] / median[0]));
}

// ---- the rollback self-check's cost ----
// The demo with the self-check on (windows of 32 frames every 120 from the
// demo's frame 60 on; each window records once and replays four times)
// beside the plain run: the console's frames per CPU second.
void selfcheck_feed(u64 vblank) {
  pad_set_buttons(0, demo_run::pad_script(vblank));
  if (vblank >= 35) exec_set_game_started(1);
  selfcheck_host_frame();
}

double selfcheck_run(const game_dispatch_table* table, bool on, u32* windows) {
  tw_test::scratch_dir cards("frame_bench_selfcheck");
  std::FILE* sink = std::tmpfile();
  if (on) {
    setenv("PSX_RB_SELFCHECK", "1", 1);
    setenv("PSX_RB_SELFCHECK_INTERVAL", "120", 1);
    env_switches_reread();
    fflush(stderr);
    // The check's lines go to a scratch file: printing is not what is measured.
    const int saved = dup(2);
    dup2(fileno(sink), 2);
    selfcheck_configure(nullptr, 1, 1);
    selfcheck_test_set_next_window(60);
    demo_run::g_pad_feed = selfcheck_feed;
    const double c0 = cpu_seconds();
    const demo_run::result r = demo_run::run(TW_DEMO_EXE, table, cards.path(), TW_DEMO_DISC_DIR "/demo.cue");
    const double cpu = cpu_seconds() - c0;
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    demo_run::g_pad_feed = nullptr;
    exec_set_game_started(0);
    *windows = selfcheck_counts_get().windows;
    unsetenv("PSX_RB_SELFCHECK");
    unsetenv("PSX_RB_SELFCHECK_INTERVAL");
    env_switches_reread();
    selfcheck_configure(nullptr, 0, 0);
    std::fclose(sink);
    return r.finished ? 301.0 / cpu : 0.0;
  }
  std::fclose(sink);
  demo_run::g_pad_feed = [](u64 vblank) {
    pad_set_buttons(0, demo_run::pad_script(vblank));
    if (vblank >= 35) exec_set_game_started(1);
  };
  const double c0 = cpu_seconds();
  const demo_run::result r = demo_run::run(TW_DEMO_EXE, table, cards.path(), TW_DEMO_DISC_DIR "/demo.cue");
  const double cpu = cpu_seconds() - c0;
  demo_run::g_pad_feed = nullptr;
  exec_set_game_started(0);
  return r.finished ? 301.0 / cpu : 0.0;
}

void selfcheck_compare(const game_dispatch_table* table, const char* label) {
  std::vector<double> plain, checked;
  u32 windows = 0;
  for (int i = 0; i < 3; ++i) {
    plain.push_back(selfcheck_run(table, false, nullptr));
    checked.push_back(selfcheck_run(table, true, &windows));
  }
  std::sort(plain.begin(), plain.end());
  std::sort(checked.begin(), checked.end());
  const double p = plain[1], c = checked[1];
  if (p <= 0 || c <= 0) {
    std::printf("%-12s selfcheck    the demo did not finish\n", label);
    return;
  }
  std::printf("%-12s self-check off %8.1f console frames per CPU second = %6.2fx real time\n", label, p,
              p / k_console_fps);
  std::printf("%-12s self-check on  %8.1f console frames per CPU second = %6.2fx real time (%u windows of 32 "
              "frames); on / off = %.2f\n",
              label, c, c / k_console_fps, windows, c / p);
}

int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : "";
  const bool demo_is_the_game = std::strcmp(game_build_name(), "demo") == 0;
  if (std::strcmp(only, "selfcheck") == 0) {
    selfcheck_compare(demo_is_the_game ? game_build_table() : nullptr,
                      demo_is_the_game ? "translated" : "interpreted");
    return 0;
  }
  if (std::strcmp(only, "rings") == 0) {
    if (!demo_is_the_game) return 1;
    rings_compare();
    return 0;
  }
  if (std::strcmp(only, "telemetry") == 0) {
    if (!demo_is_the_game) return 1;
    telemetry_compare();
    return 0;
  }
  // "translated" or "interpreted" alone: that form's idle-skip comparison
  // only (for profiling and quick figures).
  if (std::strcmp(only, "translated") == 0 || std::strcmp(only, "interpreted") == 0) {
    const bool t = only[0] == 't';
    if (t && !demo_is_the_game) return 1;
    skip_compare(t ? game_build_table() : nullptr, only, argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
    return 0;
  }
  // One translated run with the skip on (a second argument of "off": off),
  // for profiling.
  if (std::strcmp(only, "profile") == 0) {
    if (!demo_is_the_game) return 1;
    const bool skip = !(argc > 2 && std::strcmp(argv[2], "off") == 0);
    return run_once(game_build_table(), "translated", PRECISION_OFF, skip) > 0 ? 0 : 1;
  }
  double translated = 0, off_peak = 0;
  if (demo_is_the_game)
    translated = run_modes(game_build_table(), "translated", &off_peak);
  else
    std::printf("translated   skipped: this build's game is %s, not the demo\n", game_build_name());
  const double interpreted = run_modes(nullptr, "interpreted", &off_peak);
  if (translated > 0 && interpreted > 0)
    std::printf("translated / interpreted: %.2fx\n", translated / interpreted);
  if (demo_is_the_game) skip_compare(game_build_table(), "translated", 5);
  skip_compare(nullptr, "interpreted", 5);
  if (demo_is_the_game) telemetry_compare();
  if (demo_is_the_game) rings_compare();
  if (demo_is_the_game) selfcheck_compare(game_build_table(), "translated");
  std::printf("peak resident memory: %.1f MB after the first run without precision, %.1f MB in all\n", off_peak,
              peak_mb());
  return translated > 0 || interpreted > 0 ? 0 : 1;
}
