// Display aspect to GTE squash, field of view and the widescreen engine;
// the selectable options' checks and messages; the screenshot hand-off.
#include "frontend/display_aspect.h"
#include "gl/present/present_shot_handoff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/frontend_values.h"
#include "config/startup_flags.h"
#include "core/bus.h"
#include "core/fn_entry_hook.h"
#include "frontend/frame_state.h"
#include "gte/gte.h"
#include "widescreen/ws_local_viewport.h"
#include "widescreen/ws_margin.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer.h"
#include "state/state_services.h"
#include "tests/support/scratch_dir.h"

namespace {

// The target aspect the widescreen engine holds (its numerator).
i32 ws_aspect_num() {
  // Only the numerator comes back, which is enough to tell 4:3 from 16:9. Tests that also need the
  // denominator or the mode use expect_target.
  i32 n = 0, d = 0;
  ws_aspect(&n, &d);
  return n;
}

// The settings under test are process-wide globals, so every test starts from the state set here:
// the reset aspect of 4:3, game not entered, NTSC frame periods and no pacing lock.
class display_aspect_test : public ::testing::Test {
 protected:
  void SetUp() override {
    display_aspect_reset();
    exec_set_game_started(0);
    // Zeroed so that a test can compare the count of engine configurations with an absolute
    // number, as the native-wide test does.
    display_ws_configure_calls = 0;
    present_frame_period_ms[0] = present_frame_period_ms[1] = FRAME_PERIOD_NTSC_MS;
    present_pacing = present_pacing_state{};
    mod_pacing_lock = false;
  }
  void TearDown() override {
    // Several tests enter the game, and the VBlank test leaves a period of 0, so both are put back
    // for whatever runs next in this process.
    exec_set_game_started(0);
    mod_pacing_lock = false;
    present_frame_period_ms[0] = present_frame_period_ms[1] = FRAME_PERIOD_NTSC_MS;
  }
};

struct aspect_case {
  u32 num, den;
  bool ok;
};

TEST_F(display_aspect_test, fixed_aspects_narrower_than_4_3_or_out_of_range_are_rejected) {
  // 5:4 (1.25) and 1:1 fall below 4:3 (1.33), which is itself accepted. 99:1 passes while 100:9
  // fails, although 100:9 is the narrower shape, so the upper limit is on the number and not on
  // the ratio. A zero on either side is refused.
  const aspect_case cases[] = {{5, 4, false}, {4, 3, true},   {99, 1, true}, {0, 9, false},
                               {100, 9, false}, {16, 9, true}, {4, 0, false}, {1, 1, false}};
  for (const aspect_case& c : cases) {
    // A case may write to either stream, so both are captured before the call and both captures
    // are ended after it, whichever way the case goes.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = mod_set_fixed_aspect(c.num, c.den);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string tag = std::to_string(c.num) + ":" + std::to_string(c.den);
    EXPECT_EQ(ok, c.ok) << tag;
    if (c.ok) {
      EXPECT_EQ(out, "tarnwick: mod selected fixed display aspect " + tag + "\n");
      EXPECT_EQ(display_aspect.num, c.num);
    } else {
      EXPECT_EQ(err, "tarnwick: mod rejected invalid display aspect " + tag + "\n");
    }
  }
  // The last accepted case left 16:9 stored. Going back to 4:3 gives the final check a known value
  // to find unchanged.
  display_aspect_reset();
  testing::internal::CaptureStderr();
  // With false as the third argument the pair is a fixed aspect, so the refusal carries the fixed
  // wording. With true it is the upper limit of an adaptive one.
  EXPECT_FALSE(display_set_aspect(5, 4, false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tarnwick: mod rejected invalid display aspect 5:4\n");
  EXPECT_EQ(display_aspect.num, 4u) << "a rejected value changes nothing";
}

TEST_F(display_aspect_test, adaptive_aspect_messages) {
  testing::internal::CaptureStdout();
  // 0:0 stands for no upper limit here, whereas a zero is refused for a fixed aspect. The initial
  // value in the message is the aspect already stored.
  EXPECT_TRUE(mod_set_adaptive_aspect(0, 0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tarnwick: mod selected adaptive display aspect (initial 4:3, fit to window, no upper aspect limit)\n");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(display_set_aspect(21, 9, true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tarnwick: mod selected adaptive display aspect (initial 4:3, range 4:3 through 21:9)\n");
  EXPECT_EQ(display_aspect_adaptive, 1);
  testing::internal::CaptureStderr();
  // The upper limit obeys the same 4:3 minimum: 5:4 would put the top of the range below its
  // bottom.
  EXPECT_FALSE(mod_set_adaptive_aspect(5, 4));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tarnwick: mod rejected invalid adaptive display aspect 5:4\n");
}

TEST_F(display_aspect_test, the_window_shape_chooses_the_adaptive_aspect) {
  // The upper limit for the table below. 2560x1080 is about 2.37, above 16:9 (1.78), and comes
  // down to 16:9; 500x480 is narrower than 4:3 and comes up to it. 641x480 still gives 4:3 and not
  // 641:480, and 800x480 divides by 160 to 5:3.
  display_aspect_max = {16, 9};
  struct {
    i32 w, h;
    u32 num, den;
  } cases[] = {{640, 480, 4, 3}, {641, 480, 4, 3}, {500, 480, 4, 3},
               {1920, 1080, 16, 9}, {2560, 1080, 16, 9}, {800, 480, 5, 3}};
  for (auto c : cases) {
    display_ratio r{};
    ASSERT_TRUE(display_aspect_for_window(c.w, c.h, &r));
    EXPECT_EQ(r.num, c.num) << c.w << "x" << c.h;
    EXPECT_EQ(r.den, c.den) << c.w << "x" << c.h;
  }
  display_ratio r{};
  EXPECT_FALSE(display_aspect_for_window(0, 480, &r));
  // Without a limit the same wide window keeps its own shape: 2560 and 1080 share the factor 40,
  // which gives 64:27.
  display_aspect_max = {0, 0};
  ASSERT_TRUE(display_aspect_for_window(2560, 1080, &r));
  EXPECT_EQ(r.num, 64u);
  EXPECT_EQ(r.den, 27u);
}

TEST_F(display_aspect_test, native_wide_mode_2_engages_only_after_game_entry) {
  display_aspect = {16, 9};
  // Before game entry a wide setting is held back: the engine is configured once with 4:3 in mode
  // 0, and the lock is set.
  display_apply_aspect();
  EXPECT_EQ(display_aspect_boot_lock, 1);
  EXPECT_EQ(ws_mode(), 0);
  EXPECT_EQ(ws_aspect_num(), 4);
  display_apply_aspect();
  EXPECT_EQ(display_ws_configure_calls, 1u) << "held while the lock is set";
  // Game entry: the frame body lifts the lock and forces an application.
  exec_set_game_started(1);
  display_aspect_boot_lock = 0;
  // No real mode is -1, so the remembered state cannot match and the next call has to configure
  // the engine again.
  display_aspect_applied.mode = -1;
  display_apply_aspect();
  EXPECT_EQ(ws_mode(), 2);
  EXPECT_EQ(ws_aspect_num(), 16);
  EXPECT_EQ(gte_squash_ratio().num, 1) << "native-wide keeps the 4:3 squash (none)";
  // A snapshot is compared because the forced application above has already raised the counter.
  const u32 calls = display_ws_configure_calls;
  display_apply_aspect();
  EXPECT_EQ(display_ws_configure_calls, calls) << "nothing changed: configured once";
  // Squashed instead of native-wide: mode 1 with the GTE squash.
  display_set_native_wide(0);
  EXPECT_EQ(ws_mode(), 1);
  // The squash is 4:3 divided by 16:9, (4 x 9) / (3 x 16) = 36/48 = 3/4.
  EXPECT_EQ(gte_squash_ratio().num, 3);
  EXPECT_EQ(gte_squash_ratio().den, 4);
}

// The game's split-screen layout in a netplay session (set by hand: this
// program starts no session).
class split_screen_test : public display_aspect_test {
 protected:
  // The base setup comes first because it resets the aspect and marks the game as not entered,
  // both of which are changed again below. The GPU reset likewise has to precede the register
  // writes.
  void SetUp() override {
    display_aspect_test::SetUp();
    renderer_select(RENDERER_SOFTWARE);
    gpu_test_reset();
    bus_test_reset();
    gpu_gp1_write(0x03000000u);  // display on
    gpu_gp1_write(0x08000001u);  // 320 wide, 15-bit
    gpu_gp1_write(0x06000000u | (0xC60u << 12) | 0x260u);
    gpu_gp1_write(0x07000000u | (256u << 10) | 16u);
    gpu_half_screen_ages.left = gpu_half_screen_ages.right = 0;  // both halves drawn
    exec_set_game_started(1);
    display_aspect = {16, 9};
    fe.local_viewport_vertical_split = true;
  }
  // The session flag, the split-screen fields and the engine's viewport state are not covered by
  // the base teardown, so they are cleared here before it runs.
  void TearDown() override {
    net_session_live = 0;
    fe.local_viewport_vertical_split = false;
    fe.local_viewport_projection = false;
    fe.local_viewport_aspect = 0;
    ws_set_local_viewport_state(0, nullptr, 0);
    ws_engine_reset();
    display_aspect_test::TearDown();
  }
  // Forces an application whatever was last applied, so that a changed session flag, display
  // register or guest word is taken into account.
  static void apply() {
    display_aspect_applied.mode = -1;
    display_apply_aspect();
  }
  // Numerator and denominator are compared separately, so the target must be in lowest terms: 42:9
  // would not pass for 14:3.
  static void expect_target(i32 num, i32 den, i32 mode) {
    i32 n = 0, d = 0;
    ws_aspect(&n, &d);
    EXPECT_EQ(n, num);
    EXPECT_EQ(d, den);
    EXPECT_EQ(ws_mode(), mode);
  }
};

// Doubling needs a live session, the display on, 15-bit colour and a guest that shows its split.
// The steps take these away in turn, and each falls back to the stored 21:9.
TEST_F(split_screen_test, the_projection_renderer_squashes_and_a_session_doubles_the_aspect) {
  fe.local_viewport_projection = true;
  apply();
  expect_target(16, 9, 1);  // squashed although native-wide is on; no session: as set
  net_session_live = 1;
  apply();
  expect_target(32, 9, 1);  // each half shows 16:9
  EXPECT_EQ(display_aspect.num, 16u) << "the stored aspect is unchanged";
  display_aspect = {21, 9};
  apply();
  expect_target(14, 3, 1);  // 42:9 reduced
  gpu_gp1_write(0x03000001u);  // display off: no doubling
  apply();
  expect_target(21, 9, 1);
  // The display goes back on before the switch to 24-bit, so that colour depth alone explains the
  // next result. The return to 15-bit further down does the same for the guest state.
  gpu_gp1_write(0x03000000u);
  gpu_gp1_write(0x08000011u);  // 24-bit: no doubling
  apply();
  expect_target(21, 9, 1);
  gpu_gp1_write(0x08000001u);
  // The list of values that mark the guest as split: the word at the given address has to equal
  // one of them, here 7.
  const u32 values[] = {7};
  ws_set_local_viewport_state(0x80001000u, values, 1);  // the guest shows no split yet
  apply();
  expect_target(21, 9, 1);
}

// The projection flag stays off in this test. The target then remains 16:9 throughout, not
// doubled, and only the mode changes.
TEST_F(split_screen_test, the_native_renderer_is_wide_in_a_session_once_the_guest_splits) {
  const u32 values[] = {7};
  ws_set_local_viewport_state(0x80001000u, values, 1);
  apply();
  expect_target(16, 9, 2);  // no session: the setting
  net_session_live = 1;
  apply();
  expect_target(16, 9, 1);  // the state word holds no configured value: squashed
  const u32 seven = 7;
  // Guest address 0x80001000 is offset 0x1000 in main RAM. Writing 7 there makes the state word
  // match the configured value, which brings native-wide mode 2 back.
  std::memcpy(bus_ram + 0x1000, &seven, 4);
  apply();
  expect_target(16, 9, 2);
}

TEST_F(split_screen_test, the_local_viewport_aspect_setting) {
  // Settings 1 and 2 pick 16:9 and 21:9. Setting 3 selects 16:9 first and then turns adaptive,
  // hence two lines and an initial 16:9. Setting 4 depends on the aspect in place: 21:9 stays,
  // while 16:10 becomes 16:9.
  struct {
    i32 setting;
    u32 before_num, before_den;
    u32 num, den;
    u8 adaptive;
    const char* out;
  } const cases[] = {
      {1, 4, 3, 16, 9, 0, "tarnwick: mod selected fixed display aspect 16:9\n"},
      {2, 4, 3, 21, 9, 0, "tarnwick: mod selected fixed display aspect 21:9\n"},
      {3, 4, 3, 16, 9, 1,
       "tarnwick: mod selected fixed display aspect 16:9\n"
       "tarnwick: mod selected adaptive display aspect (initial 16:9, range 4:3 through 21:9)\n"},
      {4, 21, 9, 21, 9, 0, "tarnwick: mod selected fixed display aspect 21:9\n"},
      {4, 16, 10, 16, 9, 0, "tarnwick: mod selected fixed display aspect 16:9\n"},
  };
  for (const auto& c : cases) {
    fe.local_viewport_aspect = c.setting;
    display_aspect = {c.before_num, c.before_den};
    // Setting 3 leaves this flag at 1, so it is cleared for each case to show what that case alone
    // does.
    display_aspect_adaptive = 0;
    testing::internal::CaptureStdout();
    display_apply_split_viewport(true, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.setting;
    EXPECT_EQ(display_aspect.num, c.num) << c.setting;
    EXPECT_EQ(display_aspect.den, c.den) << c.setting;
    EXPECT_EQ(display_aspect_adaptive, c.adaptive) << c.setting;
    EXPECT_EQ(ws_local_viewport_enabled(), 1);
  }
  EXPECT_EQ(display_aspect_max.num, 21u);
  // Not requested, not a vertical split, or no known aspect: off, nothing else changes.
  struct {
    bool requested, split;
    i32 setting;
  } const off[] = {{false, true, 1}, {true, false, 1}, {true, true, 0}};
  for (const auto& o : off) {
    fe.local_viewport_vertical_split = o.split;
    fe.local_viewport_aspect = o.setting;
    display_aspect = {16, 10};
    testing::internal::CaptureStdout();
    display_apply_split_viewport(o.requested, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ws_local_viewport_enabled(), 0);
    EXPECT_EQ(display_aspect.num, 16u);
  }
}

TEST_F(display_aspect_test, field_of_view_ratio) {
  exec_set_game_started(1);
  struct {
    // The ratio is 1000 to the scale times 1000, so 1.25 gives 1000:1250. A scale of 0.0001 would
    // give 0.1, and the denominator is kept at 1 instead of dropping to zero.
    double scale;
    i32 den;
  } cases[] = {{1.25, 1250}, {0.0001, 1}, {2.0, 2000}};
  for (auto c : cases) {
    display_fov_scale = c.scale;
    display_apply_aspect();
    EXPECT_EQ(gte_fov_ratio().num, 1000);
    EXPECT_EQ(gte_fov_ratio().den, c.den) << c.scale;
  }
  // A scale of exactly 1.0 gives a numerator of 1, not 1000, so the neutral case is handled apart
  // from the scaled ones.
  display_fov_scale = 1.0;
  display_apply_aspect();
  EXPECT_EQ(gte_fov_ratio().num, 1);
}

TEST_F(display_aspect_test, vblank_rates) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(mod_set_vblank_rate(59));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tarnwick: mod rejected invalid native VBlank rate 59 FPS\n");
  // One capture spans all four accepted rates, which is why the messages are searched for below
  // and not compared whole.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(mod_set_vblank_rate(60));
  EXPECT_EQ(present_pacing.vsync_mode, 1) << "60 keeps vsync";
  EXPECT_TRUE(mod_set_vblank_rate(61));
  EXPECT_EQ(present_pacing.vsync_mode, 0);
  EXPECT_TRUE(mod_set_vblank_rate(1000));
  EXPECT_DOUBLE_EQ(present_frame_period_ms[0], 1.0);
  // 0 lifts the cap and is stored as a period of 0 ms, while nonzero rates become 1000 / rate: 1
  // ms at 1000, 16.3934 ms at 61.
  EXPECT_TRUE(mod_set_vblank_rate(0));
  EXPECT_DOUBLE_EQ(present_frame_period_ms[1], 0.0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tarnwick: mod selected native guest VBlank pacing at 61 FPS (16.3934 ms/frame)\n"),
            std::string::npos);
  EXPECT_NE(out.find("tarnwick: mod selected uncapped native guest VBlank pacing\n"), std::string::npos);
}

TEST_F(display_aspect_test, option_checks) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // A divisor of 0 selects the instant mode, which needs a budget: 0 is refused and 256 accepted.
  // With divisor 2 the budget of 77 is dropped and -1 is stored.
  EXPECT_FALSE(mod_set_disc_speed(0, 0));
  EXPECT_TRUE(mod_set_disc_speed(2, 77));
  EXPECT_EQ(presentation_options.disc_instant_budget, -1);
  EXPECT_TRUE(mod_set_disc_speed(0, 256));
  EXPECT_FALSE(mod_set_disc_speed(1025, 0));
  EXPECT_FALSE(mod_set_load_acceleration(1025, 0));
  // 61 and 60 release frames sit on either side of the limit, with a multiplier that is valid in
  // both calls.
  EXPECT_FALSE(mod_set_load_acceleration(4, 61));
  EXPECT_TRUE(mod_set_load_acceleration(4, 60));
  EXPECT_FALSE(mod_set_interpolation_rate(59));
  EXPECT_TRUE(mod_set_interpolation_rate(0));
  EXPECT_FALSE(mod_set_interpolation_blend(3));
  EXPECT_TRUE(mod_set_interpolation_blend(2));
  EXPECT_FALSE(mod_set_interpolation_source(2));
  EXPECT_FALSE(mod_set_auto_skip_fmv(2));
  EXPECT_FALSE(mod_set_bezel_artwork(""));
  // The first argument is the controller index, 0 or 1, and the second the mode, at most 2. Each
  // refused call breaks one of them.
  EXPECT_FALSE(mod_set_controller_mode(2, 1));
  EXPECT_FALSE(mod_set_controller_mode(0, 3));
  EXPECT_TRUE(mod_set_controller_mode(1, 2));
  EXPECT_FALSE(mod_set_controller_policy(0, nullptr, 1, 0));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(err.find("tarnwick: mod rejected disc speed (divisor 0, instant budget 0)\n"), std::string::npos);
  EXPECT_NE(err.find("tarnwick: mod rejected load acceleration (multiplier 4, release frames 61)\n"),
            std::string::npos);
  EXPECT_NE(out.find("tarnwick: frame-interpolation blend = hold (render passes supply in-between frames)\n"),
            std::string::npos);
  EXPECT_EQ(presentation_options.controller_mode_override[1], 2);
}

TEST_F(display_aspect_test, a_screenshot_request_is_taken_once) {
  // A request is refused in headless mode, so the flag has to be off before the first one.
  startup_headless = false;
  present_shot_set_folder("shots");
  ASSERT_TRUE(present_shot_request("a.png"));
  char path[512];
  ASSERT_TRUE(present_shot_take(path, sizeof path));
  EXPECT_STREQ(path, "shots/a.png");
  // Taking a request also clears it, so a second take finds nothing until another request is made.
  EXPECT_FALSE(present_shot_take(path, sizeof path));
  ASSERT_TRUE(present_shot_request("b.png"));
  // Four bytes hold "sho" and the terminator. A path that does not fit is cut short and the take
  // still succeeds, so callers must supply a large enough buffer.
  char tiny[4];
  ASSERT_TRUE(present_shot_take(tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "sho");
  EXPECT_FALSE(present_shot_take(nullptr, 10));
  // The count is compared with a snapshot, since it belongs to the whole process and need not
  // start at zero.
  const u32 n = present_shot_count();
  present_shot_done(1);
  EXPECT_EQ(present_shot_count(), n + 1);
  EXPECT_EQ(present_shot_result(), 1);
  startup_headless = true;
  EXPECT_FALSE(present_shot_request("c.png")) << "headless";
  startup_headless = false;
}

TEST_F(display_aspect_test, a_screenshot_name_must_stay_in_the_screenshots_folder) {
  // An absolute path is refused: one into this test's own folder.
  const tw_test::scratch_dir dir("shot_names");
  // Kept in a named string because the table stores only its c_str() pointer, which must stay
  // valid through the loop.
  const std::string absolute = (dir.path() / "x.png").string();
  // Spaces and hyphens are accepted. Either kind of slash, a colon, a newline and two dots in a
  // row are refused, the last even inside a plain name such as x..png.
  struct {
    const char* name;
    bool ok;
  } cases[] = {{"shot.png", true},       {"a b-1.png", true},   {"", false},          {nullptr, false},
               {absolute.c_str(), false}, {"../x.png", false},  {"a/b.png", false},   {"a\\b.png", false},
               {"..", false},         {".", false},          {"x..png", false},    {"c:x.png", false},
               {"a\nb", false}};
  for (auto c : cases) EXPECT_EQ(present_shot_name_ok(c.name), c.ok) << (c.name ? c.name : "(null)");
  startup_headless = false;
  EXPECT_FALSE(present_shot_request("../../etc/passwd"));
  char path[512];
  // A refused request must leave nothing pending, so there is no path to take afterwards.
  EXPECT_FALSE(present_shot_take(path, sizeof path));
}

}  // namespace
