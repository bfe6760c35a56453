// The 24-bit display settle on an OpenGL renderer: entering 24-bit brings
// what the GPU drew into the CPU image before the software rasteriser takes
// over; leaving it clears the recorded 24-bit area on the surface, reads
// the cleared area back and forgets every cached present.
#include "gl/draw/gl_display_settle.h"

#include <gtest/gtest.h>

#include <vector>

#include "gl/draw/gl_direct.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gl/present/present_state.h"
#include "tests/gl/gl_fixture.h"

namespace {

class GlDisplaySettle : public tw_test::GlRenderer {
 protected:
  void SetUp() override {
    renderer_select(RENDERER_OPENGL);
    if (!create(1)) GTEST_SKIP() << skipped_;
    ASSERT_EQ(gl_rs.gl_active, 1) << log_;
    gpu_test_reset();
    gl_display_settle_reset();
    gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000u});
  }
  void TearDown() override {
    renderer_select(RENDERER_SOFTWARE);
    gpu_test_reset();
    gl_display_settle_reset();
    tw_test::GlRenderer::TearDown();
  }
  static void gp0(std::initializer_list<u32> words) {
    for (u32 w : words) gpu_gp0_write(w);
  }
  // A fill of (x, y, w, h) with a 24-bit colour.
  static void fill(u32 x, u32 y, u32 w, u32 h, u32 rgb) {
    gp0({0x02000000u | rgb, (y << 16) | x, (h << 16) | w});
  }
};

}  // namespace

TEST_F(GlDisplaySettle, entering_and_leaving_24_bit) {
  fill(0, 0, 64, 32, 0x0000F8);  // red, drawn on the GPU only
  EXPECT_EQ(gpu_vram.px[5][5], 0);
  // Display at (0, 0), 320 wide, 24-bit.
  gpu_gp1_write(0x05000000u);
  gpu_gp1_write(0x08000011u);
  gl_note_24bit_display();
  EXPECT_EQ(gl_display_settle.region_valid, 1);
  fill(512, 256, 16, 16, 0);  // the first draw while 24-bit settles
  EXPECT_EQ(gl_display_settle.entered, 1u);
  EXPECT_EQ(gl_display_settle.region_valid, 0) << "entering forgets an earlier region";
  EXPECT_EQ(gl_display_settle.latch, 1);
  EXPECT_EQ(gpu_vram.px[5][5], 0x001F) << "what the GPU drew reached the CPU image";
  gl_note_24bit_display();
  ASSERT_EQ(gl_display_settle.region_valid, 1);
  EXPECT_EQ(gl_display_settle.x0, 0);
  EXPECT_GE(gl_display_settle.x1, 479);  // 320 x 3 / 2 columns
  // Back to 15-bit: the next draw clears the 24-bit area on the surface.
  present_state.forced_redraw = 0;
  gpu_gp1_write(0x08000001u);
  fill(600, 300, 8, 8, 0x00F800);
  EXPECT_EQ(gl_display_settle.left, 1u);
  EXPECT_EQ(gl_display_settle.latch, 0);
  EXPECT_EQ(gl_display_settle.region_valid, 0);
  EXPECT_EQ(present_state.forced_redraw, 8);
  std::vector<u16> words(1024 * 512);
  gl_read_vram_words(words.data());
  EXPECT_EQ(words[5 * 1024 + 5], 0) << "the 24-bit area is cleared on the surface";
  EXPECT_EQ(words[300 * 1024 + 600] & 0x7FFF, 0x03E0);
  gl_vram_readback();
  EXPECT_EQ(gpu_vram.px[5][5], 0) << "and read back into the CPU image";
}

TEST_F(GlDisplaySettle, leaving_without_a_region_still_invalidates) {
  gpu_gp1_write(0x08000011u);
  fill(0, 0, 8, 8, 0);
  present_state.forced_redraw = 0;
  gpu_gp1_write(0x08000001u);
  fill(0, 0, 8, 8, 0);
  EXPECT_EQ(gl_display_settle.left, 1u);
  EXPECT_EQ(present_state.forced_redraw, 8);
  // No change of depth: nothing more happens.
  present_state.forced_redraw = 0;
  fill(0, 0, 8, 8, 0);
  EXPECT_EQ(gl_display_settle.left, 1u);
  EXPECT_EQ(present_state.forced_redraw, 0);
}
