// Frame-generation capture: closing a frame's captured primitives into the
// rotating slots (display-relative entries, both hashes, the index map, a
// requested discard), the slot rotation with a held image, the held present
// and the refusal cadence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl/gl_api.h"
#include "gl/draw/gl_draw_inputs.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/present/gl_present_draw.h"
#include "gl/gl_renderer.h"
#include "gl/gl_startup.h"
#include "gl/gl_resources.h"
#include "gl/surfaces/gl_wide.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "platform/host_gl.h"
#include "platform/host_sdl.h"
#include "gl/framegen/framegen_control.h"
#include "present/framegen_pacing.h"
#include "gl/present/present_overlays.h"
#include "tests/gl/gl_fixture.h"

namespace {

using tw_test::GlRenderer;

// FNV-1a over the bytes of 32-bit words, low byte first (written out here
// from the rule, independently of the code under test).
u32 fnv(u32 h, const i32* words, int n) {
  for (int i = 0; i < n; ++i) {
    const u32 w = static_cast<u32>(words[i]);
    const u8 bytes[4] = {static_cast<u8>(w), static_cast<u8>(w >> 8), static_cast<u8>(w >> 16),
                         static_cast<u8>(w >> 24)};
    for (u8 b : bytes) h = (h ^ b) * 16777619u;
  }
  return h;
}

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    gl_capture_reset();
    framegen_frame.count = 0;
    framegen_frame.primitive_count = 0;
    saved_ = gpu;
    // A 320 x 240 NTSC display at (64, 16).
    gpu.display_area_x = 64;
    gpu.display_area_y = 16;
    gpu.hres1 = 1;
    gpu.hres2 = 0;
    gpu.h_display_x1 = gpu.h_display_x2 = 0;
    gpu.video_mode = 0;
    gpu.v_display_y1 = 16;
    gpu.v_display_y2 = 256;
  }
  void TearDown() override {
    gpu = saved_;
    gl_capture_reset();
    framegen_frame.count = 0;
  }
  static void add(u32 number, i32 x0, i32 y0, i32 x1, i32 y1, u32 key) {
    framegen_source_primitive p{};
    p.number = number;
    p.x0 = x0, p.y0 = y0, p.x1 = x1, p.y1 = y1;
    p.key = key;
    p.x[0] = static_cast<float>(x0), p.x[1] = static_cast<float>(x1), p.x[2] = 100.5f;
    p.y[0] = static_cast<float>(y0), p.y[1] = static_cast<float>(y1), p.y[2] = 50.25f;
    p.attributes[0] = 0xABCD0000u + number;
    ASSERT_EQ(framegen_frame_capture_add(p), 1);
  }
  gpu_core_state saved_;
};

TEST_F(Capture, AFrameWithNothingOnTheDisplayLeavesAnEmptyValidList) {
  framegen_frame.primitive_count = 2;
  add(0, 0, 0, 63, 15, 1);        // left of and above the display
  add(1, 384, 0, 500, 300, 2);    // right of it
  gl_framegen_capture_list();
  const gl_capture_slot& s = gl_capture.slots[0];
  EXPECT_EQ(s.valid, 1);
  EXPECT_EQ(s.list.count, 0);
  EXPECT_EQ(s.display_x, 64);
  EXPECT_EQ(s.display_w, 320);
  EXPECT_EQ(s.display_h, 240);
  EXPECT_EQ(s.index_map[0], -1);
  EXPECT_EQ(s.index_map[1], -1);
  EXPECT_EQ(framegen_frame.count, 0);
}

TEST_F(Capture, EntriesAreDisplayRelativeWithBothHashes) {
  framegen_frame.primitive_count = 4;
  add(0, 0, 0, 10, 10, 7);           // off the display
  add(2, 60, 20, 70, 30, 0x12345u);  // overlaps its left edge
  add(3, 383, 255, 400, 300, 9);     // touches its last pixel
  gl_framegen_capture_list();
  const gl_capture_slot& s = gl_capture.slots[0];
  ASSERT_EQ(s.list.count, 2);
  const framegen_primitive& e = s.list.items[0];
  EXPECT_EQ(e.command, 2u);
  const i32 box[4] = {-4, 4, 6, 14};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e.clip[i], static_cast<float>(box[i]));
  EXPECT_EQ(e.key, fnv(0x12345u, box, 4));
  EXPECT_EQ(e.view_key, fnv(0x811C9DC5u, box, 4));
  EXPECT_EQ(e.sx[2], 36.5f);
  EXPECT_EQ(e.sy[2], 34.25f);
  // No provenance record linked to it.
  for (int v = 0; v < 3; ++v) EXPECT_EQ(e.id[v], 0u);
  EXPECT_EQ(s.index_map[0], -1);
  EXPECT_EQ(s.index_map[1], -1);
  EXPECT_EQ(s.index_map[2], 0);
  EXPECT_EQ(s.index_map[3], 1);
  EXPECT_EQ(s.list.items[1].clip[0], 319.0f);
  // A requested discard leaves the slot invalid.
  add(0, 100, 100, 110, 110, 0);
  framegen_frame.primitive_count = 1;
  framegen_frame.discard_requested = 1;
  gl_framegen_capture_list();
  EXPECT_EQ(gl_capture.slots[1].valid, 0);
  EXPECT_EQ(framegen_frame.discard_requested, 0);
}

TEST_F(Capture, SlotsRotateAndANewSlotTakesTheFrameStartState) {
  gl_rs.draw_area_top = 8;
  gl_wide_ops.current = 77;
  // The renderer's own offset (the render thread's), not the GPU side's.
  gl_draw_in.offset_y = 12;
  renderer_memory.draw_offset_y = 5;
  const i32 order[] = {1, 2, 0, 1};
  i32 prev = 0;
  for (i32 want : order) {
    gl_framegen_capture_list();
    EXPECT_EQ(gl_capture.previous, prev);
    EXPECT_EQ(gl_capture.current, want);
    prev = want;
  }
  const gl_capture_slot& n = gl_capture.slots[gl_capture.current];
  EXPECT_EQ(n.draw_state.area_top, 8);
  EXPECT_EQ(n.draw_offset_y, 12);
  EXPECT_EQ(n.wide_target, 77u);
  gl_rs.draw_area_top = 0;
  gl_wide_ops.current = 0;
  gl_draw_in.offset_y = 0;
  renderer_memory.draw_offset_y = 0;
}

TEST_F(Capture, AHeldImageKeepsItsSlotsUntilPresented) {
  // Current 0, previous 1, the held image on 2 and 3: no slot is free.
  gl_capture.current = 0;
  gl_capture.previous = 1;
  gl_present_hold& h = gl_capture.hold;
  h.held = 1;
  h.held_slots[0] = 2, h.held_slots[1] = 3;
  h.pending_count = h.pending_limit = 2;
  gl_framegen_capture_list();
  EXPECT_EQ(h.held, 0);  // presented first
  EXPECT_EQ(h.stalls, 1u);
  EXPECT_EQ(gl_capture.current, 2);
  EXPECT_EQ(gl_capture.previous, 0);
  // With a slot free the held image stays.
  h.held = 1;
  h.held_slots[0] = 3, h.held_slots[1] = 3;
  gl_framegen_capture_list();
  EXPECT_EQ(h.held, 1);
  EXPECT_EQ(gl_capture.current, 1);
}

class HeldPresent : public GlRenderer {
 protected:
  void TearDown() override {
    gl_capture_reset();
    GlRenderer::TearDown();
  }
};

TEST_F(HeldPresent, WithoutAWindowThePendingImageIsDropped) {
  TW_GL_CREATE(1);
  ASSERT_EQ(gl_rs.gl_active, 1) << log_;
  gl_present_hold& h = gl_capture.hold;
  h.held = 1;
  h.held_slots[0] = 2;
  gl_flush_pending_present();  // nothing pending: only the hold ends
  EXPECT_EQ(h.held, 0);
  EXPECT_EQ(h.held_slots[0], -1);
  EXPECT_EQ(h.presents, 0u);
  h.pending = 1;
  h.image_fbo = gl_rs.vram_target.fbo;
  h.image_w = 64, h.image_h = 32;
  gl_flush_pending_present();
  EXPECT_EQ(h.pending, 0);
  EXPECT_EQ(h.presents, 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A real window with the OpenGL renderer made on it (under an X server:
// ctest runs these cases only under the one xvfb-run starts for them); torn
// down in reverse order, whatever the case got to.
class HeldPresentWindowed : public ::testing::Test {
 protected:
  host_window* window = nullptr;
  bool sdl = false, renderer = false;
  i32 ww = 0, wh = 0;  // the window's size in pixels

  void open_window(const char* title, i32 w, i32 h) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run it through ctest, which starts one";
    ASSERT_TRUE(host_sdl_init_video(false)) << host_sdl_error();
    sdl = true;
    window = host_window_create(title, w, h, HOST_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << host_sdl_error();
    ::testing::internal::CaptureStdout();
    const int made = gl_renderer_create(window);
    const std::string log = ::testing::internal::GetCapturedStdout();
    renderer = made == 1;
    ASSERT_EQ(made, 1) << log;
    ASSERT_TRUE(host_window_size_in_pixels(window, &ww, &wh));
    ASSERT_GT(ww, 0);
    ASSERT_GT(wh, 0);
  }

  void TearDown() override {
    if (renderer) {
      gl_capture_reset();
      gl_renderer_teardown();
    }
    if (window) host_window_destroy(window);
    if (sdl) host_sdl_quit();
  }
};

// The held image lands 1:1 at the lower-left corner, the rest of a larger
// window black.
TEST_F(HeldPresentWindowed, TheImageIsBlittedToTheWindowsCorner) {
  ASSERT_NO_FATAL_FAILURE(open_window("held present", 128, 64));
  // The image: the lower-left 32 x 16 of vram_target, cleared to green.
  glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);  // the window red before the present
  glClear(GL_COLOR_BUFFER_BIT);
  gl_present_hold& h = gl_capture.hold;
  h.pending = 1;
  h.image_fbo = gl_rs.vram_target.fbo;
  h.image_w = 32, h.image_h = 16;
  gl_flush_pending_present();
  EXPECT_EQ(h.presents, 1u);
  // Mesa's software swap copies the back buffer out and keeps it, so the
  // presented picture is read from there.
  u8 in[4] = {}, out[4] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(31, 15, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, in);
  glReadPixels(std::min(ww, 100) - 1, std::min(wh, 50) - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(in[0], 0);
  EXPECT_EQ(in[1], 255);
  EXPECT_EQ(out[0], 0) << "outside the image: black, not the red it held";
  EXPECT_EQ(out[1], 0);
}

// The window's picture read back, bottom row first, as RGB.
std::vector<u8> read_rgb(i32 w, i32 h) {
  std::vector<u8> rgb(static_cast<size_t>(w) * h * 3);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return rgb;
}

// Draws the displayed 320 x 240 area of a 2x internal-scale surface into the
// whole window, as the oversize present does.
void present_area(u32 texture, i32 ww, i32 wh, bool linear) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glViewport(0, 0, ww, wh);
  float uv[4];
  gl_present_area_uv(0, 0, 320, 240, 2, uv);
  gl_present_blit(texture, uv, linear);
}

// In a window (under an X server): a picture presented into the held image
// (what frame generation and the present thread's slots draw into instead of
// the window) is the picture presented into the window, pixel for pixel, with
// either filter. The surface is a shaded ramp, neighbouring texels one step
// apart, with hard edges every 37 texels, so any sample that lands on another
// texel or a filter weight one step off shows.
TEST_F(HeldPresentWindowed, TheHeldImageHoldsTheWindowsPicturePixelForPixel) {
  ASSERT_NO_FATAL_FAILURE(open_window("held present pixels", 640, 480));
  const i32 tw = 2048, th = 1024;
  std::vector<u32> texels(static_cast<size_t>(tw) * th);
  for (i32 y = 0; y < th; ++y)
    for (i32 x = 0; x < tw; ++x) {
      const u32 r = static_cast<u32>((x + y) / 3) & 255u, g = static_cast<u32>(x * 7 + y * 3) % 251u;
      const u32 b = ((x / 37 + y / 37) & 1) != 0 ? 230u : 20u;
      texels[static_cast<size_t>(y) * tw + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  const u32 texture = gl_create_texture(GL_RGBA8, tw, th, GL_BGRA, GL_UNSIGNED_BYTE);
  ASSERT_NE(texture, 0u);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tw, th, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_present_hold& h = gl_capture.hold;
  for (const bool linear : {false, true}) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    present_area(texture, ww, wh, linear);
    const std::vector<u8> direct = read_rgb(ww, wh);
    ASSERT_EQ(gl_present_hold_begin(0, 1), 1);
    ASSERT_NE(gl_present_hold_target(), 0u);
    present_area(texture, ww, wh, linear);
    const std::vector<u8> held = read_rgb(ww, wh);  // framebuffer 0 is the held image
    gl_present_hold_end();
    h.pending = 0;
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    i32 differ = 0, first = -1, worst = 0;
    for (size_t p = 0; p < direct.size() / 3; ++p) {
      i32 d = 0;
      for (size_t c = 0; c < 3; ++c)
        d = std::max(d, std::abs(static_cast<i32>(direct[3 * p + c]) - static_cast<i32>(held[3 * p + c])));
      if (d == 0) continue;
      if (first < 0) first = static_cast<i32>(p);
      ++differ;
      worst = std::max(worst, d);
    }
    EXPECT_EQ(differ, 0) << (linear ? "linear" : "nearest") << ": first at x " << (first % ww) << ", y "
                         << (first / ww) << ", by up to " << worst << " (" << int(direct[3 * first]) << ","
                         << int(direct[3 * first + 1]) << "," << int(direct[3 * first + 2]) << " against "
                         << int(held[3 * first]) << "," << int(held[3 * first + 1]) << ","
                         << int(held[3 * first + 2]) << ")";
    // The picture is the surface's, not what the window held before.
    EXPECT_NE(direct[0], 255);
  }
  glDeleteTextures(1, &texture);
}

// A display-frame record: header words, then the images of the mask.
std::vector<u8> display_record(u32 mask, const u32 (&w)[4], const u32 (&h)[4], float slide,
                               std::initializer_list<i32> args) {
  u32 words[20] = {1, mask, w[0], w[1], w[2], w[3], h[0], h[1], h[2], h[3]};
  std::memcpy(&words[10], &slide, 4);
  u32 k = 11;
  for (i32 a : args) words[k++] = static_cast<u32>(a);
  words[19] = static_cast<u32>(args.size());
  std::vector<u8> r(sizeof words);
  std::memcpy(r.data(), words, sizeof words);
  for (int i = 0; i < 4; ++i)
    if (mask & (1u << i))
      for (u32 p = 0; p < w[i] * h[i]; ++p) {
        const u32 v = 0xFF000000u | (static_cast<u32>(i) << 16) | p;
        r.insert(r.end(), reinterpret_cast<const u8*>(&v), reinterpret_cast<const u8*>(&v) + 4);
      }
  return r;
}

TEST(DisplayFrameRecord, AnOsdRecordReachesTheOversizePresent) {
  const std::vector<u8> r = display_record(1, {200, 0, 0, 0}, {20, 0, 0, 0}, 0.25f,
                                           {16, 8, 320, 240, 1, 0});
  ASSERT_EQ(r.size(), 80u + 16000u);
  EXPECT_EQ(gl_unpack_display_frame_record(31, r.data(), static_cast<u32>(r.size())), 0);
  const present_oversize_call& c = present_oversize_last;
  EXPECT_EQ(c.kind, 31);
  EXPECT_EQ(c.args[2], 320);
  EXPECT_EQ(c.args[4], 1);
  EXPECT_EQ(c.overlays.from_record, 1);
  EXPECT_EQ(c.overlays.modal, 1);
  EXPECT_EQ(c.overlays.slide, 0.25f);
  EXPECT_EQ(c.overlays.width[0], 200);
  EXPECT_EQ(c.overlays.height[0], 20);
  EXPECT_EQ(c.overlays.pixels[0][3999], 0xFF000000u | 3999u);
  EXPECT_EQ(c.overlays.pixels[1], nullptr);
  EXPECT_EQ(present_overlays.from_record, 0);
}

TEST(DisplayFrameRecord, ImagesFollowInBitOrderForTheWidePresent) {
  const std::vector<u8> r = display_record(0xA, {0, 3, 0, 2}, {0, 2, 0, 5}, 0.0f, {640, 854, 480, 7});
  EXPECT_EQ(gl_unpack_display_frame_record(32, r.data(), static_cast<u32>(r.size())), 0);
  const present_oversize_call& c = present_oversize_last;
  EXPECT_EQ(c.kind, 32);
  EXPECT_EQ(c.args[0], 640);
  EXPECT_EQ(c.args[3], 7);
  EXPECT_EQ(c.overlays.pixels[0], nullptr);
  EXPECT_EQ(c.overlays.pixels[1][5], 0xFF010005u);
  EXPECT_EQ(c.overlays.pixels[3][0], 0xFF030000u);
  EXPECT_EQ(c.overlays.height[3], 5);
}

TEST(DisplayFrameRecord, ARecordWhoseImagesDoNotFitIsRefused) {
  std::vector<u8> r = display_record(1, {200, 0, 0, 0}, {20, 0, 0, 0}, 0.0f, {1, 2, 3, 4, 5, 6});
  present_oversize_last = present_oversize_call{};
  EXPECT_EQ(gl_unpack_display_frame_record(31, r.data(), static_cast<u32>(r.size() - 1)), -1);
  EXPECT_EQ(gl_unpack_display_frame_record(30, r.data(), static_cast<u32>(r.size())), -1);
  EXPECT_EQ(gl_unpack_display_frame_record(31, r.data(), 79), -1);
  u32 huge = 0xFFFFFFFFu;  // width x height overflows 32 bits
  std::memcpy(&r[8], &huge, 4);
  std::memcpy(&r[24], &huge, 4);
  EXPECT_EQ(gl_unpack_display_frame_record(31, r.data(), static_cast<u32>(r.size())), -1);
  EXPECT_EQ(present_oversize_last.kind, 0);
}

TEST(Cadence, RefusalsBackOffAndLowerTheDepthCeiling) {
  frame_generation_method(0);
  framegen_ceiling_init(&framegen_depth_limit, 15, 2.0);
  framegen_depth_count[0] = 6;
  const u64 late = gl_cadence.guest_late, other = gl_cadence.other;
  const double first = gl_framegen_cadence_sample("guest late");
  EXPECT_EQ(first, 0.5);  // redraw's first refusal
  EXPECT_EQ(gl_cadence.guest_late, late + 1);
  EXPECT_EQ(framegen_depth_limit.current, 5);
  // A refusal noted while refused only counts: the length stays.
  const int trips = framegen_render_backoff()->trips;
  EXPECT_EQ(gl_framegen_cadence_sample("queue backed up"), 0.5);
  EXPECT_EQ(gl_cadence.other, other + 1);
  EXPECT_EQ(framegen_render_backoff()->trips, trips + 1);
  framegen_depth_count[0] = 1;  // below 3 counts as 2
  gl_framegen_cadence_sample("guest late");
  EXPECT_EQ(framegen_depth_limit.current, 1);
  // Another method starts the back-off over at its own initial value.
  frame_generation_method(1);
  EXPECT_EQ(gl_framegen_cadence_sample("guest late"), 0.1);
  EXPECT_EQ(gl_framegen_cadence_sample("guest late"), 0.1);
  frame_generation_method(0);
  EXPECT_EQ(gl_framegen_cadence_sample("guest late"), 0.5);
  framegen_depth_count[0] = 0;
  framegen_ceiling_init(&framegen_depth_limit, 15, 2.0);
}

}  // namespace
