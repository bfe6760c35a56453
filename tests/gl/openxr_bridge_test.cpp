// The XR bridge of a build without a runtime: enabling fails with
// "not_compiled", records are handed out by their size fields, the command
// rules refuse out-of-range arguments before the runtime is asked.
#include <gtest/gtest.h>

#include <cstring>

#include "gl/render_pass/openxr_bridge.h"
#include "gl/render_pass/render_pass.h"

namespace {

class OpenxrBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    openxr_bridge_reset();
    render_pass_renderer_set(nullptr);
  }
};

TEST_F(OpenxrBridge, EnableFailsAsNotCompiled) {
  EXPECT_EQ(openxr_enable(1), 0);
  openxr_bridge_state st{};
  openxr_state_get(&st);
  ASSERT_NE(st.stage, nullptr);
  EXPECT_STREQ(st.stage, "not_compiled");
  EXPECT_EQ(st.compiled, 0u);
  EXPECT_EQ(openxr_session_active(), 0);
  EXPECT_EQ(openxr_enable(0), 1);
}

TEST_F(OpenxrBridge, InputAndViewRecordsGoBySize) {
  openxr_input_record in{};
  in.size = 95;
  EXPECT_EQ(openxr_input(&in), 0);
  in.size = 96;
  ASSERT_EQ(openxr_input(&in), 1);
  const u64 first = in.sequence;
  ASSERT_EQ(openxr_input(&in), 1);
  EXPECT_EQ(in.sequence, first + 1);
  openxr_view_record v{};
  v.size = 239;
  EXPECT_EQ(openxr_hands(&v), 0);
  v.size = 240;
  ASSERT_EQ(openxr_hands(&v), 1);
  EXPECT_EQ(v.marker, -1);
  const u64 seq = v.sequence;
  EXPECT_EQ(openxr_recenter(), seq + 1);
}

TEST_F(OpenxrBridge, CommandRulesRefuseBeforeTheRuntime) {
  EXPECT_EQ(openxr_begin(1025, 240, 1.0), 0);
  EXPECT_EQ(openxr_native_surface(1.0, 1.0, 2.0), 0);  // not compiled
  EXPECT_EQ(openxr_native_surface(0.0, 0.0, 0.0), 0);
  EXPECT_EQ(openxr_view(), 0);
  EXPECT_EQ(openxr_quad(), 0);
  EXPECT_EQ(openxr_end(1), 0);
  EXPECT_EQ(openxr_eye_draw(0, 1, 4, 4), 0);  // no sRGB swapchain without a runtime
  EXPECT_EQ(openxr_rt_handles_ready(1, 2, 3, 4), 1);
  EXPECT_EQ(openxr_rt_handles_ready(1, 0, 3, 4), 0);
}

}  // namespace
