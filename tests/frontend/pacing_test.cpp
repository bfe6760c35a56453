/*
 * Checks that frame pacing follows the guest's video standard, that a run reset clears the kept
 * frame state, and that guest RAM reads fold mirrored addresses. The pacing tests work on global
 * variables, which the fixture resets before and after each one. A test changes the standard
 * through the CPU side, calls pace() to run the pacer once and catch its output, then reads the
 * periods and call counters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/pacing.h"
#include "core/bus.h"
#include "core/irq_state.h"
#include "frontend/frame_state.h"
#include "present/interpolation.h"
#include "gl/present/present_gl.h"

namespace {

class Pacing : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    cpu_irq_test_reset();
    // The pacer acts when the change count differs from this last-seen value, so the two are reset
    // together.
    video_standard_seen = 0;
    present_frame_period_ms[0] = present_frame_period_ms[1] = FRAME_PERIOD_NTSC_MS;
    mod_pacing_lock = false;
    host_window_exists = false;
    gl_renderer_created = false;
    frame_blend = frame_blend_settings{};
    present_sync_host_refresh_calls = 0;
    interpolation_calls = 0;
  }
  // The pacer's standard output.
  static std::string pace() {
    testing::internal::CaptureStdout();
    video_standard_pacing();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Pacing, PalDiscOnceThenBackToNtsc) {
  EXPECT_EQ(pace(), "") << "no switch yet: the static NTSC period stays";
  cpu_set_video_standard(1);
  EXPECT_EQ(pace(), "tarnwick: guest video standard PAL: pacing 50.00 Hz\n");
  // 1000 / 50 gives 20 ms per frame; NTSC gives 1000 / 59.94, about 16.683 ms. Both period entries
  // have to change together.
  EXPECT_EQ(present_frame_period_ms[0], 20.0);
  EXPECT_EQ(present_frame_period_ms[1], 20.0);
  EXPECT_EQ(pace(), "") << "no new switch";
  cpu_set_video_standard(0);
  EXPECT_EQ(pace(), "tarnwick: guest video standard NTSC: pacing 59.94 Hz\n");
  EXPECT_EQ(present_frame_period_ms[0], 1000.0 / 59.94);
  EXPECT_EQ(present_frame_period_ms[1], FRAME_PERIOD_NTSC_MS);
}

TEST_F(Pacing, ModLockTakesTheSwitchAsSeen) {
  mod_pacing_lock = true;
  cpu_set_video_standard(1);
  EXPECT_EQ(pace(), "");
  EXPECT_EQ(present_frame_period_ms[0], FRAME_PERIOD_NTSC_MS);
  mod_pacing_lock = false;
  EXPECT_EQ(pace(), "") << "the locked switch was taken as seen";
  // Two changes fall between pacer runs. Only the final standard counts, so one PAL line is
  // printed and no NTSC line.
  cpu_set_video_standard(0);
  cpu_set_video_standard(1);
  EXPECT_EQ(pace(), "tarnwick: guest video standard PAL: pacing 50.00 Hz\n");
}

TEST_F(Pacing, SameStandardCountChangePrintsNothing) {
  ++video_standard_changes;  // a count change that keeps NTSC
  EXPECT_EQ(pace(), "");
  // The new count is recorded even though the rate stayed the same, so the next run has nothing
  // left to handle.
  EXPECT_EQ(video_standard_seen, cpu_video_standard_changes());
}

TEST_F(Pacing, WindowAndBlendingFollowTheNewRate) {
  cpu_set_video_standard(1);
  pace();
  EXPECT_EQ(present_sync_host_refresh_calls, 0u) << "no window: no re-sync";
  EXPECT_EQ(interpolation_calls, 0u) << "blending off";
  host_window_exists = true;
  gl_renderer_created = true;
  // Mode, host refresh, rate and kind are passed on from here, while the guest rate of 59.94 Hz
  // follows from the new standard.
  frame_blend = {2, 144.0, 30, 1};
  cpu_set_video_standard(0);
  pace();
  EXPECT_EQ(present_sync_host_refresh_calls, 1u);
  ASSERT_EQ(interpolation_calls, 1u);
  EXPECT_EQ(interpolation_last.mode, 2);
  EXPECT_EQ(interpolation_last.host_refresh_hz, 144.0);
  EXPECT_EQ(interpolation_last.rate, 30);
  EXPECT_DOUBLE_EQ(interpolation_last.guest_hz, 59.94);
  EXPECT_EQ(interpolation_last.kind, 1);
  gl_renderer_created = false;
  cpu_set_video_standard(1);
  pace();
  EXPECT_EQ(interpolation_calls, 1u) << "no OpenGL renderer: blending is not reconfigured";
}

TEST(RunReset, ClearsEveryItem) {
  static const int buffer = 0;
  // The reset copies this pointer into smooth_prev_frame, so it must be set first. Left null, the
  // result could not be told from the null planted below.
  frame_current_buffer = &buffer;
  frame_body_state& s = frame_keep;
  s.present_pending = s.present_pending_restage = s.soft_frame_presented = true;
  s.fps_start_ms = 5;
  s.fps_start_frame = 6;
  std::strcpy(s.base_title, "Title");
  s.period_estimate_ms = 16.7;
  s.period_estimate_samples = 3;
  s.tick_mod30_a = s.tick_mod30_b = 29;
  s.countdown = s.display_last_seen = s.display_change_countdown = 7;
  s.display_active = s.display_blank_seen = s.display_activity_logged = true;
  s.audio_fade_in_frames = 12;
  s.smooth_prev_frame = nullptr;
  std::memset(s.smooth_frame_key, 0xAB, sizeof s.smooth_frame_key);
  s.smooth_history_valid = true;
  frontend_run_reset();
  EXPECT_FALSE(s.present_pending || s.present_pending_restage || s.soft_frame_presented);
  EXPECT_EQ(s.fps_start_ms, 0u);
  EXPECT_EQ(s.fps_start_frame, 0u);
  EXPECT_STREQ(s.base_title, "");
  EXPECT_EQ(s.period_estimate_ms, 0.0);
  EXPECT_EQ(s.period_estimate_samples, 0u);
  EXPECT_EQ(s.tick_mod30_a + s.tick_mod30_b + s.countdown, 0u);
  EXPECT_EQ(s.display_last_seen + s.display_change_countdown, 0u);
  EXPECT_FALSE(s.display_active || s.display_blank_seen || s.display_activity_logged);
  EXPECT_EQ(s.audio_fade_in_frames, 0u);
  EXPECT_EQ(s.smooth_prev_frame, &buffer) << "back to the current frame buffer";
  const u8 zero[16] = {};
  EXPECT_EQ(std::memcmp(s.smooth_frame_key, zero, 16), 0);
  EXPECT_FALSE(s.smooth_history_valid);
  frame_current_buffer = nullptr;
}

TEST(TurboGuestRead, FoldsMirrorsOntoActiveRam) {
  struct read_case {
    bool expanded;
    u32 address, size, expected;
  };
  // Without expansion 2 MB are active: 0x807FFFFC is offset 0x7FFFFC, which modulo 0x200000 is
  // 0x1FFFFC, so the low bytes are read. With 8 MB active the high bytes are read. Bytes 11 22 33
  // 44 read little-endian as 0x44332211; two bytes from 0x1FFFFE give 0x4433, and size 0 gives 0.
  const read_case cases[] = {
      {false, 0x801FFFFC, 4, 0x44332211}, {true, 0x801FFFFC, 4, 0x44332211},
      {true, 0x807FFFFC, 4, 0x88776655},  {false, 0x807FFFFC, 4, 0x44332211},
      {false, 0x001FFFFE, 2, 0x4433},     {false, 0xA01FFFFD, 1, 0x22},
      {false, 0x801FFFFC, 0, 0},
  };
  for (const read_case& c : cases) {
    bus_test_reset();
    bus_set_expanded_ram(c.expanded ? 1 : 0);
    bus_apply_ram_size();
    u8* ram = bus_ram_base();
    const u8 low[4] = {0x11, 0x22, 0x33, 0x44}, high[4] = {0x55, 0x66, 0x77, 0x88};
    std::memcpy(ram + 0x1FFFFC, low, 4);
    // Offset 0x7FFFFC lies inside the active RAM only when it is expanded.
    if (c.expanded) std::memcpy(ram + 0x7FFFFC, high, 4);
    EXPECT_EQ(turbo_guest_read(c.address, c.size), c.expected)
        << std::hex << c.address << " size " << c.size << " expanded " << c.expanded;
  }
  bus_test_reset();
}

}  // namespace
