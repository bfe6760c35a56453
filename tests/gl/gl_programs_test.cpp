// The built-in GLSL programs on llvmpipe: texel fetch through pages and
// palettes, the texture window against the limits, transparent texels,
// dual-source semi-transparency, dithering and the present programs.
#include "gl/gl_shader_sources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gl/gl_api.h"
#include "gl/draw/gl_draw_state.h"
#include "gl/gl_resources.h"
#include "gl/draw/gl_vram_track.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"

namespace {

using tw_test::GlRendererOnVram;

// One textured vertex (108 bytes).
struct tex_vertex {
  float pos[2], uv[2], col[4], tpage[2], clut[2], depth, raw, limits[4], semi, q, twin,
      hd_source[4], hd_mode, filter;
};
static_assert(sizeof(tex_vertex) == 108);

struct quad_desc {
  float u = 0, v = 0;        // one texel coordinate for the whole quad
  float page_x = 64, page_y = 0;
  float clut_x = 0, clut_y = 500;
  float depth = 0;           // 0 4-bit, 1 8-bit, 2 15-bit
  float raw = 1;
  float limits[4] = {0, 0, 255, 255};
  float semi = 0;            // blend mode + 1, +8 when dither-eligible
  float twin = 0;
  float col[3] = {0.5f, 0.5f, 0.5f};
  float filter = 0;          // sampling mode, +16 for the level-of-detail sample
  float u_span = 0, v_span = 0;  // texel coordinates grow by this across the quad
};

class Programs : public GlRendererOnVram {
 protected:
  void upload_all() {
    gl_vram_dirty_clear();
    gl_mark_vram_rect_dirty(0, 0, 1023, 511);
    gl_upload_dirty_rects();
  }
  void clear(float r, float g, float b) {
    glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.vram_target.fbo);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(r, g, b, 0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  // Loads the quad [10, 14) x [10, 14) into the textured batch buffer.
  void load_quad(const quad_desc& d) {
    tex_vertex v{};
    v.uv[0] = d.u + 0.5f;
    v.uv[1] = d.v + 0.5f;
    v.col[0] = d.col[0], v.col[1] = d.col[1], v.col[2] = d.col[2], v.col[3] = 1.0f;
    v.tpage[0] = d.page_x, v.tpage[1] = d.page_y;
    v.clut[0] = d.clut_x, v.clut[1] = d.clut_y;
    v.depth = d.depth, v.raw = d.raw;
    for (int i = 0; i < 4; ++i) v.limits[i] = d.limits[i];
    v.semi = d.semi, v.twin = d.twin, v.filter = d.filter;
    tex_vertex q[6];
    const float xs[6] = {10, 14, 10, 14, 14, 10}, ys[6] = {10, 10, 14, 10, 14, 14};
    for (int i = 0; i < 6; ++i) {
      q[i] = v;
      q[i].pos[0] = xs[i];
      q[i].pos[1] = ys[i];
      q[i].uv[0] += (xs[i] - 10) / 4 * d.u_span;
      q[i].uv[1] += (ys[i] - 10) / 4 * d.v_span;
    }
    glUseProgram(gl_rs.prog_textured.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gl_rs.vram_raw_1x);
    glBindVertexArray(gl_rs.vao_textured);
    glBindBuffer(GL_ARRAY_BUFFER, gl_rs.vbo_textured);
    glBufferData(GL_ARRAY_BUFFER, sizeof q, q, GL_STREAM_DRAW);
  }
  void draw(const quad_desc& d, i32 cls = GL_CLASS_OPAQUE, bool set = false, bool check = false,
            bool track = false) {
    load_quad(d);
    gl_bind_vram_target(true);
    gl_apply_blend_mode(cls, set, check);
    glUseProgram(gl_rs.prog_textured.id);
    gl_draw_batch_masked(6, cls, set, check, track, false);
    glBindVertexArray(0);
  }
  int stencil(int x, int y) {
    u8 v = 0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_target.fbo);
    glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return v;
  }
  std::vector<int> pixel(int x, int y) {
    u8 p[4] = {0, 0, 0, 0};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_target.fbo);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return {p[0], p[1], p[2], p[3]};
  }
};

TEST_F(Programs, AFourBitTexelAtU5IsNibble1OfTheSecondWord) {
  vram_->px[0][64 + 1] = 0x0030;  // nibbles 0, 3, 0, 0
  vram_->px[500][3] = 0x001F;     // palette entry 3: red
  vram_->px[500][0] = 0x7C00;     // palette entry 0: blue (what a wrong nibble would give)
  upload_all();
  clear(0, 0, 0);
  quad_desc d;
  d.u = 5;
  draw(d);
  EXPECT_EQ(pixel(11, 11), (std::vector<int>{255, 0, 0, 0}));
}

TEST_F(Programs, TransparentTexelsAreDiscarded) {
  vram_->px[0][64] = 0x0000;  // nibble 0 -> palette entry 0
  vram_->px[500][0] = 0x0000;
  upload_all();
  clear(0, 1, 0);
  quad_desc d;
  d.u = 0;
  draw(d);
  EXPECT_EQ(pixel(11, 11), (std::vector<int>{0, 255, 0, 0}));
  draw(d, 1);  // a semi-transparent class never blends it either
  EXPECT_EQ(pixel(11, 11), (std::vector<int>{0, 255, 0, 0}));
}

TEST_F(Programs, WithoutAWindowTheLimitsClampInsteadOfWrapping) {
  // 15-bit page at x 128: texel u is the word at 128 + u.
  vram_->px[0][128 + 5] = 0x001F;  // red at u 5
  vram_->px[0][128 + 4] = 0x03E0;  // green at u 4
  vram_->px[0][128 + 12] = 0x7C00; // blue at u 12
  upload_all();
  clear(0, 0, 0);
  quad_desc d;
  d.page_x = 128;
  d.depth = 2;
  d.u = 12;
  d.limits[2] = 5;  // u at most 5
  draw(d);
  EXPECT_EQ(pixel(11, 11), (std::vector<int>{255, 0, 0, 0}));
  // A window of mask x 1 (8 texels), offset 0: u 12 -> 4.
  d.twin = 1;
  draw(d);
  EXPECT_EQ(pixel(11, 11), (std::vector<int>{0, 255, 0, 0}));
}

TEST_F(Programs, ModulationDoublesTheVertexColour) {
  vram_->px[0][128] = 0x001F | (16 << 5);  // red 31, green 16
  upload_all();
  clear(0, 0, 0);
  quad_desc d;
  d.page_x = 128;
  d.depth = 2;
  d.raw = 0;
  d.col[0] = 0.25f, d.col[1] = 1.0f, d.col[2] = 1.0f;
  draw(d);
  std::vector<int> p = pixel(11, 11);
  EXPECT_NEAR(p[0], 128, 1);  // 1.0 * 0.25 * 2
  EXPECT_EQ(p[1], 255);       // 16/31 * 2 clamps
}

TEST_F(Programs, DualSourceMode0AveragesOnlySemiTransparentTexels) {
  vram_->px[0][128] = 0x801F;  // red with STP
  vram_->px[0][129] = 0x001F;  // red without STP
  upload_all();
  clear(0, 0, 1);
  quad_desc d;
  d.page_x = 128;
  d.depth = 2;
  d.semi = 1;  // mode 0
  draw(d, GL_CLASS_DUAL);
  std::vector<int> p = pixel(11, 11);
  EXPECT_NEAR(p[0], 128, 1);
  EXPECT_NEAR(p[2], 128, 1);
  EXPECT_EQ(p[3], 255);  // the STP texel carries the mask bit
  clear(0, 0, 1);
  d.u = 1;
  draw(d, GL_CLASS_DUAL);
  EXPECT_EQ(pixel(11, 11), (std::vector<int>{255, 0, 0, 0}));  // opaque texel
  // Mode 3 (a quarter of the source added) through the same class.
  clear(0, 0, 1);
  d.u = 0;
  d.semi = 4;
  draw(d, GL_CLASS_DUAL);
  p = pixel(11, 11);
  EXPECT_NEAR(p[0], 64, 1);
  EXPECT_EQ(p[2], 255);
}

TEST_F(Programs, ModeTwoSubtractsInTwoPasses) {
  vram_->px[0][128] = 0x8000 | 8;  // dim red with STP: 8/31
  upload_all();
  clear(1, 1, 1);
  quad_desc d;
  d.page_x = 128;
  d.depth = 2;
  d.semi = 3;  // mode 2
  draw(d, 2);
  std::vector<int> p = pixel(11, 11);
  EXPECT_NEAR(p[0], 255 - 66, 1);
  EXPECT_EQ(p[1], 255);
}

TEST_F(Programs, CheckedOpaqueBatchesKeepMaskedPixelsAndMarkStpTexels) {
  vram_->px[0][128] = 0x801F;  // red with STP
  vram_->px[0][129] = 0x03E0;  // green without
  upload_all();
  clear(0, 0, 1);
  // Pixels 10 and 11 of every row carry the mask bit.
  glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glEnable(GL_SCISSOR_TEST);
  glScissor(10, 0, 2, 512);
  glStencilMask(0xFF);
  glClearStencil(1);
  glClear(GL_STENCIL_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  quad_desc d;
  d.page_x = 128;
  d.depth = 2;
  draw(d, GL_CLASS_OPAQUE, false, true);
  EXPECT_EQ(pixel(10, 11), (std::vector<int>{0, 0, 255, 0}));  // masked: kept
  EXPECT_EQ(pixel(12, 11), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(stencil(12, 11) & 1, 1);  // an STP texel sets the mask bit
  // A texel without STP leaves the bit clear.
  clear(0, 0, 1);
  d.u = 1;
  draw(d, GL_CLASS_OPAQUE, false, true);
  EXPECT_EQ(pixel(12, 11), (std::vector<int>{0, 255, 0, 0}));
  EXPECT_EQ(stencil(12, 11) & 1, 0);
  // Without the check and without setting, the stencil no longer follows
  // STP texels: the synced flag drops when tracking.
  gl_rs.stencil_mask_synced = 1;
  draw(d, GL_CLASS_OPAQUE, false, false, true);
  EXPECT_EQ(gl_rs.stencil_mask_synced, 0);
  gl_rs.stencil_mask_synced = 1;
}

TEST_F(Programs, StableSamplingKeepsAFlatAreaAndIgnoresOtherStp) {
  // 15-bit page at 128: a flat red area whose right neighbour column differs
  // in STP only (blue with STP), which stable sampling must not mix in.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) vram_->px[y][128 + x] = x < 32 ? 0x001F : (0x8000 | 0x7C00);
  upload_all();
  clear(0, 0, 0);
  quad_desc d;
  d.page_x = 128;
  d.depth = 2;
  // One texel per pixel; with the sub-pixel shift pixel 12 samples u 31.4,
  // whose bilinear taps reach column 32.
  d.u = 28.88f;
  d.u_span = 4;
  d.v = 10;
  d.filter = 2;
  draw(d);
  for (int x = 10; x < 13; ++x) EXPECT_EQ(pixel(x, 11), (std::vector<int>{255, 0, 0, 0})) << x;
  EXPECT_EQ(pixel(13, 11), (std::vector<int>{0, 0, 255, 255}));  // its base is the STP texel
  // Plain bilinear sampling does mix the two at pixel 12.
  d.filter = 1;
  draw(d);
  std::vector<int> p = pixel(12, 11);
  EXPECT_GT(p[2], 0);
  EXPECT_LT(p[0], 255);
}

TEST_F(Programs, EdgeDirectedSamplingKeepsAFlatArea) {
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) vram_->px[y][128 + x] = 0x03E0;
  upload_all();
  clear(0, 0, 0);
  quad_desc d;
  d.page_x = 128;
  d.depth = 2;
  d.u = 4;
  d.v = 4;
  d.u_span = 1;  // magnified: a quarter texel per pixel
  d.v_span = 1;
  d.filter = 3;
  draw(d);
  EXPECT_EQ(pixel(11, 11), (std::vector<int>{0, 255, 0, 0}));
}

TEST_F(Programs, TheLevelOfDetailSampleAveragesAMinifiedChecker) {
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 64; ++x) vram_->px[y][128 + x] = ((x + y) & 1) ? 0x001F : 0x7C00;
  upload_all();
  clear(0, 0, 0);
  quad_desc d;
  d.page_x = 128;
  d.depth = 2;
  d.u_span = 32;  // eight texels per pixel each way
  d.v_span = 32;
  draw(d);
  std::vector<int> nearest = pixel(11, 11);
  EXPECT_TRUE(nearest[0] == 255 || nearest[2] == 255);  // one texel of the checker
  d.filter = 16;
  draw(d);
  std::vector<int> p = pixel(11, 11);
  EXPECT_NEAR(p[0], 128, 20);
  EXPECT_NEAR(p[2], 128, 20);
}

// Untextured dithering: with u_dither 1 the cell follows native pixels.
TEST_F(Programs, DitherCellsFollowNativePixels) {
  clear(0, 0, 0);
  glUseProgram(gl_rs.prog_untextured.id);
  glUniform1i(gl_rs.uni_untextured.u_dither, 1);
  const float c = 100.0f / 255.0f;
  const float code = 2.0f * 131072.0f;  // dither-eligible, mask 0
  const float v[6][6] = {{0, 0, c, c, c, code}, {4, 0, c, c, c, code}, {0, 4, c, c, c, code},
                         {4, 0, c, c, c, code}, {4, 4, c, c, c, code}, {0, 4, c, c, c, code}};
  glBindVertexArray(gl_rs.vao_untextured);
  glBindBuffer(GL_ARRAY_BUFFER, gl_rs.vbo_untextured);
  glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
  gl_bind_vram_target(true);
  gl_apply_blend_mode(GL_CLASS_OPAQUE, false, false);
  glUseProgram(gl_rs.prog_untextured.id);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glUniform1i(gl_rs.uni_untextured.u_dither, 0);
  glBindVertexArray(0);
  static const int table[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      int k = (100 + table[y][x]) / 8;  // floor; 100 + offset stays positive
      EXPECT_NEAR(pixel(x, y)[0], k * 255 / 31, 1) << x << "," << y;
    }
}

TEST_F(Programs, ThePresentProgramsDrawAFullScreenTriangle) {
  gl_surface out;
  ASSERT_TRUE(gl_surface_create(&out, 16, 16, false));
  const u8 texel[4] = {10, 200, 30, 255};
  glBindTexture(GL_TEXTURE_2D, gl_rs.present_texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  for (int sharp : {0, 1, 2, 3}) {
    glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
    glViewport(0, 0, 16, 16);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(gl_rs.prog_present.id);
    glUniform1i(glGetUniformLocation(gl_rs.prog_present.id, "u_sharp"), sharp);
    glUniform1f(glGetUniformLocation(gl_rs.prog_present.id, "u_sharp_scale"), 2.0f);
    glBindTexture(GL_TEXTURE_2D, gl_rs.present_texture);
    glBindVertexArray(gl_rs.vao_empty);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    u8 p[4];
    glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    EXPECT_NEAR(p[0], 10, 1) << sharp;
    EXPECT_NEAR(p[1], 200, 1) << sharp;
    EXPECT_NEAR(p[2], 30, 1) << sharp;
  }
  glBindVertexArray(0);
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_surface_release(&out);
}

// The plain present program (what every picture is shown with) draws
// exactly what the full present program draws with its filters, colour
// smoothing and scanlines off and gamma 1, for both texture filters and an
// inset source rectangle.
TEST_F(Programs, ThePlainPresentProgramMatchesTheFullOneWithItsOptionsOff) {
  const int tw = 8, th = 6, ow = 37, oh = 23;
  std::vector<u8> texels(static_cast<size_t>(tw) * th * 4);
  u32 seed = 12345;
  for (u8& b : texels) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<u8>(seed >> 24);
  }
  const u32 tex = gl_create_texture(GL_RGBA8, tw, th, GL_RGBA, GL_UNSIGNED_BYTE);
  ASSERT_NE(tex, 0u);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tw, th, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  gl_surface out;
  ASSERT_TRUE(gl_surface_create(&out, ow, oh, false));
  const auto draw = [&](u32 program, bool linear) {
    glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
    glViewport(0, 0, ow, oh);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "u_sharp"), 0);
    glUniform1i(glGetUniformLocation(program, "u_chroma"), 0);
    glUniform1i(glGetUniformLocation(program, "u_scanline"), 0);
    glUniform1f(glGetUniformLocation(program, "u_gamma"), 1.0f);
    glUniform4f(glGetUniformLocation(program, "u_uv_rect"), 0.1f, 0.15f, 0.75f, 0.6f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glBindVertexArray(gl_rs.vao_empty);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<u8> px(static_cast<size_t>(ow) * oh * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, ow, oh, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  };
  ASSERT_NE(gl_rs.prog_present_plain.id, 0u);
  for (const bool linear : {false, true}) {
    const std::vector<u8> full = draw(gl_rs.prog_present.id, linear);
    const std::vector<u8> plain = draw(gl_rs.prog_present_plain.id, linear);
    size_t differing = 0, distinct = 0;
    for (size_t i = 0; i < full.size(); ++i) {
      differing += full[i] != plain[i];
      distinct += full[i] != full[i % 4];
    }
    EXPECT_EQ(differing, 0u) << (linear ? "linear" : "nearest");
    EXPECT_GT(distinct, 0u) << "the picture is not one colour";
  }
  glBindVertexArray(0);
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteTextures(1, &tex);
  gl_surface_release(&out);
}

}  // namespace
