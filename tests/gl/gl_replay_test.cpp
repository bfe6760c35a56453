// The replay of a captured real frame on llvmpipe: frames drawn through the
// ring executor with frame generation's capture on, then replayed into a
// generation target. With no motion the replay gives the real frame's
// pixels; a sprite that moved between the two real frames lands half way at
// fraction 0.5; the draw state, the precision states and the 1x bookkeeping
// after a generated frame equal what they were before; refused frames leave
// the target as it was; and a table of the replay rules' edge cases.
#include "gl/framegen/gl_replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "gl/draw/gl_batch.h"
#include "gl/draw/gl_direct.h"
#include "gl/draw/gl_draw_inputs.h"
#include "gl/draw/gl_draw_state.h"
#include "tests/gl/gl_fixture.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/draw/gl_pgxp_depth.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/thread/gl_ring_executor.h"
#include "gl/thread/gl_ring_records.h"
#include "gl/draw/gl_vram_track.h"
#include "gl/surfaces/gl_wide.h"
#include "gpu/renderer.h"
#include "present/framegen_capture.h"

namespace {

int framegen_on() { return 1; }

// The displayed buffer of the tests: 64 x 48 at (128, 64).
constexpr i32 kDx = 128, kDy = 64, kDw = 64, kDh = 48;

template <typename P>
void run(i32 kind, const P& payload, i32 arg = 0) {
  // Room for the payload and the record's rounding, never less than a
  // small record's 512 bytes.
  alignas(16) u8 buf[std::max<size_t>(512, sizeof(P) + 16)] = {};
  std::memcpy(buf, &payload, sizeof(P));
  const render_ring_record h{static_cast<u32>(render_ring_record_size(sizeof(P))), static_cast<i16>(kind),
                             static_cast<i16>(arg), static_cast<u32>(sizeof(P)), 0};
  render_thread_execute(0, &h, buf);
}

u16 rgb15(int r, int g, int b) { return static_cast<u16>(r | g << 5 | b << 10); }

std::vector<u8> read_rgba(u32 fbo, i32 x, i32 y, i32 w, i32 h) {
  std::vector<u8> px(static_cast<size_t>(w) * h * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return px;
}

void clear_fbo(u32 fbo, float r, float g, float b) {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(r, g, b, 0.0f);
  glClearStencil(0);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Pixels of the display area whose colour is not black, as a box.
struct box {
  i32 x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
box lit_box(const std::vector<u8>& px, i32 w, i32 h) {
  box b;
  for (i32 y = 0; y < h; ++y)
    for (i32 x = 0; x < w; ++x) {
      const u8* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
      b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
    }
  return b;
}

struct edge_case;
void PrintTo(const edge_case& c, std::ostream* os);

void tri(i32 x, i32 y) {
  run(GL_REC_FLAT_TRIANGLE, gl_rec_flat_triangle{x, y, x + 8, y, x, y + 8, rgb15(31, 0, 31)});
}

class GlReplay : public tw_test::GlRendererOnVram {
 protected:
  void SetUp() override {
    GlRendererOnVram::SetUp();
    if (IsSkipped()) return;
    // The draw state starts over (it outlives the renderer between tests).
    gl_saved_draw_state neutral{};
    neutral.mod_r = neutral.mod_g = neutral.mod_b = 128;
    neutral.area_right = 1023, neutral.area_bottom = 511;
    neutral.flat_backdrop = neutral.viewport_width = neutral.wide_active = -1;
    gl_draw_state_restore(&neutral, 0);
    gl_wide_ops = gl_wide_ops_state{};
    saved_svc_ = gl_exec_svc;
    gl_exec_svc.framegen_enabled = framegen_on;
    gl_capture_reset();
    gl_exec_reset();
    gl_exec_planner = fg_planner{};
    gl_exec_planner.buffers[0] = fg_rect{kDx, kDy, kDw, kDh};
    gl_exec_planner.buffer_count = 1;
    ASSERT_TRUE(gl_surface_create(&target_, gl_rs.vram_target.width, gl_rs.vram_target.height, true));
    clear_fbo(gl_rs.vram_target.fbo, 0, 0, 0);
    clear_fbo(target_.fbo, 0, 0, 0);
  }
  void TearDown() override {
    if (gl_rs.gl_active) gl_surface_release(&target_);
    gl_exec_svc = saved_svc_;
    gl_exec_reset();
    gl_capture_reset();
    gl_exec_planner = fg_planner{};
    GlRendererOnVram::TearDown();
  }
  // Starts a real frame's capture in slot `slot` with the drawing area and
  // offset over the displayed buffer.
  void begin_frame(i32 slot) {
    tw_test::restart_capture_in_slot(slot);
    gl_exec_planner.buffers[0] = fg_rect{kDx, kDy, kDw, kDh};
    gl_exec_planner.buffer_count = 1;
    run(GL_REC_DRAW_AREA, gl_rec_draw_area{kDx, kDy, kDx + kDw - 1, kDy + kDh - 1});
    run(GL_REC_DRAW_OFFSET, gl_rec_draw_offset{kDx, kDy});
  }
  // Closes it as a valid captured list of the displayed buffer (its capture
  // started at its first drawing record).
  void end_frame(i32 slot) {
    ASSERT_EQ(gl_exec_capture_buffer(), 0);
    gl_flush_batches(0, 0);
    gl_capture_slot& s = gl_capture.slots[slot];
    s.valid = 1;
    s.display_x = kDx, s.display_y = kDy, s.display_w = kDw, s.display_h = kDh;
  }
  // The frame of the pixel-exact test: untextured, textured, semi-transparent
  // and sub-pixel triangles, a rectangle, a line and a fill over a drawn
  // triangle, with state changes between them.
  void draw_scene(i32 slot) {
    // A 16 x 16 15-bit texture outside the display (not captured).
    struct {
      gl_rec_upload_head h;
      u16 px[256];
    } up{{0, 0, 16, 16}, {}};
    for (int i = 0; i < 256; ++i) up.px[i] = rgb15(i & 31, (i >> 3) & 31, 31 - (i & 31));
    run(GL_REC_UPLOAD, up);
    begin_frame(slot);
    run(GL_REC_FLAT_TRIANGLE, gl_rec_flat_triangle{kDx + 2, kDy + 2, kDx + 30, kDy + 4, kDx + 6, kDy + 26,
                                                   rgb15(31, 0, 0)});
    run(GL_REC_SHADED_TRIANGLE,
        gl_rec_shaded_triangle{{{kDx + 34, kDy + 2, rgb15(0, 31, 0)},
                                {kDx + 62, kDy + 8, rgb15(0, 0, 31)},
                                {kDx + 40, kDy + 30, rgb15(31, 31, 0)}}});
    run(GL_REC_BLEND_MODE, gl_rec_blend{1, 1});
    run(GL_REC_FLAT_TRIANGLE, gl_rec_flat_triangle{kDx + 10, kDy + 10, kDx + 50, kDy + 12, kDx + 20, kDy + 40,
                                                   rgb15(8, 8, 24)});
    run(GL_REC_BLEND_MODE, gl_rec_blend{0, 0});
    run(GL_REC_TEXTURE_MODULATION, gl_rec_modulation{128, 128, 128, 1});
    // texpage word: page (0, 0), 15-bit.
    run(GL_REC_TEXTURED_TRIANGLE,
        gl_rec_textured_triangle{{{kDx + 4, kDy + 30, 0, 0}, {kDx + 20, kDy + 30, 15, 0}, {kDx + 4, kDy + 46, 0, 15}},
                                 0, 0, 2u << 7});
    const gl_rec_subpixel sub{1, (kDx + 44) * 65536 + 32768, (kDy + 32) * 65536, (kDx + 62) * 65536,
                              (kDy + 34) * 65536 + 16384, (kDx + 50) * 65536, (kDy + 46) * 65536};
    run(GL_REC_VERTEX_SUBPIXEL, sub);
    run(GL_REC_FLAT_TRIANGLE, gl_rec_flat_triangle{kDx + 45, kDy + 32, kDx + 62, kDy + 34, kDx + 50, kDy + 46,
                                                   rgb15(31, 16, 0)});
    run(GL_REC_FILL, gl_rec_fill{kDx + 24, kDy + 20, 8, 6, 0x00FF8040u});
    run(GL_REC_FLAT_RECT, gl_rec_flat_rect{kDx + 26, kDy + 36, 10, 6, rgb15(0, 20, 20)});
    run(GL_REC_FLAT_LINE, gl_rec_flat_line{kDx + 1, kDy + 46, kDx + 60, kDy + 44, rgb15(31, 31, 31)});
    // A texture page over what the frame drew (page 2: x 128..191): the 1x
    // image is refreshed before the triangle samples it.
    run(GL_REC_TEXTURED_TRIANGLE,
        gl_rec_textured_triangle{{{kDx + 40, kDy + 2, 0, 0}, {kDx + 56, kDy + 2, 15, 0}, {kDx + 40, kDy + 18, 0, 15}},
                                 0, 0, 2u | 2u << 7});
    end_frame(slot);
  }
  // The list of a slot as the replay reads it.
  gl_replay_source source(i32 slot) {
    return gl_replay_source{&gl_exec_captures[slot], gl_replay_slot_start(slot), kDx, kDy, kDw, kDh};
  }
  gl_replay_frame frame(i32 slot, i32 other, double fraction) {
    return gl_replay_frame{slot, other, fraction, &target_, 0, 0, nullptr};
  }
  gl_surface target_;
  gl_exec_services saved_svc_;
};

TEST_F(GlReplay, WithoutMotionTheReplayGivesTheRealFramesPixels) {
  draw_scene(0);
  ASSERT_GT(gl_exec_captures[0].prim_count, 4u);
  const std::vector<u8> real = read_rgba(gl_rs.vram_target.fbo, kDx, kDy, kDw, kDh);
  ASSERT_GT(lit_box(real, kDw, kDh).x1, 0);  // something was drawn
  // The next real frame has begun with states of its own: the replay
  // starts from the list's.
  const renderer_backend_ops& d = *gl_direct_ops();
  d.set_draw_area(0, 0, 40, 40);
  d.set_draw_offset(3, 5);
  d.set_blend_mode(1, 2);
  d.set_texture_modulation(10, 20, 30, 0);
  d.set_texture_window(0x7FFF);
  d.set_mask_bits(1, 0);
  gl_replay_frame f = frame(0, -1, 0.5);
  gl_replay_counts n{};
  ASSERT_EQ(gl_replay_generated_frame(&f, &n), GL_REPLAY_DONE);
  EXPECT_EQ(n.triangles, 6u);
  EXPECT_EQ(n.rects_lines, 2u);
  EXPECT_EQ(n.fills, 1u);
  const std::vector<u8> replayed = read_rgba(target_.fbo, kDx, kDy, kDw, kDh);
  EXPECT_EQ(replayed, real);
  // The real target is the renderer's again, untouched by the replay.
  EXPECT_EQ(read_rgba(gl_rs.vram_target.fbo, kDx, kDy, kDw, kDh), real);
}

TEST_F(GlReplay, ASpriteThatMovedLandsHalfWayAtTheMiddleFraction) {
  // The older frame has the sprite 8 right and 4 down of the newer one.
  const auto sprite = [](i32 x, i32 y) {
    run(GL_REC_FLAT_TRIANGLE, gl_rec_flat_triangle{x, y, x + 12, y, x, y + 10, rgb15(31, 31, 0)});
  };
  begin_frame(1);
  sprite(kDx + 28, kDy + 24);
  end_frame(1);
  clear_fbo(gl_rs.vram_target.fbo, 0, 0, 0);
  begin_frame(0);
  sprite(kDx + 20, kDy + 20);
  end_frame(0);
  const std::vector<u8> real = read_rgba(gl_rs.vram_target.fbo, kDx, kDy, kDw, kDh);
  const box rb = lit_box(real, kDw, kDh);
  ASSERT_EQ(rb.x0, 20);
  for (const auto& c : std::initializer_list<std::pair<double, i32>>{{0.5, 4}, {0.75, 2}}) {
    clear_fbo(target_.fbo, 0, 0, 0);
    gl_replay_frame f = frame(0, 1, c.first);
    gl_replay_counts n{};
    ASSERT_EQ(gl_replay_generated_frame(&f, &n), GL_REPLAY_DONE);
    EXPECT_EQ(n.motion, 1);
    const std::vector<u8> moved = read_rgba(target_.fbo, kDx, kDy, kDw, kDh);
    const box mb = lit_box(moved, kDw, kDh);
    const i32 sx = c.second, sy = c.second / 2;
    EXPECT_EQ(mb.x0, rb.x0 + sx) << c.first;
    EXPECT_EQ(mb.y0, rb.y0 + sy) << c.first;
    EXPECT_EQ(mb.x1, rb.x1 + sx) << c.first;
    EXPECT_EQ(mb.y1, rb.y1 + sy) << c.first;
    // The picture is the real one moved: pixel for pixel.
    for (i32 y = 0; y + sy < kDh; ++y)
      for (i32 x = 0; x + sx < kDw; ++x)
        ASSERT_EQ(std::memcmp(&moved[((y + sy) * kDw + x + sx) * 4], &real[(y * kDw + x) * 4], 4), 0)
            << x << "," << y << " at " << c.first;
  }
  // A new capture in the slot is solved again: now 4 right and 2 down of
  // the older frame, half way is 2 and 1.
  clear_fbo(gl_rs.vram_target.fbo, 0, 0, 0);
  begin_frame(0);
  sprite(kDx + 24, kDy + 22);
  end_frame(0);
  clear_fbo(target_.fbo, 0, 0, 0);
  gl_replay_frame f = frame(0, 1, 0.5);
  ASSERT_EQ(gl_replay_generated_frame(&f, nullptr), GL_REPLAY_DONE);
  const box b = lit_box(read_rgba(target_.fbo, kDx, kDy, kDw, kDh), kDw, kDh);
  EXPECT_EQ(b.x0, 26);
  EXPECT_EQ(b.y0, 23);
}

// Every field of the saved draw state set to a value of its own.
gl_saved_draw_state distinct_state() {
  gl_saved_draw_state s{};
  s.semi_transparent = 1, s.semi_mode = 2;
  s.set_mask = 1, s.check_mask = 1;
  s.win_mask_x = 3, s.win_mask_y = 5, s.win_off_x = 7, s.win_off_y = 9;
  s.mod_r = 11, s.mod_g = 13, s.mod_b = 17, s.mod_raw = 1;
  s.area_left = 19, s.area_top = 23, s.area_right = 529, s.area_bottom = 431;
  s.offset_x = 37, s.offset_y = 41;
  s.native_wide = 0;
  s.display_origin = 43;
  s.wide_rect_on = 1, s.wide_rect_shift = 47, s.wide_rect_left = 53, s.wide_rect_right = 59;
  s.flat_backdrop = 1, s.viewport_width = 61, s.wide_active = 1;
  s.dither = 1;
  return s;
}

void expect_same(const gl_saved_draw_state& a, const gl_saved_draw_state& b) {
  const i32* x = reinterpret_cast<const i32*>(&a);
  const i32* y = reinterpret_cast<const i32*>(&b);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(x[i], y[i]) << "word " << i;
}

TEST_F(GlReplay, RestoringWritesEveryWordBackAndClearsThePrecisionStates) {
  const gl_saved_draw_state want = distinct_state();
  gl_pgxp.sub_valid = gl_pgxp.w_valid = gl_pgxp.z_valid = 1;
  gl_exec_prim.widescreen = 1;
  gl_draw_state_restore(&want, 0x1234);
  gl_saved_draw_state got;
  gl_draw_state_save(&got);
  gl_saved_draw_state expect = want;
  expect.native_wide = 0x1234;  // the word the caller hands over
  expect_same(got, expect);
  EXPECT_EQ(gl_pgxp.sub_valid, 0);
  EXPECT_EQ(gl_pgxp.w_valid, 0);
  EXPECT_EQ(gl_pgxp.z_valid, 0);
  EXPECT_EQ(gl_exec_prim.widescreen, 0);
  gl_wide_ops.current = 0;
}

TEST_F(GlReplay, AfterAGeneratedFrameTheDrawStateIsAsBefore) {
  // The list starts and runs with states of its own.
  begin_frame(0);
  run(GL_REC_BLEND_MODE, gl_rec_blend{1, 3});
  run(GL_REC_FLAT_TRIANGLE, gl_rec_flat_triangle{kDx, kDy, kDx + 9, kDy, kDx, kDy + 9, rgb15(1, 2, 3)});
  run(GL_REC_MASK_BITS, gl_rec_mask{1, 0});
  run(GL_REC_TEXTURE_WINDOW, gl_rec_texture_window{0xABCDE});
  run(GL_REC_TEXTURE_MODULATION, gl_rec_modulation{1, 2, 3, 0});
  run(GL_REC_PRESENT_STATE, gl_rec_present_state{0, 320, 0});
  run(GL_REC_DITHER, gl_rec_word{0});
  run(GL_REC_VERTEX_W, gl_rec_vertex_w{1, 1.0f, 2.0f, 3.0f});
  run(GL_REC_DRAW_AREA, gl_rec_draw_area{kDx + 1, kDy + 1, kDx + 40, kDy + 40});
  run(GL_REC_DRAW_OFFSET, gl_rec_draw_offset{kDx + 3, kDy + 5});
  run(GL_REC_FLAT_TRIANGLE, gl_rec_flat_triangle{kDx + 4, kDy, kDx + 19, kDy, kDx, kDy + 9, rgb15(3, 2, 1)});
  end_frame(0);
  // The real draw state between two records of the next frame, with a
  // sub-pixel position pending for its next triangle.
  const gl_saved_draw_state before_want = distinct_state();
  gl_draw_state_restore(&before_want, 0);
  const renderer_backend_ops& d = *gl_direct_ops();
  d.set_vertex_subpixel(1, 65536 * 3 + 5, 7, 9, 11, 13, 15);
  d.set_vertex_depth(1, 4.0f, 5.0f, 6.0f);
  gl_saved_draw_state before;
  gl_draw_state_save(&before);
  const gl_pgxp_inputs precision = gl_pgxp;
  const gl_rect readback = gl_rs.readback;
  const u8 readback_needed = gl_rs.readback_needed;
  gl_replay_frame f = frame(0, -1, 0.5);
  ASSERT_EQ(gl_replay_generated_frame(&f, nullptr), GL_REPLAY_DONE);
  gl_saved_draw_state after;
  gl_draw_state_save(&after);
  expect_same(after, before);
  EXPECT_EQ(std::memcmp(&gl_pgxp, &precision, sizeof precision), 0);
  EXPECT_EQ(gl_rs.readback.valid, readback.valid);
  EXPECT_EQ(gl_rs.readback_needed, readback_needed);
  EXPECT_EQ(gl_rs.vram_target.fbo != target_.fbo, true);
  gl_wide_ops = gl_wide_ops_state{};
}

// The 1x raw image as it stands after the renderer's next refresh of what
// the GPU wrote (no whole-image refresh, unlike gl_read_vram_words).
std::vector<u16> raw_after_refresh() {
  gl_pbo_upload_flush();
  std::vector<u16> px(1024 * 512);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_raw_fbo);
  glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, px.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return px;
}

TEST_F(GlReplay, TheOneXImageKeepsTheRealFrame) {
  draw_scene(0);
  const std::vector<u16> real = raw_after_refresh();
  std::vector<u16> words(1024 * 512);
  gl_read_vram_words(words.data());
  ASSERT_EQ(words, real);
  // The generation target holds something else: the replay draws over it,
  // and its last triangle samples a page over what the list drew.
  clear_fbo(target_.fbo, 0.5f, 0.25f, 1.0f);
  const std::vector<u16> cpu(&vram_->px[0][0], &vram_->px[0][0] + 1024 * 512);
  gl_replay_frame f = frame(0, -1, 0.5);
  ASSERT_EQ(gl_replay_generated_frame(&f, nullptr), GL_REPLAY_DONE);
  // The CPU's image (the guest's VRAM) is not touched.
  EXPECT_TRUE(std::equal(cpu.begin(), cpu.end(), &vram_->px[0][0]));
  const std::vector<u16> after = raw_after_refresh();
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i] != real[i] && differ++ == 0) first = i;
  EXPECT_EQ(differ, 0u) << "first at x " << first % 1024 << " y " << first / 1024 << ": " << after[first]
                        << " for " << real[first];
  gl_read_vram_words(words.data());
  EXPECT_EQ(words, real);
}

TEST_F(GlReplay, CpuChangesWaitingForUploadReachTheRealTarget) {
  // The list turns the mask check on, which uploads what the CPU changed.
  begin_frame(0);
  tri(kDx + 2, kDy + 2);
  run(GL_REC_MASK_BITS, gl_rec_mask{0, 1});
  tri(kDx + 20, kDy + 2);
  end_frame(0);
  run(GL_REC_MASK_BITS, gl_rec_mask{0, 0});
  for (i32 y = 300; y < 308; ++y)
    for (i32 x = 600; x < 608; ++x) vram_->px[y][x] = 0x7FFF;
  gl_mark_vram_rect_dirty(600, 300, 607, 307);
  gl_replay_frame f = frame(0, -1, 0.5);
  ASSERT_EQ(gl_replay_generated_frame(&f, nullptr), GL_REPLAY_DONE);
  const std::vector<u8> real = read_rgba(gl_rs.vram_target.fbo, 600, 300, 8, 8);
  for (size_t i = 0; i < real.size(); i += 4) ASSERT_GE(real[i], 248) << i / 4;
}

TEST_F(GlReplay, AfterAReprojectionOnlyTheMovingSpriteIsRedrawnAtItsInBetweenPlace) {
  const auto frame_with_sprite_at = [this](i32 slot, i32 x, i32 y) {
    begin_frame(slot);
    // A large backdrop triangle that does not move: left to the reprojection.
    run(GL_REC_FLAT_TRIANGLE, gl_rec_flat_triangle{kDx, kDy, kDx + 60, kDy, kDx, kDy + 44, rgb15(0, 0, 12)});
    run(GL_REC_FLAT_TRIANGLE, gl_rec_flat_triangle{x, y, x + 12, y, x, y + 10, rgb15(31, 31, 0)});
    end_frame(slot);
  };
  frame_with_sprite_at(1, kDx + 28, kDy + 24);
  frame_with_sprite_at(0, kDx + 20, kDy + 20);
  gl_replay_frame f = frame(0, 1, 0.5);
  f.reprojected = 1;
  gl_replay_counts n{};
  ASSERT_EQ(gl_replay_generated_frame(&f, &n), GL_REPLAY_DONE);
  EXPECT_EQ(n.sprites, 1);
  EXPECT_EQ(n.triangles, 1u);
  EXPECT_EQ(n.triangles_left, 1u);
  const box b = lit_box(read_rgba(target_.fbo, kDx, kDy, kDw, kDh), kDw, kDh);
  EXPECT_EQ(b.x0, 24);
  EXPECT_EQ(b.y0, 22);
}

TEST_F(GlReplay, WideFillsOfTheListsOwnBufferGoToTheWideGenerationTarget) {
  gl_set_native_wide(96, 16);
  gl_surface wide;
  ASSERT_TRUE(gl_create_wide_target(1, &wide));
  clear_fbo(wide.fbo, 0, 0, 0);
  begin_frame(0);
  run(GL_REC_DISPLAY_ORIGIN, gl_rec_word{static_cast<u32>(kDx)});
  const u32 real_wide = gl_wide_ops.current;
  ASSERT_NE(real_wide, 0u);
  tri(kDx + 2, kDy + 2);
  run(GL_REC_WIDE_FILL, gl_rec_wide_fill{kDx, 10, 4, rgb15(31, 0, 0)});
  run(GL_REC_WIDE_FILL, gl_rec_wide_fill{kDx + 320, 20, 4, rgb15(0, 31, 0)});  // another buffer's
  end_frame(0);
  const std::vector<u8> real_before = read_rgba(real_wide, 0, 0, 96, 64);
  gl_replay_frame f = frame(0, -1, 0.5);
  f.wide_fbo = wide.fbo;
  gl_replay_counts n{};
  ASSERT_EQ(gl_replay_generated_frame(&f, &n), GL_REPLAY_DONE);
  EXPECT_EQ(n.fills, 1u);
  const std::vector<u8> rows = read_rgba(wide.fbo, 0, 10, 96, 4);
  for (size_t i = 0; i < rows.size(); i += 4) ASSERT_EQ(rows[i], 255) << i / 4;
  const std::vector<u8> other = read_rgba(wide.fbo, 0, 20, 96, 4);
  for (size_t i = 0; i < other.size(); i += 4) ASSERT_EQ(other[i + 1], 0) << i / 4;
  EXPECT_EQ(read_rgba(real_wide, 0, 0, 96, 64), real_before);
  EXPECT_EQ(gl_wide_ops.current, real_wide);  // the real frame's wide target is current again
  gl_surface_release(&wide);
  gl_native_wide_release();
  gl_set_native_wide(0, 0);
  gl_wide_ops = gl_wide_ops_state{};
}

TEST_F(GlReplay, RefusedFramesLeaveTheTargetAsItWas) {
  draw_scene(0);
  clear_fbo(target_.fbo, 0.0f, 0.5f, 0.0f);
  const std::vector<u8> kept = read_rgba(target_.fbo, kDx, kDy, kDw, kDh);
  gl_surface small;
  ASSERT_TRUE(gl_surface_create(&small, 64, 64, true));
  struct refusal {
    const char* what;
    void (*arrange)(gl_replay_frame*, gl_surface*);
    void (*undo)();
    i32 want;
  };
  const refusal cases[] = {
      {"no slot", [](gl_replay_frame* f, gl_surface*) { f->slot = 4; }, [] {}, GL_REPLAY_NO_SLOT},
      {"slot not closed", [](gl_replay_frame* f, gl_surface*) { f->slot = 2; }, [] {}, GL_REPLAY_NO_SLOT},
      {"no target", [](gl_replay_frame* f, gl_surface*) { f->target = nullptr; }, [] {}, GL_REPLAY_TARGET},
      {"target of another size", [](gl_replay_frame* f, gl_surface* s) { f->target = s; }, [] {},
       GL_REPLAY_TARGET},
      {"the real target itself", [](gl_replay_frame* f, gl_surface*) { f->target = &gl_rs.vram_target; }, [] {},
       GL_REPLAY_TARGET},
      {"render pass", [](gl_replay_frame*, gl_surface*) { gl_rs.pass_active = 1; },
       [] { gl_rs.pass_active = 0; }, GL_REPLAY_RENDER_PASS},
      {"windowed", [](gl_replay_frame*, gl_surface*) { gl_rs.windowed = 1; }, [] { gl_rs.windowed = 0; },
       GL_REPLAY_WINDOWED},
      {"CPU image mirrored", [](gl_replay_frame*, gl_surface*) { gl_rs.cpu_authoritative = 1; },
       [] { gl_rs.cpu_authoritative = 0; }, GL_REPLAY_MIRRORED},
  };
  for (const refusal& c : cases) {
    gl_replay_frame f = frame(0, -1, 0.5);
    c.arrange(&f, &small);
    EXPECT_EQ(gl_replay_generated_frame(&f, nullptr), c.want) << c.what;
    c.undo();
    EXPECT_EQ(read_rgba(target_.fbo, kDx, kDy, kDw, kDh), kept) << c.what;
  }
  gl_surface_release(&small);
  // Entries that do not belong to the list are refused by the replay itself.
  framegen_capture_list wrong{};
  framegen_primitive one{};
  ASSERT_EQ(framegen_capture_push(&wrong, &one), 1);
  gl_replay_motion m{};
  m.entries = &wrong;
  const gl_replay_source s = source(0);
  EXPECT_EQ(gl_replay_captured_list(&s, 0.5, 0, &m, nullptr), GL_REPLAY_ENTRIES);
  framegen_capture_free(&wrong);
  const gl_replay_source none{nullptr, nullptr, kDx, kDy, kDw, kDh};
  EXPECT_EQ(gl_replay_captured_list(&none, 0.5, 0, nullptr, nullptr), GL_REPLAY_NO_LIST);
  EXPECT_STREQ(gl_replay_result_text(GL_REPLAY_TARGET), "generation target does not match");
}

// Edge cases of the replay rules, one list each, replayed straight into the
// current target with the counts checked.
struct edge_case {
  const char* name;
  const char* what;
  void (*draw)();
  u8 reprojected;
  bool drop_last_entry;  // the last triangle's capture entry is missing
  u32 triangles, left, rects_lines, fills;
};

const edge_case kEdges[] = {
    {"fill_before_first_primitive", "a fill before the first primitive is left to the copy",
     [] { run(GL_REC_FILL, gl_rec_fill{kDx, kDy, 16, 16, 0xFFFFFF}); tri(kDx + 2, kDy + 2); }, 0, false, 1, 0, 0, 0},
    {"fill_after_a_primitive", "a fill after a primitive is drawn",
     [] { tri(kDx + 2, kDy + 2); run(GL_REC_FILL, gl_rec_fill{kDx, kDy, 16, 16, 0xFFFFFF}); }, 0, false, 1, 0, 0, 1},
    {"fill_beside_the_display", "a fill beside the display is not",
     [] { tri(kDx + 2, kDy + 2); run(GL_REC_FILL, gl_rec_fill{kDx + kDw, kDy, 16, 16, 0xFFFFFF}); }, 0, false, 1, 0,
     0, 0},
    {"rect_with_area_beside_the_display", "a rectangle with its drawing area beside the display is not drawn",
     [] {
       tri(kDx + 2, kDy + 2);
       run(GL_REC_DRAW_AREA, gl_rec_draw_area{kDx + kDw, kDy, kDx + kDw + 30, kDy + 30});
       run(GL_REC_FLAT_RECT, gl_rec_flat_rect{kDx + kDw, kDy, 8, 8, 0x7FFF});
     },
     0, false, 1, 0, 0, 0},
    {"reprojected_leaves_flat_work", "after a reprojection flat triangles, rectangles and fills are left to it",
     [] {
       tri(kDx + 2, kDy + 2);
       run(GL_REC_FLAT_RECT, gl_rec_flat_rect{kDx + 20, kDy, 8, 8, 0x7FFF});
       run(GL_REC_FILL, gl_rec_fill{kDx, kDy, 16, 16, 0xFFFFFF});
       run(GL_REC_FLAT_LINE, gl_rec_flat_line{kDx, kDy, kDx + 30, kDy + 9, 0x7FFF});
     },
     1, false, 0, 1, 0, 0},
    {"triangle_without_entry", "a triangle without a capture entry is not drawn", [] { tri(kDx + 2, kDy + 2); tri(kDx + 20, kDy + 2); }, 0,
     true, 1, 1, 0, 0},
    {"wide_fill_without_wide_target", "a wide fill without a wide target is not drawn",
     [] { tri(kDx + 2, kDy + 2); run(GL_REC_WIDE_FILL, gl_rec_wide_fill{kDx, 0, 16, 0x7FFF}); }, 0, false, 1, 0, 0,
     0},
};

void PrintTo(const edge_case& c, std::ostream* os) { *os << c.name; }

class GlReplayEdges : public GlReplay, public ::testing::WithParamInterface<edge_case> {};

TEST_P(GlReplayEdges, CountsWhatIsRedrawn) {
  const edge_case& c = GetParam();
  begin_frame(0);
  c.draw();
  end_frame(0);
  if (c.drop_last_entry) gl_exec_captures[0].prim_count -= 1;
  gl_replay_motion m{};
  m.reprojected = c.reprojected;
  const gl_replay_source s = source(0);
  gl_replay_counts n{};
  ASSERT_EQ(gl_replay_captured_list(&s, 0.5, 0, &m, &n), GL_REPLAY_DONE) << c.what;
  EXPECT_EQ(n.triangles, c.triangles) << c.what;
  EXPECT_EQ(n.triangles_left, c.left) << c.what;
  EXPECT_EQ(n.rects_lines, c.rects_lines) << c.what;
  EXPECT_EQ(n.fills, c.fills) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, GlReplayEdges, ::testing::ValuesIn(kEdges),
                         [](const ::testing::TestParamInfo<edge_case>& i) { return std::string(i.param.name); });

TEST_F(GlReplay, MotionPositionsThatAreNotNumbersDrawNothing) {
  begin_frame(0);
  tri(kDx + 2, kDy + 2);
  tri(kDx + 20, kDy + 2);
  end_frame(0);
  framegen_capture_list entries{};
  ASSERT_EQ(gl_replay_entries_from_capture(&gl_exec_captures[0], kDx, kDy, &entries), 1);
  ASSERT_EQ(entries.count, 2u);
  EXPECT_EQ(entries.items[1].sx[0], 20.0f);  // relative to the display origin
  EXPECT_EQ(entries.items[1].sy[2], 10.0f);
  entries.items[1].sx[1] = std::numeric_limits<float>::quiet_NaN();
  gl_replay_motion m{};
  m.entries = &entries;
  const gl_replay_source s = source(0);
  gl_replay_counts n{};
  ASSERT_EQ(gl_replay_captured_list(&s, 0.5, 0, &m, &n), GL_REPLAY_DONE);
  EXPECT_EQ(n.triangles, 1u);
  EXPECT_EQ(n.triangles_left, 1u);
  framegen_capture_free(&entries);
}

// The projected oversize primitive: redrawn with its three positions
// replaced and everything else as captured.
struct oversize_call {
  double x[3], y[3];
  u8 rest[3][48];  // each vertex record beyond its position
  u32 words[6];
};
std::vector<oversize_call> g_oversize;
void fake_oversize(const u8* d, u16 a, u16 b, u16 c, i32 e, i32 f, i32 g) {
  oversize_call k{};
  for (int v = 0; v < 3; ++v) {
    std::memcpy(&k.x[v], d + 64 * v, 8);
    std::memcpy(&k.y[v], d + 64 * v + 8, 8);
  }
  for (int v = 0; v < 3; ++v) std::memcpy(k.rest[v], d + 64 * v + 16, 48);
  const u32 w[6] = {a, b, c, static_cast<u32>(e), static_cast<u32>(f), static_cast<u32>(g)};
  std::memcpy(k.words, w, sizeof w);
  g_oversize.push_back(k);
}

TEST_F(GlReplay, AProjectedOversizePrimitiveIsRedrawnAtItsNewPositions) {
  gl_exec_svc.projected_oversize = fake_oversize;
  struct {
    u8 d[192];
    u32 w[6];
  } rec{};
  for (int v = 0; v < 3; ++v) {
    const double x = kDx + 4.0 + 10 * v, y = kDy + 6.0 + 3 * v, u = 0.25 * v, vv = 0.5;
    std::memcpy(rec.d + 64 * v, &x, 8);
    std::memcpy(rec.d + 64 * v + 8, &y, 8);
    std::memcpy(rec.d + 64 * v + 24, &u, 8);
    std::memcpy(rec.d + 64 * v + 32, &vv, 8);
  }
  for (int k = 0; k < 6; ++k) rec.w[k] = 100 + k;
  g_oversize.clear();
  begin_frame(0);
  run(GL_REC_PROJECTED_OVERSIZE, rec);
  end_frame(0);
  ASSERT_EQ(g_oversize.size(), 1u);
  const oversize_call real = g_oversize[0];
  framegen_capture_list entries{};
  ASSERT_EQ(gl_replay_entries_from_capture(&gl_exec_captures[0], kDx, kDy, &entries), 1);
  for (int v = 0; v < 3; ++v) entries.items[0].sx[v] += 2.5f;
  gl_replay_motion m{};
  m.entries = &entries;
  const gl_replay_source s = source(0);
  ASSERT_EQ(gl_replay_captured_list(&s, 0.5, 0, &m, nullptr), GL_REPLAY_DONE);
  ASSERT_EQ(g_oversize.size(), 2u);
  const oversize_call& again = g_oversize[1];
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(again.x[v], real.x[v] + 2.5) << v;
    EXPECT_EQ(again.y[v], real.y[v]) << v;
  }
  EXPECT_EQ(std::memcmp(again.rest, real.rest, sizeof real.rest), 0);
  EXPECT_EQ(std::memcmp(again.words, real.words, sizeof real.words), 0);
  framegen_capture_free(&entries);
}

}  // namespace
