// The runtime's start-up switches, block list, interrupt policy, cycle charge
// and host-API table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/bus_io.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "native/ovl_identity.h"
#include "shard_kit.h"
#include "tests/support/env_switch_set.h"

namespace {

// Drives the overlay runtime through its environment switches and through direct calls, then reads
// back the state, counters and last message they leave. The tests of the block seeding and
// interrupt policy set their switches first and then call init(), because the values they check
// are read after it. The limit, charge, table and not-ready tests skip init() and work on the
// freshly reset runtime. Switches and runtime tables are process-wide, so the fixture clears both
// around each test, and the table-driven loops reset again for each case.
const char* const k_switches[] = {"PSX_NATIVE_BLOCK",          "PSX_OVERLAY_NATIVE_OFF",    "PSX_OVERLAY_IRQ_SUPPRESS",
                                  "PSX_OVERLAY_IRQ_RATELIMIT", "PSX_OVERLAY_IRQ_BUDGET",    "PSX_OVERLAY_IRQ_NO_CDROM",
                                  "PSX_OVERLAY_IRQ_DEFER_CDROM", "PSX_OVERLAY_IRQ_POST_PUMP", "PSX_OVERLAY_DIFF",
                                  "PSX_OVERLAY_DIFF_ADDR",     "PSX_OVERLAY_UNIT_DEFER",    "PSX_RUNTIME_PERF_DIAG",
                                  "PSX_OVERLAY_FP_LOG"};

class ovl_switches : public ::testing::Test {
 protected:
  shard_kit::cache_tree tree;
  void SetUp() override {
    for (const char* s : k_switches) switch_unsetenv(s);
    shard_kit::reset_all();
  }
  // The environment outlives reset_all(), so a switch left set here would reach whichever test
  // runs next in the process.
  void TearDown() override {
    for (const char* s : k_switches) switch_unsetenv(s);
    shard_kit::reset_all();
  }
  // The string from root() lives only until this call returns. No shard is published in these
  // tests, so the cache holds no library.
  void init() { overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config); }
};

TEST_F(ovl_switches, native_block_seeding) {
  // Entries may be split by commas, blanks or tabs, and the prefix picks the base: 010 is octal
  // and gives 8. Only the low 29 bits are kept, so 0x80010000 becomes 0x00010000, and its repeat
  // is not counted.
  const struct {
    const char* text;
    std::vector<u32> entries;
    const char* message;
  } cases[] = {
      {"0x80010000, 0x80010000,42", {0x00010000u, 42u},
       "PSX_NATIVE_BLOCK seeded 2 native-block entries from '0x80010000, 0x80010000,42'"},
      {"0", {}, "PSX_NATIVE_BLOCK seeded 0 native-block entries from '0'"},
      {"010\t0x20", {8u, 0x20u}, "PSX_NATIVE_BLOCK seeded 2 native-block entries from '010\t0x20'"},
      {"0xA0001000", {0x00001000u}, "PSX_NATIVE_BLOCK seeded 1 native-block entry from '0xA0001000'"},
  };
  for (const auto& c : cases) {
    shard_kit::reset_all();
    switch_setenv("PSX_NATIVE_BLOCK", c.text, 1);
    init();
    u32 got[64];
    int n = ovl_native_block_list(got, 64);
    ASSERT_EQ(n, static_cast<int>(c.entries.size())) << c.text;
    for (int i = 0; i < n; ++i) EXPECT_EQ(got[i], c.entries[static_cast<std::size_t>(i)]) << c.text;
    EXPECT_STREQ(ovl_last_message(), c.message);
  }
}

TEST_F(ovl_switches, block_list_limits) {
  // A successful add returns the new count. The 64 adds list 4 to 256 and fill the table, so
  // 0x1000 is refused with -1, while a repeat still returns the count of 64.
  for (u32 i = 1; i <= 64; ++i) ASSERT_EQ(ovl_native_block_add(i * 4), static_cast<int>(i));
  EXPECT_EQ(ovl_native_block_add(0x1000), -1);
  EXPECT_EQ(ovl_native_block_add(0x80000008u), 64);  // already listed (low 29 bits)
  EXPECT_EQ(ovl_native_block_hit(0xA0000008u), 1);
  EXPECT_EQ(ovl_native_block_hit(0x1000), 0);
  // Only the match counted: 0xA0000008 reduces to the listed 8, but 0x1000 was never stored.
  // Clearing the list also zeroes this counter.
  EXPECT_EQ(ovl_native_block_hits(), 1u);
  ovl_native_block_clear();
  u32 dst[1];
  EXPECT_EQ(ovl_native_block_list(dst, 1), 0);
  EXPECT_EQ(ovl_native_block_hits(), 0u);
}

TEST_F(ovl_switches, irq_policy_switches) {
  const struct {
    const char* suppress;
    const char* ratelimit;
    u32 on, every_n;
  } cases[] = {
      {nullptr, "0", 1, 1},  // 0 counts as 1: every check proceeds
      {nullptr, "4", 1, 4},
      {"1", "4", 1, 0},      // suppression wins over the rate limit
      {"0", nullptr, 0, 0},
      {nullptr, nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    shard_kit::reset_all();
    // Without these, a null entry would inherit the previous case's value: the fourth case needs
    // the rate limit of 4 from the third gone.
    switch_unsetenv("PSX_OVERLAY_IRQ_SUPPRESS");
    switch_unsetenv("PSX_OVERLAY_IRQ_RATELIMIT");
    if (c.suppress) switch_setenv("PSX_OVERLAY_IRQ_SUPPRESS", c.suppress, 1);
    if (c.ratelimit) switch_setenv("PSX_OVERLAY_IRQ_RATELIMIT", c.ratelimit, 1);
    init();
    // 9 is in no expected result, so an output that was not written fails the case.
    u32 on = 9, every = 9;
    ovl_irq_suppress_get(&on, &every, nullptr);
    EXPECT_EQ(on, c.on) << (c.suppress ? c.suppress : "-") << "/" << (c.ratelimit ? c.ratelimit : "-");
    EXPECT_EQ(every, c.every_n);
  }
}

TEST_F(ovl_switches, boolean_switches) {
  const struct {
    const char* value;
    int unit_defer;
  } defer[] = {{nullptr, 1}, {"", 1}, {"1", 1}, {"yes", 1}, {"0", 0}, {"n", 0}, {"No", 0}};
  for (const auto& c : defer) {
    shard_kit::reset_all();
    if (c.value)
      switch_setenv("PSX_OVERLAY_UNIT_DEFER", c.value, 1);
    else
      switch_unsetenv("PSX_OVERLAY_UNIT_DEFER");
    // This switch is queried without init(), straight after the reset and the change of
    // environment.
    EXPECT_EQ(ovl_unit_defer_enabled(), c.unit_defer) << (c.value ? c.value : "unset");
  }
  shard_kit::reset_all();
  switch_setenv("PSX_OVERLAY_NATIVE_OFF", "1", 1);
  switch_setenv("PSX_OVERLAY_DIFF_ADDR", "0x80010000", 1);
  init();
  // The off switch stops native execution only: the runtime still becomes ready and the port is
  // live. The diff address keeps its full 32 bits, unlike block entries.
  EXPECT_EQ(ovl_native_exec_get(), 0u);
  EXPECT_EQ(ovl_diff_addr, 0x80010000u);
  EXPECT_STREQ(ovl_last_message(), "PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x80010000");
  EXPECT_EQ(ovl_native_ready.load(), 1);
  EXPECT_TRUE(native_port_live());
}

TEST_F(ovl_switches, interrupt_check_deferred_by_depth) {
  init();
  cpu_state ctx{};
  // Bit 0 enables interrupts and bit 10 unmasks the hardware line, so call depth alone holds these
  // checks back.
  ctx.cop0[COP0_SR] = 0x401;
  irq_status = 1;
  irq_mask = 1;
  ovl_native_call_depth = 1;
  ovl_api_irq_check(&ctx);
  ovl_api_irq_check_at(&ctx, 0x80010000u);
  // Depth must return to 0 first, or the later checks would count as deferred too.
  ovl_native_call_depth = 0;
  u64 deferred = 0, suppressed = 9, none = 9, masked = 9, nd = 9, delivered = 9;
  ovl_irq_check_counters(&deferred, &suppressed, &none, &masked, &nd, &delivered);
  EXPECT_EQ(deferred, 2u);
  EXPECT_EQ(delivered, 0u);
  EXPECT_EQ(irq_status, 1u);  // nothing was serviced
  // Nothing pending, then masked by SR.
  irq_status = 0;
  ovl_api_irq_check(&ctx);
  irq_status = 1;
  // Interrupts stay enabled but bit 10 is clear, so the pending request counts as masked.
  ctx.cop0[COP0_SR] = 0x001;
  ovl_api_irq_check(&ctx);
  ovl_irq_check_counters(nullptr, nullptr, &none, &masked, nullptr, nullptr);
  EXPECT_EQ(none, 1u);
  EXPECT_EQ(masked, 1u);
  irq_status = irq_mask = 0;
}

TEST_F(ovl_switches, cycle_charge) {
  // n = 0 with 5 pending charges the 5; with nothing pending nothing happens.
  u64 before = clock_now();
  clock_pending_cycles = 5;
  ovl_api_charge(0, 0);
  EXPECT_EQ(clock_pending_cycles, 0u);
  EXPECT_EQ(clock_now(), before + 5);
  u64 c0 = clock_cycles;
  ovl_api_charge(0, 0);
  EXPECT_EQ(clock_cycles, c0);
  ovl_api_charge(100, 0);
  EXPECT_EQ(clock_now(), before + 105);
  // At half speed 3 cycles charge 1, then the carried half makes the next 1 count.
  clock_ratio_q16 = 0x8000;
  u64 c1 = clock_now();
  // 3 * 0x8000 is 0x18000: one whole cycle, with 0x8000 carried. The next charge adds 0x8000,
  // which makes 0x10000, the second cycle.
  ovl_api_charge(3, 0);
  EXPECT_EQ(clock_now(), c1 + 1);
  ovl_api_charge(1, 0);
  EXPECT_EQ(clock_now(), c1 + 2);
  // 0x10000 is a ratio of 1.0; the ratio is a global, so it is put back.
  clock_ratio_q16 = 0x10000;
}

TEST_F(ovl_switches, host_api_table_and_bailout) {
  void** t = ovl_host_api_fill();
  EXPECT_EQ(t, ovl_host_api);
  EXPECT_EQ(t[OVL_API_GUEST_CALL], reinterpret_cast<void*>(&ovl_api_guest_call));
  EXPECT_EQ(t[OVL_API_CHARGE], reinterpret_cast<void*>(&ovl_api_charge));
  EXPECT_EQ(t[OVL_API_BAILOUT], reinterpret_cast<void*>(&ovl_api_bailout));
  EXPECT_EQ(t[7], nullptr);
  EXPECT_NE(t[OVL_API_LOAD32], nullptr);
  EXPECT_NE(t[OVL_API_STORE_PC], nullptr);
  // The bailout accepts a null context; its two numbers are read back with a running count, which
  // is 1 after the reset.
  ovl_api_bailout(nullptr, 7, 9);
  u32 a = 0, b = 0;
  u64 n = 0;
  ovl_bailout_read(&a, &b, &n);
  EXPECT_EQ(a, 7u);
  EXPECT_EQ(b, 9u);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(ovl_bailout.flag, 1u);
  EXPECT_STREQ(ovl_arch_name(), "linux-x64");
}

TEST_F(ovl_switches, nothing_answers_before_ready) {
  cpu_state ctx{};
  EXPECT_EQ(overlay_native_dispatch(&ctx, 0x80010000u), 0);
  EXPECT_EQ(ovl_has_native_entry(0x10000), 0);
  EXPECT_EQ(ovl_rescan(), 0);
  // reset_all() has already installed the port, so installing it is not enough: it goes live only
  // once the runtime is initialised.
  EXPECT_FALSE(native_port_live());
  EXPECT_EQ(native_dispatch(&ctx, 0x80010000u), 0);
}

}  // namespace
