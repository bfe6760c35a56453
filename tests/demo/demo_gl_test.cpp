// The demo drawn by the OpenGL renderer (headless EGL, interpreted) against
// the software renderer in the same run: with the CPU-authoritative dual
// raster the software rasteriser keeps drawing vram_image while OpenGL
// draws its own surface, so at each of the demo's three picture VBlanks the
// two pictures of the very same frame are compared. At internal scale 1 the
// whole VRAM must be identical word for word (the textured cube and sprites
// included: the textured program walks the rasteriser's rows there); at
// scale 2 and 4 the displayed picture,
// box-filtered back to 1x, must stay close to the 1x software picture
// (PSNR printed; the pictures are written as PNG on a failure). A run with
// the GPU as the authority (vram_image read back from OpenGL) must finish
// with every check of the demo passed and give the same picture. A
// two-pass post-effect chain over the golden frame gives the picture the
// Python model of its passes computes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_run.h"
#include "picture_compare.h"
#include "diag/png_writer.h"
#include "gl/gl_api.h"
#include "gl/draw/gl_direct.h"
#include "gl/present/gl_output.h"
#include "gl/postfx/gl_postfx.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/gl_renderer.h"
#include "gl/thread/gl_threads.h"
#include "gl/gl_startup.h"
#include "platform/host_gl.h"
#include "tests/gl/postfx_chain.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::string k_disc = TW_DEMO_DISC_DIR "/demo.cue";
constexpr int W = demo_run::k_width, H = demo_run::k_height;

struct shot_pair {
  std::vector<u8> soft_rgb;  // W x H x 3, the software picture
  std::vector<u8> gl_rgb;    // the OpenGL picture (box-filtered at scale > 1)
  std::vector<u16> soft_vram, gl_vram;
};

shot_pair g_shots[3];
i32 g_scale = 1;

u8 level8(u32 k) { return static_cast<u8>((k << 3) | (k >> 2)); }

// The software picture of the display area from vram_image.
std::vector<u8> soft_picture() {
  std::vector<u8> rgb(W * H * 3);
  const u32 x0 = gpu.display_area_x, y0 = gpu.display_area_y;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const u16 p = gpu_vram.px[(y0 + y) & 511][(x0 + x) & 1023];
      u8* o = &rgb[(y * W + x) * 3];
      o[0] = level8(p & 31), o[1] = level8((p >> 5) & 31), o[2] = level8((p >> 10) & 31);
    }
  return rgb;
}

// The OpenGL picture of the display area at the surface's scale, each
// surface pixel taken to its 5-bit level, box-filtered to 1x.
std::vector<u8> gl_picture() {
  const i32 s = gl_rs.hr_scale;
  std::vector<u16> words(1024 * 512);
  gl_read_vram_words(words.data());  // flushes and packs
  std::vector<u8> big(static_cast<size_t>(W) * s * H * s * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glReadPixels(static_cast<i32>(gpu.display_area_x) * s, static_cast<i32>(gpu.display_area_y) * s,
               W * s, H * s, GL_RGBA, GL_UNSIGNED_BYTE, big.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  std::vector<u8> rgb(W * H * 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int j = 0; j < s; ++j)
          for (int i = 0; i < s; ++i) {
            const u8 b = big[((static_cast<size_t>(y) * s + j) * W * s + x * s + i) * 4 + c];
            sum += level8(b >> 3);
          }
        rgb[(y * W + x) * 3 + c] = static_cast<u8>(std::lround(sum / (s * s)));
      }
  return rgb;
}

u64 g_ring_records = 0;  // records the render thread had run at the last shot

void on_shot(u32 i) {
  shot_pair& p = g_shots[i];
  // With the render thread on, the pictures are read with the context held.
  gl_front_sync("test_shot");
  if (gl_threaded_get()) {
    render_thread_stats st{};
    render_thread_stats_snapshot(&st);
    g_ring_records = st.records;
  }
  // With the GPU as the authority this brings vram_image up to date; with
  // the dual raster nothing is read back and vram_image is the software's.
  gl_vram_readback();
  p.soft_rgb = soft_picture();
  p.soft_vram.assign(&gpu_vram.px[0][0], &gpu_vram.px[0][0] + 1024 * 512);
  p.gl_vram.assign(1024 * 512, 0);
  gl_read_vram_words(p.gl_vram.data());
  p.gl_rgb = gl_picture();
}

void write_pngs(const std::string& stem, const shot_pair& p) {
  demo_picture::write_pngs(stem, p.soft_rgb, p.gl_rgb, W, H);
}

// Differing VRAM words: count, the first positions, and those beyond one
// level (other than at an edge of the software picture).
int vram_outside_bound(const std::vector<u16>& soft, const std::vector<u16>& gl, int* count) {
  int outside = 0;
  *count = 0;
  std::string where;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 1024; ++x) {
      const int i = y * 1024 + x;
      const u16 a = soft[i], b = gl[i];
      if (a == b) continue;
      if (++*count <= 16) where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
      bool near = (a & 0x8000) == (b & 0x8000);
      for (int c = 0; c < 15 && near; c += 5) near = std::abs(((a >> c) & 31) - ((b >> c) & 31)) <= 1;
      if (near) continue;
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < 1024 && ny < 512 && soft[ny * 1024 + nx] != a) edge = true;
        }
      outside += !edge;
    }
  std::printf("  %d VRAM words differ%s%s\n", *count, *count ? " at" : "", where.c_str());
  return outside;
}

class DemoGl : public ::testing::Test {
 protected:
  void TearDown() override {
    demo_run::g_on_shot = nullptr;
    demo_run::g_after_pump = nullptr;
    demo_run::g_renderer = RENDERER_SOFTWARE;
    gl_renderer_teardown();
    gl_rs.cpu_authoritative = 0;
    gl_rs.accurate_blending = 0;
    gl_renderer_request_scale(1);
    renderer_select(RENDERER_SOFTWARE);
  }
  // Runs the demo on the OpenGL renderer at the scale; false when no GL.
  bool run(i32 scale, bool dual, demo_run::result* r) {
    char why[256] = {0};
    host_gl_context* c = host_gl_context_create_headless(why, sizeof why);
    if (c == nullptr) {
      skipped_ = std::string("no OpenGL 3.3 core context: ") + why;
      return false;
    }
    host_gl_context_destroy(c);
    gl_rs.cpu_authoritative = dual ? 1 : 0;
    gl_rs.accurate_blending = 1;
    gl_renderer_request_scale(scale);
    EXPECT_EQ(gl_renderer_create(nullptr), 1);
    g_scale = gl_rs.hr_scale;
    demo_run::g_renderer = RENDERER_OPENGL;
    demo_run::g_on_shot = on_shot;
    tw_test::scratch_dir cards("demo_gl_cards");
    *r = demo_run::run(TW_DEMO_EXE, nullptr, cards.path(), k_disc);
    demo_run::g_on_shot = nullptr;
    return true;
  }
  std::string skipped_;
};

TEST_F(DemoGl, AtScaleOneTheFramesEqualTheSoftwareWordForWord) {
  demo_run::result r;
  if (!run(1, true, &r)) GTEST_SKIP() << skipped_;
  ASSERT_TRUE(r.finished);
  for (u32 i = 0; i < 3; ++i) {
    int count = 0;
    std::printf("VBlank %u at 1x:\n", demo_run::k_shots[i]);
    const int outside = vram_outside_bound(g_shots[i].soft_vram, g_shots[i].gl_vram, &count);
    const double db = demo_picture::psnr(g_shots[i].soft_rgb, g_shots[i].gl_rgb);
    std::printf("  picture PSNR %.2f dB\n", db);
    if (count != 0) write_pngs("demo_gl_1x_" + std::to_string(demo_run::k_shots[i]), g_shots[i]);
    EXPECT_EQ(outside, 0) << "VBlank " << demo_run::k_shots[i];
    EXPECT_EQ(count, 0) << "VBlank " << demo_run::k_shots[i];
  }
}

TEST_F(DemoGl, AtScaleTwoAndFourTheBoxFilteredFramesStayCloseToOneTimes) {
  for (i32 scale : {2, 4}) {
    demo_run::result r;
    if (!run(scale, true, &r)) GTEST_SKIP() << skipped_;
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(g_scale, scale);
    for (u32 i = 0; i < 3; ++i) {
      const double db = demo_picture::psnr(g_shots[i].soft_rgb, g_shots[i].gl_rgb);
      std::printf("VBlank %u at %dx, box-filtered: PSNR %.2f dB against 1x\n", demo_run::k_shots[i],
                  scale, db);
      if (db < demo_picture::k_scaled_psnr_db)
        write_pngs("demo_gl_" + std::to_string(scale) + "x_" + std::to_string(demo_run::k_shots[i]),
                   g_shots[i]);
      EXPECT_GE(db, demo_picture::k_scaled_psnr_db) << scale << "x, VBlank " << demo_run::k_shots[i];
    }
    TearDown();
  }
}

TEST_F(DemoGl, WithTheGpuAsAuthorityEveryCheckPassesAndThePictureHolds) {
  demo_run::result r;
  if (!run(1, false, &r)) GTEST_SKIP() << skipped_;
  ASSERT_TRUE(r.finished);
  for (u32 k = 0; k < demo_run::k_checks; ++k)
    EXPECT_TRUE((r.block[3] >> k) & 1u) << "check " << k << " failed";
  // vram_image is the read-back OpenGL picture: the same as the surface.
  for (u32 i = 0; i < 3; ++i) {
    int count = 0;
    std::printf("VBlank %u, read back against the surface:\n", demo_run::k_shots[i]);
    vram_outside_bound(g_shots[i].soft_vram, g_shots[i].gl_vram, &count);
    EXPECT_EQ(count, 0);
  }
}

TEST_F(DemoGl, APostEffectChainOverTheGoldenFrameGivesThePictureOfItsModel) {
  demo_run::result r;
  if (!run(1, true, &r)) GTEST_SKIP() << skipped_;
  ASSERT_TRUE(r.finished);
  // The software picture of VBlank 213 (the approved display), shown in the
  // middle of a 640 x 480 window stand-in.
  const std::vector<u8>& golden = g_shots[2].soft_rgb;
  constexpr i32 WW = 640, WH = 480, X = 160, Y = 120;
  gl_surface window;
  ASSERT_TRUE(gl_surface_create(&window, WW, WH, false));
  gl_window_fbo = window.fbo;
  gl_window_size_override = gl_window_override{true, WW, WH};
  std::vector<u8> rows(golden.size());  // bottom row first, as GL counts
  for (i32 y = 0; y < H; ++y)
    std::copy_n(&golden[static_cast<size_t>(H - 1 - y) * W * 3], W * 3, &rows[static_cast<size_t>(y) * W * 3]);
  glBindTexture(GL_TEXTURE_2D, window.texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, X, Y, W, H, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  const post_effect_preset chain = tw_test::postfx_chain();
  gl_postfx_slot_set(1, &chain);
  gl_postfx_config.user_preset = true;
  gl_postfx_apply(false, true, X, Y, W, H);
  std::vector<u8> got(golden.size());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, window.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(X, Y, W, H, GL_RGB, GL_UNSIGNED_BYTE, got.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl_postfx_slot_set(1, nullptr);
  gl_postfx_config = gl_postfx_settings{};
  gl_window_fbo = 0;
  gl_window_size_override = gl_window_override{};
  gl_surface_release(&window);
  tw_test::scratch_dir dir("demo_gl_postfx");
  const std::vector<u8> want = tw_test::postfx_chain_model(dir.path().string(), rows, W, H);
  ASSERT_EQ(want.size(), got.size());
  const int worst = tw_test::max_channel_difference(want, got);
  std::printf("post-effect chain over VBlank 213: largest channel difference %d\n", worst);
  if (worst > 1) demo_picture::write_pngs("demo_gl_postfx_213", want, got, W, H);
  EXPECT_LE(worst, 1);
}

// The render thread's per-frame work as the host frame callback does it:
// one start attempt, then the end-of-frame hand-over at every VBlank.
bool g_thread_tried = false, g_thread_started = false;
void threaded_vblank() {
  if (!g_thread_tried) {
    g_thread_tried = true;
    g_thread_started = gl_threads_start(2) == 1;
  }
  gl_threading_ineligible();
}

TEST_F(DemoGl, OnTheRenderThreadTheVramMatchesTheDirectRendererAtEveryPicture) {
  demo_run::result r;
  if (!run(1, false, &r)) GTEST_SKIP() << skipped_;
  ASSERT_TRUE(r.finished);
  shot_pair direct[3];
  for (u32 i = 0; i < 3; ++i) direct[i] = g_shots[i];
  TearDown();
  g_thread_tried = g_thread_started = false;
  g_ring_records = 0;
  demo_run::g_after_pump = threaded_vblank;
  ASSERT_TRUE(run(1, false, &r));
  ASSERT_TRUE(g_thread_started) << "the render thread did not start";
  EXPECT_TRUE(gl_threaded_get());
  EXPECT_GT(g_ring_records, 1000u) << "the drawing went through the ring";
  ASSERT_TRUE(r.finished);
  for (u32 k = 0; k < demo_run::k_checks; ++k)
    EXPECT_TRUE((r.block[3] >> k) & 1u) << "check " << k << " failed";
  for (u32 i = 0; i < 3; ++i) {
    int count = 0;
    std::printf("VBlank %u, the surface threaded against direct:\n", demo_run::k_shots[i]);
    vram_outside_bound(direct[i].gl_vram, g_shots[i].gl_vram, &count);
    EXPECT_EQ(count, 0);
    std::printf("VBlank %u, the console image threaded against direct:\n", demo_run::k_shots[i]);
    vram_outside_bound(direct[i].soft_vram, g_shots[i].soft_vram, &count);
    EXPECT_EQ(count, 0);
    if (count != 0) write_pngs("demo_gl_threaded_" + std::to_string(demo_run::k_shots[i]), g_shots[i]);
  }
  render_thread_stats st{};
  render_thread_stats_snapshot(&st);
  EXPECT_GT(st.frames_produced, 200u);
  EXPECT_GE(st.acquires, 3u) << "each picture was read under a hold";
}

}  // namespace
