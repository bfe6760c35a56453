// The renderer's half of a render pass on a headless OpenGL renderer: the
// rectangle checks, eye images kept and published as a pair (with PNG
// dumps), a local view committed into the scaled image while the 1x VRAM,
// the shadow and outside writes are put back, and plain passes growing a
// generation slot in phase order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "gl/gl_api.h"
#include "gl/draw/gl_direct.h"
#include "gl/draw/gl_pass_guard.h"
#include "gl/gl_services.h"
#include "gpu/renderer.h"
#include "present/interpolation.h"
#include "present/pass_dumps.h"
#include "gl/present/present_dirty.h"
#include "gl/render_pass/render_pass_gl.h"
#include "tests/gl/gl_fixture.h"
#include "platform/output_folder.h"
#include "tests/support/scratch_dir.h"

namespace {

class RenderPassGl : public tw_test::GlRendererOnVram {
 protected:
  void SetUp() override {
    GlRendererOnVram::SetUp();
    if (IsSkipped()) return;
    render_pass_gl_reset();
    gl_pass_guard.saved = gl_pass_guard.refused = 0;
    table_ = gl_ops_table();
    table_->init(vram_);
  }
  void TearDown() override {
    render_pass_gl_reset();
    interpolation_state = interpolation_settings{};
    interpolation_blend = interpolation_blend_state{};
    gl_rs.cpu_authoritative = 0;
    GlRendererOnVram::TearDown();
  }
  // The raw 1x surface as it stands (no repacking from the scaled image).
  std::vector<u16> raw() {
    std::vector<u16> w(1024 * 512);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_raw_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, w.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return w;
  }
  // One pixel of the scaled image (RGBA8).
  u32 scaled_pixel(i32 x, i32 y) {
    u32 v = 0;
    const i32 s = gl_rs.hr_scale;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_target.fbo);
    glReadPixels(x * s, y * s, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &v);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return v & 0x00FFFFFFu;
  }
  const char* reason() {
    pass_begin_diagnostics d{};
    pass_begin_diag(&d);
    return d.reason ? d.reason : "";
  }
  const renderer_backend_ops* table_ = nullptr;
};

TEST_F(RenderPassGl, RectangleChecks) {
  const struct {
    i32 x, y, w, h;
    int ok;
  } cases[] = {{1000, 0, 25, 10, 0}, {0, 0, 1024, 512, 1}, {0, 500, 10, 13, 0}, {-1, 0, 10, 10, 0}, {5, 5, 0, 4, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(stereo_begin(c.x, c.y, c.w, c.h, 0), c.ok) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    if (c.ok) {
      EXPECT_EQ(pass_is_open(), 1);
      EXPECT_EQ(stereo_begin(0, 0, 8, 8, 0), 0);
      EXPECT_STREQ(reason(), "gl_active");
      EXPECT_EQ(stereo_end(0, 0), 1);
    } else {
      EXPECT_STREQ(reason(), "rect_range");
    }
  }
  EXPECT_EQ(pass_is_open(), 0);
  EXPECT_EQ(stereo_end(0, 1), 0);  // nothing open
  pass_force_refuse(1);
  EXPECT_EQ(stereo_begin(0, 0, 8, 8, 0), 0);
  EXPECT_STREQ(reason(), "gl_status");
  pass_force_refuse(0);
}

TEST_F(RenderPassGl, EyeImagesPublishAsAPairAndDump) {
  tw_test::scratch_dir dir("rpgl", true);
  // The dumps go into the debug output folder.
  std::filesystem::create_directories(dir.path() / "out");
  output_folder_adopt(open((dir.path() / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  stereo_stage_reset();
  ASSERT_EQ(stereo_begin(64, 64, 32, 16, 0), 1);
  table_->fill(64, 64, 32, 16, 0x001F);
  vram_->px[64][64] = 0x001F;
  std::vector<u16> during(1024 * 512);
  gl_read_vram_words(during.data());
  ASSERT_EQ(during[64 * 1024 + 64], 0x001F);
  EXPECT_EQ(stereo_end(0, 1), 1);
  EXPECT_EQ(vram_->px[64][64], 0);  // VRAM is back
  EXPECT_EQ(raw()[64 * 1024 + 64], 0);
  EXPECT_EQ(scaled_pixel(65, 65), 0u);
  const u64 keys[2] = {1, 2};
  const u32 flags[2] = {0, 0};
  EXPECT_EQ(stereo_publish(7, 1000, keys, flags), 0);  // the left eye alone
  EXPECT_EQ(stereo_published_pair(nullptr, nullptr), 0);
  ASSERT_EQ(stereo_begin(64, 64, 32, 16, 0), 1);
  table_->fill(64, 64, 32, 16, 0x7C00);
  EXPECT_EQ(stereo_end(1, 1), 1);
  EXPECT_EQ(stereo_dump_arm("pairs", 250), 100);
  ASSERT_EQ(stereo_publish(7, 1000, keys, flags), 1);
  u64 pair = 0, clock = 0;
  ASSERT_EQ(stereo_published_pair(&pair, &clock), 1);
  EXPECT_EQ(pair, 7u);
  EXPECT_EQ(clock, 1000u);
  stereo_diag_record d{};
  stereo_diag(&d);
  EXPECT_EQ(d.width, 32u * gl_rs.hr_scale);
  EXPECT_EQ(d.pair_available, 1u);
  for (const char* f : {"pairs/p000007_left.png", "pairs/p000007_right.png", "pairs/p000007_sbs.png"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "diagnostics" / f)) << f;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "diagnostics" / f)) << f;
  }
  stereo_capture_record rec[4];
  ASSERT_EQ(stereo_capture_records(rec, 4), 1u);
  EXPECT_EQ(rec[0].pair, 7u);
  EXPECT_EQ(rec[0].keys[1], 2u);
  // The back stage is empty again: a second publish needs two new eyes.
  EXPECT_EQ(stereo_publish(8, 2000, keys, flags), 0);
  // The published left eye copied into an XR swapchain-sized target.
  const u32 target = gl_create_texture(GL_RGBA8, 32 * gl_rs.hr_scale, 16 * gl_rs.hr_scale, GL_RGBA, GL_UNSIGNED_BYTE);
  ASSERT_NE(target, 0u);
  glEnable(GL_SCISSOR_TEST);
  ASSERT_EQ(stereo_eye_blit(0, target, 32 * gl_rs.hr_scale, 16 * gl_rs.hr_scale), 1);
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  glDisable(GL_SCISSOR_TEST);
  u32 fbo = 0;
  ASSERT_TRUE(gl_create_fbo(&fbo, target, 0));
  u32 px = 0;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &px);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &target);
  EXPECT_NE(px & 0x00FFFFFFu, 0u);  // the red left eye
  EXPECT_EQ(stereo_eye_blit(2, target, 4, 4), 0);
  // Arming again clears the records.
  EXPECT_EQ(stereo_dump_arm("pairs", 1), 1);
  EXPECT_EQ(stereo_capture_records(rec, 4), 0u);
  // A link in the output folder leading outside it is not followed.
  tw_test::scratch_dir outside("rpgl_outside");
  std::filesystem::remove_all(dir.path() / "out" / "diagnostics");
  ASSERT_EQ(symlink(outside.path().c_str(), (dir.path() / "out" / "diagnostics").c_str()), 0);
  for (int eye = 0; eye < 2; ++eye) {
    ASSERT_EQ(stereo_begin(64, 64, 32, 16, 0), 1);
    table_->fill(64, 64, 32, 16, 0x03E0);
    EXPECT_EQ(stereo_end(eye, 1), 1);
  }
  ASSERT_EQ(stereo_publish(9, 3000, keys, flags), 1);
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "pairs" / "p000009_left.png"));
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "pairs"));
  output_folder_close();
}

TEST_F(RenderPassGl, CommittedLocalViewKeepsOnlyTheScaledPicture) {
  gl_rs.cpu_authoritative = 1;
  present_dirty_clear(0, 0, 1024, 512);
  ASSERT_EQ(local_view_begin(100, 50, 200, 100), 1) << reason();
  table_->fill(120, 60, 16, 16, 0x7FFF);  // inside
  table_->fill(600, 300, 8, 8, 0x7FFF);   // outside: journaled, put back
  EXPECT_EQ(gl_pass_guard.saved, 1u);
  vram_->px[70][130] = 0x1234;  // a CPU-side change inside the rectangle
  std::vector<u16> during(1024 * 512);
  gl_read_vram_words(during.data());  // packs the drawn picture into the raw words
  ASSERT_EQ(during[60 * 1024 + 120], 0x7FFF);
  ASSERT_EQ(during[300 * 1024 + 600], 0x7FFF);
  EXPECT_EQ(local_view_end(1), 1);
  EXPECT_EQ(pass_local_views_committed(), 1u);
  EXPECT_EQ(vram_->px[70][130], 0);
  const std::vector<u16> w = raw();
  EXPECT_EQ(w[60 * 1024 + 120], 0);
  EXPECT_EQ(w[300 * 1024 + 600], 0);
  EXPECT_NE(scaled_pixel(121, 61), 0u);   // the committed picture
  EXPECT_EQ(scaled_pixel(601, 301), 0u);  // the outside write is gone
  EXPECT_EQ(present_rect_dirty(100, 50, 1, 1), 1);
  EXPECT_EQ(present_rect_dirty(600, 300, 1, 1), 0);
  EXPECT_EQ(local_view_end(1), 0);  // nothing open
}

TEST_F(RenderPassGl, PlainPassesGrowAGenerationSlotInPhaseOrder) {
  interpolation_state.active = true;
  interpolation_state.flip_aware = true;
  interpolation_state.guest_hz = 60;
  interpolation_blend.captured = 1;
  const i32 s = gl_rs.hr_scale;
  interpolation_blend.last_w = 320 * s;
  interpolation_blend.last_h = 240 * s;
  ASSERT_EQ(pass_ready(), 1);
  EXPECT_EQ(pass_begin(0, 0, 256, 240, 1, 1, 0), 0);
  EXPECT_STREQ(reason(), "capture_size");
  EXPECT_EQ(pass_begin(0, 0, 320, 240, 0, 1, 0), 0);
  EXPECT_STREQ(reason(), "generation_state");
  ASSERT_EQ(pass_begin(0, 0, 320, 240, 1, 2, 0), 1) << reason();
  pass_end(0xC000, 1);
  ASSERT_EQ(pass_begin(0, 0, 320, 240, 0, 2, 1), 1) << reason();
  EXPECT_EQ(pass_backups_reused(), 1u);
  pass_end(0x4000, 1);
  ASSERT_EQ(pass_begin(0, 0, 320, 240, 0, 2, 0), 1) << reason();
  pass_end(0x8000, 1);
  const pass_gen_slot* slot = nullptr;
  for (u32 i = 0; i < 3; ++i)
    if (pass_gen_slot_get(i)->state == 1) slot = pass_gen_slot_get(i);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(slot->phase_count, 4u);
  EXPECT_EQ(slot->phases[1], 0x4000u);
  EXPECT_EQ(slot->phases[2], 0x8000u);
  EXPECT_EQ(slot->phases[3], 0xC000u);
  EXPECT_EQ(slot->frames, 2u);
  u64 bytes = 0;
  EXPECT_EQ(pass_image_textures(&bytes), 4u);
  EXPECT_EQ(bytes, 4ull * 320 * s * 240 * s * 4);
  EXPECT_EQ(pass_begin(8, 0, 320, 240, 0, 2, 0), 0);
  EXPECT_STREQ(reason(), "generation_state");

  // The frame loop switches presentation to the slot: its window starts at
  // the guest frame start and covers two frames; armed dumps write every
  // texture of it.
  tw_test::scratch_dir dir("rpgl_slot", true);
  std::filesystem::create_directories(dir.path() / "out");
  output_folder_adopt(open((dir.path() / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(pass_dump_arm("slots", 1), 1);
  present_cadence& c = interpolation_blend.cadence;
  c.frame_start = 1000;
  c.next_guest_frame = 1000 + 16666667;
  const i32 index = static_cast<i32>(slot - pass_gen_slot_get(0));
  pass_slot_activate(index);
  EXPECT_EQ(slot->active, 1u);
  EXPECT_DOUBLE_EQ(slot->duration, 2.0 * 16666667);
  // Inside the debug output folder, not the working folder.
  for (const char* f : {"diagnostics/slots/g000_00_a00000.png", "diagnostics/slots/g000_01_a16384.png",
                        "diagnostics/slots/g000_02_a32768.png", "diagnostics/slots/g000_03_a49152.png"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / f)) << f;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / f)) << f;
  }
  output_folder_close();
  // Inside four windows the slot stays (nothing composes here); past them it
  // is retired.
  EXPECT_EQ(pass_present_one(1000 + 2.0 * 16666667 * 0.5), 0);
  EXPECT_EQ(slot->state, 1u);
  EXPECT_EQ(pass_present_one(1000 + 2.0 * 16666667 * 4.01), 0);
  EXPECT_EQ(slot->state, 0u);
  pass_diag_record d{};
  pass_diag(&d);
  EXPECT_EQ(d.slots_activated, 1u);
  EXPECT_EQ(d.slots_expired, 1u);
  EXPECT_EQ(d.inbetween_presents, 0u);
  interpolation_state.present_hz = 240;
  interpolation_blend.captured = 5;
  i32 on = 0, held = 1, captured = 0;
  double present = 0;
  interpolation_diag(&on, &held, &captured, nullptr, &present, nullptr);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(held, 0);
  EXPECT_EQ(captured, 2);
  EXPECT_EQ(present, 240.0);
  interpolation_state.active = false;
  interpolation_diag(&on, nullptr, nullptr, nullptr, &present, nullptr);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(present, 0.0);
}

}  // namespace

#include "gl/render_pass/render_pass.h"
#include "state/sandbox.h"

namespace {

TEST_F(RenderPassGl, PlanFollowsTheCadenceAndTheMeasuredPassCost) {
  interpolation_state.active = true;
  interpolation_state.flip_aware = true;
  interpolation_state.guest_hz = 60;
  interpolation_blend.captured = 1;
  interpolation_blend.last_w = 320 * gl_rs.hr_scale;
  interpolation_blend.last_h = 240 * gl_rs.hr_scale;
  present_cadence& c = interpolation_blend.cadence;
  c.frame_end = 1e9;
  c.next_present = 1e9;  // at the window start: the next present is the first
  c.present_period = 1e9 / 240;
  render_pass_renderer_set(render_pass_gl_ops());
  core_set_render_pass_port(render_pass_bus_port());
  gl_set_sandbox_port(sandbox_port());
  render_pass_reset();
  u32 phases[16] = {};
  // Nothing measured yet: no budget, no pass.
  EXPECT_EQ(render_pass_plan(1, 0, phases, 16), 0u);
  pass_plan_record rec{};
  render_pass_stats_snapshot(&rec);
  EXPECT_EQ(rec.candidates, 3u);
  EXPECT_EQ(rec.budget_starved, 1u);
  // Three passes of 1 ms: a cost of 1 ms, a budget of 80 % of 3 ms, two passes.
  for (int i = 0; i < 3; ++i) render_pass_renderer()->note_cost(1000000);
  ASSERT_EQ(render_pass_plan(1, 0, phases, 16), 2u);
  EXPECT_EQ(phases[0], 0x4000u);
  EXPECT_EQ(phases[1], 0xC000u);
  render_pass_stats st{};
  render_pass_stats_copy(&st);
  EXPECT_EQ(st.plans, 1u);
  EXPECT_EQ(st.planned_passes, 2u);
  EXPECT_EQ(st.candidate_phases, 6u);
  EXPECT_EQ(st.plans_without_pass, 1u);
  pass_diag_record d{};
  pass_diag(&d);
  EXPECT_EQ(d.cost_us, 1000u);
  EXPECT_EQ(render_pass_plan(9, 0, phases, 16), 0u);  // frames 1..8
  render_pass_reset();
}

}  // namespace

#include "core/interp.h"
#include "tests/core/bios_fixture.h"

namespace {

struct eye_code {
  u32 start, end;
  const renderer_backend_ops* table;
};

// Each eye runs guest code (a RAM store) and draws its own colour.
int eye_routine(cpu_state* ctx, void* user, u32 eye) {
  const eye_code* c = static_cast<const eye_code*>(user);
  if (!render_pass_run_guest_span(ctx, c->start, c->end)) return 0;
  c->table->fill(64, 64, 32, 16, eye == 0 ? 0x001F : 0x7C00);
  return 1;
}

TEST_F(RenderPassGl, StereoPairRunsGuestCodeAndLeavesTheConsoleAsItWas) {
  cpu_state ctx{};
  guest_fixture_reset(&ctx);
  interp_test_reset();
  dispatch_slow_test_reset();
  render_pass_renderer_set(render_pass_gl_ops());
  core_set_render_pass_port(render_pass_bus_port());
  gl_set_sandbox_port(sandbox_port());
  render_pass_reset();
  // addiu t2, zero, 0x55; lui t3, 0x8002; sw t2, 0x10(t3)
  const u32 code = 0x80100000u;
  const u32 words[] = {0x240A0055u, 0x3C0B8002u, 0xAD6A0010u, 0};
  for (u32 i = 0; i < 4; ++i) guest_poke32((code & 0x1FFFFFFFu) + 4 * i, words[i]);
  eye_code ec{code, code + 16, table_};
  // The widest frame allowance: llvmpipe's pair time stays within its budget.
  render_pass_request pair{16, 8, 64, 64, 32, 16};
  const int first = render_pass_run_stereo_pair(&ctx, &pair, eye_routine, &ec);
  {
    stereo_pair_stats ps{};
    stereo_pair_stats_copy(&ps);
    render_pass_stats st{};
    render_pass_stats_copy(&st);
    ASSERT_EQ(first, 1) << (ps.reason ? ps.reason : "-") << " " << (st.last_failure.reason ? st.last_failure.reason : "-")
                        << " status " << st.last_failure.status << " spans " << st.spans_failed;
  }
  const u64 before = sandbox_state_hash(&ctx);
  // A pair slower than its budget is skipped for at most 29 calls in a row;
  // the 30th runs regardless.
  int second = 0, calls = 0;
  while (!second && calls < 30) {
    second = render_pass_run_stereo_pair(&ctx, &pair, eye_routine, &ec);
    ++calls;
  }
  stereo_pair_stats skip{};
  stereo_pair_stats_copy(&skip);
  ASSERT_EQ(second, 1) << (skip.reason ? skip.reason : "-");
  EXPECT_EQ(skip.budget_skips, static_cast<u64>(calls - 1));
  EXPECT_EQ(sandbox_state_hash(&ctx), before);
  EXPECT_EQ(guest_peek_ram32(0x20010), 0u);
  EXPECT_EQ(vram_->px[64][64], 0);
  EXPECT_EQ(raw()[64 * 1024 + 64], 0);
  EXPECT_EQ(scaled_pixel(65, 65), 0u);
  stereo_pair_stats ps{};
  stereo_pair_stats_copy(&ps);
  EXPECT_EQ(ps.published, 2u);
  EXPECT_EQ(ps.last_published, ps.attempts);
  u64 number = 0;
  ASSERT_EQ(stereo_published_pair(&number, nullptr), 1);
  EXPECT_EQ(number, ps.attempts);
  render_pass_stats st{};
  render_pass_stats_copy(&st);
  EXPECT_EQ(st.succeeded, 4u);
  EXPECT_EQ(st.spans_run, 4u);
  render_pass_reset();
}

}  // namespace
