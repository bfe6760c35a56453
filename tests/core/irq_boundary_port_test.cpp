// The interrupt service reaches the save-state layer only through its port:
// a double installed there sees the block-boundary work of a full pass with
// the resume pc, and its self-check answer holds the idle skip; with the
// default a boundary does nothing and the self-check reads as off.
#include "core/irq_boundary_port.h"

#include <gtest/gtest.h>

#include <vector>

#include "bios_fixture.h"
#include "core/idle_skip.h"
#include "core/irq_service.h"

namespace {

std::vector<u32> g_boundaries;
int g_selfcheck = 0;
void note_boundary(cpu_state*, u32 pc) { g_boundaries.push_back(pc); }
int answer_selfcheck() { return g_selfcheck; }
const irq_boundary_port k_double = {note_boundary, answer_selfcheck};

constexpr u32 kResume = 0x80012340u;

struct IrqBoundaryPort : ::testing::Test {
  void SetUp() override {
    guest_fixture_reset(&ctx);
    g_boundaries.clear();
    g_selfcheck = 0;
    irq_set_boundary_port(&k_double);
  }
  void TearDown() override {
    irq_set_boundary_port(nullptr);
    idle_skip_switch = -1;
  }
  cpu_state ctx;
};

// The quiet passes of a masked line run the boundary work once a period.
TEST_F(IrqBoundaryPort, QuietPassesRunTheBoundaryWorkOnceAPeriodAtTheResumePc) {
  irq_mask = 1u;
  irq_status = 1u;
  ctx.cop0[COP0_SR] = 0x400u;  // IEc clear: the line is masked
  irq_fast_exit_count = 0;
  for (u32 i = 0; i + 1 < IRQ_HOOK_PERIOD; ++i) cpu_block_exit_hook(&ctx, kResume);
  EXPECT_TRUE(g_boundaries.empty());
  cpu_block_exit_hook(&ctx, kResume);
  EXPECT_EQ(g_boundaries, std::vector<u32>{kResume});
  irq_set_boundary_port(nullptr);
  for (u32 i = 0; i < IRQ_HOOK_PERIOD; ++i) cpu_block_exit_hook(&ctx, kResume);
  EXPECT_EQ(g_boundaries.size(), 1u) << "the default does nothing";
}

TEST_F(IrqBoundaryPort, TheSelfCheckAnswerHoldsTheIdleSkip) {
  idle_skip_switch = 1;
  EXPECT_EQ(idle_skip_enabled(), 1);
  g_selfcheck = 1;
  EXPECT_EQ(idle_skip_enabled(), 0);
  irq_set_boundary_port(nullptr);
  EXPECT_EQ(irq_boundary().selfcheck_enabled(), 0);
  EXPECT_EQ(idle_skip_enabled(), 1) << "the default reads the self-check as off";
}

}  // namespace
