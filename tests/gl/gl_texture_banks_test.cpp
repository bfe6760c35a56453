// Texture-bank selection: deselecting always works, a bank needs a ready
// renderer without the dual raster and pixels from the bank source, its
// texture is made once and kept, and the live-CLUT form marks the bank.
#include "gl/draw/gl_texture_banks.h"

#include <gtest/gtest.h>

#include "tests/gl/gl_fixture.h"

namespace {

u16 g_pixels[4 * 2] = {1, 2, 3, 4, 5, 6, 7, 8};
int g_asked = 0;

int fake_source(u32 index, const u16** pixels, i32* w, i32* h) {
  ++g_asked;
  if ((index & 0xFFFF) != 7) return 0;
  *pixels = g_pixels;
  *w = 4;
  *h = 2;
  return 1;
}

}  // namespace

TEST(gl_texture_banks, deselecting_needs_no_renderer) {
  texture_bank_source = fake_source;
  EXPECT_EQ(select_texture_bank(0x10000), 1);
  EXPECT_EQ(gl_texture_banks.current, 0u);
  EXPECT_EQ(select_texture_bank(7), gl_rs.gl_active ? 1 : 0);
  EXPECT_EQ(select_texture_bank_live_clut(0), 1);
  EXPECT_EQ(gl_texture_banks.live_clut, 0);
  texture_bank_source = nullptr;
}

class GlTextureBanks : public tw_test::GlRendererOnVram {
 protected:
  void TearDown() override {
    gl_texture_banks_release();
    texture_bank_source = nullptr;
    gl_rs.cpu_authoritative = 0;
    tw_test::GlRendererOnVram::TearDown();
  }
};

TEST_F(GlTextureBanks, a_bank_is_made_once_and_kept) {
  texture_bank_source = fake_source;
  g_asked = 0;
  EXPECT_EQ(gl_texture_banks_allowed(), 1);
  ASSERT_EQ(select_texture_bank(0xABC0007), 1);
  const u32 tex = gl_texture_banks.current;
  EXPECT_NE(tex, 0u);
  EXPECT_EQ(gl_texture_banks.textures[7], tex);
  EXPECT_EQ(select_texture_bank(0), 1);
  EXPECT_EQ(gl_texture_banks.current, 0u);
  ASSERT_EQ(select_texture_bank_live_clut(7), 1);
  EXPECT_EQ(gl_texture_banks.current, tex);
  EXPECT_EQ(gl_texture_banks.live_clut, 1);
  EXPECT_EQ(g_asked, 1) << "the texture is made on first use only";
  // An index without pixels fails and keeps nothing.
  EXPECT_EQ(select_texture_bank(8), 0);
  EXPECT_EQ(gl_texture_banks.textures[8], 0u);
  EXPECT_EQ(gl_texture_banks.live_clut, 0);
  // The CPU-authoritative dual raster forbids banks.
  gl_rs.cpu_authoritative = 1;
  EXPECT_EQ(gl_texture_banks_allowed(), 0);
  EXPECT_EQ(select_texture_bank(7), 0);
  gl_rs.cpu_authoritative = 0;
  gl_texture_banks_release();
  EXPECT_EQ(gl_texture_banks.textures[7], 0u);
  EXPECT_EQ(gl_texture_banks.current, 0u);
}
