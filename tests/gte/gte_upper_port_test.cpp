// The GTE's port to the widescreen engine and the GPU: a run without them
// gets the defaults, a member left null gets its default, and the
// perspective transform and geometry correction reach whatever table is
// installed.
#include "gte/gte_upper_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "gte/geom_correction.h"
#include "gte/gte.h"
#include "gte/pgxp.h"

namespace {

std::vector<std::string> g_calls;

class GteUpperPort : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    g_calls.clear();
    gte_set_upper_port(nullptr);
  }
  void TearDown() override {
    geom_set_correction(0);
    geom_correction_test_reset();
    pgxp_set_tracking(0);
    gte_set_upper_port(nullptr);
  }
};

TEST_F(GteUpperPort, TheDefaultsAreARunWithoutTheEngine) {
  const gte_upper_port& d = gte_upper();
  EXPECT_EQ(d.ws_suppressed(), 0);
  EXPECT_EQ(d.ws_precise_nclip_active(), 0);
  d.ws_note_rtp_activity(3);
  d.ws_update_pgxp_need();
  d.gpu_set_geometry_correction(1);
}

TEST_F(GteUpperPort, AMemberLeftNullGetsItsDefault) {
  gte_upper_port p{};
  p.ws_suppressed = [] { return 1; };
  gte_set_upper_port(&p);
  EXPECT_EQ(gte_upper().ws_suppressed(), 1);
  ASSERT_NE(gte_upper().ws_precise_nclip_active, nullptr);
  EXPECT_EQ(gte_upper().ws_precise_nclip_active(), 0);
  ASSERT_NE(gte_upper().ws_note_rtp_activity, nullptr);
  ASSERT_NE(gte_upper().ws_update_pgxp_need, nullptr);
  ASSERT_NE(gte_upper().gpu_set_geometry_correction, nullptr);
}

TEST_F(GteUpperPort, TransformsAndCorrectionReachTheInstalledTable) {
  gte_upper_port p{};
  p.ws_note_rtp_activity = [](int vertices) { g_calls.push_back("rtp " + std::to_string(vertices)); };
  p.ws_update_pgxp_need = [] { g_calls.push_back("need"); };
  gte_set_upper_port(&p);
  gte_command_interp(&ctx, GTE_CMD_RTPS);
  gte_command_interp(&ctx, GTE_CMD_RTPT);
  gte_command_interp(&ctx, GTE_CMD_NCLIP);
  geom_set_correction(1);
  const std::vector<std::string> want = {"rtp 1", "rtp 3", "need"};
  EXPECT_EQ(g_calls, want);
}

}  // namespace
