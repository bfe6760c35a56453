// Lockstep in the verification build: every translated block start is
// announced to lockstep, which replays the block in the interpreter and
// compares its bus operations. The correct build checks blocks and finds no
// divergence; the mutant build (one SUBU with swapped operands) is caught.
#include "game_run.h"
#include TW_GAME_HEADER

namespace {

using namespace game_run;

TEST(GameLockstep, BlockChecksOfTheTranslatedRun) {
  cpu_state ctx{};
  program p;
  std::string error;
  ASSERT_TRUE(load_program(TW_GAME_PROGRAM, p, error)) << error;
  reset_all(&ctx);
  place(&ctx, p, &TW_GAME_TABLE);
  lockstep_window_set(0, 0xFFFFFFFFu);
  sched_run(&ctx);
  lockstep_window_set(0, 0);
  EXPECT_GT(lockstep_blocks_checked, 0u);
#if TW_GAME_MUTANT
  EXPECT_EQ(lockstep_block_divergence.found, 1u) << "the mutated SUBU went unnoticed";
#else
  EXPECT_EQ(lockstep_block_divergence.found, 0u)
      << "divergence at pc 0x" << std::hex << lockstep_block_divergence.pc << " kind "
      << lockstep_block_kind_name(lockstep_block_divergence.kind);
#endif
}

}  // namespace
