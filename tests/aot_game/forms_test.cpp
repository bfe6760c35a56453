// The structural cases of translated game code on forms.S, translated at
// function level with the secondary entry mfn_mid: entry stubs and the
// multi-entry function, resume routing into it, chaining at a fall-through
// and its refusal after the callee's code changed, and a block claimed by a
// precise slice.
#include "game_run.h"
#include TW_GAME_HEADER

namespace {

using namespace game_run;

constexpr u32 kMfn = 0x800100A0u, kMfnMid = 0x800100A8u, kMfnRet = 0x800100BCu;
constexpr u32 kLeaf = 0x800100E0u, kChainA = 0x80010100u, kChainB = 0x80010108u;
constexpr u32 kSlice = 0x80010120u, kSliceJoin = 0x80010134u;

class GameForms : public ::testing::Test {
 protected:
  cpu_state ctx{};
  program prog;
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(load_program(TW_GAME_PROGRAM, prog, error)) << error;
    reset_all(&ctx);
    place(&ctx, prog, &TW_GAME_TABLE);
    // The layout this test relies on: the first word of each function.
    ASSERT_EQ(guest_peek_ram32(kMfn & 0x1FFFFFu), 0x24820001u);      // addiu v0, a0, 1
    ASSERT_EQ(guest_peek_ram32(kMfnMid & 0x1FFFFFu), 0x24420004u);   // addiu v0, v0, 4
    ASSERT_EQ(guest_peek_ram32(kChainB & 0x1FFFFFu), 0x2442000Au);   // addiu v0, v0, 10
    ASSERT_EQ(guest_peek_ram32(kSliceJoin & 0x1FFFFFu), 0x24420010u);  // addiu v0, v0, 16
    ctx.pc = 0;
    ctx.gpr[31] = 0;
  }
  const game_unit_host* multi_host() const {
    for (u32 i = 0; i < TW_GAME_HOST_COUNT; ++i)
      if (TW_GAME_HOSTS[i].kind == 1) return &TW_GAME_HOSTS[i];
    return nullptr;
  }
};

TEST_F(GameForms, EntryStubSetsTheBlockKeyAndRunsFromTheSecondaryEntry) {
  const game_dispatch_entry* row = game_dispatch_row(kMfnMid);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->resume_pc, 0u);
  const game_dispatch_entry* main_row = game_dispatch_row(kMfn);
  ASSERT_NE(main_row, nullptr);
  EXPECT_NE(row->fn, main_row->fn);  // the stub, not the main function
  exec_current_block_key = 0;
  ctx.gpr[2] = 0;
  ASSERT_EQ(game_dispatch(&ctx, kMfnMid), 1);
  EXPECT_EQ(exec_current_block_key, kMfnMid);
  EXPECT_EQ(ctx.gpr[2], 4u);      // only the code from mfn_mid on ran
  EXPECT_EQ(ctx.pc, kLeaf);       // the call leaves through the dispatcher
  EXPECT_EQ(ctx.gpr[31], kMfnRet);
}

TEST_F(GameForms, ReturnIntoARepeatedBlockRunsInTheMultiEntryFunction) {
  const game_dispatch_entry* row = game_dispatch_row(kMfnRet);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->resume_pc, kMfnRet);
  EXPECT_EQ(row->fn, game_dispatch_row(kMfnMid)->fn);  // through the lowest entry's stub
  ctx.gpr[29] -= 8;
  ctx.write32(ctx.gpr[29], 0);  // the saved ra: return to pc 0
  ctx.gpr[2] = 0;
  exec_current_block_key = 0;
  ASSERT_EQ(game_dispatch(&ctx, kMfnRet), 1);
  EXPECT_EQ(exec_current_block_key, kMfnMid);  // the stub's entry, not the resume point
  EXPECT_EQ(ctx.gpr[2], 64u);                  // resumed at the return point
  EXPECT_EQ(ctx.pc, 0u);
}

TEST_F(GameForms, UnknownEntryPcReturnsAtOnce) {
  const game_unit_host* m = multi_host();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->entry, kMfnMid);
  const u64 before = clock_now();
  const cpu_state saved = ctx;
  exec_current_block_key = 0x1234u;
  m->multi(&ctx, kMfn + 4);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(clock_now(), before);
  EXPECT_EQ(std::memcmp(&saved, &ctx, sizeof ctx), 0);
  EXPECT_EQ(exec_current_block_key, 0x1234u);
}

TEST_F(GameForms, UnknownResumePcStartsTheMainFunctionAtItsEntry) {
  const game_dispatch_entry* row = game_dispatch_row(kMfn);
  ASSERT_NE(row, nullptr);
  ctx.pc = kMfn + 0x100;  // no resume point of mfn
  ctx.gpr[4] = 3;
  const i32 depth = exec_nesting_depth;
  row->fn(&ctx);
  EXPECT_EQ(exec_current_block_key, kMfn);
  EXPECT_EQ(ctx.gpr[2], 10u);  // 3 + 1 + 2 + 4, then the call
  EXPECT_EQ(ctx.pc, kLeaf);
  EXPECT_EQ(exec_nesting_depth, depth);
}

TEST_F(GameForms, FallThroughChainsOnlyWhileTheNextFunctionIsIntact) {
  ctx.gpr[2] = 0;
  ASSERT_EQ(game_dispatch(&ctx, kChainA), 1);
  EXPECT_EQ(ctx.gpr[2], 11u);  // chain_b ran as a direct call
  EXPECT_EQ(ctx.pc, 0u);       // and returned through ra
  // One byte of chain_b's extent changes: the caller stores its entry.
  ctx.write8(kChainB + 8, 0x01);
  EXPECT_EQ(game_can_direct_call(kChainB), 0);
  EXPECT_EQ(game_can_direct_call(kChainA), 1);
  ctx.gpr[2] = 0;
  ASSERT_EQ(game_dispatch(&ctx, kChainA), 1);
  EXPECT_EQ(ctx.gpr[2], 1u);
  EXPECT_EQ(ctx.pc, kChainB);
}

TEST_F(GameForms, PreciseSlicesOffNeverCallTheSlice) {
  ctx.gpr[2] = 0;
  ASSERT_EQ(game_dispatch(&ctx, kSlice), 1);
  EXPECT_EQ(ctx.gpr[2], 18u);
  EXPECT_EQ(precise_slice_stats.slices, 0u);
}

TEST_F(GameForms, ABlockClaimedByAPreciseSliceDoesNotRunTranslated) {
  setenv("PSX_PRECISE_SLICE", "1", 1);
  setenv("PSX_PRECISE_ALWAYS", "1", 1);
  precise_slice_test_reset();
  precise_slice_init();
  ASSERT_EQ(exec_precise_slice_enabled, 1);
  ctx.gpr[2] = 0;
  const i32 depth = exec_nesting_depth;
  const u64 interpreted = exec_dispatch_count;
  const game_dispatch_entry* row = game_dispatch_row(kSlice);
  ASSERT_NE(row, nullptr);
  ctx.pc = 0;
  row->fn(&ctx);
  unsetenv("PSX_PRECISE_SLICE");
  unsetenv("PSX_PRECISE_ALWAYS");
  const u64 slices = precise_slice_stats.slices;
  precise_slice_test_reset();
  precise_slice_init();
  EXPECT_EQ(slices, 1u);
  // The slice interpreted the entry block (4 instructions) once and stopped
  // at the join, a row; nothing of the block ran translated as well.
  EXPECT_EQ(exec_dispatch_count - interpreted, 4u);
  EXPECT_EQ(ctx.gpr[2], 2u);
  EXPECT_EQ(ctx.pc, kSliceJoin);
  EXPECT_EQ(exec_nesting_depth, depth);
}

}  // namespace
