// The frame body against fakes of its neighbours: host events, input,
// rumble, the Turbo hotkey, the audio pump and the wall clock.
#include "frontend/frame_body.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/memory_links.h"
#include "core/sched.h"
#include "devices/sio.h"
#include "diag/recorders.h"
#include "frontend/frame_state.h"
#include "frontend/display_aspect.h"
#include "frontend/frame_pacer.h"
#include "frontend/frame_telemetry.h"
#include "geometry/ws_margin.h"

namespace {

// The target aspect the widescreen engine holds (its numerator).
i32 ws_aspect_num() {
  i32 n = 0, d = 0;
  ws_aspect(&n, &d);
  return n;
}

struct fake_host {
  bool close = false;
  bool turbo = false;
  bool gamepad = false;
  u8 small[2] = {0, 0}, large[2] = {0, 0};
  int routes = 0, holds = 0, pumps = 0, hotkeys = 0;
  struct rumble_call {
    u32 slot;
    u16 low, high;
    u32 ms;
  };
  std::vector<rumble_call> rumbles;
  u64 now_ns = 1000000000ull;
  std::vector<u64> sleeps;
};
fake_host g;

const frame_body_host_ops k_fake_ops = {
    [] { return g.close; },
    [] {
      ++g.hotkeys;
      return false;
    },
    [] {
      ++g.routes;
      pad_set_buttons(0, 0x1234);  // what a host route would feed
    },
    [] { ++g.holds; },
    [](u32 slot, u8* small, u8* large) {
      *small = g.small[slot];
      *large = g.large[slot];
    },
    [](u32) { return g.gamepad; },
    [](u32 slot, u16 low, u16 high, u32 ms) {
      g.rumbles.push_back({slot, low, high, ms});
      return 0;
    },
    [] { return g.turbo; },
    [](bool) { ++g.pumps; },
    [](const char*, u32) {},
};
const frame_pacer_ops k_fake_clock = {
    [] { return g.now_ns; },
    [](u64 ns) {
      g.sleeps.push_back(ns);
      g.now_ns += ns;
    },
};

class frame_body_test : public ::testing::Test {
 protected:
  void SetUp() override {
    g = fake_host{};
    frame_body_set_host_ops(&k_fake_ops);
    frame_pacer_set_ops(&k_fake_clock);
    frame_body_reset();
    frame_settings = frame_body_settings{};
    present_frame_period_ms[0] = present_frame_period_ms[1] = FRAME_PERIOD_NTSC_MS;
    host_frame_count = 0;
    sched_clear_exit();
    exec_set_game_started(1);
    unsetenv("PSX_FAST_FORWARD_SPEED");
    unsetenv("PSX_RUMBLE_TRACE");
  }
  void TearDown() override {
    frame_body_set_host_ops(nullptr);
    frame_pacer_set_ops(nullptr);
    sched_clear_exit();
    unsetenv("PSX_FAST_FORWARD_SPEED");
    unsetenv("PSX_RUMBLE_TRACE");
  }
  // Runs n frames; the frames that were not skipped.
  int run(int n) {
    int reached = 0;
    for (int i = 0; i < n; ++i) {
      frame_body_result r;
      frame_body(&r);
      reached += r.present_skipped == 0;
      g.now_ns += 2000000;  // 2 ms of guest work per frame
    }
    return reached;
  }
};

TEST_F(frame_body_test, headless_skips_the_present_presses_nothing_and_pumps_audio) {
  frame_settings.headless = true;
  pad_set_buttons(0, 0x0000);
  pad_set_buttons(1, 0x0000);
  g.close = true;  // never looked at headless
  for (int i = 0; i < 5; ++i) {
    frame_body_result r;
    frame_body(&r);
    EXPECT_EQ(r.present_skipped, 1u);
    EXPECT_EQ(r.netplay_admit, 0u);
    EXPECT_EQ(r.net_frame, -1);
    EXPECT_EQ(pad_buttons_get(0), 0xFFFF);
    EXPECT_EQ(pad_buttons_get(1), 0xFFFF);
  }
  EXPECT_EQ(host_frame_count, 5u);
  EXPECT_EQ(g.pumps, 5);
  EXPECT_EQ(g.routes, 0) << "no host input headless";
  EXPECT_EQ(g.hotkeys, 0);
  EXPECT_TRUE(g.sleeps.empty()) << "headless runs are not paced";
  EXPECT_FALSE(sched_exit_requested());
}

TEST_F(frame_body_test, windowed_frames_take_host_input_and_are_paced_to_the_period) {
  EXPECT_EQ(run(10), 10);
  EXPECT_EQ(g.routes, 10);
  EXPECT_EQ(g.holds, 10);
  EXPECT_EQ(g.hotkeys, 10);
  EXPECT_EQ(pad_buttons_get(0), 0x1234);
  // The first frame sets the deadline; every later one waits out the
  // period less the 2 ms of work.
  ASSERT_EQ(g.sleeps.size(), 9u);
  for (u64 ns : g.sleeps) EXPECT_NEAR(static_cast<double>(ns), 16683350.0 - 2000000.0, 1.0);
}

struct ff_case {
  const char* speed;  // PSX_FAST_FORWARD_SPEED, null unset
  int presented_of_16;
  double paced_period_ms;  // 0: not paced
};

TEST_F(frame_body_test, fast_forward_presents_every_second_or_fourth_frame) {
  const ff_case cases[] = {
      {nullptr, 8, FRAME_PERIOD_NTSC_MS / 4}, {"4", 8, FRAME_PERIOD_NTSC_MS / 4},
      {"2", 8, FRAME_PERIOD_NTSC_MS / 2},     {"8", 4, FRAME_PERIOD_NTSC_MS / 8},
      {"max", 4, 0.0},                        {"0", 4, 0.0},
      {"17", 8, FRAME_PERIOD_NTSC_MS / 4},    {"x", 8, FRAME_PERIOD_NTSC_MS / 4},
  };
  for (const ff_case& c : cases) {
    SCOPED_TRACE(c.speed ? c.speed : "(unset)");
    if (c.speed)
      setenv("PSX_FAST_FORWARD_SPEED", c.speed, 1);
    else
      unsetenv("PSX_FAST_FORWARD_SPEED");
    frame_body_reset();
    g.sleeps.clear();
    g.turbo = true;
    EXPECT_EQ(run(16), c.presented_of_16);
    if (c.paced_period_ms == 0.0) {
      EXPECT_TRUE(g.sleeps.empty());
    } else {
      ASSERT_FALSE(g.sleeps.empty());
      for (u64 ns : g.sleeps) EXPECT_NEAR(static_cast<double>(ns), c.paced_period_ms * 1e6 - 2e6, 1.0);
    }
    EXPECT_EQ(frame_fast, 1u);
  }
}

TEST_F(frame_body_test, the_fast_forward_toggle_locks_it_on_and_off) {
  fast_forward_label();
  EXPECT_EQ(run(8), 4);
  fast_forward_label();
  EXPECT_EQ(run(8), 8);
}

TEST_F(frame_body_test, a_running_motor_is_resent_every_frame_and_a_stop_once) {
  g.gamepad = true;
  g.large[0] = 0x80;
  run(3);
  ASSERT_EQ(g.rumbles.size(), 3u);
  for (const auto& r : g.rumbles) {
    EXPECT_EQ(r.slot, 0u);
    EXPECT_EQ(r.low, 0x80 * 257);
    EXPECT_EQ(r.high, 0);
    EXPECT_EQ(r.ms, 100u);
  }
  g.rumbles.clear();
  g.large[0] = 0;
  g.small[1] = 1;
  run(2);
  // Slot 0 stops once; slot 1's small motor runs at full and is re-sent.
  ASSERT_EQ(g.rumbles.size(), 3u);
  EXPECT_EQ(g.rumbles[0].slot, 0u);
  EXPECT_EQ(g.rumbles[0].ms, 0u);
  EXPECT_EQ(g.rumbles[1].slot, 1u);
  EXPECT_EQ(g.rumbles[1].high, 0xFFFF);
  EXPECT_EQ(g.rumbles[2].slot, 1u);
}

TEST_F(frame_body_test, headless_rumble_runs_only_with_the_trace_switch_set) {
  frame_settings.headless = true;
  g.gamepad = true;
  g.large[0] = 0x40;
  run(2);
  EXPECT_TRUE(g.rumbles.empty());
  setenv("PSX_RUMBLE_TRACE", "0", 1);
  frame_body_reset();
  testing::internal::CaptureStdout();
  run(2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(g.rumbles.size(), 2u);
  EXPECT_EQ(out.find("tarnwick rumble:"), std::string::npos) << "\"0\" runs the step but traces nothing";
}

TEST_F(frame_body_test, closing_the_window_asks_the_run_to_end) {
  g.close = true;
  testing::internal::CaptureStdout();
  frame_body_result r;
  frame_body(&r);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(sched_exit_requested());
  EXPECT_STREQ(sched_exit_origin, "sdl_window_close");
}

TEST_F(frame_body_test, pal_frames_are_paced_to_50_hz) {
  present_frame_period_ms[0] = present_frame_period_ms[1] = FRAME_PERIOD_PAL_MS;
  run(6);
  ASSERT_EQ(g.sleeps.size(), 5u);
  for (u64 ns : g.sleeps) EXPECT_EQ(ns, 20000000u - 2000000u);
}

TEST_F(frame_body_test, a_late_frame_is_caught_up_and_a_stall_restarts_the_schedule) {
  run(2);
  g.now_ns += 30000000;  // 30 ms late: the next frames catch up
  g.sleeps.clear();
  run(4);
  const double period = 16683350.0, work = 2000000.0;
  // The two frames after the delay wait nothing, the third what is left
  // of its period, then full waits again.
  ASSERT_EQ(g.sleeps.size(), 2u);
  EXPECT_NEAR(static_cast<double>(g.sleeps[0]), 3 * period - 30e6 - 3 * work, 1.0);
  EXPECT_NEAR(static_cast<double>(g.sleeps[1]), period - work, 1.0);
  g.now_ns += 100000000;  // a 100 ms stall: more than four periods
  g.sleeps.clear();
  run(3);
  ASSERT_EQ(g.sleeps.size(), 2u);
  for (u64 ns : g.sleeps) EXPECT_NEAR(static_cast<double>(ns), period - work, 1.0);
}

TEST_F(frame_body_test, widescreen_engages_at_game_entry) {
  display_aspect_reset();
  display_aspect = {16, 9};
  exec_set_game_started(0);
  frame_settings.headless = true;
  run(3);
  EXPECT_EQ(ws_mode(), 0) << "4:3 until the game's entry point";
  EXPECT_EQ(display_aspect_boot_lock, 1);
  exec_set_game_started(1);
  run(1);
  EXPECT_EQ(display_aspect_boot_lock, 0);
  EXPECT_EQ(ws_mode(), 2);
  EXPECT_EQ(ws_aspect_num(), 16);
  display_aspect_reset();
}

TEST_F(frame_body_test, no_pacer_period_means_no_waiting) {
  present_frame_period_ms[1] = 0.0;
  EXPECT_FALSE(frame_pacing_wanted());
  EXPECT_EQ(run(5), 5);
  EXPECT_TRUE(g.sleeps.empty());
}

TEST_F(frame_body_test, per_frame_hooks_run_in_order_every_frame) {
  static std::vector<int> order;
  order.clear();
  frame_hook_register([] { order.push_back(1); });
  frame_hook_register([] { order.push_back(2); });
  run(2);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
}

// The telemetry reads the same fake clock as the pacer (its counter in ns).
const telemetry_clock k_fake_telemetry_clock = {
    [] { return g.now_ns; },
    [] { return u64{1000000000}; },
    [] { return g.now_ns / 1000000; },
};

TEST_F(frame_body_test, telemetry_runs_in_the_body_and_times_the_pacer_and_the_guest_work) {
  setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
  setenv("PSX_BENCH_WINDOW", "2:62", 1);
  frame_telemetry_set_clock(&k_fake_telemetry_clock);
  frame_body_reset();  // the switches are read again
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  frame_telemetry_set_streams(out, err);
  run(1);  // the pacer takes its first deadline
  fps_readout_toggle();  // the hotkey turns the readout on
  run(121);  // the readout's baseline and 120 paced frames
  frame_telemetry_set_streams(nullptr, nullptr);
  frame_telemetry_set_clock(nullptr);
  for (const char* n : {"PSX_RUNTIME_PERF_DIAG", "PSX_BENCH_WINDOW"}) unsetenv(n);
  const auto text = [](std::FILE* f) {
    std::string s(8192, '\0');
    std::rewind(f);
    s.resize(std::fread(s.data(), 1, s.size(), f));
    std::fclose(f);
    return s;
  };
  const std::string o = text(out), e = text(err);
  // 120 frames of one period each: two readouts at the paced rate.
  EXPECT_EQ(e, "[FPS] game: 59.9 fps (1.00x) | frames: 62\n[FPS] game: 59.9 fps (1.00x) | frames: 122\n");
  // 60 frames: 2 ms of guest work and the rest of the period in the pacer.
  EXPECT_NE(o.find("[BENCH] window=2:62 frames=60 wall_ms=1001.001 guest_work_ms=120.000 pacer_ms=881.001 "),
            std::string::npos)
      << o;
  EXPECT_EQ(stack_now.frame, 122u);
  frame_body_reset();
}

}  // namespace
