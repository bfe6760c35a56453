// Render targets and the operations between them: checked creation, the
// rescaling copy, the mask-stencil restamp and reseed, the upload of 1x
// rectangles, the 15-bit pack and the render-pass read-back.
#include "gl/surfaces/gl_targets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gl/gl_api.h"
#include "gl/draw/gl_draw_state.h"
#include "gl/draw/gl_vram_track.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"

namespace {

using tw_test::GlRendererOnVram;

// The rescaling copy's texel rule, on the CPU.
TEST(ScaledTexel, WholeGuestPixelsStayWhole) {
  const struct {
    i32 d, off, src_off, old_scale, new_scale, want;
  } cases[] = {
      {5, 0, 0, 3, 2, 7},     // b = 2, r = 1: 2*3 + 3/2
      {0, 0, 0, 3, 2, 0},
      {4, 0, 0, 1, 4, 1},     // 1x to 4x: four pixels per texel
      {7, 0, 0, 1, 4, 1},
      {8, 0, 0, 1, 4, 2},
      {3, 0, 0, 4, 1, 12},    // 4x to 1x: the first texel of each guest pixel
      {12, 10, 100, 2, 2, 102},
      {11, 10, 0, 2, 3, 0},   // r = 1 of 3: (1*2)/3 = 0
      {12, 10, 0, 2, 3, 1},   // r = 2: 4/3 = 1
  };
  for (const auto& c : cases)
    EXPECT_EQ(gl_scaled_source_texel(c.d, c.off, c.src_off, c.old_scale, c.new_scale), c.want)
        << c.d << " " << c.old_scale << "->" << c.new_scale;
}

class Targets : public GlRendererOnVram {
 protected:
  std::vector<u8> read_rgba(u32 fbo, i32 x, i32 y, i32 w, i32 h) {
    std::vector<u8> v(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, v.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return v;
  }
  u8 stencil_at(u32 fbo, i32 x, i32 y) {
    u8 s = 0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &s);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return s;
  }
};

TEST_F(Targets, UploadedRectanglesReachTheSurfaceWithTheirMaskBits) {
  vram_->px[10][20] = 0x001F;           // red
  vram_->px[10][21] = 0x8000 | 0x03E0;  // green with the mask bit
  vram_->px[11][20] = 0x7C00;           // blue
  gl_vram_dirty_clear();
  gl_mark_vram_rect_dirty(20, 10, 21, 11);
  gl_upload_dirty_rects();
  EXPECT_EQ(gl_vram_dirty.count, 0);
  std::vector<u8> p = read_rgba(gl_rs.vram_target.fbo, 20, 10, 2, 2);
  EXPECT_EQ(p[0], 248);  // 31 * 8
  EXPECT_EQ(p[3], 0);
  EXPECT_EQ(p[4 + 1], 248);
  EXPECT_EQ(p[4 + 3], 255);
  EXPECT_EQ(p[8 + 2], 248);
  EXPECT_EQ(stencil_at(gl_rs.vram_target.fbo, 20, 10) & 1, 0);
  EXPECT_EQ(stencil_at(gl_rs.vram_target.fbo, 21, 10) & 1, 1);
  // The raw image holds the words themselves.
  u16 raw[2] = {0, 0};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_raw_fbo);
  glReadPixels(20, 10, 2, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, raw);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  EXPECT_EQ(raw[0], 0x001F);
  EXPECT_EQ(raw[1], 0x83E0);
}

TEST_F(Targets, ThePackGivesBackTheWordsOfEitherColourBasis) {
  // Surface colours in the k*8/255 basis (as uploaded) and in the k/31
  // basis (as drawn without accurate blending) both pack to k.
  const u16 words[4] = {0x0000, 0x801F, 0x2D6B, 0xFFFF};
  for (int i = 0; i < 4; ++i) vram_->px[0][i] = words[i];
  gl_mark_vram_rect_dirty(0, 0, 3, 0);
  gl_upload_dirty_rects();
  u8 k31[4 * 4];
  for (int i = 0; i < 4; ++i) {
    const u16 w = words[i];
    k31[i * 4 + 0] = static_cast<u8>((w & 31) * 255 / 31);
    k31[i * 4 + 1] = static_cast<u8>(((w >> 5) & 31) * 255 / 31);
    k31[i * 4 + 2] = static_cast<u8>(((w >> 10) & 31) * 255 / 31);
    k31[i * 4 + 3] = (w & 0x8000) ? 255 : 0;
  }
  glBindTexture(GL_TEXTURE_2D, gl_rs.vram_target.texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 1, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, k31);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Clear the raw image's row first so the pack must write it.
  const u16 zeros[8] = {};
  glBindTexture(GL_TEXTURE_2D, gl_rs.vram_raw_1x);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 2, GL_RED_INTEGER, GL_UNSIGNED_SHORT, zeros);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_rs.gpu_written = gl_rect{};
  gl_rect_unite(&gl_rs.gpu_written, 0, 0, 3, 1);
  gl_pbo_upload_flush();
  EXPECT_FALSE(gl_rs.gpu_written.valid);
  u16 raw[8] = {};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_raw_fbo);
  glReadPixels(0, 0, 4, 2, GL_RED_INTEGER, GL_UNSIGNED_SHORT, raw);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(raw[i], words[i]) << "k*8/255 basis, word " << i;
    EXPECT_EQ(raw[4 + i], words[i]) << "k/31 basis, word " << i;
  }
}

TEST_F(Targets, TheRescalingCopyMapsWholeGuestPixels) {
  // A 3x source: texel x holds the value x in red.
  const i32 w = 4, h = 1;
  std::vector<u8> src(static_cast<size_t>(w * 3) * 3 * 4, 0);
  for (i32 y = 0; y < 3; ++y)
    for (i32 x = 0; x < w * 3; ++x)
      src[(static_cast<size_t>(y) * w * 3 + x) * 4] = static_cast<u8>(x * 10);
  u32 t = gl_create_texture(GL_RGBA8, w * 3, 3, GL_RGBA, GL_UNSIGNED_BYTE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w * 3, 3, GL_RGBA, GL_UNSIGNED_BYTE, src.data());
  gl_surface dst;
  ASSERT_TRUE(gl_surface_create(&dst, 64, 64, false));
  gl_copy_texture_scaled(t, 0, 0, 3, dst.fbo, 0, 0, w, h, 2);
  std::vector<u8> p = read_rgba(dst.fbo, 0, 0, w * 2, 1);
  for (i32 d = 0; d < w * 2; ++d)
    EXPECT_EQ(p[d * 4], gl_scaled_source_texel(d, 0, 0, 3, 2) * 10) << d;
  EXPECT_EQ(p[5 * 4], 70);  // destination 5 reads texel 7
  gl_surface_release(&dst);
  glDeleteTextures(1, &t);
}

TEST_F(Targets, TheRestampFollowsTheColourAlpha) {
  gl_surface s;
  ASSERT_TRUE(gl_surface_create(&s, 256, 128, true));
  glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  glDisable(GL_SCISSOR_TEST);
  glStencilMask(0xFF);
  glClearStencil(0xFE);  // bit 0 clear, bloom and other bits set
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(100, 0, 50, 128);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  gl_copy_scratch_ensure(s.fbo, 256, 128);
  EXPECT_EQ(stencil_at(s.fbo, 120, 64), 0xFF);  // mask bit set, other bits kept
  EXPECT_EQ(stencil_at(s.fbo, 20, 64), 0xFE);
  // A rectangle rebuild touches only its rectangle.
  glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  gl_stencil_from_mask_bits(s.fbo, 256, 128, 0, 0, 50, 128);
  EXPECT_EQ(stencil_at(s.fbo, 20, 64) & 1, 1);
  EXPECT_EQ(stencil_at(s.fbo, 60, 64) & 1, 0);
  gl_surface_release(&s);
}

TEST_F(Targets, TheReseedAtScale1RestampsTheSurfaceOnlyWhenOutOfStep) {
  vram_->px[5][5] = 0x8001;
  gl_mark_vram_rect_dirty(5, 5, 5, 5);
  gl_upload_dirty_rects();
  // Lose the stencil, as an opaque batch without the mask would.
  glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glDisable(GL_SCISSOR_TEST);
  glStencilMask(0xFF);
  glClearStencil(0);
  glClear(GL_STENCIL_BUFFER_BIT);
  gl_rs.stencil_mask_synced = 1;
  gl_wide_targets_reseed();  // in step: nothing happens
  EXPECT_EQ(stencil_at(gl_rs.vram_target.fbo, 5, 5) & 1, 0);
  gl_rs.stencil_mask_synced = 0;
  gl_wide_targets_reseed();
  EXPECT_EQ(stencil_at(gl_rs.vram_target.fbo, 5, 5) & 1, 1);
  EXPECT_EQ(stencil_at(gl_rs.vram_target.fbo, 6, 5) & 1, 0);
  EXPECT_EQ(gl_rs.stencil_mask_synced, 1);
}

TEST_F(Targets, CreationFailuresLeaveNothingAllocated) {
  gl_surface t;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(gl_create_vram_target(64, &t));  // 65536 wide: over any driver's limit
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(t.failed);
  EXPECT_EQ(t.texture, 0u);
  EXPECT_EQ(t.renderbuffer, 0u);
  EXPECT_EQ(t.fbo, 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl_wide.width = 0;
  EXPECT_FALSE(gl_create_wide_target(1, &t));
  gl_wide.width = 100000;  // far past the limit: the texture allocation is refused
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(gl_create_wide_target(1, &t));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnwick: GL native-wide target 100000x512 (1x) failed to allocate; nothing is drawn "
            "into it\n");
  EXPECT_EQ(t.fbo, 0u);
  EXPECT_EQ(t.texture, 0u);
  EXPECT_EQ(t.renderbuffer, 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(gl_wide.created, 2);
  gl_wide.width = 426;
  ASSERT_TRUE(gl_create_wide_target(2, &t));
  EXPECT_EQ(t.width, 852);
  EXPECT_EQ(t.height, 1024);
  EXPECT_EQ(gl_last_fbo_status, static_cast<u32>(GL_FRAMEBUFFER_COMPLETE));
  gl_surface_release(&t);
}

TEST_F(Targets, TheRenderPassBackupReadsBothImages) {
  vram_->px[3][4] = 0x7FFF;
  gl_mark_vram_rect_dirty(0, 0, 15, 15);
  gl_upload_dirty_rects();
  gl_rs.pass_x = 4, gl_rs.pass_y = 3, gl_rs.pass_w = 2, gl_rs.pass_h = 2;
  u8* scaled = nullptr;
  u16* raw = nullptr;
  u64 scaled_size = 0, raw_size = 0;
  gl_pass_backup_reserve(&scaled, &scaled_size, &raw, &raw_size);
  ASSERT_EQ(scaled_size, 16u);
  ASSERT_EQ(raw_size, 8u);
  EXPECT_EQ(scaled[0], 248);
  EXPECT_EQ(raw[0], 0x7FFF);
  EXPECT_EQ(raw[1], 0);
  std::free(scaled);
  std::free(raw);
}

}  // namespace
