// Differential run of one guest kit program: interpreted, then translated as
// the game in the form this executable was built with, with PSX_ICACHE 0
// and 1; both runs must end with the same cpu_state, RAM SHA-256 and guest
// cycle count. The mutant build (one SUBU emitted with swapped operands)
// must differ.
#include "game_run.h"
#include TW_GAME_HEADER

namespace {

using namespace game_run;

class GameDiff : public ::testing::TestWithParam<int> {
 protected:
  cpu_state ctx{};
};

TEST_P(GameDiff, TranslatedRunEndsLikeTheInterpretedRun) {
  set_icache(GetParam());
  program p;
  std::string error;
  ASSERT_TRUE(load_program(TW_GAME_PROGRAM, p, error)) << error;
  end_state interp{}, translated{};
  ASSERT_TRUE(run(&ctx, p, nullptr, interp, error)) << "interpreted: " << error;
  ASSERT_TRUE(run(&ctx, p, &TW_GAME_TABLE, translated, error)) << "translated: " << error;
  // The translated run really ran translated code.
  EXPECT_LT(translated.interpreted, interp.interpreted)
      << translated.interpreted << " of " << interp.interpreted << " instructions interpreted";
  const std::string diff = first_difference(interp, translated);
#if TW_GAME_MUTANT
  EXPECT_NE(diff, "") << "the mutated SUBU went unnoticed";
#else
  EXPECT_EQ(diff, "") << "first difference: " << diff;
#endif
}

INSTANTIATE_TEST_SUITE_P(Icache, GameDiff, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param ? "IcacheOn" : "IcacheOff");
                         });

}  // namespace
