// Proof of a counting wait loop's end: loops placed in guest RAM, traced
// from their head with the context's registers.
#include "core/idle_loop_proof.h"

#include <gtest/gtest.h>

#include <vector>

#include "bios_fixture.h"

namespace {

constexpr u32 HEAD = 0x80040000u;
constexpr u32 WORD = 0x80050000u;  // the RAM word the loop waits on

// Encodings of the instructions the loops use.
u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu); }
u32 lw(u32 rt, u32 base, i32 off) { return i_type(0x23, base, rt, static_cast<u32>(off)); }
u32 sw(u32 rt, u32 base, i32 off) { return i_type(0x2B, base, rt, static_cast<u32>(off)); }
u32 addiu(u32 rt, u32 rs, i32 imm) { return i_type(0x09, rs, rt, static_cast<u32>(imm)); }
u32 sltu(u32 rd, u32 rs, u32 rt) { return rs << 21 | rt << 16 | rd << 11 | 0x2Bu; }
// A branch at pc to target.
u32 beq(u32 pc, u32 rs, u32 rt, u32 target) { return i_type(0x04, rs, rt, (target - pc - 4) >> 2); }
u32 bne(u32 pc, u32 rs, u32 rt, u32 target) { return i_type(0x05, rs, rt, (target - pc - 4) >> 2); }
u32 j(u32 target) { return 0x08000000u | ((target >> 2) & 0x03FFFFFFu); }
constexpr u32 NOP = 0;
constexpr u32 V0 = 2, V1 = 3, A1 = 5, T1 = 9;

void place(const std::vector<u32>& code) {
  for (size_t i = 0; i < code.size(); ++i) guest_poke32(HEAD + 4 * static_cast<u32>(i), code[i]);
}

// The demo's sector wait in small: while the word is 0, count r3 up and
// leave when it reaches a1 (the timeout); a second block in between.
std::vector<u32> wait_with_timeout() {
  return {
      lw(V0, T1, 0),                        // +0x00
      NOP,                                  // +0x04
      bne(HEAD + 0x08, V0, 0, HEAD + 0x20), // +0x08 the word came: leave
      NOP,                                  // +0x0C
      addiu(V1, V1, 1),                     // +0x10
      bne(HEAD + 0x14, V1, A1, HEAD),       // +0x14 the timeout
      NOP,                                  // +0x18
      NOP,                                  // +0x1C
      NOP,                                  // +0x20 after the loop
  };
}

class IdleLoopProof : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    guest_fixture_reset(&ctx);
    ctx.gpr[T1] = WORD;
    ctx.gpr[V1] = 10;
    ctx.gpr[A1] = 4000001;
    guest_poke32(WORD, 0);
  }
};

TEST_F(IdleLoopProof, TheTimeoutIsTheLoopsEnd) {
  place(wait_with_timeout());
  const idle_proof p = idle_proof_counting_loop(&ctx, HEAD, V1);
  ASSERT_EQ(p.result, IDLE_PROOF_OK) << idle_proof_result_name(p.result);
  ASSERT_EQ(p.end_count, 1u);
  EXPECT_EQ(p.ends[0], 4000001u);
  EXPECT_EQ(p.instructions, 7u);  // delay slots included
}

// Each case changes the loop (or what it reads) so that the proof fails.
TEST_F(IdleLoopProof, Refusals) {
  struct row {
    const char* name;
    u32 index;  // instruction replaced
    u32 word;
    idle_proof_result expect;
  } rows[] = {
      {"counter used as an address", 0, lw(V0, V1, 0), IDLE_PROOF_COUNTER_USE},
      {"counter compared by sltu", 5, sltu(V0, V1, A1), IDLE_PROOF_COUNTER_USE},
      {"counter stepped by 2", 4, addiu(V1, V1, 2), IDLE_PROOF_COUNTER_USE},
      {"counter stepped twice", 3, addiu(V1, V1, 1), IDLE_PROOF_COUNTER_STEP},
      {"a store", 3, sw(V0, T1, 4), IDLE_PROOF_INSTRUCTION},
      {"loaded value read in the delay slot", 1, bne(HEAD + 4, V0, 0, HEAD + 0x20), IDLE_PROOF_LOAD_DELAY},
      {"no test of the counter", 5, j(HEAD), IDLE_PROOF_NO_END},
      {"no way back", 5, NOP, IDLE_PROOF_TOO_LONG},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<u32> code = wait_with_timeout();
    code[r.index] = r.word;
    for (int k = 0; k < 64; ++k) code.push_back(NOP);
    place(code);
    EXPECT_EQ(idle_proof_counting_loop(&ctx, HEAD, V1).result, r.expect)
        << idle_proof_result_name(idle_proof_counting_loop(&ctx, HEAD, V1).result);
  }
}

TEST_F(IdleLoopProof, LoadsAndCodeOnlyFromMemory) {
  place(wait_with_timeout());
  ctx.gpr[T1] = 0x1F801070u;  // a device register
  EXPECT_EQ(idle_proof_counting_loop(&ctx, HEAD, V1).result, IDLE_PROOF_LOAD_ADDRESS);
  ctx.gpr[T1] = WORD + 2;     // unaligned
  EXPECT_EQ(idle_proof_counting_loop(&ctx, HEAD, V1).result, IDLE_PROOF_LOAD_ADDRESS);
  ctx.gpr[T1] = 0x1F800010u;  // the scratchpad
  EXPECT_EQ(idle_proof_counting_loop(&ctx, HEAD, V1).result, IDLE_PROOF_OK);
  EXPECT_EQ(idle_proof_counting_loop(&ctx, 0x1F801000u, V1).result, IDLE_PROOF_CODE_UNREADABLE);
}

// The traced path follows the word: once it is set the loop leaves, and the
// path does not come back.
TEST_F(IdleLoopProof, ThePathIsTheOneTheRegistersAndMemoryTake) {
  std::vector<u32> code = wait_with_timeout();
  for (int k = 0; k < 64; ++k) code.push_back(NOP);
  place(code);
  guest_poke32(WORD, 1);
  EXPECT_EQ(idle_proof_counting_loop(&ctx, HEAD, V1).result, IDLE_PROOF_TOO_LONG);
}

TEST(IdleLoopProofIterations, NoSkippedIterationComparesAnEnd) {
  struct row {
    u32 end, c;
    u64 wanted, expect;
  } rows[] = {
      {100, 10, 1000, 89},        // stops one before the end
      {100, 10, 50, 50},          // the horizon comes first
      {100, 100, 1000, 0},        // at the end
      {100, 99, 1000, 0},         // one before it: nothing to skip
      {5, 0xFFFFFFFEu, 1000, 6},  // across the wrap
  };
  for (const row& r : rows) {
    idle_proof p{};
    p.end_count = 1;
    p.ends[0] = r.end;
    EXPECT_EQ(idle_proof_iterations_allowed(p, r.c, r.wanted), r.expect) << r.end << " " << r.c;
  }
  idle_proof two{};
  two.end_count = 2;
  two.ends[0] = 1000;
  two.ends[1] = 20;
  EXPECT_EQ(idle_proof_iterations_allowed(two, 10, 500), 9u) << "the nearer end";
}

}  // namespace
