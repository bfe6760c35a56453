// BIOS dispatcher: key folding, the table search, the kernel-call vector
// stubs, the slow-path pre-checks, blessing, segment misses and the
// continuation and bail rules.
#include "core/bios_dispatch.h"
#include "core/icache.h"

#include <gtest/gtest.h>

#include <vector>

#include "bios_fixture.h"

namespace {

// Runs the dispatcher on small tables whose rows point at fake translated functions. A fake counts
// its run in g_runs and sets pc, and where needed r29 and r31; from these the dispatcher decides
// whether to continue, finish or bail out. A pc of 0 ends a run. The fixture resets everything and
// selects the built-in backend before each test, so a test installs its table and any hook after
// that. The call loop tests at the end depend on the exact stack values the fakes leave behind.
cpu_state* g_ctx = nullptr;
int g_runs[8];
u32 g_seen_t0 = 0;
u64 g_seen_clock = 0;
u32 g_hook_phys[8];
int g_hook_calls = 0;

void fn_stop(cpu_state* c) {
  ++g_runs[0];
  c->pc = 0;
}
// Returns the way a guest function does, through r31, and leaves the stack pointer alone.
void fn_return(cpu_state* c) {
  ++g_runs[1];
  c->pc = c->gpr[31];
}

class BiosDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    guest_fixture_reset(&ctx);
    g_ctx = &ctx;
    std::memset(g_runs, 0, sizeof(g_runs));
    g_hook_calls = 0;
    bios_backend_select(&bios_builtin_backend);
  }
  cpu_state ctx;
};

TEST_F(BiosDispatch, KeysFold) {
  struct fold_case {
    u32 pc;
    bool expanded;
    u32 key;
  };
  // Kernel code in ROM folds onto its RAM copy: 0xBFC1E514 is 0x40 past ROM offset 0x1E4D4, and
  // 0x500 + 0x40 = 0x540. The shell folds the other way, from RAM to ROM: 0xA0043D40 is 0x13D40
  // past 0x30000, and 0x1FC0A500 + 0x13D40 = 0x1FC1E240. 0x1FC1E4D0 lies 4 bytes before the kernel
  // image and stays as it is. 0x00200540 is a mirror of 0x540 unless RAM is expanded.
  const fold_case cases[] = {
      {0x80000540u, false, 0x540u},     {0xBFC1E514u, false, 0x540u},
      {0x80030000u, false, 0x1FC0A500u}, {0x00200540u, false, 0x540u},
      {0x00200540u, true, 0x200540u},   {0xA0043D40u, false, 0x1FC1E240u},
      {0xBFC00180u, false, 0x1FC00180u}, {0x1FC1E4D0u, false, 0x1FC1E4D0u},
  };
  for (const auto& c : cases) {
    // The RAM size is set anew for each case, because the expanded one stands in the middle of the
    // list.
    bus_set_expanded_ram(c.expanded ? 1 : 0);
    if (!c.expanded) bus_clear_expanded_ram();
    bus_apply_ram_size();
    EXPECT_EQ(bios_dispatch_fold_key(c.pc), c.key) << std::hex << c.pc;
  }
}

// A table of any size is searched over its own row count.
TEST_F(BiosDispatch, SearchCoversEveryRowOfAnySizedTable) {
  for (u32 count : {1u, 3u, 3990u, 5000u}) {
    std::vector<bios_dispatch_entry> rows(count);
    // Keys rise in steps of 8, so 0x1FC00004 never equals one of them.
    for (u32 i = 0; i < count; ++i) rows[i] = {0x1FC00000u + 8u * i, 0, fn_stop};
    bios_dispatch_set_table(rows.data(), count);
    for (u32 i : {0u, count / 2, count - 1}) {
      const bios_dispatch_entry* r = bios_dispatch_find(0x1FC00000u + 8u * i);
      ASSERT_NE(r, nullptr) << count << " " << i;
      EXPECT_EQ(r, &rows[i]);
    }
    // Three misses: off the grid of keys, one step past the last row, and below the first row.
    EXPECT_EQ(bios_dispatch_find(0x1FC00004u), nullptr);
    EXPECT_EQ(bios_dispatch_find(0x1FC00000u + 8u * count), nullptr);
    EXPECT_EQ(bios_dispatch_find(0x100u), nullptr);
  }
  // Without an override the generated table is searched again.
  bios_dispatch_set_table(nullptr, 0);
  ASSERT_GT(bios_generated_table_rows, 0u);
  const bios_dispatch_entry& last = bios_generated_table[bios_generated_table_rows - 1];
  EXPECT_EQ(bios_dispatch_find(last.key), &last);
  EXPECT_EQ(bios_dispatch_find(0x1FC00004u + 8u * 4096u), nullptr);
}

int hook_vector_target(cpu_state* c, u32 phys) {
  // The mask wraps the index, so a run with more than eight hook calls cannot write past the
  // array.
  g_hook_phys[g_hook_calls++ & 7] = phys;
  // Declining the vector address itself makes the dispatcher go on to the stub; only the stub's
  // target is handled.
  if (phys != 0x5C4u) return 0;
  g_seen_t0 = c->gpr[8];
  g_seen_clock = clock_now();
  c->gpr[31] = 0;  // the hook returns to pc 0: the run ends
  return 1;
}

TEST_F(BiosDispatch, VectorStubsJumpToTheirTarget) {
  struct stub_case {
    u32 vector;
    u32 words[4];
    u32 steps;
  };
  // The words are MIPS code: load 0x5C4 into r8, with or without a preceding lui, then jr r8 and a
  // nop in the delay slot. The steps count these instructions, 4 with the lui and 3 without.
  const stub_case cases[] = {
      {0xA0u, {0x3C080000u, 0x250805C4u, 0x01000008u, 0}, 4},
      {0xB0u, {0x3C080000u, 0x250805C4u, 0x01000008u, 0}, 4},
      {0xC0u, {0x3C080000u, 0x250805C4u, 0x01000008u, 0}, 4},
      {0x800000B0u, {0x240805C4u, 0x01000008u, 0, 0}, 3},
  };
  // The steps alone: with the instruction cache on, a cold line adds its
  // refill to the first fetch.
  setenv("PSX_ICACHE", "0", 1);
  // Called after each change of the variable, so that the new setting counts and not one read
  // earlier.
  icache_forget_switch();
  for (const auto& c : cases) {
    // Each case needs fresh registers and a zero hook count. This also clears the hook pointer, so
    // the hook is installed after it.
    SetUp();
    for (u32 i = 0; i < 4; ++i) guest_poke32((c.vector & 0x1FFFFFFFu) + 4 * i, c.words[i]);
    bios_call_hook_ptr = hook_vector_target;
    const u64 start = clock_now();
    // SetUp does not clear this one; without the reset a value from the previous case could pass
    // the check.
    g_seen_t0 = 0;
    bios_dispatch(&ctx, c.vector);
    EXPECT_EQ(g_seen_t0, 0x5C4u) << std::hex << c.vector;
    EXPECT_EQ(g_seen_clock - start, c.steps) << std::hex << c.vector;
    ASSERT_EQ(g_hook_calls, 2);
    EXPECT_EQ(g_hook_phys[0], c.vector & 0x1FFFFFFFu);
    EXPECT_EQ(g_hook_phys[1], 0x5C4u);
    EXPECT_EQ(ctx.gpr[8], 0x5C4u);
  }
  unsetenv("PSX_ICACHE");
  icache_forget_switch();
}

TEST_F(BiosDispatch, VectorThatMatchesNoFormIsLookedUp) {
  guest_poke32(0xA0u, 0x3C080000u);
  guest_poke32(0xA4u, 0x250805C4u);
  guest_poke32(0xA8u, 0x01000008u);
  // One differing word is enough to reject the form, even in the delay slot. r8 stays 0 below, so
  // no part of the stub was carried out before the lookup.
  guest_poke32(0xACu, 0x00000001u);  // not a nop
  static const bios_dispatch_entry rows[] = {{0xA0u, 0, fn_stop}};
  bios_dispatch_set_table(rows, 1);
  bios_dispatch(&ctx, 0xA0u);
  EXPECT_EQ(g_runs[0], 1);
  EXPECT_EQ(ctx.gpr[8], 0u);
  EXPECT_EQ(exec_last_dispatch_key, 0xA0u);
  EXPECT_EQ(dispatch_static_hits, 1u);
}

int hook_returns(cpu_state*, u32 phys) { return phys == 0x12340u; }

TEST_F(BiosDispatch, CallHookHandledContinuesAtRa) {
  // There is no row for 0x12340, so fn_stop is reached only if the hook's answer leads on to r31.
  static const bios_dispatch_entry rows[] = {{0x10000u, 0, fn_stop}};
  bios_dispatch_set_table(rows, 1);
  bios_call_hook_ptr = hook_returns;
  ctx.gpr[31] = 0x80010000u;
  bios_dispatch(&ctx, 0x80012340u);
  EXPECT_EQ(g_runs[0], 1);  // continued at r31
}

TEST_F(BiosDispatch, PlainOutermostRunEndingAtZeroRunsTheServiceOnce) {
  static const bios_dispatch_entry rows[] = {{0x10000u, 0, fn_stop}};
  bios_dispatch_set_table(rows, 1);
  bios_dispatch(&ctx, 0x80010000u);
  EXPECT_EQ(g_runs[0], 1);
  EXPECT_EQ(svc_calls, 1u);
  EXPECT_EQ(bios_dispatch_depth, 0);
  // A nested plain run does not run it.
  bios_dispatch_depth = 1;
  bios_dispatch(&ctx, 0x80010000u);
  EXPECT_EQ(svc_calls, 1u);
  EXPECT_EQ(bios_dispatch_depth, 1);
}

TEST_F(BiosDispatch, MissGoesToSlowPathThenUnknownTarget) {
  // No handler is installed, so the slow path declines, and only then is the target counted as
  // unknown.
  bios_dispatch(&ctx, 0x80011110u);
  EXPECT_EQ(dispatch_slow_calls, 1u);
  EXPECT_EQ(dispatch_slow_last_pc, 0x80011110u);
  EXPECT_EQ(dispatch_unknown_target_count, 1u);
}

int slow_handles(cpu_state* c, u32, u32) {
  c->pc = 0;
  return 1;
}

TEST_F(BiosDispatch, ShellWindowGoesToSlowPathOnceTheGameStarted) {
  // 0x80030000 folds to this key, so the table could run it at any time. That the count stays at 1
  // after the game start shows the slow path is asked first.
  static const bios_dispatch_entry rows[] = {{0x1FC0A500u, 0, fn_stop}};
  bios_dispatch_set_table(rows, 1);
  bios_dispatch(&ctx, 0x80030000u);
  EXPECT_EQ(g_runs[0], 1);
  EXPECT_EQ(dispatch_slow_calls, 0u);
  exec_set_game_started(1);
  dispatch_slow_test_handler = slow_handles;
  bios_dispatch(&ctx, 0x80030000u);
  EXPECT_EQ(g_runs[0], 1);
  EXPECT_EQ(dispatch_slow_calls, 1u);
  // A slow path that declines lets the table run it.
  dispatch_slow_test_handler = nullptr;
  bios_dispatch(&ctx, 0x80030000u);
  EXPECT_EQ(g_runs[0], 2);
  EXPECT_EQ(dispatch_slow_calls, 2u);
}

// One kernel function from 0x540 up to 0x6F8; the word changed at 0x600 further down lies inside
// it.
const kernel_extent k_extents[] = {{0x540u, 0x540u, 0x6F8u}};

TEST_F(BiosDispatch, KernelKeysRunOnlyWhileBlessedAndRecordSegmentMisses) {
  static const bios_backend kernel_backend = {&bios_builtin_info, bios_dispatch,
                                              bios_dispatch_until, k_extents, 1, nullptr, 0};
  bios_backend_select(&kernel_backend);
  bus_kernel_bless_reset();
  static const bios_dispatch_entry rows[] = {{0x540u, 0, fn_stop}};
  bios_dispatch_set_table(rows, 1);

  bios_dispatch(&ctx, 0x00000540u);  // home segment: no miss
  EXPECT_EQ(g_runs[0], 1);
  EXPECT_EQ(segmiss_total(), 0u);

  // fn_stop does not use r31; the value is there to be found again in the miss record.
  ctx.gpr[31] = 0x1111u;
  bios_dispatch(&ctx, 0x80000540u);  // KSEG0: a miss, still runs
  EXPECT_EQ(g_runs[0], 2);
  ASSERT_EQ(segmiss_total(), 1u);
  const segmiss_entry_record e = segmiss_entry(0);
  EXPECT_EQ(e.pc, 0x80000540u);
  EXPECT_EQ(e.home, 0x540u);
  EXPECT_EQ(e.ra, 0x1111u);
  EXPECT_EQ(e.kind, 1u);

  // Changed kernel code is never run through the table.
  bus_kernel_bless_reset();
  guest_poke32(0x600u, 0xFFFFFFFFu);
  bios_dispatch(&ctx, 0x540u);
  EXPECT_EQ(g_runs[0], 2);
  EXPECT_EQ(dispatch_slow_calls, 1u);
  EXPECT_EQ(dispatch_unknown_target_count, 1u);
}

constexpr u32 kR = 0x80020000u;
// The same value the fixture loads into r29, so a fake that sets it is back on the caller's stack
// level.
constexpr u32 kSaved = 0x801FFF00u;

// Arrives at the return address with the stack 0x20 bytes lower, as an inner level of a recursive
// function would.
void fn_deeper_then_r(cpu_state* c) {
  ++g_runs[2];
  c->gpr[29] = kSaved - 0x20u;
  c->pc = kR;
}
void fn_at_r(cpu_state* c) {
  ++g_runs[3];
  c->gpr[29] = kSaved;
  c->pc = kR;
}
void fn_to_scratchpad(cpu_state* c) {
  ++g_runs[4];
  c->gpr[29] = 0x1F8003F0u;
  c->gpr[31] = kR;
  c->pc = kR;
}
void fn_to_ram_stack(cpu_state* c) {
  ++g_runs[4];
  c->gpr[29] = 0x801FF000u;
  c->gpr[31] = kR;
  c->pc = kR;
}

TEST_F(BiosDispatch, CallLoopEndsOnMatchingReturn) {
  static const bios_dispatch_entry rows[] = {
      {0x10000u, 0, fn_return}, {0x10100u, 0, fn_deeper_then_r}, {0x10200u, 0, fn_to_scratchpad},
      {0x10300u, 0, fn_to_ram_stack}, {0x20000u, 0, fn_at_r}};
  bios_dispatch_set_table(rows, 5);

  // The stack is unchanged when pc reaches R, so the loop ends there and the row for R does not
  // run.
  ctx.gpr[31] = kR;
  bios_dispatch_until(&ctx, 0x80010000u, kR);
  EXPECT_EQ(g_runs[1], 1);
  EXPECT_EQ(g_runs[3], 0);
  EXPECT_EQ(ctx.pc, 0u);

  // pc = R with a deeper ordinary stack: keeps looping at R.
  bios_dispatch_until(&ctx, 0x80010100u, kR);
  EXPECT_EQ(g_runs[2], 1);
  EXPECT_EQ(g_runs[3], 1);
  EXPECT_EQ(ctx.pc, 0u);

  // Stack moved into the scratchpad with r31 = R: finished.
  ctx.gpr[29] = kSaved;
  bios_dispatch_until(&ctx, 0x80010200u, kR);
  EXPECT_EQ(g_runs[4], 1);
  EXPECT_EQ(g_runs[3], 1);
  EXPECT_EQ(ctx.pc, 0u);

  // And out of it.
  ctx.gpr[29] = 0x1F800200u;
  bios_dispatch_until(&ctx, 0x80010300u, kR);
  EXPECT_EQ(g_runs[4], 2);
  EXPECT_EQ(g_runs[3], 1);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(bios_dispatch_depth, 0);
}

constexpr u32 kR1 = 0x80021000u;
constexpr u32 kR2 = 0x80022000u;

void fn_lost_return(cpu_state* c) {
  ++g_runs[5];
  c->gpr[29] = kSaved;  // the caller's stack, foreign to the inner loop
  c->gpr[31] = kR1;
  c->pc = 0;
}
void fn_calls_nested(cpu_state* c) {
  ++g_runs[6];
  c->gpr[29] = kSaved - 0x20u;
  c->gpr[31] = kR2;
  bios_dispatch_until(c, 0x80010500u, kR2);
  // After a bail the registers belong to an outer loop. Going on would overwrite the pc that the
  // bail left.
  if (exec_dispatch_reentry) return;  // bail: return at once
  c->pc = c->gpr[31];
}

TEST_F(BiosDispatch, LostReturnBailsToTheMatchingLoop) {
  static const bios_dispatch_entry rows[] = {{0x10400u, 0, fn_calls_nested},
                                             {0x10500u, 0, fn_lost_return}};
  bios_dispatch_set_table(rows, 2);
  ctx.gpr[31] = kR1;
  // The outer loop waits for R1 at stack 0x801FFF00, the inner one for R2 at 0x801FFEE0. The lost
  // return leaves R1 and 0x801FFF00, which fits only the outer loop, so the inner one raises the
  // bail and the outer one finishes it.
  bios_dispatch_until(&ctx, 0x80010400u, kR1);
  EXPECT_EQ(g_runs[6], 1);
  EXPECT_EQ(g_runs[5], 1);
  EXPECT_EQ(bios_bail_raised, 1u);
  EXPECT_EQ(bios_bail_finished, 1u);
  EXPECT_EQ(bios_bail_absorbed, 0u);
  EXPECT_EQ(exec_dispatch_reentry, 0);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(bios_dispatch_depth, 0);
}

void fn_lost_at_top(cpu_state* c) {
  ++g_runs[7];
  // 0x801FFEC0 is neither the stack of the waiting loop nor that of any outer one, so no loop can
  // take this as its return.
  c->gpr[29] = kSaved - 0x40u;
  c->gpr[31] = 0x80010000u;  // fn_return: back to the caller's frame
  c->pc = 0;
}
void fn_restore_and_return(cpu_state* c) {
  ++g_runs[1];
  c->gpr[29] = kSaved;
  c->pc = kR;
}

TEST_F(BiosDispatch, OutermostLoopAbsorbsABail) {
  static const bios_dispatch_entry rows[] = {{0x10000u, 0, fn_restore_and_return},
                                             {0x10600u, 0, fn_lost_at_top}};
  bios_dispatch_set_table(rows, 2);
  // With no loop further out, the bail is absorbed and the run goes on at r31. The row there
  // restores the stack and reaches R, which ends the call normally.
  bios_dispatch_until(&ctx, 0x80010600u, kR);
  EXPECT_EQ(g_runs[7], 1);
  EXPECT_EQ(g_runs[1], 1);
  EXPECT_EQ(bios_bail_raised, 1u);
  EXPECT_EQ(bios_bail_absorbed, 1u);
  EXPECT_EQ(exec_dispatch_reentry, 0);
  EXPECT_EQ(ctx.pc, 0u);
}

}  // namespace
