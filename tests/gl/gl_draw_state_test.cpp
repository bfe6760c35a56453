// Draw state: blending by class, the mask bit in the stencil, the drawing
// area's scissor and guarded texture growth, drawn on llvmpipe and read back.
#include "gl/draw/gl_draw_state.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cstdlib>

#include "gl/gl_api.h"
#include "gl/draw/gl_vram_track.h"
#include "gl_fixture.h"

namespace {

using tw_test::GlRenderer;

// One pixel with channels 0..255. On the VRAM surface a holds the mask bit, so it reads 0 or 255.
struct rgba {
  int r, g, b, a;
};

// Fixture for drawing straight into the VRAM surface at scale 1. A test clears, binds the target
// with gl_bind_vram_target(true), applies a blend mode, draws with rect and reads back colour or
// stencil. The drawing area starts as the whole 1024 x 512 image; its right and bottom edges are
// inclusive.
class DrawState : public GlRenderer {
 protected:
  void SetUp() override {
    if (!create(1)) GTEST_SKIP() << skipped_;
    ASSERT_EQ(gl_rs.gl_active, 1) << log_;
    gl_rs.draw_area_left = gl_rs.draw_area_top = 0;
    gl_rs.draw_area_right = 1023;
    gl_rs.draw_area_bottom = 511;
  }
  // Clears the target's colour (and stencil to 0).
  void clear(float r, float g, float b, float a) {
    glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.vram_target.fbo);
    // glClear is limited by the scissor, the colour mask and the stencil mask, so all three are
    // opened first. The scissor stays off afterwards, which is why tests bind the target after
    // clearing and not before.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(r, g, b, a);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  // Draws an untextured rectangle [x0, x1) x [y0, y1) in one colour with the
  // current blend and stencil state (mask bit from `mask`).
  void rect(float x0, float y0, float x1, float y1, float r, float g, float b, int mask) {
    const float a = static_cast<float>(mask);
    // Six floats per vertex: position, colour, and the mask bit as alpha. The two triangles share
    // the diagonal without overlapping, so each pixel is blended once; a pixel hit twice would
    // spoil the expected sums.
    const float v[6][6] = {{x0, y0, r, g, b, a}, {x1, y0, r, g, b, a}, {x0, y1, r, g, b, a},
                           {x1, y0, r, g, b, a}, {x1, y1, r, g, b, a}, {x0, y1, r, g, b, a}};
    glUseProgram(gl_rs.prog_untextured.id);
    glBindVertexArray(gl_rs.vao_untextured);
    glBindBuffer(GL_ARRAY_BUFFER, gl_rs.vbo_untextured);
    glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
  }
  rgba pixel(int x, int y) {
    u8 p[4] = {0, 0, 0, 0};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_target.fbo);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return {p[0], p[1], p[2], p[3]};
  }
  // Reads the stencil value of one pixel in full, so a stray bit above bit 0 would show up as a
  // wrong number.
  int stencil(int x, int y) {
    u8 s = 0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_target.fbo);
    glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &s);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return s;
  }
  // Colours may be off by one from rounding, but alpha must match exactly because it stands for a
  // single bit.
  static void expect_near(rgba got, rgba want) {
    EXPECT_NEAR(got.r, want.r, 1);
    EXPECT_NEAR(got.g, want.g, 1);
    EXPECT_NEAR(got.b, want.b, 1);
    EXPECT_EQ(got.a, want.a);
  }
};

struct blend_case {
  const char* name;
  i32 cls;
  int accurate;
  float src[3];
  rgba want;  // over a destination of (128, 64, 192)
};

// Class 0 averages: (128 + 255) / 2 = 191.5. Class 1 adds and stops at 255: 192 + 63.75. Class 2
// subtracts the source from the destination: 128 - 64 = 64, and 64 - 64 = 0. Class 3 adds a
// quarter: 128 + 63.75. The accurate form of class 3 uses 64 / 255, so a full source adds exactly
// 64. Class -1 is opaque.
const blend_case k_blends[] = {
    {"class2_black_source_keeps_destination", 2, 0, {0, 0, 0}, {128, 64, 192, 0}},
    {"class2_subtracts", 2, 0, {0.25f, 0.25f, 0.5f}, {64, 0, 64, 0}},
    {"class1_adds", 1, 0, {0.25f, 0.25f, 0.25f}, {192, 128, 255, 0}},
    {"class3_adds_a_quarter", 3, 0, {1, 0.5f, 0}, {192, 96, 192, 0}},
    {"class3_accurate_adds_64_of_255", 3, 1, {1, 1, 1}, {192, 128, 255, 0}},
    {"class0_averages", 0, 0, {1, 1, 0}, {192, 160, 96, 0}},
    {"opaque_replaces", -1, 0, {0, 1, 0}, {0, 255, 0, 0}},
};

// GoogleTest finds this by argument lookup and prints the case name in messages; without it the
// parameter would be shown as raw bytes.
void PrintTo(const blend_case& c, std::ostream* os) { *os << c.name; }

class BlendClass : public DrawState, public ::testing::WithParamInterface<blend_case> {};

TEST_P(BlendClass, DrawsOverTheDestination) {
  const blend_case& c = GetParam();
  gl_rs.accurate_blending = c.accurate;
  clear(128 / 255.0f, 64 / 255.0f, 192 / 255.0f, 0.0f);
  gl_bind_vram_target(true);
  gl_apply_blend_mode(c.cls, false, false);
  rect(10, 10, 20, 20, c.src[0], c.src[1], c.src[2], 0);
  expect_near(pixel(15, 15), c.want);
  // This pixel lies outside the rectangle, so a change here would mean that the clear or the draw
  // area went wrong and not the blending.
  expect_near(pixel(25, 25), {128, 64, 192, 0});  // outside: untouched
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // gl_rs is shared with the other cases, so the flag goes back to 0.
  gl_rs.accurate_blending = 0;
}

INSTANTIATE_TEST_SUITE_P(Table, BlendClass, ::testing::ValuesIn(k_blends),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawState, TheMaskBitLivesInStencilBit0) {
  clear(0, 0, 0, 0);
  gl_bind_vram_target(true);
  // Set the mask bit over the left part while drawing blue.
  gl_apply_blend_mode(-1, true, false);
  // The left half now has stencil 1 and alpha 255, the rest stencil 0. The steps below build on
  // this picture and must stay in order.
  rect(0, 0, 50, 50, 0, 0, 1, 1);
  EXPECT_EQ(stencil(10, 10), 1);
  EXPECT_EQ(stencil(60, 10), 0);
  EXPECT_EQ(pixel(10, 10).a, 255);  // alpha carries the mask bit
  // With the check on, red lands only where the bit is clear.
  gl_apply_blend_mode(-1, false, true);
  // The rectangle covers both halves with one draw, so the stencil test alone decides that the
  // left stays blue and the right turns red.
  rect(0, 0, 100, 50, 1, 0, 0, 0);
  expect_near(pixel(10, 10), {0, 0, 255, 255});
  expect_near(pixel(60, 10), {255, 0, 0, 0});
  // Check and set: the bit becomes 1 where the draw passed.
  gl_apply_blend_mode(-1, true, true);
  // Only the right half passes. Its stored 0 is inverted, which flips every writable bit, so
  // reading back exactly 1 needs a stencil write mask limited to bit 0.
  rect(0, 0, 100, 50, 0, 1, 0, 1);
  EXPECT_EQ(stencil(60, 10), 1);
  expect_near(pixel(10, 10), {0, 0, 255, 255});
  // Neither: the bit is replaced by 0.
  gl_apply_blend_mode(-1, false, false);
  rect(0, 0, 100, 50, 0, 1, 0, 0);
  EXPECT_EQ(stencil(10, 10), 0);
}

TEST(StencilTable, FourRows) {
  // With the check on, the reference must be 0 to pass only unmasked pixels. GL_REPLACE would then
  // write that 0, so setting the bit at the same time takes GL_INVERT, which turns the 0 into 1.
  // Without the check the reference is free to carry the new bit.
  const struct {
    bool check, set;
    u32 func;
    i32 ref;
    u32 op;
  } rows[] = {{false, false, GL_ALWAYS, 0, GL_REPLACE},
              {false, true, GL_ALWAYS, 1, GL_REPLACE},
              {true, false, GL_EQUAL, 0, GL_KEEP},
              {true, true, GL_EQUAL, 0, GL_INVERT}};
  for (const auto& r : rows) {
    gl_stencil_setting s = gl_stencil_for_mask(r.set, r.check);
    EXPECT_EQ(s.func, r.func);
    EXPECT_EQ(s.ref, r.ref);
    EXPECT_EQ(s.pass_op, r.op);
  }
}

TEST(BlendTable, ConstantsFollowTheColourBasis) {
  // The second argument picks the basis of the constant: false gives plain fractions, true gives
  // steps of 255, as in 128 / 255 = 0.50196 against 0.5.
  EXPECT_FLOAT_EQ(gl_blend_for_class(0, false).constant, 0.5f);
  EXPECT_FLOAT_EQ(gl_blend_for_class(0, true).constant, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(gl_blend_for_class(3, false).constant, 0.25f);
  EXPECT_FLOAT_EQ(gl_blend_for_class(3, true).constant, 64.0f / 255.0f);
  EXPECT_EQ(gl_blend_for_class(2, false).equation_rgb, static_cast<u32>(GL_FUNC_REVERSE_SUBTRACT));
  // Class 4 takes its destination factor from the fragment shader's second colour output, so it
  // works only with a program that writes one.
  EXPECT_EQ(gl_blend_for_class(4, false).dst_rgb, static_cast<u32>(GL_SRC1_ALPHA));
  EXPECT_FALSE(gl_blend_for_class(-1, false).enabled);
}

TEST_F(DrawState, AnInvertedDrawingAreaGivesAZeroSizedScissor) {
  gl_rs.draw_area_left = 100;
  gl_rs.draw_area_right = 50;
  gl_rs.draw_area_top = 0;
  gl_rs.draw_area_bottom = 511;
  i32 sc[4];
  gl_draw_area_scissor(1, sc);
  // The width would be 50 - 100 + 1 = -49. It has to become 0, because glScissor rejects a
  // negative size with an error and keeps the old rectangle. The height is 511 - 0 + 1 = 512.
  EXPECT_EQ(sc[2], 0);
  EXPECT_EQ(sc[3], 512);
  clear(0, 0, 0, 0);
  gl_bind_vram_target(true);
  gl_apply_blend_mode(-1, false, false);
  rect(0, 0, 200, 200, 1, 1, 1, 0);
  expect_near(pixel(75, 10), {0, 0, 0, 0});  // nothing drawn
  gl_rs.draw_area_left = 0;
  gl_rs.draw_area_right = 1023;
  // A render pass clips the scissor further, at scale.
  gl_rs.pass_active = 1;
  // The pass lies wholly inside the drawing area, so the result is the pass rectangle times the
  // scale of 2: 20, 40, 60, 80.
  gl_rs.pass_x = 10, gl_rs.pass_y = 20, gl_rs.pass_w = 30, gl_rs.pass_h = 40;
  gl_draw_area_scissor(2, sc);
  EXPECT_EQ(sc[0], 20);
  EXPECT_EQ(sc[1], 40);
  EXPECT_EQ(sc[2], 60);
  EXPECT_EQ(sc[3], 80);
  gl_rs.pass_active = 0;
}

TEST_F(DrawState, RefusedGrowthPrintsOnceAndKeepsTheTexture) {
  // Lowering the recorded limit makes the refusal the same on any GPU, whatever size it really
  // supports.
  gl_rs.gl_max_dim = 2048;
  u32 t = gl_create_texture(GL_RGBA8, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE);
  i32 w = 64, h = 64;
  bool refused = false;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(gl_resize_texture_checked(t, &w, &h, 4096, 4096, "test scratch", &refused), 0);
  // The second refusal is silent because the first one set the flag; the caller has to keep that
  // flag from call to call.
  EXPECT_EQ(gl_resize_texture_checked(t, &w, &h, 4096, 4096, "test scratch", &refused), 0);
  std::fflush(stdout);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "tarnwick: GL test scratch 4096x4096 refused (GPU limit 2048); kept at 64x64\n");
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  // Each side only grows: 100 x 32 asked of a 64 x 64 texture gives 100 x 64. The earlier refusal
  // does not block a size within the limit.
  EXPECT_EQ(gl_resize_texture_checked(t, &w, &h, 100, 32, "test scratch", &refused), 1);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 64);
  glDeleteTextures(1, &t);
}

TEST_F(DrawState, TexturePageHazardOnlyWhenTheGpuWroteThere) {
  gl_rs.gpu_written = gl_rect{};
  // With nothing written by the GPU there is no hazard, whatever the page and palette.
  EXPECT_EQ(gl_texpage_cache_invalidate(0, 0, 2, 0, 0), 0);
  gl_rect_unite(&gl_rs.gpu_written, 1020, 0, 1023, 10);
  // A 4-bit page is 64 words wide, so one at 960 covers 960..1023 and meets the written columns
  // 1020..1023.
  EXPECT_EQ(gl_texpage_cache_invalidate(960, 0, 0, 0, 480), 3152);  // 4-bit page reaches 1023
  EXPECT_FALSE(gl_rs.gpu_written.valid);                            // refreshed and emptied
  gl_rect_unite(&gl_rs.gpu_written, 0, 500, 15, 500);
  // The page at (0, 0) ends far above row 500, so only the palette in words 0..15 can have caused
  // this hit.
  EXPECT_EQ(gl_texpage_cache_invalidate(0, 0, 0, 0, 500), 3159);  // its palette row
  gl_rect_unite(&gl_rs.gpu_written, 16, 500, 20, 500);
  // Relies on the hit before having emptied the written area; otherwise the union would still hold
  // words 0..15 and this would be a hit as well.
  EXPECT_EQ(gl_texpage_cache_invalidate(0, 0, 0, 0, 500), 0);  // beyond a 16-entry palette
  EXPECT_EQ(gl_texpage_cache_invalidate(0, 0, 1, 0, 500), 3159);  // inside a 256-entry one
  // Page x -1 (a bank reading the live CLUT) checks the palette alone.
  gl_rect_unite(&gl_rs.gpu_written, 0, 0, 40, 40);
  EXPECT_EQ(gl_texpage_cache_invalidate(-1, 0, 0, 0, 500), 0);
  // A miss leaves the written area as it was. The next union therefore grows to rows 0..500 and
  // reaches the palette.
  EXPECT_TRUE(gl_rs.gpu_written.valid);
  gl_rect_unite(&gl_rs.gpu_written, 0, 500, 3, 500);
  EXPECT_EQ(gl_texpage_cache_invalidate(-1, 0, 0, 0, 500), 3159);
  gl_rect_unite(&gl_rs.gpu_written, 0, 0, 1023, 511);
  EXPECT_EQ(gl_texpage_cache_invalidate(-1, 0, 2, 0, 500), 0) << "15-bit texels use no palette";
  gl_rs.gpu_written = gl_rect{};
}

TEST_F(DrawState, DrawnBoxesFeedTheBookkeeping) {
  gl_rs.gpu_written = gl_rs.hires_written = gl_rs.readback = gl_rect{};
  gl_vram_tiles = gl_tile_mask{};
  const u16 before = gl_vram_history.next;
  // The box runs past the right edge and is cut at column 1023. Tiles are 16 columns wide, so
  // 1000..1023 touches tiles 62 and 63 of the first tile row.
  gl_note_drawn_box(1000, 5, 1100, 6, true);
  EXPECT_EQ(gl_rs.gpu_written.x1, 1023);
  EXPECT_EQ(gl_rs.gpu_written.y1, 7);
  EXPECT_FALSE(gl_rs.hires_written.valid);  // scale 1
  EXPECT_TRUE(gl_rs.readback_needed);
  EXPECT_EQ(gl_vram_tiles.rows[0], (1ull << 62) | (1ull << 63));
  // The cast keeps the difference right when the 16-bit counter wraps from 65535 to 0.
  EXPECT_EQ(static_cast<u16>(gl_vram_history.next - before), 1);
  EXPECT_EQ(gl_vram_history.records[before].kind, GL_WRITE_PRIMITIVE);
}

}  // namespace
