// The presents over a recording fake of the renderer's passes: what each
// present draws and counts, the skip of unchanged oversize and wide
// presents (unless invalidated within the last eight), the bezel only when
// the picture leaves room, hold-last before and after a present, and the
// pending scale change applied after a skipped present.
#include "gl/present/present_path.h"

#include <gtest/gtest.h>

#include "diag/gpu_timeline.h"
#include <stdlib.h>

#include <string>
#include <vector>

#include "diag/recorders.h"
#include "gl/present/present_shot_handoff.h"
#include "present/interpolation.h"
#include "gl/present/present_backend.h"
#include "gl/present/present_commands.h"
#include "gl/present/present_dirty.h"
#include "gl/present/present_shots.h"
#include "gl/present/present_state.h"
#include "gl/present/present_finish.h"
#include "gl/present/present_overlays.h"
#include "gl/thread/gl_display_frame.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/env_switch_set.h"
#include "tests/support/port_display_set.h"

namespace {
// The pass lambdas and the backend functions below capture nothing, so what they answer and what
// they log goes through one global instance of this struct. SetUp replaces that instance whole, so
// sizes, answers and logged calls do not leak from one test into the next.
struct fake {
  i32 w = 1920, h = 1080;
  bool ready = true;
  bool blend = false;
  // Width reported for a wide picture at origin x 64. Other origins get 0, which
  // gl_present_oversize_wide takes as having no target to show.
  i32 wide = 0;
  std::vector<std::string> calls;
  present_box last_image{};
  present_cpu_layout last_cpu{};
  i32 switched = 0;
};
fake g;
bool f_size(i32* w, i32* h) {
  *w = g.w;
  *h = g.h;
  return true;
}
// The swap is logged in the same list as the passes, so one expected string checks both what was
// drawn and that the swap came last.
void f_swap() { g.calls.push_back("swap"); }
const present_backend k_backend = {.drawable_size = f_size,
                                   .read_rgb = nullptr,
                                   .read_pixel = nullptr,
                                   .error_code = nullptr,
                                   .post_effects = nullptr,
                                   .xr_wants_frames = nullptr,
                                   .swap = f_swap,
                                   .frame_number = nullptr};
// Drawing passes log one word and, where they get a box or layout, keep the last one in g. The
// queries (ready, blend_take, wide_width) log nothing, and flush logs its first argument alone. A
// new pass that draws has to log too, or the expected strings cannot notice it.
const present_gl_passes k_passes = {
    .ready = [] { return g.ready; },
    .flush = [](i32 a, i32) { g.calls.push_back("flush " + std::to_string(a)); },
    .clear = [] { g.calls.push_back("clear"); },
    .draw_bezel = [] { g.calls.push_back("bezel"); },
    .blend_take = [](i32, i32, i32, i32, bool, bool, bool, i32) { return g.blend; },
    .draw_area =
        [](i32, i32, i32, i32, bool, present_box image) {
          g.calls.push_back("area");
          g.last_image = image;
        },
    .wide_width = [](i32 x) { return x == 64 ? g.wide : 0; },
    .draw_wide =
        [](i32, i32, i32, bool, present_box image) {
          g.calls.push_back("wide");
          g.last_image = image;
        },
    .draw_cpu =
        [](const u32*, i32, i32, bool, const present_cpu_layout& l) {
          g.calls.push_back("cpu");
          g.last_cpu = l;
        },
    .capture = [] { g.calls.push_back("capture"); },
    .draw_capture =
        [](present_box image, bool, bool) {
          g.calls.push_back("hold");
          g.last_image = image;
        },
    .switch_scale =
        [](i32 s) {
          // The answer is 40 plus the scale, so a present that applied a change is told from one
          // that returned a plain 1: scale 3 gives 43.
          g.switched = s;
          return 40 + s;
        },
};

class present_path_test : public ::testing::Test {
 protected:
  void SetUp() override {
    g = fake{};
    port_display_set("fill", nullptr);
    port_display_set("aspect", nullptr);
    // The schedule switch has to be gone before present_shots_reset below, because the reset is
    // what makes a changed switch take effect. In the other order a schedule left in the
    // environment could make a shot due and force a draw where a test expects a skip.
    switch_unsetenv("PSX_PRESENT_SHOT_AT");
    present_display_aspect = {4, 3};
    present_state_reset();
    present_shots_reset();
    present_set_backend(&k_backend);
    present_set_gl_passes(&k_passes);
    // Keeps what the presents print out of the test output. GoogleTest allows one stdout capture
    // at a time, so TearDown has to end this one before the next SetUp starts another.
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    testing::internal::GetCapturedStdout();
    present_set_gl_passes(nullptr);
    present_set_backend(nullptr);
    present_state_reset();
  }
  // Joins the log with commas and empties it, so an expectation covers just what happened since
  // the previous call. Tests also call it for the emptying alone, to drop the log of a preparing
  // present.
  std::string calls() {
    std::string s;
    for (const std::string& c : g.calls) s += (s.empty() ? "" : ",") + c;
    g.calls.clear();
    return s;
  }
};
}  // namespace

TEST_F(present_path_test, cpu_image_and_blank_presents) {
  std::vector<u32> px(320 * 160);
  const u32 resets = interpolation_blend.resets;
  gl_present(px.data(), 320, 160, false, true, 0);
  EXPECT_EQ(calls(), "clear,cpu,capture,swap");
  EXPECT_EQ(interpolation_blend.resets, resets + 1) << "a CPU image never blends";
  // The picture takes 720 of the 1080 rows, which is 160 / 240 of the height. The 360 rows left
  // over are split evenly, so it starts at row 180.
  EXPECT_EQ(g.last_cpu.rect.y, 180);
  EXPECT_EQ(g.last_cpu.rect.h, 720);
  EXPECT_EQ(present_state.last_path, PRESENT_PATH_CPU);
  EXPECT_EQ(present_state.last_present_kind, PRESENT_CAPTURE_WINDOW);
  present_blank_frame();
  EXPECT_EQ(calls(), "clear,capture,swap");
  EXPECT_EQ(present_state.last_path, PRESENT_PATH_BLANK);
  EXPECT_EQ(present_state.presents, 2u);
  present_probe_record r{};
  // Record 1 belongs to the second of the two presents. A blank present has no picture of its own,
  // and its record carries the full drawable width.
  ASSERT_TRUE(present_probe_get(1, &r));
  EXPECT_EQ(r.path, PRESENT_PATH_BLANK);
  EXPECT_EQ(r.img_w, 1920);
}

TEST_F(present_path_test, hold_last_needs_an_earlier_present) {
  // SetUp has reset the state, so there is no captured picture yet. The 0 tells the caller that
  // nothing was shown, not even a cleared window.
  EXPECT_EQ(present_hold_last(), 0);
  EXPECT_EQ(calls(), "") << "draws nothing";
  std::vector<u32> px(320 * 240);
  gl_present(px.data(), 320, 240, false, true, 0);
  calls();
  g.w = 1280;
  g.h = 1080;  // the window changed: the capture keeps its own aspect
  EXPECT_EQ(present_hold_last(), 1);
  EXPECT_EQ(calls(), "clear,hold,swap");
  EXPECT_EQ(g.last_image.x, 0);
  // The capture holds the whole 1920 x 1080 drawable, so it is fitted as 16:9: 1280 * 1080 / 1920
  // = 720 rows. Fitting it by the 4:3 display aspect would give 960 rows and stretch it.
  EXPECT_EQ(g.last_image.w, 1280);
  EXPECT_EQ(g.last_image.h, 720);
  EXPECT_EQ(present_state.last_path, PRESENT_PATH_CPU) << "the last path stays";
  // The held present is on the GPU timeline as path 4 with 0.
  gpu_timeline_record r{};
  // The fixture does not reset the timeline, so earlier tests may have left records. The newest
  // one is therefore found from the total and not at a fixed index.
  ASSERT_GT(gpu_timeline_total(), 0u);
  ASSERT_EQ(gpu_timeline_read(gpu_timeline_total() - 1, &r), 1);
  EXPECT_EQ(r.kind, GPU_TIMELINE_PRESENT);
  EXPECT_EQ(r.a, GPU_PRESENT_HELD);
  EXPECT_EQ(r.b, 0u);
}

TEST_F(present_path_test, an_equal_second_oversize_present_is_skipped) {
  // Marks everything as changed so that the first present draws whatever the dirty state left by
  // earlier tests. The skip checked next then rests on this present alone.
  present_dirty_mark_all();
  EXPECT_EQ(gl_present_oversize(0, 0, 320, 240, false, true), 1);
  EXPECT_EQ(calls(), "flush 10049,clear,bezel,area,capture,swap");
  // A skipped present still returns 1, so the caller cannot tell it from a drawn one. The flush
  // runs before the decision to skip, which is why it is still in the log.
  EXPECT_EQ(gl_present_oversize(0, 0, 320, 240, false, true), 1);
  EXPECT_EQ(calls(), "flush 10049") << "skipped";
  EXPECT_EQ(present_state.skipped, 1u);
  // A VRAM write under the rectangle: drawn again.
  present_dirty_mark(100, 100, 1, 1);
  // The marked pixel at 100,100 lies inside the 320 x 240 rectangle at 0,0, and one changed pixel
  // is enough to have the whole present drawn again.
  gl_present_oversize(0, 0, 320, 240, false, true);
  EXPECT_EQ(calls(), "flush 10049,clear,bezel,area,capture,swap");
  // invalidate_present: the next eight draw.
  invalidate_present();
  // Nothing changes during these eight presents, so the invalidation alone has them drawn.
  // Together with the ninth present below, the loop pins the count at exactly eight: a shorter run
  // fails here, a longer one fails there.
  for (int i = 0; i < 8; ++i) {
    gl_present_oversize(0, 0, 320, 240, false, true);
    EXPECT_NE(calls(), "flush 10049") << i;
  }
  gl_present_oversize(0, 0, 320, 240, false, true);
  EXPECT_EQ(calls(), "flush 10049") << "the ninth is skipped";
  // A pending scale change is applied after the skipped present.
  present_request_scale(3);
  EXPECT_EQ(gl_present_oversize(0, 0, 320, 240, false, true), 43);
  EXPECT_EQ(g.switched, 3);
  // The three skips are the second present, the ninth after the invalidation and the one that
  // applied the scale. Applying a scale therefore does not turn a skipped present into a drawn
  // one.
  EXPECT_EQ(present_state.skipped, 3u);
}

// A screenshot due with a present (scheduled for this host frame) gets a
// drawn frame: the unchanged present is not skipped then.
TEST_F(present_path_test, an_unchanged_present_with_a_shot_due_is_drawn) {
  tw_test::scratch_dir dir("present_path_shot");
  present_shot_set_folder(dir.path().string());
  present_dirty_mark_all();
  gl_present_oversize(0, 0, 320, 240, false, true);
  calls();
  gl_present_oversize(0, 0, 320, 240, false, true);
  EXPECT_EQ(calls(), "flush 10049") << "skipped";
  // Lists the current host frame, which makes the shot due at the very next present. The present
  // is otherwise equal to the one just skipped, so the shot is the one reason left to draw it.
  switch_setenv("PSX_PRESENT_SHOT_AT", std::to_string(host_frame_count).c_str(), 1);
  present_shots_reset();
  gl_present_oversize(0, 0, 320, 240, false, true);
  EXPECT_EQ(calls(), "flush 10049,clear,bezel,area,capture,swap");
  // k_backend has no read_rgb, so no picture can be read here. The check is that the request was
  // used up, not that a file was written.
  EXPECT_FALSE(present_shot_pending()) << "the shot was taken by the present";
  switch_unsetenv("PSX_PRESENT_SHOT_AT");
  // The switch is already unset, so this reset drops the schedule. The shot folder is global as
  // well and is put back below, because the scratch folder belongs to this test alone.
  present_shots_reset();
  present_shot_set_folder("screenshots");
}

TEST_F(present_path_test, bezel_only_when_the_picture_leaves_room_and_blending_shows_nothing) {
  // A 16:9 picture fills the 1920 x 1080 drawable. With the default 4:3 it would be 1440 wide and
  // leave 240 columns on either side for the clear and the bezel.
  port_display_set("aspect", "16:9");
  gl_present_oversize(0, 0, 320, 240, false, true);
  EXPECT_EQ(calls(), "flush 10049,area,capture,swap") << "covering: no clear, no bezel";
  port_display_set("aspect", nullptr);
  g.blend = true;
  const u64 presents = present_state.presents;
  gl_present_oversize(16, 0, 320, 240, true, true);
  EXPECT_EQ(calls(), "flush 10049,clear") << "blending takes the frame: shown by the blend composition";
  // The counter stays as it was because this call neither captures nor swaps: once blend_take
  // answers true, the frame is left to the blend composition. The kind is SOURCE here, where a
  // present drawn directly leaves WINDOW.
  EXPECT_EQ(present_state.presents, presents);
  EXPECT_EQ(present_state.last_present_kind, PRESENT_CAPTURE_SOURCE);
  EXPECT_EQ(present_state.capture_linear, 1);
  g.ready = false;
  // Readiness is asked before the flush, so a renderer that is not ready gets no call at all and
  // the present returns 0.
  EXPECT_EQ(gl_present_oversize(0, 0, 320, 240, false, true), 0);
  EXPECT_EQ(calls(), "");
}

TEST_F(present_path_test, wide_presents) {
  g.wide = 427;
  EXPECT_EQ(gl_present_oversize_wide(0, 0, 240, false), 0) << "no target shows origin 0";
  EXPECT_EQ(calls(), "");
  present_dirty_mark_all();
  EXPECT_EQ(gl_present_oversize_wide(64, 0, 240, false), 1);
  EXPECT_EQ(calls(), "flush 10253,clear,wide,capture,swap");
  // The caller passes no width. 427 is what wide_width answered for this origin, and the state
  // keeps that value.
  EXPECT_EQ(present_state.last_w, 427);
  EXPECT_EQ(gl_present_oversize_wide(64, 0, 240, false), 1);
  EXPECT_EQ(calls(), "flush 10253") << "skipped";
  // Column 1000 is beyond even 64 + 427 = 491, while row 10 is within rows 0 to 239. A test by
  // columns would skip the next present; comparing whole rows draws it.
  present_dirty_mark(1000, 10, 1, 1);  // outside the picture's columns, inside its rows
  gl_present_oversize_wide(64, 0, 240, false);
  EXPECT_EQ(calls(), "flush 10253,clear,wide,capture,swap") << "wide presents compare whole rows";
}

// ---- the host overlays the present's finish draws ----
namespace {
struct overlay_image {
  std::vector<u32> pixels;
  i32 w, h;
};
// f_overlay recognises an image by the address of its pixels, so these vectors must not be resized
// or reassigned while tests run.
overlay_image g_images[4] = {{std::vector<u32>(100 * 10), 100, 10},
                             {std::vector<u32>(50 * 40), 50, 40},
                             {std::vector<u32>(640 * 20), 640, 20},
                             {std::vector<u32>(640 * 480), 640, 480}};
bool g_shown[4] = {};
int g_asked = 0;
// A provider gets no argument that says which overlay is asked for, so the slot is a template
// parameter and each slot has its own function. When its image is not shown it returns 0 and
// leaves the outputs untouched.
template <int I>
int provide(const u32** px, i32* w, i32* h) {
  // Counted before the shown test, so a provider that had nothing to show still counts as asked.
  // The record test relies on this when it expects 0.
  ++g_asked;
  if (!g_shown[I]) return 0;
  *px = g_images[I].pixels.data();
  *w = g_images[I].w;
  *h = g_images[I].h;
  return 1;
}
void f_overlay(const u32* px, i32 w, i32 h, present_box b) {
  // Stays -1 when the pixels are none of the four images, so a wrong or copied buffer appears in
  // the log as "overlay -1" and fails the comparison.
  int index = -1;
  for (int i = 0; i < 4; ++i)
    if (px == g_images[i].pixels.data()) index = i;
  g.calls.push_back("overlay " + std::to_string(index) + " " + std::to_string(w) + "x" + std::to_string(h) + " at " +
                    std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.w) + "x" +
                    std::to_string(b.h));
}

class present_overlays_test : public present_path_test {
 protected:
  void SetUp() override {
    present_path_test::SetUp();
    for (bool& s : g_shown) s = false;
    g_asked = 0;
    gl_overlays = gl_overlay_providers{nullptr, {provide<0>, provide<1>, provide<2>, provide<3>}, [] { return 1.0; },
                                       nullptr};
    present_set_overlay_draw(f_overlay);
  }
  void TearDown() override {
    present_set_overlay_draw(nullptr);
    gl_overlays = gl_overlay_providers{};
    // One test fills this record by hand. Left in place, from_record would keep later presents
    // from asking the providers.
    present_overlays = present_overlay_state{};
    present_path_test::TearDown();
  }
};
}  // namespace

// On a 1920 x 1080 drawable the overlay scale is 2 and the margin 16.
TEST_F(present_overlays_test, each_overlay_in_its_place_after_the_capture_and_before_the_swap) {
  // Image 1 is doubled to 100 x 80, so x is 1920 - 16 - 100 = 1804 and y is (1080 - 80) / 2 = 500.
  // Image 2 is 1080 * 20 / 480 = 45 rows high and ends at the lower edge, so y is 1080 - 45 =
  // 1035.
  struct row {
    int image;
    const char* drawn;
  } table[] = {
      {0, "overlay 0 100x10 at 16,16 200x20"},
      {1, "overlay 1 50x40 at 1804,500 100x80"},        // right at the margin, centred
      {2, "overlay 2 640x20 at 0,1035 1920x45"},        // 1080 * 20 / 480 lines, slid all the way in
      {3, "overlay 3 640x480 at 0,0 1920x1080"},        // the save-state menu over the whole drawable
  };
  std::vector<u32> px(320 * 240);
  for (const row& r : table) {
    SCOPED_TRACE(r.image);
    for (bool& s : g_shown) s = false;
    g_shown[r.image] = true;
    gl_present(px.data(), 320, 240, false, true, 0);
    EXPECT_EQ(calls(), std::string("clear,cpu,capture,") + r.drawn + ",swap");
  }
  // All four, in their order.
  for (bool& s : g_shown) s = true;
  present_blank_frame();
  EXPECT_EQ(calls(), std::string("clear,capture,") + table[0].drawn + "," + table[1].drawn + "," + table[2].drawn +
                         "," + table[3].drawn + ",swap");
  // No presenter drawing them: none.
  present_set_overlay_draw(nullptr);
  present_blank_frame();
  EXPECT_EQ(calls(), "clear,capture,swap");
}

// The menu's present while the game is held: the last picture again, the
// menu over it.
TEST_F(present_overlays_test, the_held_picture_gets_the_menu_over_it) {
  std::vector<u32> px(320 * 240);
  gl_present(px.data(), 320, 240, false, true, 0);
  calls();
  g_shown[3] = true;
  EXPECT_EQ(present_hold_last(), 1);
  // No capture is logged for a held present, and a normal one captures before its overlays. The
  // menu thus stays out of the kept picture, and closing it brings back the picture alone.
  EXPECT_EQ(calls(), "clear,hold,overlay 3 640x480 at 0,0 1920x1080,swap");
  g_shown[3] = false;  // closed: the picture alone
  EXPECT_EQ(present_hold_last(), 1);
  EXPECT_EQ(calls(), "clear,hold,swap");
}

// A present from a display-frame record draws the record's copies and asks
// no provider; its modal flag, not the live one, keeps an unchanged present
// from being skipped.
TEST_F(present_overlays_test, a_records_present_draws_the_records_images) {
  g_shown[0] = true;  // live, but not in the record
  present_overlays = present_overlay_state{};
  present_overlays.from_record = 1;
  // Points at the image itself and not at a copy, because f_overlay needs this address to report
  // index 3.
  present_overlays.pixels[3] = g_images[3].pixels.data();
  present_overlays.width[3] = 640;
  present_overlays.height[3] = 480;
  present_overlays.modal = 1;
  present_dirty_mark_all();
  EXPECT_EQ(gl_present_oversize(0, 0, 320, 240, false, true), 1);
  EXPECT_EQ(calls(), "flush 10049,clear,bezel,area,capture,overlay 3 640x480 at 0,0 1920x1080,swap");
  EXPECT_EQ(gl_present_oversize(0, 0, 320, 240, false, true), 1);
  EXPECT_EQ(calls(), "flush 10049,clear,bezel,area,capture,overlay 3 640x480 at 0,0 1920x1080,swap")
      << "the record's menu is open: not skipped";
  EXPECT_EQ(g_asked, 0);
  // The record's pixels stay set and only the flag is cleared. The skip that follows shows that
  // the flag, not the presence of an image, forces the draw.
  present_overlays.modal = 0;
  EXPECT_EQ(gl_present_oversize(0, 0, 320, 240, false, true), 1);
  EXPECT_EQ(calls(), "flush 10049") << "nothing open and nothing changed: skipped";
}
