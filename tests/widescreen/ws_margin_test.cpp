// The widescreen view model: configuration, the cull margin, the
// native-wide margin and widened geometry, the local viewport and the
// present geometry pushed to the renderer.
#include "widescreen/ws_local_viewport.h"
#include "ws_fixture.h"

namespace {

// Tests the arithmetic that turns an aspect ratio, a mode and a display width into margins and
// widths, and the calls this leads to on the renderer. Squash mode yields a ratio and a cull
// margin; native-wide keeps the ratio at 1:1 and adds columns on both sides of the picture; the
// local viewport does the same for one half of a split screen. The tests set global state through
// the fixture's wide() and setters, then read it back or inspect the recorded renderer calls. The
// numbers assume the 320-pixel display asserted here.
TEST_F(ws_test, the_fixture_shows_a_320_wide_display) { EXPECT_EQ(ws_display_width(), 320); }

struct aspect_case {
  i32 num, den, mode;
  i32 want_n, want_d;  // squash ratio
  i32 margin;          // cull margin (no guard pixels)
};
// The ratio is num * 3 to den * 4 in lowest terms: 16:9 gives 48:36, so 4:3. The margin is the
// excess of that ratio over 1, applied to half the display's width and rounded to nearest: 160 / 3
// = 53.3 gives 53.
const aspect_case k_aspects[] = {
    {0, 0, 1, 1, 1, 0},      // 0:0 configures 4:3: ratio 1:1, no margin
    {4, 3, 1, 1, 1, 0},      // 4:3 squash: nothing to widen
    {16, 9, 1, 4, 3, 53},    // ((4 - 3) * 160 + 1) / 3
    {21, 9, 1, 7, 4, 120},   // 63:36 = 7:4; ((7 - 4) * 160 + 2) / 4
    {16, 10, 1, 6, 5, 32},   // 48:40 = 6:5; (160 + 2) / 5
    {16, 9, 0, 1, 1, 0},     // off
    {16, 9, 2, 1, 1, 53},    // native-wide: ratio 1:1, the native-wide margin
    {4, 3, 2, 1, 1, 0},      // native-wide at 4:3: no margin
    {-5, 9, 1, 1, 3, 0},     // num <= 0 becomes 4; 4:9 is narrower than 4:3: no margin
};

TEST_F(ws_test, squash_ratio_and_cull_margin_table) {
  for (const aspect_case& c : k_aspects) {
    SCOPED_TRACE(testing::Message() << c.num << ":" << c.den << " mode " << c.mode);
    wide(c.num, c.den, c.mode);
    i32 n = 0, d = 0;
    ws_squash_ratio(&n, &d);
    EXPECT_EQ(n, c.want_n);
    EXPECT_EQ(d, c.want_d);
    EXPECT_EQ(ws_cull_margin(), c.margin);
  }
  i32 num = 0, den = 0;
  // The replacement of 0:0 is visible in the stored aspect as well, not just in the ratio derived
  // from it.
  wide(0, 0, 1);
  ws_aspect(&num, &den);
  EXPECT_EQ(num, 4);
  EXPECT_EQ(den, 3);
}

TEST_F(ws_test, guard_pixels_add_to_an_automatic_margin_only) {
  wide(16, 9, 1);
  ws_set_guard_pixels(16);
  EXPECT_EQ(ws_cull_margin(), 69);
  ws_set_guard_pixels(1000);  // clamped to 256
  // The clamp applies to the guard pixels and not to the sum, so the result is 53 + 256 = 309.
  EXPECT_EQ(ws_cull_margin(), 53 + 256);
  ws_set_margin_override(20);
  EXPECT_EQ(ws_cull_margin(), 20) << "an override takes no guard pixels";
}

TEST_F(ws_test, an_override_of_0_disables_every_patch_and_minus_1_returns_to_automatic) {
  wide(16, 9, 1);
  ws_set_margin_override(0);
  EXPECT_EQ(ws_cull_margin(), 0);
  // 0 and -1 must stay distinct: 0 is a real override that yields no margin, -1 means there is no
  // override.
  ws_set_margin_override(-1);
  EXPECT_EQ(ws_cull_margin(), 53);
  ws_set_margin_override(-7);  // any negative value is automatic
  EXPECT_EQ(ws_margin_override(), -1);
}

TEST_F(ws_test, with_activation_required_the_margin_waits_for_a_render_pass) {
  wide(16, 9, 1);
  ws_set_activation_required(1);
  EXPECT_EQ(ws_cull_margin(), 0);
  ws_set_margin_override(30);
  EXPECT_EQ(ws_cull_margin(), 0) << "activation gates the override too";
  ws_set_margin_override(-1);
  ws_set_activated(1);
  EXPECT_EQ(ws_cull_margin(), 53);
  ws_set_activated(0);
  EXPECT_EQ(ws_cull_margin(), 0);
  EXPECT_EQ(ws_activation_required(), 1);
}

TEST_F(ws_test, squash_margin_is_0_while_suspended_native_wide_keeps_its_margin) {
  // Calls ws_configure directly, because wide() also switches on full 2D, which would lift the
  // suspension this test needs.
  ws_configure(16, 9, 0, 0, 1);  // no gate: the game state never lets widescreen run
  ASSERT_EQ(ws_suppressed(), 1);
  EXPECT_EQ(ws_cull_margin(), 0);
  ws_configure(16, 9, 0, 0, 2);
  ASSERT_EQ(ws_suppressed(), 1);
  EXPECT_EQ(ws_cull_margin(), 53);
}

TEST_F(ws_test, native_wide_at_16_9_on_320_pixels) {
  wide(16, 9, 2);
  // 3876 / 72 = 53.8, cut to 53; the 36 is half the divisor and makes the division round to
  // nearest. The extra width is twice this margin, 106, and 320 + 106 = 426.
  EXPECT_EQ(ws_native_wide_margin(), 53);  // (12 * 320 + 36) / 72 = 3876 / 72
  EXPECT_EQ(ws_native_wide_margin_export(), 53);
  EXPECT_EQ(ws_native_wide_in_effect(), 1);
  EXPECT_EQ(ws_native_wide_extra_width(), 106);
  EXPECT_EQ(ws_widened_display_width(), 426);
  EXPECT_EQ(ws_display_width(), 320);
  // Suspended: no extra width, the widened width is the display's own.
  ws_set_full_2d(0);
  ASSERT_EQ(ws_suppressed(), 1);
  EXPECT_EQ(ws_native_wide_in_effect(), 0);
  EXPECT_EQ(ws_native_wide_extra_width(), 0);
  EXPECT_EQ(ws_widened_display_width(), 320);
  // The margin alone does not tell whether wide drawing is running: it stays 53 while suspended,
  // and the in-effect query drops to 0.
  EXPECT_EQ(ws_native_wide_margin(), 53);
}

TEST_F(ws_test, native_wide_margin_follows_the_display_width) {
  wide(16, 9, 2);
  gpu.hres1 = 0;  // 256 pixels
  // 3108 / 72 gives 43 here, and 7716 / 72 gives 107 at 640 pixels.
  EXPECT_EQ(ws_native_wide_margin(), (12 * 256 + 36) / 72);
  gpu.hres1 = 3;  // 640 pixels
  EXPECT_EQ(ws_native_wide_margin(), (12 * 640 + 36) / 72);
}

TEST_F(ws_test, present_geometry_is_pushed_and_cleared_while_suspended) {
  wide(16, 9, 2);
  // Drops whatever the set-up above recorded, so the comparison covers this one push alone.
  ws_wide_calls.clear();
  ws_apply_present_geometry();
  // The full drawing area covers the display at x 0.
  const std::vector<ws_wide_call> on = {{'n', 426, 53, 0, 0}, {'o', 0, 0, 0, 0}};
  EXPECT_EQ(ws_wide_calls, on);
  ws_set_full_2d(0);
  ws_wide_calls.clear();
  ws_apply_present_geometry();
  // While suspended the wide rectangle is switched off and the frame ended, with no new width
  // sent.
  const std::vector<ws_wide_call> off = {{'r', 0, 0, 0, 0}, {'e', 0, 0, 0, 0}};
  EXPECT_EQ(ws_wide_calls, off);
  // Squash mode never draws wide.
  wide(16, 9, 1);
  ws_wide_calls.clear();
  ws_apply_present_geometry();
  EXPECT_EQ(ws_wide_calls, off);
}

TEST_F(ws_test, present_geometry_of_a_drawing_area_off_the_display) {
  wide(16, 9, 2);
  // A 320-pixel buffer beside the one on show, as in double buffering. The display has not started
  // at 512 yet, so the origin is unknown and the wide frame is ended.
  gpu.draw_area_left = 512;
  gpu.draw_area_right = 831;
  ws_wide_calls.clear();
  ws_apply_present_geometry();
  const std::vector<ws_wide_call> not_recorded = {{'n', 426, 53, 0, 0}, {'e', 0, 0, 0, 0}};
  EXPECT_EQ(ws_wide_calls, not_recorded);
  // GP1 command 5 sets the display start. Once the display has been at 512, that x stays known as
  // a buffer's left edge after the display returns to 0, and drawing there is noted as origin 512.
  gpu_gp1_write(0x05000000u | 512u);  // the display moves there: the edge is recorded
  gpu_gp1_write(0x05000000u);
  ws_wide_calls.clear();
  ws_apply_present_geometry();
  const std::vector<ws_wide_call> recorded = {{'n', 426, 53, 0, 0}, {'o', 512, 0, 0, 0}};
  EXPECT_EQ(ws_wide_calls, recorded);
}

// ---- local viewport ----

class ws_viewport_test : public ws_test {
 protected:
  void SetUp() override {
    ws_test::SetUp();
    // Ages of 0 mark both screen halves as freshly used; stale halves make the viewport query
    // fail.
    gpu_half_screen_ages = {0, 0};
    wide(16, 9, 2);
    ws_set_local_viewport(1, 1);
  }
};

// The widened picture is 15378 / 36 = 427 pixels, 267 more than the half. Split evenly, each side
// gets 133, so the present width is 160 + 2 * 133 = 426. While the viewport is active, the general
// margin and display width answer for the half and not for the full 320 pixels.
TEST_F(ws_viewport_test, right_half_at_16_9) {
  i32 x = -1, half = -1, present = -1, side = -1;
  ASSERT_EQ(ws_local_viewport_query(&x, &half, &present, &side), 1);
  // e = (320 * 48 + 18) / 36 - 160 = 267.
  EXPECT_EQ(x, 160);
  EXPECT_EQ(half, 160);
  EXPECT_EQ(present, 426);
  EXPECT_EQ(side, 133);
  EXPECT_EQ(ws_native_wide_margin(), 133);
  EXPECT_EQ(ws_display_width(), 160);
  EXPECT_EQ(ws_widened_display_width(), 426);
  EXPECT_EQ(ws_local_viewport_present_width(), 426);
  EXPECT_EQ(ws_local_viewport_x(), 160);
  ws_set_local_viewport(1, 0);
  EXPECT_EQ(ws_local_viewport_x(), 0);
  // Each output pointer may be null, which lets callers use the query as a plain yes-or-no test.
  ASSERT_EQ(ws_local_viewport_query(nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(ws_viewport_test, fails_for_24_bit_disabled_stale_halves_and_narrow_targets) {
  gpu.display_depth = 1;
  EXPECT_EQ(ws_local_viewport_query(nullptr, nullptr, nullptr, nullptr), 0);
  // Each condition is undone before the next is set, so every failure here has a single cause.
  gpu.display_depth = 0;
  gpu.display_disabled = 1;
  EXPECT_EQ(ws_local_viewport_query(nullptr, nullptr, nullptr, nullptr), 0);
  gpu.display_disabled = 0;
  // One half past age 8 is enough to fail; 8 itself still passes, as the next pair shows.
  gpu_half_screen_ages = {8, 9};
  EXPECT_EQ(ws_local_viewport_query(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ws_local_viewport_state_ok(), 0);
  gpu_half_screen_ages = {8, 8};
  EXPECT_EQ(ws_local_viewport_query(nullptr, nullptr, nullptr, nullptr), 1);
  wide(4, 3, 2);
  EXPECT_EQ(ws_local_viewport_query(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ws_local_viewport_x(), 0);
}

TEST_F(ws_viewport_test, the_state_word_must_hold_one_of_its_values) {
  const u32 values[2] = {3, 7};
  ws_set_local_viewport_state(0x80001000u, values, 2);
  // Offset 0x1000 of RAM is the guest address 0x80001000 configured above; 5 is in neither slot of
  // the list.
  poke32(0x1000, 5);
  EXPECT_EQ(ws_local_viewport_state_ok(), 0);
  EXPECT_EQ(ws_local_viewport_query(nullptr, nullptr, nullptr, nullptr), 0);
  poke32(0x1000, 7);
  EXPECT_EQ(ws_local_viewport_state_ok(), 1);
  EXPECT_EQ(ws_local_viewport_state_ok_frame(), 1);
  EXPECT_EQ(ws_local_viewport_query(nullptr, nullptr, nullptr, nullptr), 1);
  ws_set_local_viewport_state(0x80001000u, values, 0);  // no values: no address either
  EXPECT_EQ(ws_local_viewport.state_addr, 0u);
}

TEST_F(ws_viewport_test, width_sites_widen_the_half_width_in_projection_mode) {
  const u32 sites[2] = {0x80012340u, 0xA0012350u};
  ws_set_local_viewport_width_sites(sites, 2);
  // Sites match whatever segment the address uses, so the same RAM location is found through
  // KUSEG, KSEG0 or KSEG1.
  EXPECT_EQ(ws_is_local_viewport_width_site(0x00012340u), 1);
  EXPECT_EQ(ws_is_local_viewport_width_site(0x80012350u), 1) << "KSEG1 and KSEG0 alias";
  EXPECT_EQ(ws_is_local_viewport_width_site(0x80012344u), 0);
  EXPECT_EQ(ws_widen_local_viewport_width(160), 160) << "native-wide: not projection";
  wide(16, 9, 1);
  // 213.3 is rounded up, so the widened half never falls short. A width other than half the
  // display, or a negative one, passes through unchanged.
  EXPECT_EQ(ws_widen_local_viewport_width(160), 214);  // ceil(160 * 4 / 3)
  EXPECT_EQ(ws_widen_local_viewport_width(100), 100);  // not half the display
  EXPECT_EQ(ws_widen_local_viewport_width(-160), -160);
  gpu_half_screen_ages = {9, 0};
  EXPECT_EQ(ws_widen_local_viewport_width(160), 160);
}

TEST_F(ws_viewport_test, present_geometry_notes_the_viewport_origin) {
  ws_wide_calls.clear();
  ws_apply_present_geometry();
  const std::vector<ws_wide_call> lv = {{'n', 426, 133, 0, 0}, {'o', 160, 0, 0, 0}};
  EXPECT_EQ(ws_wide_calls, lv);
  // With stale halves the geometry falls back to the full display's margin of 53, and the frame is
  // ended instead of noting an origin.
  gpu_half_screen_ages = {20, 20};  // enabled but not active: end the wide frame
  ws_wide_calls.clear();
  ws_apply_present_geometry();
  const std::vector<ws_wide_call> ended = {{'n', 426, 53, 0, 0}, {'e', 0, 0, 0, 0}};
  EXPECT_EQ(ws_wide_calls, ended);
}

}  // namespace
