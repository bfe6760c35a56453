// The frame callback: the one render-thread attempt and its message, and
// the dynamic-resolution holds for each reason.
#include "frontend/frame_callback.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "frontend/frontend_values.h"
#include "config/startup_flags.h"
#include "diag/recorders.h"
#include "frontend/frame_body.h"
#include "frontend/frame_state.h"
#include "frontend/window_cadence.h"
#include "core/fn_entry_hook.h"
#include "gl/present/present_gl.h"

#include <vector>

namespace {

// The tests compare the whole captured output with this text, so a change of a single character in
// the message has to be made here too.
const char* const k_not_started =
    "tarnwick: render thread requested but not started (needs the OpenGL backend without netplay, "
    "frame interpolation or a 24-bit display)\n";

// Runs headless, so the frame body inside each callback neither waits on the clock nor takes host
// input, and no fake host is needed. The switches set by the tests belong to the process and are
// removed afterwards.
class frame_callback_test : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_callback_reset();
    frame_body_reset();
    frame_settings = frame_body_settings{};
    frame_settings.headless = true;
    host_frame_count = 0;
  }
  void TearDown() override {
    unsetenv("PSX_RENDER_THREAD");
    unsetenv("PSX_FRAME_GEN");
  }
};

// The attempt is remembered even though it failed. Five frames therefore print one message, while
// the frame body still runs each time.
TEST_F(frame_callback_test, the_render_thread_message_comes_once_without_opengl) {
  setenv("PSX_RENDER_THREAD", "1", 1);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 5; ++i) frame_callback();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), k_not_started);
  EXPECT_TRUE(frame_callback_render_thread_tried());
  EXPECT_EQ(host_frame_count, 5u) << "each call runs the frame body once";
}

// Both lines are printed by the first call, the thread's before the one for frame generation; the
// second call adds nothing.
TEST_F(frame_callback_test, frame_generation_without_the_thread_is_reported_off) {
  setenv("PSX_RENDER_THREAD", "yes", 1);
  setenv("PSX_FRAME_GEN", "1", 1);
  testing::internal::CaptureStdout();
  frame_callback();
  frame_callback();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string(k_not_started) + "tarnwick: Smooth motion (frame generation) needs the render thread; off\n");
}

// An empty value and a leading 0 mean off, so "0yes" is no request although "yes" is one. The
// reset inside the loop lets each value be judged afresh.
TEST_F(frame_callback_test, no_request_no_attempt) {
  for (const char* v : {"", "0", "0yes"}) {
    setenv("PSX_RENDER_THREAD", v, 1);
    frame_callback_reset();
    testing::internal::CaptureStdout();
    frame_callback();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << v;
    EXPECT_FALSE(frame_callback_render_thread_tried());
  }
}

TEST_F(frame_callback_test, a_started_thread_is_reported_with_its_frames_in_flight) {
  setenv("PSX_RENDER_THREAD", "1", 1);
  setenv("PSX_RENDER_THREAD_FRAMES", "-3", 1);
  // The starter writes the frame count it was given here, so a value still at 0 afterwards shows
  // that it was not called. Static, because a lambda without captures cannot reach a local.
  static i32 asked = 0;
  frame_callback_set_render_thread_start([](i32 frames) {
    asked = frames;
    return true;
  });
  gl_renderer_created = true;
  // The software renderer is selected: the thread needs OpenGL, so it is
  // not started even though a starter exists.
  testing::internal::CaptureStdout();
  frame_callback();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), k_not_started);
  EXPECT_EQ(asked, 0);
  gl_renderer_created = false;
  frame_callback_set_render_thread_start(nullptr);
  unsetenv("PSX_RENDER_THREAD_FRAMES");
}

// The two holds are in seconds, one for each kind of controller: cost_hold for render cost,
// gpu_hold for GPU load.
struct hold_case {
  const char* name;
  dynres_freeze_inputs in;
  const char* reason;
  bool frozen;
  double cost_hold, gpu_hold;
};

TEST(dynres_freeze, reasons_and_holds) {
  // Sets only the two entry flags; each case below then adds the one input it is about. Started
  // now but not before is what marks the entry frame.
  auto in = [](bool started, bool before) {
    dynres_freeze_inputs i;
    i.game_started = started;
    i.game_started_before = before;
    return i;
  };
  dynres_freeze_inputs fast = in(true, true), entry_and_load = in(true, false), load = in(true, true),
                       resize = in(true, true), entry_resize = in(true, false), movie = in(true, true);
  fast.frame_fast = true;
  entry_and_load.savestate_hold = 2.0;
  load.savestate_hold = 2.0;
  resize.window_resized = true;
  entry_resize.window_resized = true;
  movie.display_24bit_or_off = true;
  // The combined rows fix the precedence. A savestate load at game entry takes over the reason but
  // keeps the longer GPU hold, 5.0 and not 2.0. A resize at entry instead replaces both holds with
  // 1.0. The savestate's own 2.0 reaches only the GPU hold; the cost hold stays at 0.5.
  const hold_case cases[] = {
      {"boot", in(false, false), "boot", true, 0.0, 0.0},
      {"game entry", in(true, false), "game entry", false, 0.5, 5.0},
      {"steady", in(true, true), nullptr, false, 0.0, 0.0},
      {"fast", fast, "fast-forward", true, 1.0, 1.0},
      {"movie", movie, "FMV or no display", true, 1.0, 1.0},
      {"savestate", load, "savestate load", false, 0.5, 2.0},
      {"savestate at entry", entry_and_load, "savestate load", false, 0.5, 5.0},
      {"resize", resize, "window resize", false, 1.0, 1.0},
      {"resize at entry", entry_resize, "window resize", false, 1.0, 1.0},
  };
  for (const hold_case& c : cases) {
    SCOPED_TRACE(c.name);
    const dynres_freeze f = dynres_freeze_decide(c.in);
    if (c.reason == nullptr)
      EXPECT_EQ(f.reason, nullptr);
    else
      EXPECT_STREQ(f.reason, c.reason);
    EXPECT_EQ(f.frozen, c.frozen);
    EXPECT_DOUBLE_EQ(dynres_cost_hold_seconds(f), c.cost_hold);
    EXPECT_DOUBLE_EQ(dynres_gpu_hold_seconds(f), c.gpu_hold);
  }
}

}  // namespace

namespace {

struct hold_call {
  char controller;  // 'c' render cost, 'g' GPU load
  double seconds;
};
std::vector<hold_call> g_holds;
bool g_threaded = false;
int g_settles = 0;
// The first entry chooses the controller: true sends the holds to the render cost one, recorded as
// 'c', and false to the GPU load one, recorded as 'g'. The members are matched by position.
const dynres_controller_ops k_controllers = {
    [] { return g_threaded; },
    [](double, double seconds) { g_holds.push_back({'c', seconds}); },
    [] { ++g_settles; },
    [](double, double seconds) { g_holds.push_back({'g', seconds}); },
    [] { return 1.0; },
    nullptr,
};

// Runs one sequence for both controllers: baseline, boot, entry, steady, savestate load. The same
// entry frame must give 0.5 s for render cost but 5 s for GPU load.
TEST_F(frame_callback_test, game_entry_holds_render_cost_half_a_second_and_gpu_load_five) {
  for (bool threaded : {true, false}) {
    SCOPED_TRACE(threaded ? "render thread" : "direct");
    // Forgets the game-started state seen in the previous pass; without this the second pass would
    // not begin with a baseline frame.
    frame_callback_reset();
    frame_callback_set_dynres_controllers(&k_controllers);
    dynres_enabled = true;
    gl_renderer_created = true;
    g_threaded = threaded;
    g_holds.clear();
    g_settles = 0;
    exec_set_game_started(0);
    frame_callback();  // baselines only
    frame_callback();  // boot: frozen, no hold
    EXPECT_TRUE(g_holds.empty());
    exec_set_game_started(1);
    frame_callback();  // game entry
    ASSERT_EQ(g_holds.size(), 1u);
    EXPECT_EQ(g_holds[0].controller, threaded ? 'c' : 'g');
    EXPECT_DOUBLE_EQ(g_holds[0].seconds, threaded ? 0.5 : 5.0);
    // Settling belongs to the render cost controller alone, and entry asks for it once.
    EXPECT_EQ(g_settles, threaded ? 1 : 0);
    frame_callback();  // steady
    EXPECT_EQ(g_holds.size(), 1u);
    // The allowance of 2 s reaches the GPU hold unchanged, while render cost again gets its fixed
    // half second.
    fe_run.post_load_allowance = 2.0;  // what a save-state load sets
    frame_callback();
    ASSERT_EQ(g_holds.size(), 2u);
    EXPECT_DOUBLE_EQ(g_holds[1].seconds, threaded ? 0.5 : 2.0);
  }
  // These globals are outside what the fixture resets, so they are put back by hand.
  dynres_enabled = false;
  gl_renderer_created = false;
  exec_set_game_started(0);
  frame_callback_set_dynres_controllers(nullptr);
}

// Dynamic resolution is on and controllers are installed, so the absent OpenGL renderer is the
// only thing left that can keep the holds from being issued.
TEST_F(frame_callback_test, without_opengl_the_controllers_are_never_asked) {
  frame_callback_set_dynres_controllers(&k_controllers);
  dynres_enabled = true;
  gl_renderer_created = false;
  g_holds.clear();
  exec_set_game_started(1);
  for (int i = 0; i < 4; ++i) frame_callback();
  EXPECT_TRUE(g_holds.empty());
  dynres_enabled = false;
  exec_set_game_started(0);
  frame_callback_set_dynres_controllers(nullptr);
}

}  // namespace
