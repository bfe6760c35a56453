// GTE transform sets: capture of RTPS and RTPT projections, matching with
// the previous frame (keys, used flags, overflow), replay inside the
// sandbox substituting an interpolated transform for one command, the end
// of a replay whose sandbox closed, and the mod option's rate.
#include <gtest/gtest.h>

#include <cstring>

#include "core/cpu_state.h"
#include "core/nested_clock.h"
#include "gte/gte.h"
#include "gl/render_pass/render_pass.h"
#include "state/sandbox.h"
#include "gl/render_pass/xform_gte.h"
#include "present/xform_track.h"

namespace {

constexpr u32 kRtps = 0x00180001u;
constexpr u32 kRtpt = 0x00280030u;

class XformGte : public ::testing::Test {
 protected:
  cpu_state ctx{};
  xform_gte_set* set = nullptr;
  void SetUp() override {
    std::memset(&ctx, 0, sizeof ctx);
    set = xform_gte_set_create(8);
    ASSERT_NE(set, nullptr);
    exec_sandbox_active = 0;
    core_set_render_pass_port(render_pass_bus_port());
    gl_set_sandbox_port(sandbox_port());
  }
  void TearDown() override {
    xform_gte_set_destroy(set);
    exec_sandbox_active = 0;
    gte_projection_hook = nullptr;
  }
  // RT = a rotation about z by the given 4.12 cos/sin, TR = (tx, 0, 0).
  void load(i16 c, i16 s, i32 tx, u32 ra = 0x80012340u) {
    ctx.gte_ctrl[0] = (static_cast<u32>(static_cast<u16>(c))) | (static_cast<u32>(static_cast<u16>(-s)) << 16);
    ctx.gte_ctrl[1] = static_cast<u32>(static_cast<u16>(0)) | (static_cast<u32>(static_cast<u16>(s)) << 16);
    ctx.gte_ctrl[2] = static_cast<u32>(static_cast<u16>(c));
    ctx.gte_ctrl[3] = 0;
    ctx.gte_ctrl[4] = 4096;
    ctx.gte_ctrl[5] = static_cast<u32>(tx);
    ctx.gte_ctrl[6] = 0;
    ctx.gte_ctrl[7] = 1000;
    ctx.gpr[31] = ra;
    ctx.gte_data[0] = 0x00100010u;
    ctx.gte_data[1] = 0x20;
  }
  xform_gte_stats stats() {
    xform_gte_stats s{};
    xform_gte_set_stats(set, &s);
    return s;
  }
};

TEST_F(XformGte, CapacityLimits) {
  EXPECT_EQ(xform_gte_set_create(0), nullptr);
  EXPECT_EQ(xform_gte_set_create(0x40001), nullptr);
  xform_gte_set* big = xform_gte_set_create(0x40000);
  EXPECT_NE(big, nullptr);
  xform_gte_set_destroy(big);
}

TEST_F(XformGte, CaptureMatchAndReplayAtHalfway) {
  xform_gte_capture_begin(set);
  EXPECT_EQ(xform_gte_hook_installed(), 1);
  load(4096, 0, 0);
  gte_execute(&ctx, kRtps, 0);
  xform_gte_capture_end(set, 1, 1000);
  EXPECT_EQ(xform_gte_hook_installed(), 0);
  EXPECT_EQ(stats().items, 1u);
  EXPECT_EQ(stats().unmatched, 1u);  // no previous frame yet
  xform_gte_capture_begin(set);
  load(0, 4096, 200);  // a quarter turn, moved 200
  gte_execute(&ctx, kRtps, 0);
  xform_gte_capture_end(set, 1, 1000);
  EXPECT_EQ(stats().paired, 0u);  // 90 degrees exceed the replay limit of 1.2 rad
  EXPECT_EQ(stats().rejected, 1u);
  // A smaller turn: 30 degrees.
  xform_gte_capture_begin(set);
  load(3547, 2048, 300);
  gte_execute(&ctx, kRtps, 0);
  xform_gte_capture_end(set, 1, 1000);
  EXPECT_EQ(stats().paired, 1u);
  EXPECT_EQ(stats().changed, 1u);
  // Replay inside the sandbox at one half: the hook substitutes, and the
  // registers are back after the command.
  exec_sandbox_active = 1;
  xform_gte_replay_begin(set, 0x8000);
  load(3547, 2048, 300);
  cpu_state probe = ctx;
  ASSERT_EQ(xform_gte_hook(&probe, kRtps), 1);
  EXPECT_EQ(static_cast<i32>(probe.gte_ctrl[5]), 250);
  // Halfway from the quarter turn to 30 degrees: 60 degrees.
  EXPECT_EQ(static_cast<i16>(probe.gte_ctrl[0]), 2048);
  EXPECT_EQ(static_cast<i16>(probe.gte_ctrl[1] >> 16), xform_round(4096 * 0.86602540378));
  EXPECT_EQ(stats().replays, 1u);
  xform_gte_replay_begin(set, 0x8000);
  const u32 before = ctx.gte_ctrl[0];
  gte_execute(&ctx, kRtps, 0);
  EXPECT_EQ(ctx.gte_ctrl[0], before);
  EXPECT_EQ(stats().replays, 1u);
  // The same projection again: its item is used, nothing substituted.
  probe = ctx;
  EXPECT_EQ(xform_gte_hook(&probe, kRtps), 0);
  // The sandbox closed with the replay open: the next projection ends it.
  exec_sandbox_active = 0;
  EXPECT_EQ(xform_gte_hook(&probe, kRtps), 0);
  EXPECT_EQ(xform_gte_hook_installed(), 0);
}

TEST_F(XformGte, RtptThirdVertexAndIdenticalProjections) {
  xform_gte_capture_begin(set);
  load(4096, 0, 0);
  ctx.gte_data[4] = 0x00300030u;
  gte_execute(&ctx, kRtpt, 0);
  gte_execute(&ctx, kRtps, 0);
  gte_execute(&ctx, kRtps, 0);  // the same projection twice
  xform_gte_capture_end(set, 1, 1000);
  xform_gte_capture_begin(set);
  ctx.gte_data[4] = 0x00300031u;  // third vertex moved: another key
  gte_execute(&ctx, kRtpt, 0);
  gte_execute(&ctx, kRtps, 0);
  gte_execute(&ctx, kRtps, 0);
  xform_gte_capture_end(set, 1, 1000);
  EXPECT_EQ(stats().items, 3u);
  EXPECT_EQ(stats().unmatched, 1u);
  EXPECT_EQ(stats().paired, 2u);  // each RTPS found its own previous item
  EXPECT_EQ(stats().changed, 0u);
  // Frames out of 1..8 match nothing.
  xform_gte_capture_begin(set);
  gte_execute(&ctx, kRtps, 0);
  xform_gte_capture_end(set, 9, 1000);
  EXPECT_EQ(stats().unmatched, 1u);
}

TEST_F(XformGte, OverflowInvalidatesTheFrameAndResetEmpties) {
  xform_gte_set* small = xform_gte_set_create(1);
  xform_gte_capture_begin(small);
  load(4096, 0, 0);
  gte_execute(&ctx, kRtps, 0);
  gte_execute(&ctx, kRtps, 0);
  xform_gte_capture_end(small, 1, 1000);
  xform_gte_stats s{};
  xform_gte_set_stats(small, &s);
  EXPECT_EQ(s.overflow, 1u);
  xform_gte_capture_begin(small);
  gte_execute(&ctx, kRtps, 0);
  xform_gte_capture_end(small, 1, 1000);
  xform_gte_set_stats(small, &s);
  EXPECT_EQ(s.unmatched, 1u);  // the overflowed frame is not a previous frame
  xform_gte_capture_begin(small);
  xform_tracks_reset();
  EXPECT_EQ(xform_gte_hook_installed(), 0);
  xform_gte_set_stats(small, &s);
  EXPECT_EQ(s.items, 0u);
  xform_gte_set_destroy(small);
  xform_gte_set_stats(nullptr, &s);
  EXPECT_EQ(s.items, 0u);
}

TEST(XformMod, OptionTextGivesTheRate) {
  EXPECT_EQ(xform_mod_rate_parse("display"), 0u);
  EXPECT_EQ(xform_mod_rate_parse("60"), 60u);
  EXPECT_EQ(xform_mod_rate_parse("60x"), 0u);
  EXPECT_EQ(xform_mod_rate_parse(""), 0u);
  EXPECT_EQ(xform_mod_rate_parse("99999999999"), 0u);
  xform_mod_request r{20, 1, 0, 0, 0, 320, 240};
  EXPECT_EQ(xform_mod_render_passes(nullptr, &r, nullptr, nullptr), 0);
}

}  // namespace
