// The window's default size, the refresh sync, the swap interval, the
// present cadence line and the internal scale, over a fake display.
#include "frontend/window_cadence.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "frontend/frame_state.h"

namespace {

// What the fake host reports. A test changes these fields and calls the code again; ticks is a
// clock in milliseconds that moves only when a test moves it.
struct fake_display {
  bool bounds_ok = true;
  i32 usable_w = 1920, usable_h = 1080;
  double refresh = 60.0, max_refresh = 60.0;
  u64 ticks = 10000;
};
// The callbacks below capture nothing, so they reach the display through this global.
fake_display d;

// Entries are matched to the members of window_host_ops by position, so their order must follow
// that struct.
const window_host_ops k_fake = {
    [](i32* w, i32* h) {
      *w = d.usable_w;
      *h = d.usable_h;
      return d.bounds_ok;
    },
    [] { return 0; },
    [](i32, i32* w, i32* h, double* hz) {
      *w = 1920;
      *h = 1080;
      *hz = d.refresh;
      return true;
    },
    [](i32, i32, i32) { return d.max_refresh; },
    [] { return d.ticks; },
};

class window_cadence_test : public ::testing::Test {
 protected:
  // The display, the pacing state and the frame periods are globals, so each test must start by
  // resetting them. The environment variables are cleared too, since a value set in the
  // developer's shell would replace the fake panel's rate.
  void SetUp() override {
    d = fake_display{};
    window_set_host_ops(&k_fake);
    // A window must exist for the refresh sync; any non-null handle serves,
    // as the fake answers every display query.
    window_attach(reinterpret_cast<host_window*>(&d), nullptr);
    present_pacing = present_pacing_state{};
    present_frame_period_ms[0] = present_frame_period_ms[1] = FRAME_PERIOD_NTSC_MS;
    unsetenv("PSX_HOST_REFRESH_HZ");
    unsetenv("PSX_HOST_REFRESH_MAX_HZ");
  }
  void TearDown() override {
    window_attach(nullptr, nullptr);
    window_set_host_ops(nullptr);
    unsetenv("PSX_HOST_REFRESH_HZ");
  }
  std::string sync() {
    testing::internal::CaptureStdout();
    // The second argument asks for an immediate reread; without it a repeated call at the same
    // tick would be skipped.
    present_sync_host_refresh(1, 1);
    return testing::internal::GetCapturedStdout();
  }
};

// configured is the requested width, with 0 for none; width and height are the expected result.
struct size_case {
  bool bounds_ok;
  i32 usable_w, usable_h, configured, aspect_w, aspect_h;
  i32 width, height;
};

// With no configured width the height is k * 240 lines, where k is the usable height / 360 rounded
// down, but at least 2: 1080 / 360 = 3 gives 720 lines. If that does not fit, the size comes from
// the area: 400 lines give 400 * 4 / 3 = 533 wide, then 533 * 3 / 4 = 399 high.
TEST_F(window_cadence_test, default_size_fits_whole_multiples_of_240_lines) {
  const size_case cases[] = {
      {true, 1920, 1080, 0, 4, 3, 960, 720},    // k = 3
      {true, 1920, 1040, 0, 4, 3, 640, 480},    // k = 2 (1040 / 360)
      {true, 3840, 2160, 0, 4, 3, 1920, 1440},  // k = 6
      {true, 1920, 1080, 0, 16, 9, 1280, 720},
      {true, 800, 600, 0, 4, 3, 640, 480},      // k = 2 at least
      {true, 600, 400, 0, 4, 3, 533, 399},      // narrower than 640: fits the height
      {true, 1920, 0, 0, 4, 3, 640, 480},       // no usable height
      {true, 1920, 1080, 1200, 4, 3, 1200, 900},
      {true, 1920, 1080, 2400, 4, 3, 1440, 1080},  // clipped to the area
      {true, 1920, 1080, 300, 4, 3, 640, 480},     // at least 640
      {false, 0, 0, 0, 4, 3, 640, 480},
      {false, 0, 0, 1000, 4, 3, 1000, 750},
      {false, 0, 0, 0, 0, 0, 640, 480},            // no aspect: 4:3
  };
  for (const size_case& c : cases) {
    d.bounds_ok = c.bounds_ok;
    d.usable_w = c.usable_w;
    d.usable_h = c.usable_h;
    // w goes in as the configured width and comes back as the chosen one.
    i32 w = c.configured, h = 0;
    window_default_size(&w, &h, c.aspect_w, c.aspect_h);
    EXPECT_EQ(w, c.width) << c.usable_w << "x" << c.usable_h << " configured " << c.configured;
    EXPECT_EQ(h, c.height) << c.usable_w << "x" << c.usable_h << " configured " << c.configured;
  }
}

TEST_F(window_cadence_test, a_panel_at_the_guest_rate_paces_at_its_own_period) {
  for (double hz : {59.94, 60.0}) {
    // SetUp does not run between passes, so the second rate is applied on top of the state left by
    // the first.
    d.refresh = hz;
    const std::string out = sync();
    EXPECT_NEAR(present_frame_period_ms[1], 1000.0 / hz, 1e-9);
    EXPECT_NE(out.find("tarnwick: sync-to-host-refresh: pacing to"), std::string::npos) << out;
    EXPECT_EQ(present_vsync_effective(), 1);
  }
}

TEST_F(window_cadence_test, a_75_hz_panel_keeps_the_guest_pacing_and_says_so) {
  // The fake panel still reports 60 Hz, so the 75 Hz seen below can only come from the variable.
  setenv("PSX_HOST_REFRESH_HZ", "75", 1);
  const std::string out = sync();
  EXPECT_EQ(out, "tarnwick: host panel 75.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n");
  EXPECT_DOUBLE_EQ(present_frame_period_ms[1], FRAME_PERIOD_NTSC_MS);
  EXPECT_DOUBLE_EQ(present_pacing.host_refresh_hz, 75.0);
  EXPECT_EQ(present_vsync_effective(), 0);
}

TEST_F(window_cadence_test, an_unknown_refresh_keeps_the_guest_pacing) {
  // Zero stands for a rate the host could not tell.
  d.refresh = 0.0;
  EXPECT_EQ(sync(), "tarnwick: host refresh unknown; keeping 59.94 Hz pacing\n");
  EXPECT_DOUBLE_EQ(present_frame_period_ms[1], FRAME_PERIOD_NTSC_MS);
}

TEST_F(window_cadence_test, the_refresh_is_reread_at_most_once_a_second_unless_immediate) {
  sync();
  d.refresh = 75.0;
  testing::internal::CaptureStdout();
  present_sync_host_refresh(1, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "within 1000 ms";
  // The first read was at tick 10000, so 11000 is the earliest tick at which a reread is due;
  // exactly 1000 ms is enough.
  d.ticks += 1000;
  present_sync_host_refresh(0, 0);
  EXPECT_DOUBLE_EQ(present_pacing.host_refresh_hz, 75.0);
}

TEST_F(window_cadence_test, vsync_modes_give_their_swap_intervals) {
  d.refresh = 59.94;
  sync();
  // Mode 2 gives interval 0 on this panel of about 60 Hz, the same as mode 0. An interval of -1
  // still counts as vsync for the eligibility check.
  struct {
    i32 mode, interval;
  } cases[] = {{0, 0}, {1, 1}, {-1, -1}, {2, 0}};
  for (auto c : cases) {
    present_pacing.vsync_mode = c.mode;
    EXPECT_EQ(present_vsync_effective(), c.interval) << c.mode;
    EXPECT_EQ(present_pacing_eligible(), c.interval != 0);
  }
  present_pacing.vsync_mode = 1;
  present_pacing.vsync_dropped = true;
  EXPECT_EQ(present_vsync_effective(), 0);
  // Cleared so that the zero period alone must turn vsync off in the last check.
  present_pacing.vsync_dropped = false;
  present_frame_period_ms[1] = 0.0;
  EXPECT_EQ(present_vsync_effective(), 0);
}

TEST_F(window_cadence_test, the_cadence_line_names_what_paces_the_frames) {
  d.refresh = 59.94;
  sync();
  testing::internal::CaptureStdout();
  present_cadence_select();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tarnwick: present cadence: driver vsync (59.9 Hz panel; wall-clock cap 16.6834 ms/frame)\n");
  present_pacing.vsync_mode = 0;
  testing::internal::CaptureStdout();
  present_cadence_select();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tarnwick: present cadence: wall-clock pacer (16.6834 ms/frame)\n");
  // The same panel and period as before; only the mode differs, and the line adds why the driver's
  // vsync is not used.
  present_pacing.vsync_mode = 2;
  testing::internal::CaptureStdout();
  present_cadence_select();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tarnwick: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 60 Hz panel\n");
  // With mode 2 already keeping vsync off, a zero period removes the wall-clock pacer as well, so
  // nothing limits the rate.
  present_frame_period_ms[1] = 0.0;
  testing::internal::CaptureStdout();
  present_cadence_select();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tarnwick: present cadence: uncapped (no pacer, no vsync)\n");
}

// ss is in thousandths. The scale is rounded up: 241 / 240 gives 2, and 480 / 240 * 1.5 gives 3.
// Lines of -1 use the window height, so 1080 / 240 = 4.5 becomes 5, and max limits the result.
TEST(window_scale, scale_for_lines_table) {
  struct {
    i32 lines, ref, window_h, max, ss, scale;
  } cases[] = {
      {480, 240, 1080, 32, 1000, 2}, {480, 240, 1080, 32, 1500, 3}, {240, 240, 1080, 32, 1000, 1},
      {-1, 240, 1080, 32, 1000, 5},  {-1, 0, 1080, 4, 1000, 4},     {-1, 240, 0, 32, 2000, 1},
      {1, 240, 1080, 32, 1000, 1},   {100000, 240, 0, 8, 4000, 8},  {241, 240, 0, 32, 1000, 2},
      {480, 240, 0, 32, 9000, 8},    // supersampling capped at 4x
  };
  for (auto c : cases)
    EXPECT_EQ(video_scale_for_lines(c.lines, c.ref, c.window_h, c.max, c.ss), c.scale)
        << c.lines << " " << c.ref << " " << c.window_h << " " << c.max << " " << c.ss;
}

}  // namespace

namespace {

TEST_F(window_cadence_test, size_and_scale_agree_with_the_model) {
  // The string parts are joined at compile time, so TW_SOURCE_DIR must be a string literal. The
  // last argument is the number of cases, checked again at the end.
  const std::string cmd = "python3 " TW_SOURCE_DIR "/tests/frontend/window_model.py 20261227 20000";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256];
  int lines = 0, mismatches = 0;
  while (fgets(line, sizeof line, pipe)) {
    ++lines;
    char kind[8] = {};
    int a[8] = {};
    const int n = sscanf(line, "%7s %d %d %d %d %d %d %d %d", kind, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5],
                         &a[6], &a[7]);
    if (std::string(kind) == "size") {
      ASSERT_EQ(n, 9) << line;
      d.bounds_ok = a[0] != 0;
      d.usable_w = a[1];
      d.usable_h = a[2];
      i32 w = a[3], h = 0;
      window_default_size(&w, &h, a[4], a[5]);
      // The counter rises only on a mismatch, and just the first ten are reported so a broad
      // failure stays readable.
      if ((w != a[6] || h != a[7]) && ++mismatches <= 10)
        ADD_FAILURE() << line << "code " << w << " " << h;
    } else {
      ASSERT_EQ(n, 7) << line;
      const i32 s = video_scale_for_lines(a[0], a[1], a[2], a[3], a[4]);
      if (s != a[5] && ++mismatches <= 10) ADD_FAILURE() << line << "code " << s;
    }
  }
  // A missing interpreter or a failing script gives a non-zero status here, and the line count
  // catches output that ends early.
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(lines, 20000);
}

}  // namespace

namespace {

// The offered mode may differ from the requested 144 Hz by up to 0.6 Hz either way: 144.6 is
// taken, 143.3 is 0.7 off and refused. The refusal message shows the desktop rate 59.951 with two
// decimals.
TEST(window_refresh, a_requested_refresh_is_taken_within_0_6_hz) {
  struct {
    double mode_hz;
    bool taken;
  } cases[] = {{143.9, true}, {144.0, true}, {144.6, true}, {143.3, false}, {120.0, false}};
  for (auto c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(window_refresh_choice(144, 2560, 1440, c.mode_hz, 2560, 1440, 59.951), c.taken) << c.mode_hz;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.taken ? "Hollowmere: requested refresh 144 Hz accepted at 2560x1440\n"
                           : "Hollowmere: refresh 144 Hz unsupported at 2560x1440; using desktop 59.95 Hz\n");
  }
}

}  // namespace
