// Dynamic resolution in the frame loop, over a real OpenGL renderer
// (headless EGL) with given frame measurements: frames that take longer
// than their period step the level down through the switch (one line per
// step), waits taken out of the busy time keep it, the render thread's
// cost figures drive the render-cost controller after a hand-over that
// starts from the level in effect, a forced level holds, and the status
// reply shows the running controller.
#include "frontend/dynres_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frontend/frame_diag.h"
#include "frontend/telemetry_sources.h"
#include "frontend/window_cadence.h"
#include "gpu/gpu.h"
#include "gl/surfaces/dynres_switch.h"
#include "tests/gl/gl_fixture.h"

namespace {

constexpr double k_period = 1.0 / 64.0;

class DynresRun : public tw_test::GlRenderer {
 protected:
  void SetUp() override {
    dynres_switch_reset();
    vram_ = static_cast<vram_image*>(std::calloc(1, sizeof(vram_image)));
    gl_vram = vram_;
    set_dynamic_resolution(1);
    if (!create(4)) GTEST_SKIP() << skipped_;
    ASSERT_EQ(dynres_ceiling_get(), 4) << log_;
    gl_rs.draw_area_right = gl_rs.draw_area_bottom = 15;
  }
  void TearDown() override {
    dynres_run_stop();
    dynres_switch_reset();
    tw_test::GlRenderer::TearDown();
    gl_vram = nullptr;
    std::free(vram_);
    unsetenv("PSX_DYNRES_FORCE");
  }
  // `count` frames, each `interval` long with `waited` of it in the pacer;
  // the output of the steps is kept in out_.
  i32 frames(i32 count, double interval, double waited, bool threaded = false, i32 measured = 0,
             double cost = 0, double wait = 0) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    i32 level = 0;
    for (i32 i = 0; i < count; ++i) {
      now_ += interval;
      pace_ns_ += static_cast<u64>(waited * 1e9);
      dynres_run_inputs in{};
      in.now_s = now_;
      in.period_s = k_period;
      in.pace_wait_ns = pace_ns_;
      in.threaded = threaded;
      in.frames = measured;
      in.cost_s = cost;
      in.wait_s = wait;
      level = dynres_run_step(in);
    }
    std::fflush(stdout);
    out_ += ::testing::internal::GetCapturedStdout();
    return level;
  }
  // A frame's length at a level: 0.4 periods that do not scale and 0.9 at
  // 4x that scale with the area.
  static double area_interval(i32 level) {
    return k_period * (0.4 + 0.9 * level * level / 16.0);
  }
  vram_image* vram_ = nullptr;
  double now_ = 1000.0;
  u64 pace_ns_ = 0;
  std::string out_;
};

TEST_F(DynresRun, SlowFramesStepTheLevelDownThroughTheSwitch) {
  ASSERT_TRUE(dynres_run_start(240));
  EXPECT_TRUE(dynres_enabled);
  EXPECT_EQ(dynres_gpu.floor, 1);
  EXPECT_EQ(dynres_gpu.level, 4);
  // 1.3 periods per frame, no wait: every frame late, the load 1.3.
  // 1.3 periods per frame at 4x, most of it growing with the area: every
  // frame late until the level comes down.
  i32 level = 0;
  for (int i = 0; i < 300; ++i) level = frames(1, area_interval(gl_rs.hr_scale), 0.0);
  EXPECT_LT(level, 4) << out_;
  EXPECT_EQ(dynres_gpu.undos, 0u) << out_;
  EXPECT_EQ(gl_rs.hr_scale, level);
  EXPECT_NE(out_.find("tarnwick: dynres 4x -> "), std::string::npos) << out_;
  EXPECT_NE(out_.find(" (busy with late frames, load 1.30)"), std::string::npos) << out_;
  EXPECT_EQ(dynres_steps.steps, dynres_gpu.downs + dynres_gpu.ups + dynres_gpu.undos);
  EXPECT_NE(dynres_gpu.step_cost_s, 0.004) << "each switch's duration was learned";
  // The telemetry lines read the level and the load.
  telemetry_sources src{};
  telemetry_sources_read(&src);
  EXPECT_EQ(src.dynres_level, level);
  EXPECT_EQ(src.dynres_load, dynres_gpu.last.load);
  // The status reply shows the GPU-load controller.
  char json[4096];
  ASSERT_GT(dynres_status_json(json, sizeof json), 0);
  EXPECT_NE(std::string(json).find("\"level\":" + std::to_string(level)), std::string::npos) << json;
  EXPECT_NE(std::string(json).find("\"last_reason\":\""), std::string::npos) << json;
}

TEST_F(DynresRun, PacerWaitsAreNotBusyTime) {
  ASSERT_TRUE(dynres_run_start(240));
  // On time, half of each frame spent waiting in the pacer.
  frames(200, k_period, 0.5 * k_period);
  EXPECT_EQ(gl_rs.hr_scale, 4);
  EXPECT_NEAR(dynres_gpu.last.load, 0.5, 1e-6);
  EXPECT_EQ(out_.find("tarnwick: dynres"), std::string::npos) << out_;
}

TEST_F(DynresRun, PresentWaitsAreNotBusyTimeEither) {
  ASSERT_TRUE(dynres_run_start(240));
  // Late frames whose time went to waiting for the swap (vsync).
  u64 present_ns = 0;
  for (i32 i = 0; i < 200; ++i) {
    now_ += 1.3 * k_period;
    present_ns += static_cast<u64>(1.0 * k_period * 1e9);
    dynres_run_inputs in{};
    in.now_s = now_;
    in.period_s = k_period;
    in.present_wait_ns = present_ns;
    dynres_run_step(in);
  }
  EXPECT_EQ(gl_rs.hr_scale, 4);
  EXPECT_NEAR(dynres_gpu.last.load, 0.3, 1e-6);
  // What presentation reports is kept only while dynamic resolution is on.
  dynres_wait_ticks before{}, after{};
  dynres_wait_ticks_get(&before);
  dynres_wait_add(DYNRES_WAIT_SWAP, 500);
  dynres_wait_add(DYNRES_WAIT_COMPOSE, 7);
  dynres_wait_ticks_get(&after);
  EXPECT_EQ(after.swap - before.swap, 500u);
  EXPECT_EQ(after.swap_count - before.swap_count, 1u);
  EXPECT_EQ(after.compose_count - before.compose_count, 1u);
  set_dynamic_resolution(0);
  dynres_wait_add(DYNRES_WAIT_SWAP, 500);
  dynres_wait_ticks_get(&before);
  EXPECT_EQ(before.swap, after.swap);
}

TEST_F(DynresRun, TheRenderThreadsCostFiguresDriveTheCostController) {
  ASSERT_TRUE(dynres_run_start(240));
  dynres_set_level(3);
  // The hand-over starts the render-cost controller at 3; a full queue
  // (a fifth of every frame waiting) steps it down.
  frames(40, k_period, 0.0, true, 1, 0.3 * k_period, 0.2 * k_period);
  EXPECT_EQ(dynres_cost.ceiling, 4);
  EXPECT_LT(gl_rs.hr_scale, 3);
  EXPECT_NE(out_.find(" (queue full (render thread behind)"), std::string::npos) << out_;
  char json[4096];
  ASSERT_GT(dynres_status_json(json, sizeof json), 0);
  EXPECT_NE(std::string(json).find("\"mode\":\"render_thread\""), std::string::npos) << json;
}

TEST_F(DynresRun, AForcedLevelHolds) {
  setenv("PSX_DYNRES_FORCE", "2", 1);
  ASSERT_TRUE(dynres_run_start(240));
  frames(2, k_period, 0.0);
  EXPECT_EQ(gl_rs.hr_scale, 2);
  frames(200, 2.0 * k_period, 0.0);
  EXPECT_EQ(gl_rs.hr_scale, 2);
  EXPECT_EQ(dynres_gpu.windows, 0u);
}

TEST_F(DynresRun, TheFloorFollowsTheMinimumLines) {
  ASSERT_TRUE(dynres_run_start(720));
  EXPECT_EQ(dynres_gpu.floor, 3);
  for (int i = 0; i < 600; ++i) frames(1, 2.0 * area_interval(gl_rs.hr_scale), 0.0);
  EXPECT_EQ(gl_rs.hr_scale, 3) << out_;
}

TEST(DynresRunOff, WithoutACeilingNothingStarts) {
  dynres_switch_reset();
  EXPECT_FALSE(dynres_run_start(240));
  EXPECT_FALSE(dynres_enabled);
}

}  // namespace
