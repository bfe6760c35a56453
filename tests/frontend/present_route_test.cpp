// The present route over a real 2D renderer on SDL's offscreen video
// driver: the picture handed to the window is the displayed area at 1x and
// lands scaled in the output; a switched-off display shows one black frame;
// slow presents drop vsync on the third; the output rectangle table.
#include "frontend/present_route.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "diag/recorders.h"
#include "frontend/display_aspect.h"
#include "gl/present/present_shot_handoff.h"
#include "frontend/frame_state.h"
#include "frontend/sw_present.h"
#include "frontend/window_cadence.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_margin.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_vblank.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"
#include "platform/host_sdl.h"
#include "tests/support/scratch_dir.h"

namespace {

// Runs frames from GP1 writes and VRAM through present_frame() and checks them in three places:
// the picture handed to the window, which an observer copies into these globals, the pixels read
// back from the renderer, and the events in present_ring. One hidden window and software renderer
// serve the fixture's whole suite, while settings, pacing and GPU state are reset for a test. A
// frame test sets up the display first, then presents, then compares. Slow-present counting,
// output rectangles and smoothing are called directly, without a frame.
std::vector<u32> g_seen;
i32 g_seen_w = 0, g_seen_h = 0;
int g_observed = 0;

class present_route_test : public ::testing::Test {
 protected:
  // The driver variable has to be set before SDL's video starts, since SDL reads it there. Window
  // and renderer are static because this runs once, before a fixture object exists.
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(host_sdl_init_video(false)) << host_sdl_error();
    s_window = host_window_create("present route test", 640, 480, HOST_WINDOW_HIDDEN);
    ASSERT_NE(s_window, nullptr) << host_sdl_error();
    s_renderer = host_renderer_create(s_window, false, "software");
    ASSERT_NE(s_renderer, nullptr) << host_sdl_error();
  }
  static void TearDownTestSuite() {
    // Detached first, so the window code does not keep pointers to objects that are being
    // destroyed.
    window_attach(nullptr, nullptr);
    host_renderer_destroy(s_renderer);
    host_window_destroy(s_window);
    host_sdl_quit();
  }
  void SetUp() override {
    renderer_select(RENDERER_SOFTWARE);
    soft_set_scale(1);
    gpu_test_reset();
    display_aspect_reset();
    // The wide test leaves this lock at 1, which would hold later frames at 4:3.
    display_aspect_boot_lock = 0;
    present_route_reset();
    present_settings = present_route_settings{};
    present_pacing = present_pacing_state{};
    window_attach(s_window, s_renderer);
    present_set_observer([](const u32* px, i32 w, i32 h) {
      g_seen.assign(px, px + static_cast<size_t>(w) * h);
      g_seen_w = w;
      g_seen_h = h;
      ++g_observed;
    });
    g_observed = 0;
  }
  void TearDown() override { present_set_observer(nullptr); }
  // A 320 x 240 15-bit display at (64, 32) with a pattern in VRAM.
  void show_pattern() {
    gpu_gp1_write(0x03000000u);  // display on
    gpu_gp1_write(0x08000001u);  // 320 wide, NTSC, 15-bit
    // The horizontal range 0x260 to 0xC60 is 2560 clocks, at 8 per pixel 320 pixels; the vertical
    // range 16 to 256 is 240 lines. The sizes the tests expect rest on both.
    gpu_gp1_write(0x06000000u | (0xC60u << 12) | 0x260u);
    gpu_gp1_write(0x07000000u | (256u << 10) | 16u);
    gpu_gp1_write(0x05000000u | (32u << 10) | 64u);
    for (u32 y = 0; y < 240; ++y)
      for (u32 x = 0; x < 320; ++x) gpu_vram.px[32 + y][64 + x] = static_cast<u16>((x * 3 + y * 97) & 0x7FFF);
  }
  // Leaves the size in out_w and out_h, so callers read those only after this call. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  std::vector<u32> output() {
    i32 w = 0, h = 0;
    EXPECT_TRUE(host_renderer_output_size(s_renderer, &w, &h));
    std::vector<u32> px(static_cast<size_t>(w) * h);
    EXPECT_TRUE(host_renderer_read_pixels(s_renderer, px.data(), w, h));
    out_w = w;
    out_h = h;
    return px;
  }
  i32 out_w = 0, out_h = 0;
  static host_window* s_window;
  static host_renderer* s_renderer;
};
host_window* present_route_test::s_window = nullptr;
host_renderer* present_route_test::s_renderer = nullptr;

TEST_F(present_route_test, the_window_gets_the_displayed_area_at_1x_and_shows_it_scaled) {
  show_pattern();
  ASSERT_TRUE(present_frame());
  ASSERT_EQ(g_observed, 1);
  ASSERT_EQ(g_seen_w, 320);
  ASSERT_EQ(g_seen_h, 240);
  std::vector<u32> expected(320 * 240);
  renderer_render_display(expected.data(), 320 * 4, 64, 32, 320, 240);
  EXPECT_EQ(g_seen, expected);
  // The 640 x 480 output holds it doubled (nearest: smoothing is off).
  const std::vector<u32> out = output();
  ASSERT_EQ(out_w, 640);
  ASSERT_EQ(out_h, 480);
  int wrong = 0;
  // The output pixel at (5, 3) must match (2, 1) in the picture. Alpha is forced on in the
  // readback so that only colour is compared, and mismatches are summed to give one failure
  // instead of thousands.
  for (i32 y = 0; y < 480; ++y)
    for (i32 x = 0; x < 640; ++x)
      wrong += (out[static_cast<size_t>(y) * 640 + x] | 0xFF000000u) != expected[static_cast<size_t>(y / 2) * 320 + x / 2];
  EXPECT_EQ(wrong, 0);
  const present_event& e = present_ring[(present_ring_seq - 1) % PRESENT_RING_SIZE];
  EXPECT_EQ(e.kind, 3);
  EXPECT_EQ(e.width, 320);
}

TEST_F(present_route_test, native_wide_presents_the_renderers_wide_surface) {
  show_pattern();
  ws_engine_reset();
  ws_set_full_2d(1);  // gameplay: widescreen is not suspended
  ws_configure(16, 9, 0, 0, 2);
  const i32 m = ws_native_wide_margin();
  ASSERT_GT(m, 0);
  const i32 wide_w = 320 + 2 * m;
  // Without a wide surface for this display the plain picture is shown.
  renderer_set_native_wide(wide_w, m);
  ASSERT_TRUE(present_frame());
  EXPECT_EQ(g_seen_w, 320) << "no wide surface drawn yet";
  // The event already carries kind 2 and the wide width although the picture handed over was 320
  // wide, so these fields alone do not tell what was shown.
  const present_event& first = present_ring[(present_ring_seq - 1) % PRESENT_RING_SIZE];
  EXPECT_EQ(first.kind, 2);
  EXPECT_EQ(first.present_width, wide_w);
  // The renderer's wide surface for the display at x 64, with a pattern.
  u16* surface = soft_wide_buffer_for(64);
  ASSERT_NE(surface, nullptr);
  for (i32 y = 0; y < 512; ++y)
    for (i32 x = 0; x < wide_w; ++x) surface[static_cast<size_t>(y) * wide_w + x] = static_cast<u16>((x * 5 + y) & 0x7FFF);
  ASSERT_TRUE(present_frame());
  ASSERT_EQ(g_seen_w, wide_w);
  ASSERT_EQ(g_seen_h, 240);
  std::vector<u32> expected(static_cast<size_t>(wide_w) * 240);
  ASSERT_GT(renderer_render_wide_display(expected.data(), wide_w * 4, 64, 32, 240), 0);
  EXPECT_EQ(g_seen, expected);
  EXPECT_EQ(g_seen[0], expected[0]);
  const present_event& e = present_ring[(present_ring_seq - 1) % PRESENT_RING_SIZE];
  EXPECT_EQ(e.kind, 2);
  EXPECT_EQ(e.width, 320);
  EXPECT_EQ(e.present_width, wide_w);
  // The widescreen fields come from the engine's snapshot.
  EXPECT_EQ(e.frame, static_cast<u32>(host_frame_count));
  EXPECT_EQ(e.margin, std::max(ws_cull_margin(), 0));
  EXPECT_EQ(e.ws_state[1], 0) << "not suspended";
  EXPECT_EQ(e.flag, 1) << "no game-state gate configured";
  // Held at 4:3 before game entry: plain, the displayed width.
  display_aspect_boot_lock = 1;
  ASSERT_TRUE(present_frame());
  EXPECT_EQ(g_seen_w, 320);
  EXPECT_EQ(present_ring[(present_ring_seq - 1) % PRESENT_RING_SIZE].kind, 1);
  // SetUp() calls neither of these, so the wide state is put back here for the tests that follow.
  renderer_set_native_wide(0, 0);
  ws_engine_reset();
}

TEST_F(present_route_test, a_switched_off_display_shows_one_black_frame) {
  show_pattern();
  ASSERT_TRUE(present_frame());
  gpu_gp1_write(0x03000001u);  // display off
  EXPECT_TRUE(present_frame()) << "one black frame";
  for (u32 p : output()) ASSERT_EQ(p & 0xFFFFFFu, 0u);
  EXPECT_FALSE(present_frame()) << "not re-presented while off";
  EXPECT_FALSE(present_frame());
  present_invalidate();
  EXPECT_TRUE(present_frame()) << "a state load re-blanks";
  gpu_gp1_write(0x03000000u);
  EXPECT_TRUE(present_frame());
  // Only the first and the last present carried a picture; the two black frames between them did
  // not reach the observer. The event before the newest is the second black frame, kind 0.
  EXPECT_EQ(g_observed, 2);
  EXPECT_EQ(present_ring[(present_ring_seq - 2) % PRESENT_RING_SIZE].kind, 0);
}

// A window without its 2D renderer gets the software present's renderer,
// texture and buffer on the first frame that presents through it: a black
// frame of a switched-off display, and a picture.
TEST_F(present_route_test, a_window_without_a_renderer_gets_one_when_presenting) {
  host_window* bare = host_window_create("present route test (bare)", 640, 480, HOST_WINDOW_HIDDEN);
  ASSERT_NE(bare, nullptr) << host_sdl_error();
  for (bool blank : {true, false}) {
    present_route_reset();
    window_attach(bare, nullptr);
    show_pattern();
    if (blank) gpu_gp1_write(0x03000001u);  // display off
    EXPECT_TRUE(present_frame()) << (blank ? "black frame" : "picture");
    host_renderer* made = window_present_renderer();
    ASSERT_NE(made, nullptr);
    i32 tw = 0, th = 0;
    host_renderer_texture_size(made, &tw, &th);
    EXPECT_GE(tw, 640);
    EXPECT_GE(th, 576) << "the texture covers 640 x 576 at 1x";
    EXPECT_EQ(sw_present_logical_width(), 640);
    EXPECT_EQ(g_observed, blank ? 0 : 1);
    // The renderer was made by the present code, but the test destroys it, after detaching it so
    // that no later present uses it.
    window_attach(bare, nullptr);
    host_renderer_destroy(made);
    g_observed = 0;
  }
  // The shared window goes back in before the bare one is destroyed, so the attached window stays
  // valid.
  window_attach(s_window, s_renderer);
  host_window_destroy(bare);
}

TEST_F(present_route_test, a_24bit_display_is_converted_line_by_line) {
  gpu_gp1_write(0x03000000u);
  gpu_gp1_write(0x08000011u);  // 320 wide, 24-bit
  gpu_gp1_write(0x06000000u | (0xC60u << 12) | 0x260u);
  gpu_gp1_write(0x07000000u | (256u << 10) | 16u);
  gpu_gp1_write(0x05000000u);
  // A 24-bit pixel takes 3 bytes, so a line of 320 pixels is 960 bytes, or 480 of the 16-bit VRAM
  // cells.
  for (u32 y = 0; y < 240; ++y)
    for (u32 x = 0; x < 480; ++x) gpu_vram.px[y][x] = static_cast<u16>(x * 131 + y * 7);
  ASSERT_TRUE(present_frame());
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  ASSERT_EQ(g_seen_w, 320);
  ASSERT_EQ(g_seen_h, d.frame_height);
  std::vector<u32> line(320);
  for (i32 y = 0; y < d.height; ++y) {
    gpu_display_line_24bit(&d, y, line.data(), 320);
    ASSERT_EQ(0, std::memcmp(line.data(), g_seen.data() + static_cast<size_t>(y) * 320, 320 * 4)) << y;
  }
}

TEST_F(present_route_test, the_third_slow_present_drops_vsync_and_two_do_not) {
  window_attach(s_window, nullptr);  // the drop itself, without a driver's answer
  // Only presents above 250 ms count, so this one does not. 251, 400 and 251 do, and the third of
  // them returns true; the 300 afterwards is still counted, which makes 4 in all.
  EXPECT_FALSE(present_note_duration(250)) << "250 ms is not slow";
  EXPECT_FALSE(present_note_duration(251));
  EXPECT_FALSE(present_note_duration(400));
  EXPECT_FALSE(present_pacing.vsync_dropped) << "two slow presents keep vsync";
  EXPECT_TRUE(present_note_duration(251));
  EXPECT_TRUE(present_pacing.vsync_dropped);
  EXPECT_FALSE(present_note_duration(300)) << "dropped once";
  EXPECT_EQ(present_slow_count(), 4u);
}

TEST_F(present_route_test, output_rectangles) {
  // The picture is fitted by aspect and centred: 720 lines at 4:3 are 960 wide, leaving (1280 -
  // 960) / 2 = 160 at the side. In the shrunk case 120 of 240 lines use half the height, 240,
  // centred at 120.
  struct {
    i32 w, h;
    bool plain;
    i32 lines;
    u32 num, den;
    present_rect r;
  } cases[] = {
      {640, 480, true, 240, 4, 3, {0, 0, 640, 480}},
      {1280, 720, true, 240, 4, 3, {160, 0, 960, 720}},
      {1280, 720, false, 240, 16, 9, {0, 0, 1280, 720}},
      {640, 480, false, 240, 16, 9, {0, 60, 640, 360}},
      {640, 480, true, 120, 4, 3, {0, 120, 640, 240}},  // short plain frame shrinks
      {640, 480, true, 200, 4, 3, {0, 0, 640, 480}},
  };
  for (auto c : cases) {
    display_aspect = {c.num, c.den};
    const present_rect r = present_output_rect(c.w, c.h, c.plain, c.lines);
    EXPECT_EQ(r.x, c.r.x);
    EXPECT_EQ(r.y, c.r.y);
    EXPECT_EQ(r.w, c.r.w);
    EXPECT_EQ(r.h, c.r.h) << c.w << "x" << c.h << " " << c.lines;
  }
}

TEST_F(present_route_test, the_present_buffer_grows_and_reports_failure) {
  EXPECT_TRUE(present_buffer_reserve(1000));
  testing::internal::CaptureStderr();
  // 2^63 - 1 is more than can be allocated. The failure must leave the earlier buffer in place,
  // which the present below then uses.
  EXPECT_FALSE(present_buffer_reserve(~0ull >> 1));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("tarnwick: failed to allocate"), std::string::npos);
  show_pattern();
  EXPECT_TRUE(present_frame()) << "the old buffer stays usable";
}

TEST_F(present_route_test, a_screenshot_request_is_written_as_a_png_of_the_output) {
  tw_test::scratch_dir scratch("present_shot");
  const std::string dir = scratch.path().string();
  present_shot_set_folder(dir);
  ASSERT_TRUE(present_shot_request("frame.png"));
  const u32 before = present_shot_count();
  show_pattern();
  ASSERT_TRUE(present_frame());
  EXPECT_EQ(present_shot_count(), before + 1);
  EXPECT_EQ(present_shot_result(), 1);
  // 921600 bytes is the raw RGB size of 640 x 480. The check holds as long as the PNG is not
  // compressed below this; a smaller encoding would fail it.
  EXPECT_GT(std::filesystem::file_size(dir + "/frame.png"), 640u * 480u * 3u);
  present_shot_set_folder("screenshots");
}

}  // namespace

namespace {

// There is no fixture here, so the test resets the route and settings itself. Smoothing changes
// the buffer in place and remembers the last frame, so f is refilled before a call and the order
// of the calls is part of the test.
TEST(present_smoothing, blends_only_the_frame_after_a_repeat_and_never_a_cut) {
  present_route_reset();
  present_settings = present_route_settings{};
  present_settings.smooth60 = true;
  const i32 w = 64, h = 64;
  auto frame = [&](u32 value) { return std::vector<u32>(static_cast<size_t>(w) * h, 0xFF000000u | value); };
  std::vector<u32> a = frame(0x101010), b = frame(0x303030), c = frame(0xF0F0F0);
  std::vector<u32> f = a;
  present_smoothing(f.data(), w, h, true);  // first: stored
  EXPECT_EQ(f, a);
  f = b;
  present_smoothing(f.data(), w, h, true);  // a change after no repeat: unchanged
  EXPECT_EQ(f, b);
  f = b;
  present_smoothing(f.data(), w, h, true);  // a repeat: shown unchanged
  EXPECT_EQ(f, b);
  std::vector<u32> d = frame(0x505050);
  f = d;
  testing::internal::CaptureStdout();
  present_smoothing(f.data(), w, h, true);  // after a repeat: blended 50/50
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tarnwick: 60 FPS smoothing active (guest timing preserved)\n");
  // (0x30 + 0x50) / 2 = 0x40 in each colour channel, from the repeated b and the new d.
  EXPECT_EQ(f[0], 0xFF404040u);
  f = d;
  present_smoothing(f.data(), w, h, true);  // repeat again
  // The cut must follow a repeat; otherwise it would stay unblended simply because nothing was
  // repeated, and the test would not reach the cut check.
  f = c;
  present_smoothing(f.data(), w, h, true);  // a scene cut: every sample far off
  EXPECT_EQ(f, c);
  f = a;
  present_smoothing(f.data(), w, h, false);  // not eligible: history dropped
  EXPECT_EQ(f, a);
  present_settings.smooth60 = false;
}

}  // namespace
