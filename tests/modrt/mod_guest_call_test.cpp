// Guest calls offered to mod code: arguments in, v0 out, every register put
// back, and the bounded form's clock probe.
#include <gtest/gtest.h>

#include "modrt/mod_host_services.h"
#include "tests/core/bios_fixture.h"

namespace {

u64 g_cycles = 0;
u32 g_seen_ra = 0;
int g_depth_inside = 0;

// A backend whose call entry stands for the guest function: v0 = a0 + a1 +
// a2 + a3, a few registers clobbered, `g_cycles` spent.
void sum_call(cpu_state* c, u32, u32 link) {
  g_seen_ra = c->gpr[31];
  g_depth_inside = int(cpu_host_call_depth());
  c->gpr[2] = c->gpr[4] + c->gpr[5] + c->gpr[6] + c->gpr[7];
  c->gpr[8] = 0xDEAD;
  c->gpr[31] = 0;
  c->hi = 1, c->lo = 2;
  c->hilo_ready_cycle = 99;
  c->pc = link;
  clock_cycles += g_cycles;
  // What the clock's deadline check does for a probe over its budget.
  if (clock_probe_active != 0 && clock_probe_elapsed() > clock_nested_limit) clock_probe_expired = 1;
}
void no_enter(cpu_state*, u32) {}

const bios_backend_info k_info = {0x600, 0x5000, 0x20000, 0, 0x1234, 0x80000, 1, "ab", "SUM", 0, 0};
const kernel_extent k_extents[] = {{0x600, 0x600, 0x700}};
bios_backend g_backend = {&k_info, no_enter, sum_call, k_extents, 1, nullptr, 0};

class ModGuestCall : public ::testing::Test {
 protected:
  void SetUp() override {
    guest_fixture_reset(&ctx);
    bios_backend_select(&g_backend);
    for (u32 i = 1; i < 32; ++i) ctx.gpr[i] = 0x1000 + i;
    ctx.pc = 0x80012340u, ctx.hi = 7, ctx.lo = 8;
    ctx.hilo_ready_cycle = 5;
    g_cycles = 0;
  }
  void expect_restored() {
    for (u32 i = 1; i < 32; ++i) EXPECT_EQ(ctx.gpr[i], 0x1000 + i) << i;
    EXPECT_EQ(ctx.pc, 0x80012340u);
    EXPECT_EQ(ctx.hi, 7u);
    EXPECT_EQ(ctx.lo, 8u);
    EXPECT_EQ(cpu_host_call_depth(), 0u);
  }
  cpu_state ctx;
};

TEST_F(ModGuestCall, ArgumentsResultAndRegisters) {
  EXPECT_EQ(mod_call_guest(&ctx, 0x80010000u, 0x80020000u, 1, 2, 3, 4), 10u);
  EXPECT_EQ(g_seen_ra, 0x80020000u);
  EXPECT_EQ(g_depth_inside, 1);
  expect_restored();
}

TEST_F(ModGuestCall, BoundedCallsAndTheirBudget) {
  struct budget_case {
    u64 spent, budget;
    i32 exceeded;
    bool rewound;  // the clock and the timing model come back
  };
  const budget_case cases[] = {{500, 1000, 0, true}, {1000, 1000, 0, true}, {5000, 1000, 1, false}};
  for (const budget_case& c : cases) {
    SetUp();
    g_cycles = c.spent;
    const u64 before = clock_cycles;
    i32 exceeded = 7;
    u64 used = 0;
    EXPECT_EQ(mod_call_guest_isolated(&ctx, 0x80010000u, 0x80020000u, 5, 5, 0, 1, c.budget, &exceeded, &used), 11u);
    EXPECT_EQ(exceeded, c.exceeded) << c.spent;
    EXPECT_EQ(used, c.spent);
    EXPECT_EQ(clock_cycles, c.rewound ? before : before + c.spent) << c.spent;
    EXPECT_EQ(ctx.hilo_ready_cycle, c.rewound ? 5u : 99u) << c.spent;
    for (u32 i = 1; i < 32; ++i) EXPECT_EQ(ctx.gpr[i], 0x1000 + i) << i;
  }
}

TEST_F(ModGuestCall, InsideARunningProbeNoSecondProbe) {
  clock_nested_saved outer;
  ASSERT_EQ(clock_probe_save(&outer, 100000), 1);
  g_cycles = 50;
  i32 exceeded = 3;
  u64 used = 3;
  EXPECT_EQ(mod_call_guest_bounded(&ctx, 0x80010000u, 0x80020000u, 2, 2, 2, 2, 10, &exceeded), 8u);
  EXPECT_EQ(mod_call_guest_isolated(&ctx, 0x80010000u, 0x80020000u, 2, 2, 2, 2, 10, &exceeded, &used), 8u);
  EXPECT_EQ(exceeded, 0);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(clock_probe_active, 1);
  clock_probe_restore(&outer);
}

}  // namespace
