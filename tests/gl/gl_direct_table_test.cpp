// The direct table's getters and setters, its slots, the two native-wide
// readbacks (rows, stride, opaque pixels, capacity) and the replacement-
// texture mode helpers.
#include <gtest/gtest.h>

#include <vector>

#include "gl/gl_api.h"
#include "gl/draw/gl_batch_link.h"
#include "gl/draw/gl_direct_table.h"
#include "gl/gl_services.h"
#include "gl/surfaces/gl_wide.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"
#include "tests/gl/batch_recorder.h"
#include "tests/gl/gl_fixture.h"

namespace {

using tw_test::GlRendererOnVram;


// Fixture for the wide readbacks at scale 1. The wide state is global and is reset on both sides
// of a case. The batch recorder goes in after the renderer is up and comes out before it is torn
// down, so it never outlives what it records.
class DirectTable : public GlRendererOnVram {
 protected:
  void SetUp() override {
    GlRendererOnVram::SetUp();
    if (IsSkipped()) return;
    gl_wide_ops = gl_wide_ops_state{};
    tw_test::batch_recorder_install();
  }
  void TearDown() override {
    tw_test::batch_recorder_remove();
    gl_wide_ops = gl_wide_ops_state{};
    GlRendererOnVram::TearDown();
  }
  // A wide buffer of origin 0 whose rows 0..3 hold alpha 0 colour and the
  // rest opaque red.
  u32 make_buffer(i32 width) {
    gl_set_native_wide(width, 0);
    // Colours are 15-bit with red in the low five bits, and bit 15 becomes the alpha: 0x801F is
    // opaque red, 0x03E0 is green with alpha 0. The green fill comes second because it has to
    // replace the red in rows 0..3. Tests then see both the row boundary at 4 and whether the
    // readback forces alpha.
    gl_wide_fill(0, 0, 512, 0x801F);
    gl_wide_fill(0, 0, 4, 0x03E0);
    return gl_native_wide_surface_ensure(0);
  }
};

TEST(DirectTableSlots, TheTableHasItsSlots) {
  const renderer_backend_ops* t = gl_ops_table();
  EXPECT_STREQ(t->name, "opengl");
  EXPECT_EQ(t->init, gl_init);
  EXPECT_EQ(t->get_texture_filter, gl_get_texture_filter);
  EXPECT_EQ(t->render_display, gl_render_display);
  EXPECT_EQ(t->vram_read, gl_vram_read);
  EXPECT_EQ(t->set_native_wide, gl_set_native_wide);
  EXPECT_EQ(t->wide_fill_flags, gl_wide_fill_flags);
  EXPECT_EQ(t->render_wide_display, gl_render_wide_display);
  EXPECT_EQ(t->wide_dump_full, gl_wide_dump_full);
  // These two slots are empty on purpose of the table, so a caller has to test them before
  // calling.
  EXPECT_EQ(t->notify_vram_change, nullptr);
  EXPECT_EQ(t->hd_upload, nullptr);
}

TEST(DirectTableSlots, ScaleAndFilterSetters) {
  // The requested scale is clamped to 1..32: 0 becomes 1 and 40 becomes 32. The software
  // rasteriser's own scale stays at 1 throughout.
  gl_set_scale(0);
  EXPECT_EQ(gl_rs.requested_scale, 1);
  gl_set_scale(40);
  EXPECT_EQ(gl_rs.requested_scale, 32);
  EXPECT_EQ(soft_get_scale(), 1);
  EXPECT_EQ(gl_get_scale(), 32);  // not ready: the requested scale
  gl_set_scale(1);
  // Pairs of request and stored filter. 0, 1 and 3 are kept, while 4 and -1 fall outside the range
  // and are stored as 0. The return value follows the request and not the result: asking for 4
  // returns 1 although filter 0 is in force.
  const i32 cases[][2] = {{0, 0}, {1, 1}, {3, 3}, {4, 0}, {-1, 0}};
  for (const auto& c : cases) {
    const i32 r = gl_texture_filter(c[0]);
    EXPECT_EQ(gl_get_texture_filter(), c[1]) << c[0];
    EXPECT_EQ(r, c[0] != 0 ? 1 : 0);
  }
  // The filter is global state, so it goes back to 0 for the cases that follow.
  gl_texture_filter(0);
}

TEST(DirectTableSlots, ReplacementTextureModes) {
  struct mode_case {
    i32 mode, flag, lookup;
    i32 pack_mode, pack_lookup, effective;
  };
  // Mode 0 or 1 with the flag clear turns into 4, mode 0 with the flag set stays 0, and -1, 2 and
  // 3 pass unchanged. The resulting lookup is 1 only in the two rows with mode 0. Pack and pick
  // must agree on every row, and the effective mode equals the packed one.
  const mode_case cases[] = {
      {-1, 1, 0, -1, 0, -1}, {0, 0, 0, 4, 1, 4}, {0, 1, 0, 0, 1, 0},
      {2, 0, 1, 2, 0, 2},    {1, 0, 5, 4, 0, 4}, {3, 1, 1, 3, 0, 3},
  };
  for (const mode_case& c : cases) {
    const gl_hd_mode_pair p = gl_hd_texture_mode_pack(c.mode, c.flag, c.lookup);
    EXPECT_EQ(p.mode, c.pack_mode) << c.mode << " " << c.flag;
    EXPECT_EQ(p.lookup, c.pack_lookup);
    const gl_hd_mode_pair q = gl_hd_texture_mode_pick(c.mode, c.flag, c.lookup);
    EXPECT_EQ(q.mode, p.mode);
    EXPECT_EQ(q.lookup, p.lookup);
    EXPECT_EQ(gl_hd_texture_mode_effective(c.mode, c.flag, c.lookup), c.effective);
  }
  EXPECT_STREQ(gl_textured_batching_label(), "LLE");
}

TEST_F(DirectTable, CpuReadsSeeTheImage) {
  gl_init(vram_);
  // The image is indexed [y][x] while the calls take x first, so this texel is read as (9, 7). The
  // transfer below starts at x = 8, which puts it in out[1].
  vram_->px[7][9] = 0x1234;
  EXPECT_EQ(gl_vram_read(9, 7), 0x1234);
  u16 out[2] = {0, 0};
  gl_vram_transfer_out(8, 7, 2, 1, out);
  EXPECT_EQ(out[1], 0x1234);
  u32 px[2] = {0, 0};
  EXPECT_EQ(gl_render_display(px, 8, 9, 7, 1, 1), 1);
  // 0x1234 has bit 15 clear, yet the display pixel is opaque: alpha is not taken from the mask bit
  // here.
  EXPECT_EQ(px[0] >> 24, 0xFFu);
  EXPECT_EQ(gl_render_display_hires(px, 8, 9, 7, 1, 1), 1);
}

TEST_F(DirectTable, AnUnknownOriginReadsNothingAndFlushesNothing) {
  u32 out[16] = {};
  EXPECT_EQ(gl_render_wide_display(out, 64, 0, 0, 1), 0);  // no width
  make_buffer(400);
  // make_buffer may itself leave recorded calls, so the list is emptied to see only what the two
  // refused readbacks do.
  tw_test::batch_calls.clear();
  EXPECT_EQ(gl_render_wide_display(out, 64, 320, 0, 1), 0);
  EXPECT_EQ(gl_wide_dump_full(out, 16, nullptr, nullptr, 320), 0);
  EXPECT_TRUE(tw_test::batch_calls.empty());
}

TEST_F(DirectTable, WideDisplayRowsAreOpaqueAndStrided) {
  ASSERT_NE(make_buffer(400), 0u);
  const i32 stride_px = 410;
  // Each output row has 10 pixels more than the 400 read, and there are two rows more than asked
  // for. The filler value shows any write into the gap or past the last row.
  std::vector<u32> out(static_cast<size_t>(stride_px) * 6, 0xDEADBEEFu);
  tw_test::batch_calls.clear();
  EXPECT_EQ(gl_render_wide_display(out.data(), stride_px * 4, 0, 2, 4), 400 * 4);
  // The recorded calls are checked by position, so any recorded call added ahead of these two
  // changes what this expects.
  EXPECT_EQ(tw_test::batch_calls.front(), 7184);
  EXPECT_EQ(tw_test::batch_calls[1], 100000 + 7185);
  // Rows 2 and 3 held alpha 0 green: read opaque. Rows 4 and 5 red.
  EXPECT_EQ(out[0], 0xFF00FF00u);
  EXPECT_EQ(out[399], 0xFF00FF00u);
  EXPECT_EQ(out[400], 0xDEADBEEFu);  // past the row: untouched
  EXPECT_EQ(out[stride_px * 2], 0xFFFF0000u);
  EXPECT_EQ(out[stride_px * 4], 0xDEADBEEFu);  // four rows only
  for (size_t r = 0; r < 4; ++r)
    for (size_t i = 0; i < 400; ++i) ASSERT_EQ(out[r * stride_px + i] >> 24, 0xFFu);
  // The last rows are cut at the bottom; a first line past it reads none.
  EXPECT_EQ(gl_render_wide_display(out.data(), stride_px * 4, 0, 510, 5), 400 * 2);
  EXPECT_EQ(gl_render_wide_display(out.data(), stride_px * 4, 0, 512, 1), 0);
  EXPECT_EQ(gl_render_wide_display(out.data(), stride_px * 4, 0, 0, 0), 0);
}

TEST_F(DirectTable, TheFullDumpHonoursItsCapacity) {
  ASSERT_NE(make_buffer(300), 0u);
  std::vector<u32> out(300 * 512, 0);
  i32 w = -1, h = -1;
  // Capacity counts pixels. 299 cannot hold one row of 300, so nothing is written and w and h keep
  // their old values.
  EXPECT_EQ(gl_wide_dump_full(out.data(), 299, &w, &h, 0), 0);  // less than a row
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  tw_test::batch_calls.clear();
  // 1507 pixels hold five whole rows; the 7 left over are not used for part of a sixth. h reports
  // the rows written, not the height of the buffer.
  EXPECT_EQ(gl_wide_dump_full(out.data(), 300 * 5 + 7, &w, &h, 0), 300 * 5);
  EXPECT_EQ(tw_test::batch_calls.front(), 100000 + 7236);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(out[0], 0xFF00FF00u);
  EXPECT_EQ(out[300 * 4], 0xFFFF0000u);
  EXPECT_EQ(out[300 * 5], 0u);
  // A capacity of 0 means no limit, so the caller must supply room for the whole buffer, here 300
  // x 512 pixels.
  EXPECT_EQ(gl_wide_dump_full(out.data(), 0, &w, &h, 0), 300 * 512);
  EXPECT_EQ(h, 512);
  EXPECT_EQ(out[300 * 511 + 299], 0xFFFF0000u);
}

}  // namespace

namespace {

// The GPU's renderer wrappers reach the native-wide operations through the
// selected "opengl" table: a width, an origin, a fill and the readback.
TEST_F(DirectTable, TheRendererWrappersDriveTheWideOperations) {
  ::testing::internal::CaptureStdout();
  renderer_select(RENDERER_OPENGL);
  ::testing::internal::GetCapturedStdout();
  renderer_init(vram_);
  // 426 is a 320-wide centre with a margin of 53 on each side: the centre covers columns 53..372
  // and the right margin starts at 373.
  renderer_set_native_wide(426, 53);
  EXPECT_NE(renderer_note_display_origin(0), nullptr);
  EXPECT_EQ(renderer_has_wide_display(), 1);
  renderer_wide_fill(0, 0, 512, 0x7C00);
  // Drawn over a buffer that is blue from edge to edge. With flags 3 only the two margins turn red
  // and the centre keeps the first fill, which is why the plain fill has to come first.
  renderer_wide_fill_flags(0, 0, 512, 0x001F, 3);
  std::vector<u32> row(426);
  EXPECT_EQ(renderer_render_wide_display(row.data(), 426 * 4, 0, 100, 1), 426);
  EXPECT_EQ(row[0], 0xFFFF0000u);    // left margin: red
  EXPECT_EQ(row[52], 0xFFFF0000u);
  EXPECT_EQ(row[53], 0xFF0000FFu);   // centre: blue
  EXPECT_EQ(row[372], 0xFF0000FFu);
  EXPECT_EQ(row[373], 0xFFFF0000u);  // right margin
  renderer_end_wide_frame();
  EXPECT_EQ(gl_wide_ops.current, 0u);
  // Width 0 switches the wide display off, after which the same readback returns 0 pixels.
  renderer_set_native_wide(0, 0);
  EXPECT_EQ(renderer_render_wide_display(row.data(), 426 * 4, 0, 100, 1), 0);
  // The selection is global, so the software renderer is chosen again before the fixture tears
  // down the GL one.
  renderer_select(RENDERER_SOFTWARE);
}

}  // namespace

namespace {

// Has no SetUp of its own because the test creates the renderer at scale 2 and installs the
// recorder afterwards. TearDown removes the recorder and the wide state before the renderer goes.
class DirectTableAt2 : public tw_test::GlRenderer {
 protected:
  void TearDown() override {
    tw_test::batch_recorder_remove();
    gl_wide_ops = gl_wide_ops_state{};
    tw_test::GlRenderer::TearDown();
  }
};

// At scale 2 the readback's lines are two native rows each.
TEST_F(DirectTableAt2, WideLinesAreReadAtTheScale) {
  TW_GL_CREATE(2);
  ASSERT_EQ(gl_rs.gl_active, 1) << log_;
  tw_test::batch_recorder_install();
  gl_set_native_wide(100, 10);
  gl_wide_fill(0, 0, 512, 0x001F);
  gl_wide_fill(0, 3, 1, 0x7C00);  // line 3: native rows 6 and 7
  // A width of 100 at scale 2 gives rows of 200 pixels, and two lines give four rows, so the
  // output rows start at 0, 200, 400 and 600.
  std::vector<u32> out(200 * 4, 0);
  EXPECT_EQ(gl_render_wide_display(out.data(), 200 * 4, 0, 2, 2), 200 * 4);
  EXPECT_EQ(out[0], 0xFFFF0000u);        // row 4 (line 2): red
  EXPECT_EQ(out[200], 0xFFFF0000u);      // row 5
  EXPECT_EQ(out[400], 0xFF0000FFu);      // row 6 (line 3): blue
  EXPECT_EQ(out[600 + 199], 0xFF0000FFu);
  i32 w = 0, h = 0;
  std::vector<u32> all(200 * 1024, 0);
  EXPECT_EQ(gl_wide_dump_full(all.data(), 0, &w, &h, 0), 200 * 1024);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 1024);
  EXPECT_EQ(all[200 * 7], 0xFF0000FFu);
  EXPECT_EQ(all[200 * 8], 0xFFFF0000u);
}

}  // namespace
