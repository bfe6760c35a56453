// The render-pass write guard: writes inside the pass area or an already
// saved rectangle pass, writes outside are backed up (scaled colour and
// stencil, raw words, 1x pixels) up to 64 rectangles, and the rest are
// refused with the first eight refusals printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/gl_api.h"
#include "gl/draw/gl_batch_link.h"
#include "gl/draw/gl_direct.h"
#include "gl/draw/gl_pass_guard.h"
#include "gl/gl_services.h"
#include "gpu/renderer.h"
#include "gl/draw/gl_vram_track.h"
#include "present/render_pass_rects.h"
#include "tests/gl/batch_recorder.h"
#include "tests/gl/gl_fixture.h"

namespace {

using tw_test::GlRendererOnVram;


class PassGuard : public GlRendererOnVram {
 protected:
  void SetUp() override {
    GlRendererOnVram::SetUp();
    if (IsSkipped()) return;
    tw_test::batch_recorder_install();
    gl_pass_guard.saved = gl_pass_guard.refused = 0;
    render_pass_saved_clear();
    gl_rs.pass_active = 1;
    gl_rs.pass_x = 100, gl_rs.pass_y = 50, gl_rs.pass_w = 200, gl_rs.pass_h = 100;
  }
  void TearDown() override {
    gl_rs.pass_active = 0;
    gl_rs.pass_x = gl_rs.pass_y = gl_rs.pass_w = gl_rs.pass_h = 0;
    render_pass_saved_clear();
    tw_test::batch_recorder_remove();
    GlRendererOnVram::TearDown();
  }
};

TEST_F(PassGuard, WritesWithoutAPassOrInsideItsAreaGoAhead) {
  gl_rs.pass_active = 0;
  EXPECT_EQ(gl_pass_refuse_check("fill", 0, 0, 10, 10), 0);
  gl_rs.pass_active = 1;
  EXPECT_EQ(gl_pass_refuse_check("fill", 100, 50, 200, 100), 0);
  EXPECT_EQ(gl_pass_refuse_check("copy", 2000, 0, 10, 10), 0);  // clipped away: empty
  EXPECT_EQ(gl_pass_refuse_check("poke", 5, 5, 0, 1), 0);
  EXPECT_EQ(render_pass_saved.count, 0);
  EXPECT_EQ(gl_pass_guard.saved, 0u);
  EXPECT_TRUE(tw_test::batch_calls.empty());
}

TEST_F(PassGuard, AWriteOutsideIsBackedUpFirst) {
  for (i32 x = 0; x < 4; ++x) vram_->px[10][20 + x] = static_cast<u16>(0x8000 | (x * 0x421));
  gl_mark_vram_rect_dirty(0, 0, 63, 63);
  EXPECT_EQ(gl_pass_refuse_check("upload", 20, 10, 4, 2), 0);
  EXPECT_EQ(tw_test::batch_calls, (std::vector<i32>{8367, 100000 + 8368}));
  ASSERT_EQ(render_pass_saved.count, 1);
  const render_pass_saved_rect& r = render_pass_saved.rects[0];
  EXPECT_EQ(r.x, 20);
  EXPECT_EQ(r.w, 4);
  EXPECT_EQ(r.pixels[3], vram_->px[10][23]);
  EXPECT_EQ(gl_pass_guard.saved, 1u);
  // The raw words and the scaled colour with its stencil are in the backup.
  const gl_pass_backup& b = gl_pass_guard.backups[0];
  EXPECT_EQ(b.raw_w, 4);
  EXPECT_EQ(b.scaled.width, 4);
  u16 raw[8] = {};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, b.raw_fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 4, 2, GL_RED_INTEGER, GL_UNSIGNED_SHORT, raw);
  u8 rgba[4] = {}, st = 0;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, b.scaled.fbo);
  glReadPixels(3, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glReadPixels(3, 0, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &st);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  for (i32 x = 0; x < 4; ++x) EXPECT_EQ(raw[x], vram_->px[10][20 + x]) << x;
  EXPECT_EQ(rgba[0], 3 * 8);
  EXPECT_EQ(rgba[3], 255);
  EXPECT_EQ(st & 1, 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // A write inside the saved rectangle needs no second backup.
  tw_test::batch_calls.clear();
  EXPECT_EQ(gl_pass_refuse_check("poke", 21, 11, 1, 1), 0);
  EXPECT_EQ(render_pass_saved.count, 1);
  EXPECT_TRUE(tw_test::batch_calls.empty());
}

TEST_F(PassGuard, TheSixtyFourthEntryCoversTheWholeVram) {
  for (i32 i = 0; i < 63; ++i)
    ASSERT_EQ(gl_pass_refuse_check("fill", (i % 32) * 2, 300 + (i / 32) * 2, 1, 1), 0) << i;
  EXPECT_EQ(render_pass_saved.count, 63);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(gl_pass_refuse_check("fill", 900, 400, 8, 4), 0);
  ASSERT_EQ(render_pass_saved.count, 64);
  const render_pass_saved_rect& last = render_pass_saved.rects[63];
  EXPECT_EQ(last.x, 0);
  EXPECT_EQ(last.y, 0);
  EXPECT_EQ(last.w, 1024);
  EXPECT_EQ(last.h, 512);
  // Nothing later can leak: every write is inside the last entry.
  EXPECT_EQ(gl_pass_refuse_check("copy", 1000, 500, 40, 40), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(gl_pass_guard.refused, 0u);
  EXPECT_EQ(gl_pass_guard.saved, 64u);
}

// A journal the caller filled with 64 small entries (it cannot fill up so
// otherwise): writes outside them are refused.
void fill_journal(const vram_image* vram, i32 y) {
  for (i32 i = 0; i < 64; ++i) ASSERT_EQ(vram_rect_save_push(i * 2, y, 1, 1, vram), i);
}

TEST_F(PassGuard, OnlyTheFirstEightRefusalsArePrinted) {
  fill_journal(vram_, 400);
  ::testing::internal::CaptureStderr();
  for (i32 i = 0; i < 9; ++i) EXPECT_EQ(gl_pass_refuse_check("copy", 1000 + i, 500, 40, 40), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::string want;
  for (i32 i = 0; i < 8; ++i)
    want += "tarnwick: render pass refused copy " + std::to_string(1000 + i) +
            ",500 " + std::to_string(24 - i) + "x12 outside 100,50 200x100\n";
  EXPECT_EQ(err, want);  // clipped to VRAM before it is printed
  EXPECT_EQ(gl_pass_guard.refused, 9u);  // the ninth is counted, not printed
}

// The direct table's fill, copy, poke and upload ask the guard first: once
// the journal is full, writes outside the pass do nothing at all,
// neither on the CPU side nor in the GL surface, and are printed.
TEST_F(PassGuard, RefusedTableWritesLeaveVramAlone) {
  const renderer_backend_ops* t = gl_ops_table();
  t->init(vram_);
  fill_journal(vram_, 300);
  std::vector<u16> pixels(16 * 8, 0x7FFF);
  ::testing::internal::CaptureStderr();
  t->fill(900, 400, 16, 8, 0x7C00);
  t->copy(100, 50, 900, 420, 16, 8);
  t->poke(950, 440, 0x03E0);
  t->upload(960, 450, 16, 8, pixels.data());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "tarnwick: render pass refused fill 900,400 16x8 outside 100,50 200x100\n"
            "tarnwick: render pass refused copy 900,420 16x8 outside 100,50 200x100\n"
            "tarnwick: render pass refused poke 950,440 1x1 outside 100,50 200x100\n"
            "tarnwick: render pass refused upload 960,450 16x8 outside 100,50 200x100\n");
  EXPECT_EQ(gl_pass_guard.refused, 4u);
  std::vector<u16> gpu(1024 * 512, 0);
  gl_read_vram_words(gpu.data());
  for (i32 y = 400; y < 460; ++y)
    for (i32 x = 900; x < 980; ++x) {
      ASSERT_EQ(vram_->px[y][x], 0) << x << "," << y;
      ASSERT_EQ(gpu[y * 1024 + x], 0) << x << "," << y;
    }
}

}  // namespace

namespace {

// At internal scale 2 the colour backup is the rectangle at twice its size.
class PassGuardAt2 : public tw_test::GlRenderer {
 protected:
  void TearDown() override {
    gl_rs.pass_active = 0;
    render_pass_saved_clear();
    gl_vram = nullptr;
    std::free(vram_);
    tw_test::GlRenderer::TearDown();
  }
  vram_image* vram_ = static_cast<vram_image*>(std::calloc(1, sizeof(vram_image)));
};

TEST_F(PassGuardAt2, TheColourBackupIsAtTheSurfaceScale) {
  gl_vram = vram_;
  TW_GL_CREATE(2);
  ASSERT_EQ(gl_rs.gl_active, 1) << log_;
  if (gl_rs.windowed) GTEST_SKIP() << "the full surface does not fit at 2x here";
  render_pass_saved_clear();
  vram_->px[200][600] = 0x001F;
  gl_mark_vram_rect_dirty(0, 0, 1023, 511);
  gl_rs.pass_active = 1;
  gl_rs.pass_x = 0, gl_rs.pass_y = 0, gl_rs.pass_w = 64, gl_rs.pass_h = 64;
  EXPECT_EQ(gl_pass_refuse_check("fill", 600, 200, 3, 2), 0);
  const gl_pass_backup& b = gl_pass_guard.backups[0];
  EXPECT_EQ(b.scaled.width, 6);
  EXPECT_EQ(b.scaled.height, 4);
  EXPECT_EQ(b.raw_w, 3);
  EXPECT_EQ(b.raw_h, 2);
  u8 rgba[4 * 4] = {};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, b.scaled.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  EXPECT_EQ(rgba[0], 248);   // the pixel's two columns
  EXPECT_EQ(rgba[4], 248);
  EXPECT_EQ(rgba[8], 0);     // its neighbour
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
