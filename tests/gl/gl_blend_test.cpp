// Temporal blending on llvmpipe: the capture ring's texture order, captures
// refused while VR or a held flip is active, the composed mix of two
// captures over the output rectangle, the present loop running every due
// present with the phase as alpha (1.0 in hold mode), and the cadence line.
#include "gl/gl_startup.h"
#include "gl/present/gl_blend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl/present/gl_output.h"
#include "platform/host_sdl.h"
#include "present/interpolation.h"
#include "gl/present/present_gl.h"
#include "present/present_pacing.h"
#include "gl/present/present_path.h"
#include "gl/present/present_state.h"
#include "tests/gl/gl_fixture.h"

namespace {

// The window is 4:3 like the output, so at this size the picture covers the window without bars
// and window pixel (160, 120) is the centre of the picture.
constexpr i32 WW = 320, WH = 240;

// A fake cadence: `due` presents at phases 0.25, 0.5, ...
int g_due = 0, g_given = 0, g_finished = 0;
bool g_vr = false;
// Holds the rectangle of the latest finish call only. A test that composes more than once must
// check it before the next compose.
i32 g_finish_rect[4];
int cadence_update(u64, u64, double, double) { return 1; }
int cadence_phase(u64, u64* due, double* phase) {
  // The zero return is what ends the present loop, after g_due presents. g_given is never reset
  // here: a second run in the same test must set it back to 0 first, or the loop gets no phase at
  // all.
  if (g_given >= g_due) return 0;
  ++g_given;
  *due = 0;
  *phase = 0.25 * g_given;
  return 1;
}
// Stands in for the end of a composed present: it counts the calls and keeps the output rectangle,
// so a test can tell how many presents were made and where the last one went.
void finish(i32, i32, i32 x, i32 y, i32 w, i32 h) {
  ++g_finished;
  g_finish_rect[0] = x, g_finish_rect[1] = y, g_finish_rect[2] = w, g_finish_rect[3] = h;
}
bool vr() { return g_vr; }

// Fixture for blending into a window-sized framebuffer. SetUp switches blending on and installs
// only the VR and finish hooks; a test that runs the present loop adds the cadence hooks itself,
// and the one that wants the timed line adds a clock too. Config, hooks and the g_ counters are
// globals shared by all cases, so both ends of a case reset config and hooks.
class Blend : public tw_test::GlRendererOnWindow {
 protected:
  void SetUp() override {
    GlRendererOnWindow::SetUp();
    // A skip raised in the base SetUp only returns from that function, so it has to be asked for
    // here; going on would call window_up without a renderer.
    if (IsSkipped()) return;
    ASSERT_TRUE(window_up(WW, WH));
    gl_blend_config = gl_blend_settings{};
    gl_blend_config.on = true;
    gl_blend_hooks = gl_blend_services{};
    gl_blend_hooks.vr_active = vr;
    gl_blend_hooks.finish = finish;
    g_due = g_given = g_finished = 0;
    g_vr = false;
  }
  void TearDown() override {
    gl_blend_config = gl_blend_settings{};
    gl_blend_hooks = gl_blend_services{};
    GlRendererOnWindow::TearDown();
  }
  // Fills VRAM (0, 0, 64, 48) of the surface with one colour.
  void paint(float r, float g, float b) {
    fill_surface(0, 0, 64, 48, r, g, b);
  }
  // Captures the 64 x 48 corner that paint fills, and returns 1 when a capture was taken, 0 when
  // it was refused.
  i32 capture() {
    return gl_blend_capture_frame(gl_rs.vram_target.fbo, 0, 0, 64, 48, false, true, false, 0, 0, true);
  }
  // Reads one RGBA pixel of the fixture's window framebuffer, not of the VRAM surface, so it shows
  // what a compose has drawn. The read binding is put back to 0 afterwards.
  std::vector<u8> pixel(i32 x, i32 y) {
    std::vector<u8> px(4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, window_.fbo);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px;
  }
};

TEST_F(Blend, CapturesAlternateBetweenTheFirstTwoTextures) {
  std::vector<i32> written;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(capture(), 1);
    // last_written is an index into the ring, not a texture name. Each capture must go to the
    // texture that does not hold the newest image, so that the two latest captures are both there
    // to mix.
    written.push_back(gl_blend.last_written);
  }
  EXPECT_EQ(written, (std::vector<i32>{0, 1, 0, 1}));
  EXPECT_EQ(gl_blend.count, 2);
  EXPECT_EQ(gl_blend.w, 64);
  EXPECT_EQ(gl_blend.h, 48);
  // A size change starts over at texture 0.
  ASSERT_EQ(gl_blend_capture_frame(gl_rs.vram_target.fbo, 0, 0, 32, 48, false, true, false, 0, 0, true), 1);
  EXPECT_EQ(gl_blend.last_written, 0);
  EXPECT_EQ(gl_blend.count, 1);
}

TEST_F(Blend, NothingIsCapturedOffWhileHeldOrInVrOrFromNothing) {
  // Each refusal is tried alone: the condition is set, checked and cleared before the next one.
  // Otherwise a later 0 could come from an earlier condition.
  gl_blend_config.held_off = true;
  EXPECT_EQ(capture(), 0);
  gl_blend_config.held_off = false;
  g_vr = true;
  EXPECT_EQ(capture(), 0);
  g_vr = false;
  // Framebuffer 0 and a width of 0 are both refused as sources, although blending is on and
  // nothing is held here.
  EXPECT_EQ(gl_blend_capture_frame(0, 0, 0, 64, 48, false, true, false, 0, 0, true), 0);
  EXPECT_EQ(gl_blend_capture_frame(gl_rs.vram_target.fbo, 0, 0, 0, 48, false, true, false, 0, 0, true), 0);
  gl_blend_config.on = false;
  EXPECT_EQ(capture(), 0);
  // The refused calls must not have touched the counter either, since the cadence rates are made
  // from such counts.
  EXPECT_EQ(gl_blend.captures, 0u);
}

TEST_F(Blend, TheCompositionMixesTheTwoCapturesOverTheOutputRectangle) {
  paint(1.0f, 0.0f, 0.0f);
  ASSERT_EQ(capture(), 1);
  paint(0.0f, 0.0f, 1.0f);
  ASSERT_EQ(capture(), 1);
  // Wider than 4:3: black bars left and right.
  ASSERT_TRUE(window_up(400, 240));
  // previous and newest are indices into blend_ring. Both captures were made while the window was
  // 320 x 240, so this also needs the ring to outlive a change of window size.
  const u32 prev = gl_rs.blend_ring[gl_blend.previous], curr = gl_rs.blend_ring[gl_blend.newest];
  ASSERT_EQ(gl_present_compose(prev, curr, 0.5f, 0), 1);
  const std::vector<u8> mid = pixel(200, 120);
  // Half of red and half of blue give 127.5 in each channel, which may round to 127 or 128, hence
  // the tolerance of 1.
  EXPECT_NEAR(mid[0], 128, 1);
  EXPECT_EQ(mid[1], 0);
  EXPECT_NEAR(mid[2], 128, 1);
  EXPECT_EQ(pixel(10, 120), (std::vector<u8>{0, 0, 0, 255})) << "outside the 320 x 240 output";
  // At height 240 a 4:3 picture is 320 wide, and (400 - 320) / 2 leaves a bar of 40 on each side.
  // Pixel x = 10 lies in the left bar, x = 200 in the middle of the picture.
  EXPECT_EQ(g_finish_rect[0], 40);
  EXPECT_EQ(g_finish_rect[2], 320);
  // Phase 1.0 weighs the newer capture fully, so blue reaches 255 exactly and no tolerance is
  // needed.
  ASSERT_EQ(gl_present_compose(prev, curr, 1.0f, 0), 1);
  EXPECT_EQ(pixel(200, 120)[2], 255);
  EXPECT_EQ(g_finished, 2);
  // A held flip stops composing as well as capturing, even with two good textures at hand.
  gl_blend_config.held_off = true;
  EXPECT_EQ(gl_present_compose(prev, curr, 0.5f, 0), 0);
}

TEST_F(Blend, TheLoopRunsEveryDuePresentWithThePhaseOrHoldsTheNewest) {
  gl_blend_hooks.cadence_update = cadence_update;
  gl_blend_hooks.cadence_phase = cadence_phase;
  paint(1.0f, 0.0f, 0.0f);
  ASSERT_EQ(capture(), 1);
  paint(0.0f, 0.0f, 1.0f);
  ASSERT_EQ(capture(), 1);
  g_due = 2;  // phases 0.25 and 0.5: the last one shows the midpoint
  // One call makes both presents. Each draws over the one before, so the pixel read below belongs
  // to phase 0.5, while g_finished shows that phase 0.25 was presented too.
  gl_blend_capture_dump();
  EXPECT_EQ(g_finished, 2);
  EXPECT_NEAR(pixel(160, 120)[2], 128, 1);
  // g_given is still 2 from the first run. Without this reset 2 >= 1 would end the loop before any
  // present.
  g_given = 0;
  g_due = 1;
  // The phase handed out is 0.25 again, which would mix to mostly red. Pure blue therefore proves
  // that hold mode ignores the phase.
  gl_blend_config.type = 2;  // hold: the newest capture unmixed
  gl_blend_capture_dump();
  EXPECT_EQ(g_finished, 3);
  EXPECT_EQ(pixel(160, 120)[2], 255);
  EXPECT_EQ(pixel(160, 120)[0], 0);
}

TEST(BlendCadence, TheLineGivesRatesPerSecond) {
  char line[160];
  // The counts are divided by the seconds: 300 / 5.0 = 60 captures and 600 / 5.0 = 120 presents.
  gl_blend_cadence_line(line, sizeof line, 300, 600, 5.0);
  EXPECT_STREQ(line, "tarnwick: GL temporal-blend cadence: 60.00 captures/s, 120.00 presents/s (single context)\n");
}

// A clock that moves 100 us at every read, so waits end by themselves.
u64 g_ticks = 0;
u64 fake_now() { return g_ticks += 100; }
u64 fake_frequency() { return 1000000; }
// Sleeping moves no time. A wait still ends because its loop reads fake_now, and each read adds
// 100 ticks of a 1 MHz clock.
void fake_sleep(u32) {}
const present_clock_ops k_fake_clock = {fake_now, fake_frequency, fake_sleep};

void paint_target(float r, float g, float b) {
  glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.vram_target.fbo);
  // glClear obeys the scissor, so a scissor left on by earlier drawing would leave part of the
  // surface in its old colour.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(r, g, b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST(BlendWindowed, EachGuestFrameBecomesTwoComposedPresentsAtTwiceItsRate) {
  // ctest runs this case only under the X server xvfb-run starts for it.
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run it through ctest, which starts one";
  ASSERT_TRUE(host_sdl_init_video(false)) << host_sdl_error();
  host_window* window = host_window_create("blend", 320, 240, HOST_WINDOW_OPENGL);
  ASSERT_NE(window, nullptr) << host_sdl_error();
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(gl_renderer_create(window), 1);
  present_gl_register();
  present_set_clock(&k_fake_clock);
  // 120 presents per second for 60 guest frames per second make two presents per frame, at phases
  // 1/2 and 2/2.
  set_interpolation(1, 120.0, 120.0, 60.0, 0);
  ::testing::internal::GetCapturedStdout();
  // present_state is global and may already have counted presents, so the test compares with this
  // starting value.
  const u64 presents = present_state.presents;
  paint_target(1.0f, 0.0f, 0.0f);
  // Only one capture exists after this first frame, yet both of its presents must be composed.
  ASSERT_EQ(gl_present_oversize(0, 0, 320, 240, false, true), 1);
  EXPECT_EQ(gl_blend.captures, 1u);
  EXPECT_EQ(gl_blend.composed, 2u) << "phases 0.5 and 1.0 of the first frame";
  paint_target(0.0f, 0.0f, 1.0f);
  ASSERT_EQ(gl_present_oversize(0, 0, 320, 240, false, true), 1);
  EXPECT_EQ(gl_blend.captures, 2u);
  EXPECT_EQ(gl_blend.last_written, 1);
  EXPECT_EQ(gl_blend.composed, 4u);
  EXPECT_EQ(present_state.presents, presents + 4);
  // The last present of the frame is the newest capture (phase 1.0).
  u8 px[4] = {};
  glReadPixels(160, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[2], 255);
  ::testing::internal::CaptureStdout();
  // Interpolation goes off and the real clock comes back while the renderer still exists. After
  // that the order is the reverse of the setup: presenter, renderer, window, SDL.
  set_interpolation(0, 120.0, 0.0, 60.0, 0);
  ::testing::internal::GetCapturedStdout();
  present_set_clock(nullptr);
  present_gl_unregister();
  gl_renderer_teardown();
  host_window_destroy(window);
  host_sdl_quit();
}

TEST_F(Blend, TheCadenceLineComesEveryFiveSecondsOnlyWhenAskedFor) {
  gl_blend_hooks.cadence_update = cadence_update;
  gl_blend_hooks.cadence_phase = cadence_phase;
  gl_blend_hooks.now = fake_now;
  gl_blend_hooks.frequency = fake_frequency;
  // g_due stays 0 in this case, so the loop makes no presents; the line depends on elapsed time
  // and the switch alone.
  ASSERT_EQ(capture(), 1);
  for (bool diag : {false, true}) {
    gl_blend_config.diag = diag;
    std::string out;
    for (int i = 0; i < 3; ++i) {
      // Three steps of 3 s make 9 s in each pass, which crosses the five-second mark at least
      // once. With diag off the same time passes and nothing may be printed.
      g_ticks += 3000000;  // 3 s between frames
      // Flushed before the capture so that older buffered text does not land in it, and again
      // afterwards so that the line itself is not left in the buffer.
      std::fflush(stdout);
      ::testing::internal::CaptureStdout();
      gl_blend_capture_dump();
      std::fflush(stdout);
      out += ::testing::internal::GetCapturedStdout();
    }
    if (!diag)
      EXPECT_EQ(out, "") << "no line while the switch is off";
    else
      EXPECT_NE(out.find("tarnwick: GL temporal-blend cadence: "), std::string::npos) << out;
  }
}

}  // namespace
