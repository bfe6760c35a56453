// The present state: the probe's change log and ring, the counters and
// their take, the dirty tile mask with the upload split, the skip rule of
// oversize and wide presents, and invalidate_present.
#include "gl/present/present_state.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "present/interpolation.h"
#include "gl/present/present_backend.h"
#include "gl/present/present_commands.h"
#include "gl/present/present_dirty.h"
#include "gl/present/present_finish.h"
#include "tests/support/env_switch_set.h"

namespace {
// These tests drive the present functions directly and read their results from the global
// present_state, the captured standard output and fb, where the fake backend notes post effect
// calls instead of drawing. A logged present takes its drawable size from fb and its pixel and
// error code from the fake functions. Since this state is global, the fixture resets it around
// each test and installs the backend before the body runs. The skip tests play the renderer's part
// themselves: they record the last rectangle, clear the tiles and count the drawn present, in that
// order.
struct fake_backend {
  i32 w = 1920, h = 1080;
  std::vector<present_box> post;
  // Runs parallel to post: entry i of both vectors comes from the same call.
  std::vector<bool> post_from_blend;
};
fake_backend fb;
bool fake_size(i32* w, i32* h) {
  *w = fb.w;
  *h = fb.h;
  return true;
}
void fake_post(bool from_blend, present_box b) {
  fb.post.push_back(b);
  fb.post_from_blend.push_back(from_blend);
}
// The colour encodes the coordinates, cut to eight bits, so a test can tell which pixel was
// sampled.
bool fake_pixel(i32 x, i32 y, u8 rgb[3]) {
  rgb[0] = static_cast<u8>(x);
  rgb[1] = static_cast<u8>(y);
  rgb[2] = 7;
  return true;
}
// A fixed nonzero code, so a record that holds it shows the backend was asked.
u32 fake_error() { return 0x502; }
// The fixture does not reset this flag; a test that sets it has to clear it again.
bool xr_on = false;
const present_backend k_fake = {.drawable_size = fake_size,
                                .read_rgb = nullptr,
                                .read_pixel = fake_pixel,
                                .error_code = fake_error,
                                .post_effects = fake_post,
                                .xr_wants_frames = [] { return xr_on; },
                                .swap = nullptr,
                                .frame_number = nullptr};

class present_state_test : public ::testing::Test {
 protected:
  void SetUp() override {
    fb = fake_backend{};
    present_state_reset();
    present_set_backend(&k_fake);
    // The switch must be gone before the first logged present, because its value is then kept
    // until the next state reset.
    switch_unsetenv("PSX_GL_PRESENT_PROBE");
  }
  void TearDown() override {
    present_set_backend(nullptr);
    present_state_reset();
  }
};
}  // namespace

TEST_F(present_state_test, two_equal_presents_log_one_line) {
  testing::internal::CaptureStdout();
  present_probe_log(PRESENT_PATH_CPU, 0, 0, 320, 240, 240, 0, 1440, 1080);
  present_probe_log(PRESENT_PATH_CPU, 0, 0, 320, 240, 240, 0, 1440, 1080);
  present_probe_log(PRESENT_PATH_CPU, 0, 0, 640, 480, 240, 0, 1440, 1080);  // source size alone: no line
  present_probe_log(PRESENT_PATH_BLANK, 0, 0, 0, 0, 0, 0, 1920, 1080);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "VELDCRAFT_PRESENT path=2 source=320x240 drawable=1920x1080 image_rect=240,0,1440,1080\n"
            "VELDCRAFT_PRESENT path=3 source=0x0 drawable=1920x1080 image_rect=0,0,1920,1080\n");
  // The total counts every logged present, including the two that printed nothing.
  EXPECT_EQ(present_probe_total(), 4u);
  EXPECT_TRUE(fb.post.empty()) << "paths 2 and 3 run no post effects";
}

TEST_F(present_state_test, post_effects_run_for_oversize_wide_and_blend) {
  testing::internal::CaptureStdout();
  // The six paths give three post effect calls. They arrive in path order, so the last entry is
  // the blend's.
  for (i32 path : {0, 1, 2, 3, 4, 5}) present_probe_log(path, 0, 0, 320, 240, 10, 20, 30, 40);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(fb.post.size(), 3u);
  EXPECT_FALSE(fb.post_from_blend[0]);
  EXPECT_FALSE(fb.post_from_blend[1]);
  EXPECT_TRUE(fb.post_from_blend[2]);
  // The box is the image rectangle (width 30), not the 320 wide source.
  EXPECT_EQ(fb.post[2].w, 30);
}

TEST_F(present_state_test, ring_records_and_probe_reads) {
  testing::internal::CaptureStdout();
  present_probe_log(PRESENT_PATH_OVERSIZE, 16, 8, 320, 240, 240, 0, 1440, 1080);
  present_probe_record r{};
  ASSERT_TRUE(present_probe_get(0, &r));
  EXPECT_EQ(r.path, 0);
  EXPECT_EQ(r.src_x, 16);
  EXPECT_EQ(r.src_y, 8);
  EXPECT_EQ(r.img_w, 1440);
  EXPECT_EQ(r.rgb[0], 0) << "probing off: no pixel read";
  EXPECT_EQ(r.gl_error, 0);
  EXPECT_FALSE(present_probe_get(1, &r)) << "not written yet";
  // Probing is read once: a fresh state reads it again.
  present_state_reset();
  switch_setenv("PSX_GL_PRESENT_PROBE", "1", 1);
  present_probe_log(PRESENT_PATH_OVERSIZE, 0, 0, 320, 240, 240, 0, 1440, 1080);
  ASSERT_TRUE(present_probe_get(0, &r));
  // The sampled pixel is the centre of the image rectangle: x = 240 + 1440 / 2 = 960, stored as
  // 192, and y = 1080 / 2 = 540, stored as 28.
  EXPECT_EQ(r.rgb[0], static_cast<u8>(240 + 720));
  EXPECT_EQ(r.rgb[1], static_cast<u8>(540));
  EXPECT_EQ(r.gl_error, 0x502);
  // With the one after the reset this makes 5001 records, numbered 0 to 5000. The ring keeps the
  // newest 4096, so 905 is the oldest that can still be read.
  for (int i = 0; i < 5000; ++i) present_probe_log(PRESENT_PATH_OVERSIZE, 0, 0, 320, 240, 240, 0, 1440, 1080);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(present_probe_get(0, &r)) << "more than 4096 behind";
  EXPECT_TRUE(present_probe_get(5001 - 4096, &r));
  EXPECT_TRUE(present_probe_get(5000, &r));
}

TEST_F(present_state_test, xr_hand_off_is_noted_for_paths_below_four_and_cleared_by_the_finish) {
  testing::internal::CaptureStdout();
  xr_on = true;
  // The blend goes first, while nothing is pending, so the flag staying false can only come from
  // its path.
  present_probe_log(PRESENT_PATH_BLEND, 0, 0, 320, 240, 1, 2, 3, 4);
  EXPECT_FALSE(present_xr.pending) << "the composed blend is not handed off";
  present_probe_log(PRESENT_PATH_OVERSIZE, 0, 0, 320, 240, 1, 2, 3, 4);
  EXPECT_TRUE(present_xr.pending);
  EXPECT_EQ(present_xr.image.w, 3);
  present_finish();
  EXPECT_FALSE(present_xr.pending);
  xr_on = false;
  present_probe_log(PRESENT_PATH_OVERSIZE, 0, 0, 320, 240, 1, 2, 3, 4);
  EXPECT_FALSE(present_xr.pending);
  testing::internal::GetCapturedStdout();
}

TEST_F(present_state_test, the_second_take_reads_zeros) {
  present_count_drawn(PRESENT_PATH_CPU);
  present_count_drawn(PRESENT_PATH_CPU);
  present_state.skipped = 3;
  present_state.dirty_marks = 5;
  // Set after the two counted presents, because present_count_drawn lowers forced_redraw; set
  // before them, it would read 2.
  present_state.forced_redraw = 4;
  u64 skipped = 0, presents = 0, marks = 0;
  i32 forced = 0;
  present_probe_take(&skipped, &presents, &marks, &forced);
  EXPECT_EQ(skipped, 3u);
  EXPECT_EQ(presents, 2u);
  EXPECT_EQ(marks, 5u);
  EXPECT_EQ(forced, 4);
  present_probe_take(&skipped, &presents, &marks, &forced);
  EXPECT_EQ(skipped, 0u);
  EXPECT_EQ(presents, 0u);
  EXPECT_EQ(marks, 0u);
  EXPECT_EQ(forced, 4) << "forced_redraw is given, not cleared";
  // Each output pointer may be null.
  present_probe_take(nullptr, nullptr, nullptr, nullptr);
}

// A tile is 16x16 pixels, so the 1024x512 area is 32 mask rows of 64 bits, one bit per column. A
// rectangle is dirty if it touches a marked tile: 101 pixels from -100 end at pixel 0 and hit the
// first tile, while 50 end at -51 and miss it.
TEST_F(present_state_test, dirty_rectangles_by_tile) {
  struct row {
    i32 x, y, w, h, dirty;
  } rows[] = {
      {0, 0, 16, 16, 1},        // the marked tile
      {15, 15, 1, 1, 1},
      {16, 0, 16, 16, 0},       // the next column
      {0, 16, 16, 16, 0},
      {10, 10, 10, 10, 1},      // overlaps the tile
      {0, 0, 0, 16, 0},         // empty
      {1024, 0, 64, 64, 0},     // entirely outside
      {-100, -100, 101, 101, 1},
      {-100, -100, 50, 50, 0},
  };
  present_dirty_mark(0, 0, 16, 16);
  for (const row& r : rows) EXPECT_EQ(present_rect_dirty(r.x, r.y, r.w, r.h), r.dirty) << r.x << "," << r.y;
  present_note_upload(1008, 496, 100, 100);  // clipped to the last tile
  // Only the upload is counted here; the direct present_dirty_mark above leaves dirty_marks alone.
  EXPECT_EQ(present_state.dirty_marks, 1u);
  EXPECT_EQ(present_state.dirty_mask[31], 1ull << 63);
  present_dirty_clear(0, 0, 1024, 512);
  for (u64 row : present_state.dirty_mask) EXPECT_EQ(row, 0u);
  present_dirty_mark(100, 300, 1, 1);
  EXPECT_EQ(present_rows_dirty(270, 15), 0);
  EXPECT_EQ(present_rows_dirty(270, 20), 1) << "whole rows: any column";
  // Clearing a single line clears its whole tile row, in all columns.
  present_rows_clear(300, 1);
  EXPECT_EQ(present_rect_dirty(0, 0, 1024, 512), 0);
}

TEST_F(present_state_test, wrapped_vram_rectangle_splits_into_four_pieces) {
  present_vram_rect p[4];
  ASSERT_EQ(vram_dirty_pieces(1000, 500, 100, 20, p), 4);
  // Corners are inclusive. The width of 100 splits into 24 columns up to 1023 and 76 from 0; the
  // height of 20 splits into 12 lines up to 511 and 8 from 0.
  const present_vram_rect want[4] = {{1000, 500, 1023, 511}, {0, 500, 75, 511}, {1000, 0, 1023, 7}, {0, 0, 75, 7}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p[i].x0, want[i].x0) << i;
    EXPECT_EQ(p[i].y0, want[i].y0) << i;
    EXPECT_EQ(p[i].x1, want[i].x1) << i;
    EXPECT_EQ(p[i].y1, want[i].y1) << i;
  }
  EXPECT_EQ(vram_dirty_pieces(2048 + 10, 512 + 20, 5, 5, p), 1) << "x wraps at 1024, y at 512";
  EXPECT_EQ(p[0].x0, 10);
  EXPECT_EQ(p[0].y1, 24);
  EXPECT_EQ(vram_dirty_pieces(0, 0, 0, 5, p), 0);
  EXPECT_EQ(vram_dirty_pieces(1020, 0, 8, 512, p), 2);
  // Static, so that the lambda can reach it without a capture and still convert to a plain
  // function pointer. It outlives the test, hence the clear.
  static std::vector<present_vram_rect> marked;
  marked.clear();
  present_set_upload_marker([](i32 a, i32 b, i32 c, i32 d) { marked.push_back({a, b, c, d}); });
  vram_note_dirty_rect(1000, 500, 100, 20);
  present_set_upload_marker(nullptr);
  EXPECT_EQ(marked.size(), 4u);
}

TEST_F(present_state_test, an_equal_second_present_is_skipped_unless_invalidated_in_the_last_eight) {
  const present_skip_inputs none{};
  // A first oversize present draws and clears its tiles.
  present_dirty_mark_all();
  EXPECT_FALSE(present_unchanged(PRESENT_PATH_OVERSIZE, 0, 0, 320, 240, none));
  // present_unchanged only compares, so the test records the drawn path and rectangle itself.
  present_state.last_path = PRESENT_PATH_OVERSIZE;
  present_state.last_x = 0, present_state.last_y = 0, present_state.last_w = 320, present_state.last_h = 240;
  present_dirty_clear(0, 0, 320, 240);
  EXPECT_TRUE(present_unchanged(PRESENT_PATH_OVERSIZE, 0, 0, 320, 240, none));
  EXPECT_FALSE(present_unchanged(PRESENT_PATH_OVERSIZE, 0, 0, 320, 239, none)) << "another rectangle";
  EXPECT_FALSE(present_unchanged(PRESENT_PATH_WIDE, 0, 0, 320, 240, none)) << "another path";
  for (int k = 0; k < 4; ++k) {
    present_skip_inputs in{};
    (k == 0 ? in.xr_wants_frames : k == 1 ? in.modal_overlay_open : k == 2 ? in.pacing_eligible : in.blend_needs_present) = true;
    EXPECT_FALSE(present_unchanged(PRESENT_PATH_OVERSIZE, 0, 0, 320, 240, in)) << k;
  }
  present_dirty_mark(300, 200, 1, 1);
  EXPECT_FALSE(present_unchanged(PRESENT_PATH_OVERSIZE, 0, 0, 320, 240, none)) << "a dirty tile";
  present_dirty_clear(0, 0, 1024, 512);
  // invalidate_present: eight presents draw in full.
  invalidate_present();
  EXPECT_EQ(present_state.forced_redraw, 8);
  EXPECT_EQ(present_state.last_path, PRESENT_PATH_NONE);
  for (int i = 0; i < 8; ++i) {
    EXPECT_FALSE(present_unchanged(PRESENT_PATH_OVERSIZE, 0, 0, 320, 240, none)) << i;
    // Invalidating made every tile dirty. Without this clear the ninth call would still find dirty
    // tiles and draw.
    present_dirty_clear(0, 0, 320, 240);
    // Takes one off forced_redraw. The path must also be back in last_path after the loop, or the
    // final call could not match.
    present_count_drawn(PRESENT_PATH_OVERSIZE);
  }
  EXPECT_EQ(present_state.forced_redraw, 0);
  EXPECT_TRUE(present_unchanged(PRESENT_PATH_OVERSIZE, 0, 0, 320, 240, none));
  // Wide presents compare whole tile rows.
  present_state.last_path = PRESENT_PATH_WIDE;
  present_dirty_mark(1000, 100, 1, 1);
  EXPECT_FALSE(present_unchanged(PRESENT_PATH_WIDE, 0, 0, 320, 240, none));
}

// Any one of the first three arguments being nonzero reports a change, and so does a size that
// differs from the previous one, here by a single line.
TEST_F(present_state_test, frame_changed_rule) {
  EXPECT_EQ(present_frame_changed(0, 0, 0, 320, 240, 320, 240), 0);
  EXPECT_EQ(present_frame_changed(1, 0, 0, 320, 240, 320, 240), 1);
  EXPECT_EQ(present_frame_changed(0, 1, 0, 320, 240, 320, 240), 1);
  EXPECT_EQ(present_frame_changed(0, 0, 1, 320, 240, 320, 240), 1);
  EXPECT_EQ(present_frame_changed(0, 0, 0, 320, 241, 320, 240), 1);
}

TEST_F(present_state_test, invalidate_resets_the_blend_state_and_capture) {
  present_state.last_present_kind = PRESENT_CAPTURE_WINDOW;
  // Read beforehand, so the check does not depend on where the counter starts.
  const u32 resets = interpolation_blend.resets;
  interpolation_blend.slots.slots = 3;
  invalidate_present();
  EXPECT_EQ(present_state.last_present_kind, PRESENT_CAPTURE_NONE);
  EXPECT_EQ(interpolation_blend.resets, resets + 1);
  EXPECT_EQ(interpolation_blend.slots.slots, 1);
  // The bottom right tile stands in for the whole mask.
  EXPECT_EQ(present_rect_dirty(1008, 496, 16, 16), 1) << "every tile dirty";
}
