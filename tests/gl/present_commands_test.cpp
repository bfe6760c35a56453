// The present side's commands: vram_diff over two images, the ablation
// mode, the raw read-back rectangle, the bezel without a renderer, the dual
// raster flag, the temporal blending settings with their lines, and on an
// OpenGL renderer the re-staging and upload flushes.
#include "gl/present/present_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "gl/draw/gl_direct.h"
#include "gl/draw/gl_vram_track.h"
#include "present/interpolation.h"
#include "gl/present/present_dirty.h"
#include "tests/gl/gl_fixture.h"

TEST(vram_diff, equal_images_give_one_with_empty_bounds) {
  std::vector<u16> gpu(1024 * 512, 0x1234), cpu(1024 * 512, 0x1234);
  vram_diff_result r{};
  // The result is one plus the number of samples taken, so equal images give 1 and a null image
  // gives 0. Empty bounds are inverted, with the minimum at the image size and the maximum at -1.
  EXPECT_EQ(vram_diff_images(gpu.data(), cpu.data(), &r), 1);
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(r.bounds[0], 1024);
  EXPECT_EQ(r.bounds[1], 512);
  EXPECT_EQ(r.bounds[2], -1);
  EXPECT_EQ(r.bounds[3], -1);
  EXPECT_EQ(vram_diff_images(nullptr, cpu.data(), &r), 0);
}

TEST(vram_diff, counts_bounds_and_samples_every_977th_difference) {
  std::vector<u16> gpu(1024 * 512, 0), cpu(1024 * 512, 0);
  // 3000 differences in rows 10.. from column 5.
  std::vector<std::pair<i32, i32>> at;
  // The differences fill columns 5 to 1004 of rows 10, 11 and 12. Each GPU word is i + 1, which is
  // never the CPU's 0 and also tells which difference it is, counted from 1 in row order.
  for (int i = 0; i < 3000; ++i) {
    const i32 x = 5 + i % 1000, y = 10 + i / 1000;
    gpu[static_cast<size_t>(y) * 1024 + x] = static_cast<u16>(i + 1);
    at.push_back({x, y});
  }
  vram_diff_result r{};
  EXPECT_EQ(vram_diff_images(gpu.data(), cpu.data(), &r), 4 + 1);
  EXPECT_EQ(r.count, 3000u);
  EXPECT_EQ(r.bounds[0], 5);
  EXPECT_EQ(r.bounds[1], 10);
  EXPECT_EQ(r.bounds[2], 1004);
  EXPECT_EQ(r.bounds[3], 12);
  // The first difference is sampled and then every 977th after it: 1, 978, 1955, 2932. The next
  // would be 3909, past the 3000 present, so four samples plus one give the 5 returned. Number 978
  // has i = 977 and so lies at column 982 of row 10.
  const int nth[4] = {1, 978, 1955, 2932};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(r.samples[k].x, at[nth[k] - 1].first) << k;
    EXPECT_EQ(r.samples[k].y, at[nth[k] - 1].second) << k;
    EXPECT_EQ(r.samples[k].gpu, nth[k]);
    EXPECT_EQ(r.samples[k].cpu, 0);
  }
  // Every pixel differing still gives at most 8 samples.
  std::fill(gpu.begin(), gpu.end(), 1);
  // A step of 977 over 524288 differences would give 537 samples; the limit of 8 makes the result
  // 9, while count still holds the full number.
  EXPECT_EQ(vram_diff_images(gpu.data(), cpu.data(), &r), 9);
  EXPECT_EQ(r.count, 1024u * 512u);
}

TEST(present_commands, ablation_mode_and_readback_rectangle) {
  struct row {
    // A mode outside the range is stored as 0 and not clamped to the nearest one: 4 gives 0, not
    // 3.
    i32 in, stored;
  } rows[] = {{0, 0}, {3, 3}, {4, 0}, {7, 0}, {-1, 0}};
  for (const row& r : rows) {
    EXPECT_EQ(set_ws_ablate(r.in), r.stored) << r.in;
    EXPECT_EQ(ws_ablate_get(), r.stored);
  }
  // With valid false, the first rectangle added replaces the zeros instead of being joined to
  // them.
  present_raw_readback = {0, 0, 0, 0, false};
  gl_raw_readback_rect_add(-5, 10, 20, 30);
  EXPECT_TRUE(present_raw_readback.valid);
  EXPECT_EQ(present_raw_readback.x0, 0);
  // Rectangles are joined and cut to the 1024 x 512 VRAM, with inclusive far corners. The left
  // edge stays 0 from the first call, the top moves from 10 to 0, and 5000 and 600 become 1023 and
  // 511.
  gl_raw_readback_rect_add(1000, 0, 5000, 600);
  EXPECT_EQ(present_raw_readback.x0, 0);
  EXPECT_EQ(present_raw_readback.y0, 0);
  EXPECT_EQ(present_raw_readback.x1, 1023);
  EXPECT_EQ(present_raw_readback.y1, 511);
}

TEST(present_commands, bezel_and_dual_raster_without_a_renderer) {
  const std::vector<u8> px(4 * 4 * 4, 0x80);
  // The generation is a running count in a global, so the test compares with the value at the
  // start and not with a fixed number.
  const u32 gen = present_bezel.generation;
  EXPECT_EQ(set_bezel(px.data(), 4, 4), 0) << "no renderer ready";
  EXPECT_TRUE(present_bezel.rgba.empty());
  EXPECT_EQ(set_bezel(nullptr, 4, 4), 1) << "clearing always succeeds";
  // A zero width counts as clearing even though pixels are given, so it succeeds without a
  // renderer, unlike the 4 x 4 image above.
  EXPECT_EQ(set_bezel(px.data(), 0, 4), 1);
  EXPECT_GT(present_bezel.generation, gen);
  EXPECT_EQ(get_swap_interval(), -2) << "no context";
  // The flag is stored as 0 or 1, whatever non-zero value is passed.
  EXPECT_EQ(set_cpu_auth_dual(5), 1);
  EXPECT_EQ(cpu_auth_dual_get(), 1);
  EXPECT_EQ(set_cpu_auth_dual(0), 0);
}

TEST(interpolation, rates_decide_activity_and_the_printed_line) {
  // A present rate below the guest rate is raised to it (50 becomes 60), and a present rate of 0
  // takes the host rate (144). Guest rates of 0.5 and 1500 and a present rate of 1200 are refused,
  // so blending stays off although it was asked for.
  struct row {
    i32 on;
    double host, present, guest;
    i32 mode;
    bool active;
    double present_stored;
    const char* line;
  } rows[] = {
      {1, 144.0, 50.0, 60.0, 0, true, 60.0,
       "tarnwick: GL temporal frame blending enabled: 60.0 presents/s from 60.000 guest frames/s on the render "
       "thread (linear blend; no motion vectors)\n"},
      {1, 144.0, 0.0, 59.94, 1, true, 144.0,
       "tarnwick: GL temporal frame blending enabled: 144.0 presents/s from 59.940 guest frames/s on the render "
       "thread (change-adaptive blend; no motion vectors)\n"},
      {1, 120.0, 0.0, 60.0, 2, true, 120.0,
       "tarnwick: GL temporal frame blending enabled: 120.0 presents/s from 60.000 guest frames/s on the render "
       "thread (hold, in-between frames from render passes; no motion vectors)\n"},
      {1, 60.0, 0.0, 0.5, 0, false, 0.0, "tarnwick: GL temporal frame blending disabled (host 60.0 Hz)\n"},
      {1, 60.0, 0.0, 1500.0, 0, false, 0.0, "tarnwick: GL temporal frame blending disabled (host 60.0 Hz)\n"},
      {1, 60.0, 1200.0, 60.0, 0, false, 0.0, "tarnwick: GL temporal frame blending disabled (host 60.0 Hz)\n"},
      {0, 144.0, 0.0, 60.0, 0, false, 0.0, "tarnwick: GL temporal frame blending disabled (host 144.0 Hz)\n"},
  };
  for (const row& r : rows) {
    testing::internal::CaptureStdout();
    set_interpolation(r.on, r.host, r.present, r.guest, r.mode);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.line);
    EXPECT_EQ(interpolation_state.active, r.active) << r.guest;
    EXPECT_DOUBLE_EQ(interpolation_state.present_hz, r.present_stored);
    // When blending is off, both stored rates are 0, so the refused values cannot be read back
    // from the state.
    EXPECT_DOUBLE_EQ(interpolation_state.guest_hz, r.active ? r.guest : 0.0);
  }
}

TEST(interpolation, changes_reset_the_blend_state_and_the_mode_does_not) {
  // This capture stays open until the source line is looked for below. It also holds the lines of
  // the set_interpolation calls, which is why that check searches the text instead of comparing it
  // whole.
  testing::internal::CaptureStdout();
  set_interpolation(1, 120.0, 0.0, 60.0, 0);
  // The reset counter carries over from earlier tests, so each step is measured against a value
  // read just before it.
  u32 resets = interpolation_blend.resets;
  set_interpolation(1, 120.0, 0.0, 60.0, 1);
  EXPECT_EQ(interpolation_blend.resets, resets) << "same rates: no reset";
  set_interpolation(1, 144.0, 0.0, 60.0, 1);
  EXPECT_EQ(interpolation_blend.resets, resets + 1) << "another present rate";
  resets = interpolation_blend.resets;
  EXPECT_EQ(set_interpolation_blend(2), 1);
  EXPECT_EQ(set_interpolation_blend(1), 0);
  EXPECT_EQ(interpolation_blend.resets, resets);
  // Two equal notes in a row add one reset: the first changes the flip state and the second finds
  // it already set.
  note_guest_frame_flip(1);
  note_guest_frame_flip(1);
  EXPECT_EQ(interpolation_blend.resets, resets + 1);
  EXPECT_EQ(interpolation_present_needed(false), 0) << "a held flip";
  note_guest_frame_flip(0);
  EXPECT_EQ(interpolation_present_needed(false), 1);
  resets = interpolation_blend.resets;
  EXPECT_EQ(interpolation_present_needed(true), 0) << "an XR session";
  EXPECT_EQ(interpolation_blend.resets, resets + 1) << "a change of the XR state resets";
  // The result is not needed here. The call records the XR session as ended, which is itself a
  // change of the XR state.
  interpolation_present_needed(false);
  set_interpolation_source(1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tarnwick: GL temporal blending follows guest frame flips (flip-aware source)\n"),
            std::string::npos);
  i32 aware = 0, slots = 0;
  // Starting at 9 makes the expected 0 for cap proof that the call wrote it.
  u64 cap = 9, skip = 9;
  interpolation_source_diag(&aware, &slots, &cap, &skip);
  EXPECT_EQ(aware, 1);
  EXPECT_EQ(slots, 1);
  EXPECT_EQ(cap, 0u);
  testing::internal::CaptureStdout();
  set_interpolation(0, 60.0, 0.0, 60.0, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(interpolation_present_needed(false), 0) << "blending off";
  set_interpolation_source(0);
}

namespace {

// On a windowless OpenGL renderer: a save-state load's new CPU VRAM image
// reaches the surface through restage_vram_after_savestate, pending
// uploads through flush_cpu_uploads, each marking present-dirty tiles.
class present_gl_commands : public tw_test::GlRendererOnVram {};

TEST_F(present_gl_commands, restage_and_flush_bring_the_cpu_image_to_the_surface) {
  gl_upload_observer = present_note_upload;
  // Pending uploads are flushed before the tiles are cleared. The observer set above marks a tile
  // for each upload, so clearing first would leave marks from the flush and the later dirty checks
  // would prove nothing.
  gl_upload_dirty_rects();
  present_dirty_clear(0, 0, 1024, 512);
  // A loaded image: every word changes behind the renderer's back.
  for (i32 y = 0; y < 512; ++y)
    for (i32 x = 0; x < 1024; ++x) vram_->px[y][x] = static_cast<u16>((x * 7 + y * 13) & 0xFFFF);
  EXPECT_EQ(restage_vram_after_savestate(), 0);  // the GPU is the authority here
  EXPECT_EQ(gl_vram_dirty.count, 0);
  EXPECT_EQ(present_rect_dirty(1000, 500, 8, 8), 1);
  std::vector<u16> words(1024 * 512);
  gl_read_vram_words(words.data());
  // Steps of 37 and 29 compare 14 rows by 36 columns, spread over the whole image, instead of all
  // 524288 words.
  for (i32 y = 0; y < 512; y += 37)
    for (i32 x = 0; x < 1024; x += 29) ASSERT_EQ(words[y * 1024 + x], vram_->px[y][x]) << x << "," << y;
  // One CPU-side rectangle pending: flushed by flush_cpu_uploads.
  present_dirty_clear(0, 0, 1024, 512);
  vram_->px[300][600] = 0x7C1F;
  // These are inclusive corners, so equal pairs mean a single word, while present_rect_dirty takes
  // a position and a size. The word held 600 * 7 + 300 * 13 = 8100 before, so 0x7C1F can only come
  // from this upload.
  gl_mark_vram_rect_dirty(600, 300, 600, 300);
  flush_cpu_uploads();
  EXPECT_EQ(gl_vram_dirty.count, 0);
  EXPECT_EQ(present_rect_dirty(600, 300, 1, 1), 1);
  // The flush must mark only the tiles it touched; a far corner still clean rules out a mark over
  // the whole surface.
  EXPECT_EQ(present_rect_dirty(0, 0, 16, 16), 0);
  gl_read_vram_words(words.data());
  EXPECT_EQ(words[300 * 1024 + 600], 0x7C1F);
  // The observer is a global pointer, so it is removed to keep later uploads from marking tiles.
  gl_upload_observer = nullptr;
}

}  // namespace
