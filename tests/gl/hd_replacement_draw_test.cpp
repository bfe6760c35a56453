// The OpenGL renderer draws a texture pack's replacement: a 15-bit texture
// uploaded to VRAM is drawn with the game's texels while its replacement is
// still being decoded, and with the replacement's (placed by the lookup's
// origin and size) once it is ready; the renderer's cache counts the upload
// and the draw. Headless EGL; skipped without an OpenGL 3.3 context.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/app_ports.h"
#include "gl/draw/gl_batch.h"
#include "gl/draw/gl_direct.h"
#include "gl/draw/gl_hd_textures.h"
#include "gl/draw/gl_vram_track.h"
#include "gpu/renderer.h"
#include "hdtex/hd_hash.h"
#include "hdtex/hd_notify.h"
#include "hdtex/hd_renderer_port.h"
#include "hdtex/hd_services.h"
#include "hdtex/hd_session.h"
#include "tests/gl/gl_fixture.h"
#include "tests/hdtex/hd_test_images.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class HdReplacementDraw : public tw_test::GlRendererOnVram {
 protected:
  void SetUp() override {
    tw_test::GlRendererOnVram::SetUp();
    if (IsSkipped()) return;
    gl_rs.draw_area_left = gl_rs.draw_area_top = 0;
    gl_rs.draw_area_right = 1023, gl_rs.draw_area_bottom = 511;
    ops_ = gl_direct_ops();
    ops_->set_texture_modulation(128, 128, 128, 1);
    app_install_ports();
    hd_set_vram(&vram_->px[0][0]);
  }
  void TearDown() override {
    texture_pack_close();
    hd_set_renderer_port(nullptr);
    hd_set_vram(nullptr);
    tw_test::GlRendererOnVram::TearDown();
  }
  const renderer_backend_ops* ops_ = nullptr;
};

}  // namespace

TEST_F(HdReplacementDraw, the_replacement_stands_in_once_decoded) {
  // The game's texture: 16 x 16 red words at (640, 0), with a marker word so
  // its CRC is its own.
  std::vector<u16> tex(16 * 16, 0x001F);
  tex[255] = 0x001E;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) vram_->px[y][640 + x] = tex[y * 16 + x];
  gl_mark_vram_rect_dirty(640, 0, 655, 15);
  const u32 crc = hd_crc32_u16(tex.data(), tex.size());
  // Its replacement at 4x: left half green, right half blue.
  std::vector<u8> img(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      u8* p = &img[(y * 64 + x) * 4];
      p[0] = 0, p[1] = x < 32 ? 255 : 0, p[2] = x < 32 ? 0 : 255, p[3] = 255;
    }
  tw_test::scratch_dir dir("hddraw");
  const fs::path root = dir.path() / "pack";
  fs::create_directories(root);
  std::ofstream(root / "Hashes.ini").close();
  char name[64];
  std::snprintf(name, sizeof name, "%08X-00000000.png", crc);
  const std::vector<u8> png = hd_test::png_encode(64, 64, img);
  std::ofstream(root / name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                      static_cast<std::streamsize>(png.size()));
  char error[256];
  ASSERT_EQ(texture_pack_open(root.c_str(), 1, 0, error, sizeof error), 1) << error;
  EXPECT_EQ(gl_hd_texture_mode(), 1);
  hd_upload_with_data(640, 0, 16, 16);

  const u32 page15 = (2u << 7) | 10u;  // 15-bit page at x 640
  ops_->draw_textured_rect(16, 300, 16, 16, 0, 0, 0, 0, page15);
  EXPECT_EQ(word_at(20, 305), 0x001F) << "the game's texel while the image is decoded";
  // Drawn again until the decoded image is in, however long a busy machine
  // makes the decode take (one that never comes waits for the test's own
  // time limit).
  bool replaced = false;
  while (!replaced) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ops_->draw_textured_rect(16, 300, 16, 16, 0, 0, 0, 0, page15);
    replaced = gl_tb.key.replacement != 0;
  }
  ASSERT_TRUE(replaced) << "the replacement never became ready";
  EXPECT_EQ(word_at(18, 305), 0x03E0) << "texels 0..7 show the image's green half";
  EXPECT_EQ(word_at(29, 310), 0x7C00) << "texels 8..15 show the image's blue half";
  // A draw of texels 8..15 alone maps onto the blue half only.
  ops_->draw_textured_rect(100, 300, 8, 8, 8, 0, 0, 0, page15);
  EXPECT_EQ(word_at(100, 300), 0x7C00);
  hd_diag_info info;
  hd_diag(&info);
  EXPECT_GE(info.applied_draws, 2u);
  EXPECT_EQ(info.gl_uploads, 1u);
  // Closing the pack: the game's texels again.
  texture_pack_close();
  EXPECT_EQ(gl_hd_texture_mode(), 0);
  ops_->draw_textured_rect(200, 300, 16, 16, 0, 0, 0, 0, page15);
  EXPECT_EQ(word_at(204, 305), 0x001F);
}
