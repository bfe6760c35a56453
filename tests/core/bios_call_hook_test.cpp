// BIOS call hook: the kernel event functions on an EvCB table in RAM, the
// call log, the boot skip and the plan resolver.
#include "core/bios_call_hook.h"

#include <gtest/gtest.h>

#include "bios_fixture.h"

namespace {

// Drives the call hook as guest code would: registers are loaded, the hook is entered at a vector
// or shell address, and the answer is read from r2, from the event table in RAM and from the
// cycles charged. The fixture builds a table of four free blocks and selects a backend whose call
// entry only records its arguments, so a delivered event's handler can be observed without running
// guest code. The log and boot skip tests use the same fixture. The plan resolver is tested apart,
// since it works on plain flags and needs no guest state.
constexpr u32 TABLE = 0xA0001000u;  // EvCB table in RAM
constexpr u32 N = 4;                // entries
constexpr u32 DELIVER_RET = 0x00001234u;
constexpr u32 SHELL = 0x00030000u;

// g_call_ra keeps r31 as it was during the call; the hook puts the old value back afterwards, so
// it could not be read later.
u32 g_call_target = 0, g_call_link = 0, g_call_ra = 0, g_calls = 0;
void fake_call(cpu_state* ctx, u32 target, u32 link) {
  ++g_calls;
  g_call_target = target;
  g_call_link = link;
  g_call_ra = ctx->gpr[31];
}

const bios_backend_info k_info = {0x500, 0x4BA0, 0x1E4D4, SHELL, DELIVER_RET, 0x80000, 0,
                                  "0", "test", 0, 0};
const bios_backend k_backend = {&k_info, nullptr, fake_call, nullptr, 0, nullptr, 0};

// Five words make 20 bytes, but blocks lie 28 bytes apart; the last 8 bytes of a block are never
// written by put.
struct evcb {
  u32 cls, status, spec, mode, handler;
};

class BiosCallHook : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    guest_fixture_reset(&ctx);
    bios_hook_test_reset();
    ASSERT_EQ(bios_backend_select(&k_backend), 1);
    // Has to follow the selection, because selecting a backend sets the hook pointer to null.
    bios_hook_configure(1, 1);
    guest_poke32(0x120, TABLE);
    // The size is in bytes, not blocks: 4 * 28 = 112.
    guest_poke32(0x124, N * 28);
    for (u32 i = 0; i < N; ++i) put(i, {0, 0, 0, 0, 0});
    g_calls = 0;
  }
  void TearDown() override { bios_hook_test_reset(); }
  static void put(u32 i, evcb e) {
    // The mask drops the segment bits, 0xA0001000 becoming 0x1000, so block 2 starts at 0x1000 +
    // 56 = 0x1038.
    const u32 a = (TABLE & 0x1FFFFFFFu) + i * 28;
    guest_poke32(a, e.cls);
    guest_poke32(a + 4, e.status);
    guest_poke32(a + 8, e.spec);
    guest_poke32(a + 12, e.mode);
    guest_poke32(a + 16, e.handler);
  }
  static u32 status(u32 i) { return guest_peek_ram32((TABLE & 0x1FFFFFFFu) + i * 28 + 4); }
  // Calls B0 function f; returns the cycles it charged.
  u64 b0(u32 f, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0, int* result = nullptr) {
    // The function number travels in r9 and the arguments in r4 to r7, as in the console's BIOS
    // calls.
    ctx.gpr[9] = f;
    ctx.gpr[4] = a0;
    ctx.gpr[5] = a1;
    ctx.gpr[6] = a2;
    ctx.gpr[7] = a3;
    const u64 before = clock_now();
    // The result is 1 when the hook answered the call itself and 0 when it leaves it to the BIOS.
    const int r = bios_call_hook(&ctx, 0xB0);
    if (result) *result = r;
    return clock_now() - before;
  }
};

TEST_F(BiosCallHook, ConfigureNeedsAnchorsAndNamesTheMode) {
  EXPECT_EQ(bios_call_hook_ptr, bios_call_hook);
  EXPECT_STREQ(bios_mode_name(), "HLE (LLE fallback)");
  EXPECT_EQ(bios_boot_skip_active(), 1);
  bios_hook_configure(0, 0);
  EXPECT_EQ(bios_call_hook_ptr, nullptr);
  EXPECT_STREQ(bios_mode_name(), "LLE (recompiled BIOS)");
}

TEST_F(BiosCallHook, FullOpenEventFailsAtSixNPlusForty) {
  // Any non-zero status marks a block as used, so this leaves none free.
  for (u32 i = 0; i < N; ++i) put(i, {1, 0x1000, 0, 0, 0});
  int r = 0;
  // All four blocks are examined: 6 * 4 + 40 = 64 cycles. A full table is still answered natively,
  // with r = 1 and all ones in r2, and is not passed on.
  EXPECT_EQ(b0(0x08, 0xF0000001, 2, 0x2000, 0, &r), 6 * N + 40);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(ctx.gpr[2], 0xFFFFFFFFu);
}

TEST_F(BiosCallHook, OpenEventTakesTheFirstFreeBlock) {
  put(0, {1, 0x2000, 0, 0, 0});
  put(1, {1, 0x1000, 0, 0, 0});
  // Blocks 0 and 1 are used, so the search stops at the third: 6 * 3 + 40 = 58 cycles. The handle
  // is 0xF1000000 plus the index, 2.
  EXPECT_EQ(b0(0x08, 0xF0000003, 0x20, 0x1000, 0x80012340), 6 * 3 + 40);
  EXPECT_EQ(ctx.gpr[2], 0xF1000002u);
  const u32 a = (TABLE & 0x1FFFFFFFu) + 2 * 28;
  EXPECT_EQ(guest_peek_ram32(a), 0xF0000003u);
  // A new event starts as disabled (0x1000) and takes no deliveries until it is enabled.
  EXPECT_EQ(guest_peek_ram32(a + 4), 0x1000u);
  EXPECT_EQ(guest_peek_ram32(a + 8), 0x20u);
  EXPECT_EQ(guest_peek_ram32(a + 12), 0x1000u);
  EXPECT_EQ(guest_peek_ram32(a + 16), 0x80012340u);
}

TEST_F(BiosCallHook, TestEventReturnsOneThenZero) {
  // Status 0x4000 means delivered and not yet seen. The first test consumes it by going back to
  // 0x2000, so the second one answers 0.
  put(1, {1, 0x4000, 0, 0x2000, 0});
  EXPECT_EQ(b0(0x0B, 0xF1000001), 40u);
  EXPECT_EQ(ctx.gpr[2], 1u);
  EXPECT_EQ(status(1), 0x2000u);
  b0(0x0B, 0xF1000001);
  EXPECT_EQ(ctx.gpr[2], 0u);
}

TEST_F(BiosCallHook, HandleFunctionsOnStatus) {
  struct row {
    u32 f, before, after, v0, cost;
  } rows[] = {
      {0x0C, 0x1000, 0x2000, 1, 40},  // EnableEvent
      {0x0C, 0x0000, 0x0000, 1, 40},  // EnableEvent on a free block leaves it free
      {0x0D, 0x2000, 0x1000, 1, 40},  // DisableEvent
      {0x09, 0x2000, 0x0000, 1, 36},  // CloseEvent
  };
  for (const row& r : rows) {
    // Index 3 is the last valid one. The block is rewritten for every row, so no row depends on
    // the one before.
    put(3, {1, r.before, 0, 0, 0});
    EXPECT_EQ(b0(r.f, 0xF1000003), r.cost) << r.f;
    EXPECT_EQ(ctx.gpr[2], r.v0) << r.f;
    EXPECT_EQ(status(3), r.after) << r.f;
  }
}

TEST_F(BiosCallHook, OutOfRangeIndexAnswersZeroAndWritesNothing) {
  // Words just past the table look like a used EvCB.
  const u32 past = (TABLE & 0x1FFFFFFFu) + N * 28;
  // The 64 bytes cover the would-be blocks 4 and 5. Their status words read 0x4000, so without a
  // range check TestEvent would answer 1 and the other functions would change them.
  for (u32 i = 0; i < 16; ++i) guest_poke32(past + i * 4, 0x4000);
  for (u32 f : {0x09u, 0x0Bu, 0x0Cu, 0x0Du}) {
    for (u32 index : {N, N + 1, 0xFFFFu}) {
      // A leftover value in r2, so that the 0 must come from the call.
      ctx.gpr[2] = 0xDEAD;
      b0(f, 0xF1000000u | index);
      EXPECT_EQ(ctx.gpr[2], 0u) << f << " " << index;
    }
  }
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(guest_peek_ram32(past + i * 4), 0x4000u);
}

TEST_F(BiosCallHook, DeliverEvent) {
  int r = 0;
  // The whole table is walked: 12 * 4 + 36 = 84 cycles.
  EXPECT_EQ(b0(0x07, 0xF0000001, 0x20, 0, 0, &r), 12 * N + 36);  // no match
  EXPECT_EQ(r, 1);
  EXPECT_EQ(ctx.gpr[2], 0u);
  put(0, {0xF0000001, 0x2000, 0x20, 0x2000, 0});           // mark only
  put(1, {0xF0000001, 0x2000, 0x20, 0x1000, 0x80010000});  // call handler
  put(2, {0xF0000001, 0x1000, 0x20, 0x2000, 0});           // disabled: untouched
  // During the handler call r31 holds the backend's return address; this value must be back in it
  // afterwards.
  ctx.gpr[31] = 0x80020000;
  b0(0x07, 0xF0000001, 0x20);
  EXPECT_EQ(status(0), 0x4000u);
  EXPECT_EQ(status(2), 0x1000u);
  EXPECT_EQ(g_calls, 1u);
  EXPECT_EQ(g_call_target, 0x80010000u);
  EXPECT_EQ(g_call_link, DELIVER_RET);
  EXPECT_EQ(g_call_ra, DELIVER_RET);
  EXPECT_EQ(ctx.gpr[31], 0x80020000u);
}

TEST_F(BiosCallHook, BadTableOrOtherFunctionsGoToTheBios) {
  int r = 1;
  b0(0x0A, 0, 0, 0, 0, &r);  // WaitEvent is never native
  EXPECT_EQ(r, 0);
  // An empty table, one byte less than a single block, and 4097 blocks (4097 * 28 = 0x1C01C).
  for (u32 size : {0u, 27u, 0x1C01Cu}) {
    guest_poke32(0x124, size);
    b0(0x0B, 0xF1000000, 0, 0, 0, &r);
    EXPECT_EQ(r, 0) << size;
  }
  const bios_call_log_entry_record* e = bios_call_log_entry(bios_call_log_count() - 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->route, 0);
}

TEST_F(BiosCallHook, LogMergesRepeatsAmongTheNewestEight) {
  ctx.gpr[9] = 0x3F;
  EXPECT_EQ(bios_call_hook(&ctx, 0xA0), 0);
  EXPECT_EQ(bios_call_hook(&ctx, 0xA0), 0);
  ASSERT_EQ(bios_call_log_count(), 1u);
  EXPECT_EQ(bios_call_log_entry(0)->repeat, 2u);
  // Eight different calls push the first entry out of the newest eight, so the same call
  // afterwards gets a new entry: 1 + 8 + 1 = 10.
  for (u32 i = 0; i < 8; ++i) {
    ctx.gpr[9] = 0x100 + i;
    bios_call_hook(&ctx, 0xC0);
  }
  ctx.gpr[9] = 0x3F;
  bios_call_hook(&ctx, 0xA0);
  ASSERT_EQ(bios_call_log_count(), 10u);
  EXPECT_EQ(bios_call_log_entry(9)->repeat, 1u);
  EXPECT_EQ(bios_call_log_entry(9)->vec, 0xA0u);
  EXPECT_EQ(bios_call_log_entry(10), nullptr);
}

TEST_F(BiosCallHook, BootSkipOnceAndNotAfterGameStart) {
  // Non-zero, so that the skip's answer of 0 in r2 can be seen.
  ctx.gpr[2] = 7;
  EXPECT_EQ(bios_boot_skip_pending(), 1);
  EXPECT_EQ(bios_call_hook(&ctx, SHELL), 1);
  EXPECT_EQ(ctx.gpr[2], 0u);
  EXPECT_EQ(bios_boot_skip_done(), 1);
  EXPECT_EQ(bios_call_log_entry(bios_call_log_count() - 1)->route, 2);
  EXPECT_EQ(bios_call_hook(&ctx, SHELL), 0);  // at most once
  // Asks for the skip without the kernel events; once the game counts as started, the shell
  // address is left to the BIOS.
  bios_hook_configure(0, 1);
  exec_set_game_started(1);
  EXPECT_EQ(bios_boot_skip_pending(), 0);
  EXPECT_EQ(bios_call_hook(&ctx, SHELL), 0);
}

TEST(BiosHlePlan, Table) {
  struct row {
    bios_hle_plan_in in;
    bios_hle_plan_out out;
  } rows[] = {
      {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},
      {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},
      {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},  // keep the intro
      {{1, 0, 0, 0, 0, 1}, {0, 0, 1, 1}},  // no anchors
      {{0, 0, 1, 0, 1, 1}, {0, 1, 0, 0}},  // settings request the skip
      {{1, 0, 1, 1, 1, 0}, {1, 0, 0, 0}},  // skip not permitted
      {{0, 1, 1, 0, 0, 1}, {0, 0, 0, 1}},
  };
  for (const row& r : rows) {
    // Filled with 9, a value no row expects, so an output the resolver fails to write is caught.
    bios_hle_plan_out o{9, 9, 9, 9};
    bios_hle_resolve_plan(&o, &r.in);
    EXPECT_EQ(o.kernel_events, r.out.kernel_events);
    EXPECT_EQ(o.boot_skip, r.out.boot_skip);
    EXPECT_EQ(o.kernel_events_unavailable, r.out.kernel_events_unavailable);
    EXPECT_EQ(o.boot_skip_unavailable, r.out.boot_skip_unavailable);
  }
}

}  // namespace
