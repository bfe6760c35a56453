// The frame body against fakes of its neighbours: host events, input,
// rumble, the Turbo hotkey, the audio pump and the wall clock.
#include "frontend/frame_body.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/nested_clock.h"
#include "core/fn_entry_hook.h"
#include "core/sched.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "frontend/audio_output.h"
#include "diag/recorders.h"
#include "frontend/frame_state.h"
#include "frontend/display_aspect.h"
#include "frontend/frame_pacer.h"
#include "frontend/frame_telemetry.h"
#include "frontend/mouse_policy.h"
#include "widescreen/ws_margin.h"
#include "tests/support/env_switch_set.h"

namespace {

// The target aspect the widescreen engine holds (its numerator).
i32 ws_aspect_num() {
  i32 n = 0, d = 0;
  ws_aspect(&n, &d);
  return n;
}

// Everything the fakes report or record sits in one global, because the lambdas in the tables
// below capture nothing and can reach only static state. SetUp assigns a fresh fake_host, so no
// count or setting carries over between tests.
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

// The entries are matched to the table's members by position, so a new or moved member has to be
// followed here in the same order.
const frame_body_host_ops k_fake_ops = {
    [] { return g.close; },
    [] {
      ++g.hotkeys;
      return false;
    },
    [] {
      // The value 0x1234 differs from 0xFFFF (nothing held) and from 0xFFF7 (Start alone), so a
      // test can tell from the pad which source wrote it last.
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
// Waiting only moves now_ns forward. A paced test therefore takes no real time, and the next
// reading of the clock shows the wait as completed to the nanosecond.
const frame_pacer_ops k_fake_clock = {
    [] { return g.now_ns; },
    [](u64 ns) {
      g.sleeps.push_back(ns);
      g.now_ns += ns;
    },
};

class frame_body_test : public ::testing::Test {
 protected:
  // The fakes go in before anything runs a frame. A test that changes a PSX_ switch later calls
  // frame_body_reset() again, since the reset is what makes the body read the switches anew.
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
    switch_unsetenv("PSX_FAST_FORWARD_SPEED");
    switch_unsetenv("PSX_RUMBLE_TRACE");
  }
  // The tables point at fakes that read g, so they are taken out again. The exit request and the
  // switches are process-wide and would otherwise leak into the next test.
  void TearDown() override {
    frame_body_set_host_ops(nullptr);
    frame_pacer_set_ops(nullptr);
    sched_clear_exit();
    switch_unsetenv("PSX_FAST_FORWARD_SPEED");
    switch_unsetenv("PSX_RUMBLE_TRACE");
  }
  // Runs n frames; the frames that were not skipped.
  int run(int n) {
    // Counts the presented frames only. The clock advances after each frame, so a frame that meets
    // its deadline waits for the period less 2 ms, and the expected sleeps below are built on
    // that.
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

// Pad bits are active low: 0x0000 is every button held and 0xFFFF is none. Both pads start fully
// held, so reading 0xFFFF proves that the frame itself released them.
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

int g_mouse_refreshes = 0;

TEST_F(frame_body_test, the_mouse_policy_is_refreshed_before_and_after_the_events) {
  // The fifth entry is the probe: ++g_mouse_refreshes > 0 counts the call and answers true in one
  // expression. The counter is a global because a lambda without captures cannot see a local.
  static const mouse_host host = {
      [](bool) { return true; },   [](u32) {}, [](const char*) {}, [] { return g.now_ns; },
      [] { return ++g_mouse_refreshes > 0; }, [] { return 1u; },
  };
  static const mouse_policy policy = {32, 0, [](u32, u64, u64) { return true; }, [](const mouse_event*) {},
                                      [](u64, mouse_stick_state*) {}};
  mouse_controller_set_host(&host);
  ASSERT_TRUE(mouse_policy_register(&policy));
  g_mouse_refreshes = 0;
  run(3);
  // Three windowed frames with two refreshes each give 6. The headless run below keeps only the
  // one at the frame's start, so two frames give 2.
  EXPECT_EQ(g_mouse_refreshes, 6) << "at the frame's start and before the events";
  frame_settings.headless = true;
  g_mouse_refreshes = 0;
  run(2);
  EXPECT_EQ(g_mouse_refreshes, 2) << "headless: no event step";
  mouse_controller_set_host(nullptr);  // forgets the policy
  EXPECT_FALSE(mouse_policy_registered());
}

// Each blocker is switched on alone and off again before the next, so every refusal has a single
// cause. The sandbox flag and the menu callback are not restored by the fixture and have to be put
// back here.
TEST_F(frame_body_test, mouse_capture_is_blocked_headless_in_a_render_pass_and_by_a_menu) {
  EXPECT_TRUE(mouse_capture_allowed());
  frame_settings.headless = true;
  EXPECT_FALSE(mouse_capture_allowed());
  frame_settings.headless = false;
  exec_sandbox_active = 1;
  EXPECT_FALSE(mouse_capture_allowed());
  exec_sandbox_active = 0;
  frame_body_set_menu_blocks_mouse([] { return true; });
  EXPECT_FALSE(mouse_capture_allowed());
  frame_body_set_menu_blocks_mouse([] { return false; });
  EXPECT_TRUE(mouse_capture_allowed());
  frame_body_set_menu_blocks_mouse(nullptr);
}

// The starting gain is the part of the fade-in already done times the volume: with 882 of 1764
// frames left at volume 50 it is 1/2 * 1/2, so 10000 becomes 2500. Frame i of 4 then gets (4 - i)
// / 4 of that: 2500, 1875, 1250, 625. The last frame is one step above zero, not zero itself.
TEST(fmv_fade_out_shape, falls_linearly_from_the_fade_in_level_to_zero) {
  struct {
    i32 fade_in, volume;
    i16 expect[4];
  } const cases[] = {
      {0, 100, {10000, 7500, 5000, 2500}},     // full level: gains 1, 3/4, 1/2, 1/4
      {882, 50, {2500, 1875, 1250, 625}},      // half-way through a fade-in, half volume
      {AUDIO_FADE_IN_FRAMES, 100, {0, 0, 0, 0}},  // a fade-in that has not begun: silence
      {0, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    spu_frame block[4];
    for (spu_frame& f : block) f = {10000, -10000};
    fmv_fade_out_shape(block, 4, c.fade_in, c.volume);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(block[i].left, c.expect[i]) << c.fade_in << " " << c.volume << " frame " << i;
      EXPECT_EQ(block[i].right, -c.expect[i]);
    }
  }
  // A one-frame block at full level has gain 1, so both ends of the 16-bit range must come back
  // unchanged, with no rounding or wrapping.
  spu_frame one = {-32768, 32767};
  fmv_fade_out_shape(&one, 1, 0, 100);
  EXPECT_EQ(one.left, -32768) << "the first frame keeps the level";
  EXPECT_EQ(one.right, 32767);
}

// Time line of the 14 frames: 0-3 skip, 4-11 stay silent although the pad is the host's again, and
// 12 is the first to pump audio.
TEST_F(frame_body_test, a_skipped_movie_fades_its_sound_out_and_resumes_8_frames_after) {
  presentation_options.auto_skip_fmv = 1;
  frame_settings.fmv_skip_no_xa = true;  // no XA stream in this test
  frame_settings.fmv_skip_no_xa_hold = 4;
  spu_tick();  // settles the SPU clock: no output is produced below
  spu_out_ring_reset();
  // More than one fade block, so that the count left over, 3000 - 1764 = 1236, shows that exactly
  // one block was taken and the rest stayed queued.
  std::vector<spu_frame> sound(3000, spu_frame{1000, -1000});
  spu_out_ring_push(sound.data(), static_cast<u32>(sound.size()));
  audio_fade_in_frames = 0;
  audio_taps_reset();
  // The counter moves only once, before the first frame. From then on nothing but the hold keeps
  // the skip alive, which makes its length of 4 frames visible.
  ++mdec_decode_counter;  // a movie frame was decoded
  std::vector<int> pumps, pads, presented;
  for (int f = 0; f < 14; ++f) {
    frame_body_result r;
    frame_body(&r);
    pumps.push_back(g.pumps);
    pads.push_back(pad_buttons_get(0));
    presented.push_back(r.present_skipped == 0);
    g.now_ns += 2000000;
  }
  // Frames 0-3 skip (the hold of 4): Start is pressed, only the first of
  // them presents, and the first fades out what the SPU had produced.
  for (int f = 0; f < 4; ++f) EXPECT_EQ(pads[f], 0xFFF7) << f;
  EXPECT_EQ(pads[4], 0x1234) << "the host's input again";
  EXPECT_EQ(presented[0], 1);
  EXPECT_EQ(presented[1] + presented[2] + presented[3], 0);
  EXPECT_EQ(spu_out_ring_count(), 3000u - AUDIO_FADE_IN_FRAMES) << "one block of 1764 frames faded out";
  // No pump while skipping and for 8 frames after; the 9th resumes with a
  // full fade-in.
  for (int f = 0; f < 12; ++f) EXPECT_EQ(pumps[f], 0) << f;
  EXPECT_EQ(pumps[12], 1);
  EXPECT_EQ(pumps[13], 2);
  EXPECT_EQ(audio_pump_mode, 0);
  EXPECT_EQ(audio_fade_in_frames, AUDIO_FADE_IN_FRAMES);
  // Sized by the running total and then cut to the number the copy returned, so no zeroed entries
  // at the end are read as events.
  std::vector<audio_event> ev(static_cast<size_t>(audio_events_total()));
  ev.resize(audio_events_copy(ev.data(), static_cast<u32>(ev.size())));
  std::vector<std::vector<u32>> mutes;
  for (const audio_event& e : ev)
    if (e.kind == AUDIO_EV_MUTE || e.kind == AUDIO_EV_UNMUTE) mutes.push_back({e.kind, e.frame, e.a, e.b});
  // Each row is kind, frame, a, b. The frame numbers count from one: 1 is loop frame 0, where the
  // skip mutes, and 13 is loop frame 12, the first one that pumps.
  const std::vector<std::vector<u32>> want = {{AUDIO_EV_MUTE, 1, AUDIO_FADE_IN_FRAMES, 0},
                                              {AUDIO_EV_UNMUTE, 13, AUDIO_FADE_IN_FRAMES, 0}};
  EXPECT_EQ(mutes, want);
  // The fixture does not reset presentation_options, so leaving this on would let later tests skip
  // movies as well.
  presentation_options.auto_skip_fmv = 0;
  spu_out_ring_reset();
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
  // 16.68335 ms less 2 ms of work leaves 14.68335 ms. One nanosecond of tolerance covers the
  // conversion from fractional milliseconds.
  for (u64 ns : g.sleeps) EXPECT_NEAR(static_cast<double>(ns), 16683350.0 - 2000000.0, 1.0);
}

struct ff_case {
  const char* speed;  // PSX_FAST_FORWARD_SPEED, null unset
  int presented_of_16;
  double paced_period_ms;  // 0: not paced
};

TEST_F(frame_body_test, fast_forward_presents_every_second_or_fourth_frame) {
  // Unset, "17" and "x" all act like "4", while "max" and "0" drop the pacing altogether. Speeds 2
  // and 4 present every second frame, 8 and the unpaced ones every fourth. At "8" the period is
  // 2.085 ms, so only about 0.085 ms is left to sleep; raising the work per frame in run() much
  // above 2 ms would leave that row without any sleeps.
  const ff_case cases[] = {
      {nullptr, 8, FRAME_PERIOD_NTSC_MS / 4}, {"4", 8, FRAME_PERIOD_NTSC_MS / 4},
      {"2", 8, FRAME_PERIOD_NTSC_MS / 2},     {"8", 4, FRAME_PERIOD_NTSC_MS / 8},
      {"max", 4, 0.0},                        {"0", 4, 0.0},
      {"17", 8, FRAME_PERIOD_NTSC_MS / 4},    {"x", 8, FRAME_PERIOD_NTSC_MS / 4},
  };
  for (const ff_case& c : cases) {
    SCOPED_TRACE(c.speed ? c.speed : "(unset)");
    if (c.speed)
      switch_setenv("PSX_FAST_FORWARD_SPEED", c.speed, 1);
    else
      switch_unsetenv("PSX_FAST_FORWARD_SPEED");
    // Makes the body read this row's speed instead of keeping the one from the row before.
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

// g.turbo stays false throughout, so the lock alone causes the change. With no speed set, 8 locked
// frames present 4, and after the second toggle all 8 are presented.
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
    // The motor byte is widened to 16 bits by 257, which repeats it in both halves: 0x80 becomes
    // 0x8080, and 0xFF would become exactly 0xFFFF.
    EXPECT_EQ(r.low, 0x80 * 257);
    EXPECT_EQ(r.high, 0);
    EXPECT_EQ(r.ms, 100u);
  }
  // Two more frames give three calls: the stop for slot 0 with a duration of 0, then slot 1 in
  // both frames. A second stop for slot 0 would make it four.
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

// Being set at all is what starts the rumble step without a window; the value only decides whether
// lines are printed. That is why "0" still yields one call per frame.
TEST_F(frame_body_test, headless_rumble_runs_only_with_the_trace_switch_set) {
  frame_settings.headless = true;
  g.gamepad = true;
  g.large[0] = 0x40;
  run(2);
  EXPECT_TRUE(g.rumbles.empty());
  switch_setenv("PSX_RUMBLE_TRACE", "0", 1);
  frame_body_reset();
  testing::internal::CaptureStdout();
  run(2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(g.rumbles.size(), 2u);
  EXPECT_EQ(out.find("tarnwick rumble:"), std::string::npos) << "\"0\" runs the step but traces nothing";
}

// Whatever the body prints on closing is captured and dropped. The exit request itself is sticky,
// and TearDown clears it so that the next test starts without one.
TEST_F(frame_body_test, closing_the_window_asks_the_run_to_end) {
  g.close = true;
  testing::internal::CaptureStdout();
  frame_body_result r;
  frame_body(&r);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(sched_exit_requested());
  EXPECT_STREQ(sched_exit_origin, "sdl_window_close");
}

// The 20 ms period is a whole number of nanoseconds, so the waits of 18,000,000 ns can be compared
// exactly, unlike the NTSC ones.
TEST_F(frame_body_test, pal_frames_are_paced_to_50_hz) {
  present_frame_period_ms[0] = present_frame_period_ms[1] = FRAME_PERIOD_PAL_MS;
  run(6);
  ASSERT_EQ(g.sleeps.size(), 5u);
  for (u64 ns : g.sleeps) EXPECT_EQ(ns, 20000000u - 2000000u);
}

// With deadlines 16.68 ms apart, the first late frame arrives 32 ms after the last met deadline
// and the second 34 ms after it, past the deadlines at 16.68 and 33.37. The third arrives at 36
// ms, before 50.05, and sleeps 14.05 ms. The schedule keeps its old phase, so the lost time is
// made up.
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
  // Here the old schedule is dropped. The first frame after the stall sets a new deadline without
  // sleeping and the other two wait in full, instead of a burst of frames making up the 100 ms.
  g.now_ns += 100000000;  // a 100 ms stall: more than four periods
  g.sleeps.clear();
  run(3);
  ASSERT_EQ(g.sleeps.size(), 2u);
  for (u64 ns : g.sleeps) EXPECT_NEAR(static_cast<double>(ns), period - work, 1.0);
}

// The 16:9 setting is in place from the start, yet mode 0 and the boot lock hold until the started
// flag is set; one frame after that is enough to apply it. The reset comes before the setting,
// which it would otherwise undo, and again at the end for the tests that follow.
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

// Only the second entry is cleared. The first keeps the NTSC period, and one zero is enough to
// turn the waiting off while every frame is still presented.
TEST_F(frame_body_test, no_pacer_period_means_no_waiting) {
  present_frame_period_ms[1] = 0.0;
  EXPECT_FALSE(frame_pacing_wanted());
  EXPECT_EQ(run(5), 5);
  EXPECT_TRUE(g.sleeps.empty());
}

TEST_F(frame_body_test, per_frame_hooks_run_in_order_every_frame) {
  // Static, so that the hooks can name it without a capture and a call after this test would still
  // find a live vector. It is cleared because it keeps its contents if the test is repeated in one
  // process.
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

// There are 1 + 121 = 122 frames in all. The readout takes its baseline at frame 2 and reports at
// 62 and 122. In the window 2:62, 60 * 16.68335 ms is 1001.001 ms, of which 60 * 2 ms is guest
// work and the remaining 881.001 ms is spent in the pacer.
TEST_F(frame_body_test, telemetry_runs_in_the_body_and_times_the_pacer_and_the_guest_work) {
  switch_setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
  switch_setenv("PSX_BENCH_WINDOW", "2:62", 1);
  frame_telemetry_set_clock(&k_fake_telemetry_clock);
  frame_body_reset();  // the switches are read again
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  frame_telemetry_set_streams(out, err);
  run(1);  // the pacer takes its first deadline
  fps_readout_toggle();  // the hotkey turns the readout on
  run(121);  // the readout's baseline and 120 paced frames
  // The streams are detached before the text is read, because reading closes the files and
  // telemetry must not be left holding a closed one.
  frame_telemetry_set_streams(nullptr, nullptr);
  frame_telemetry_set_clock(nullptr);
  for (const char* n : {"PSX_RUNTIME_PERF_DIAG", "PSX_BENCH_WINDOW"}) switch_unsetenv(n);
  // Rewinds, reads at most 8192 bytes and closes the file, so each stream can be read only once
  // and longer output would be cut off.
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
  // The switches are unset by now, so this reset makes the body read them as off and the telemetry
  // does not run on into other tests.
  frame_body_reset();
}

}  // namespace
