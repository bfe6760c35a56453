// Block ends of the block-level and compact forms on edges.S (this
// executable is built in one of the two): a jump to the very next block
// function leaves through the cycle flush and the block-exit hook to the
// dispatcher instead of chaining, and instructions whose register mask is 1
// (nop) or 0 (j) each charge one cycle and clear no absorb counter.
#include "core/irq_service.h"
#include "game_run.h"
#include TW_GAME_HEADER

namespace {

using namespace game_run;

constexpr u32 kJnextA = 0x80010060u, kJnextB = 0x8001006Cu;
constexpr u32 kTimeOnly = 0x80010080u, kTimeEnd = 0x80010094u;

class GameBlockEnds : public ::testing::Test {
 protected:
  cpu_state ctx{};
  program prog;
  void SetUp() override {
    set_icache(0);
    std::string error;
    ASSERT_TRUE(load_program(TW_GAME_PROGRAM, prog, error)) << error;
    reset_all(&ctx);
    place(&ctx, prog, &TW_GAME_TABLE);
    // The layout this test relies on.
    ASSERT_EQ(guest_peek_ram32(kJnextA & 0x1FFFFFu), 0x24420001u);  // addiu v0, v0, 1
    ASSERT_EQ(guest_peek_ram32(kJnextB & 0x1FFFFFu), 0x24420002u);  // addiu v0, v0, 2
    ASSERT_EQ(guest_peek_ram32(kTimeOnly & 0x1FFFFFu), 0u);          // nop
    ASSERT_EQ(guest_peek_ram32((kTimeOnly + 12) & 0x1FFFFFu) >> 26, 2u);  // j
    ASSERT_EQ(guest_peek_ram32(kTimeEnd & 0x1FFFFFu), 0x03E00008u);  // jr ra
    ctx.pc = 0;
    ctx.gpr[31] = 0;
  }
};

TEST_F(GameBlockEnds, JumpToTheVeryNextBlockLeavesThroughTheDispatcher) {
  ASSERT_NE(game_dispatch_row(kJnextB), nullptr);
  EXPECT_EQ(game_can_direct_call(kJnextB), 1);  // it could chain, but a jump never does
  const game_dispatch_entry* row = game_dispatch_row(kJnextA);
  ASSERT_NE(row, nullptr);
  ctx.gpr[2] = 0;
  const u64 calls = svc_calls;
  row->fn(&ctx);  // the block function itself: no entry check of the dispatcher
  EXPECT_EQ(ctx.gpr[2], 1u);         // jnext_b did not run
  EXPECT_EQ(ctx.pc, kJnextB);        // left for the dispatcher
  EXPECT_EQ(clock_pending_cycles, 0u);  // the cycles were flushed
  EXPECT_EQ(svc_calls, calls + 1);   // one block-exit service
}

TEST_F(GameBlockEnds, MaskZeroAndMaskOneChargeOneCycleAndClearNothing) {
  for (u32 r = 0; r < 32; ++r) ctx.absorb[r] = 2;  // r0's too: bit 0 of a mask clears nothing
  ctx.absorb[5] = 0;
  ctx.absorb_which = 5;  // its counter is 0: every step charges
  ctx.ld_which = 32;     // no load pending
  const u64 before = clock_now();
  ASSERT_EQ(game_dispatch(&ctx, kTimeOnly), 1);
  EXPECT_EQ(ctx.pc, kTimeEnd);
  EXPECT_EQ(clock_now() - before, 5u);  // three nops, the j and its delay slot
  for (u32 r = 0; r < 32; ++r) {
    if (r != 5) {
      EXPECT_EQ(ctx.absorb[r], 2u) << "absorb[" << r << "]";
    }
  }
}

}  // namespace
