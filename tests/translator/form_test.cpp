// The translated function form and the per-instruction sequence, run against
// the recording runtime: resume switch, control transfers, fatal paths, the
// fetch-hook rule and the load/absorb timing sequence.
#include <gtest/gtest.h>

#include <csetjmp>

#include "form_ram.h"
#include "form_rom.h"
#include "jr_slot.h"
#include "recording_runtime.h"

namespace {

const char* const kRomBin = TW_SNIPPET_DIR "/form_rom.bin";

enum rom_fn { F_RESUME, F_JAL, F_BRANCH, F_SW_BAD, F_LW_BAD, F_THREE, F_TIMING,
              F_JR_HOOK, F_LOOP, F_CALLEE, F_JALR };

u32 rom_entry(rom_fn k) { return rec_image_word(kRomBin, k); }

struct FormTest : ::testing::Test {
  cpu_state cpu;
  void SetUp() override { rec_reset(&cpu); }
  void run_rom(rom_fn k) {
    ASSERT_TRUE(rec_call(form_rom_functions, form_rom_function_count, rom_entry(k), &cpu));
  }
};

TEST_F(FormTest, ResumePointRunsItsBlockWithPcClearedAndTheFunctionKey) {
  const u32 entry = rom_entry(F_RESUME);
  const u32 p = entry + 12;  // after jal + delay slot
  cpu.pc = p;
  cpu.gpr[2] = 5;
  run_rom(F_RESUME);
  const auto fetch = rec_events(REC_FETCH);
  ASSERT_FALSE(fetch.empty());
  EXPECT_EQ(fetch[0].a, p);
  EXPECT_EQ(fetch[0].cpu.pc, 0u);
  EXPECT_EQ(fetch[0].block_key, entry & 0x1FFFFFFFu);
  EXPECT_EQ(cpu.gpr[2], 15u);  // only the resumed block ran
  EXPECT_EQ(cpu.pc, cpu.gpr[31]);
}

TEST_F(FormTest, NonResumeValuesRunFromTheEntry) {
  const u32 entry = rom_entry(F_RESUME);
  for (u32 p : {entry + 13, entry}) {
    rec_reset(&cpu);
    cpu.pc = p;
    run_rom(F_RESUME);
    const auto fetch = rec_events(REC_FETCH);
    ASSERT_FALSE(fetch.empty());
    EXPECT_EQ(fetch[0].a, entry) << std::hex << p;
    EXPECT_EQ(fetch[0].cpu.pc, 0u);
    EXPECT_EQ(cpu.pc, rom_entry(F_CALLEE));  // left through the JAL
  }
}

TEST_F(FormTest, JalLeavesWithTargetAndLinkAfterOneExitHookFollowingTheSlot) {
  const u32 a = rom_entry(F_JAL);
  const u32 t = rom_entry(F_CALLEE);
  run_rom(F_JAL);
  EXPECT_EQ(cpu.pc, t);
  EXPECT_EQ(cpu.gpr[31], a + 8);
  const auto exits = rec_events(REC_EXIT);
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].a, t);
  EXPECT_EQ(exits[0].cpu.gpr[31], a + 8);
  // The delay slot's store happened before the hook.
  size_t store = 0, exit = 0;
  for (size_t i = 0; i < rec.log.size(); ++i) {
    if (rec.log[i].kind == REC_WRITE32) store = i;
    if (rec.log[i].kind == REC_EXIT) exit = i;
  }
  EXPECT_LT(store, exit);
  EXPECT_EQ(rec_events(REC_WRITE32)[0].store_pc, a + 4);
  EXPECT_EQ(exec_nesting_depth, 0);
}

TEST_F(FormTest, UntakenBranchCallsTheHookWithTheNextAddressAndStays) {
  const u32 a = rom_entry(F_BRANCH);
  cpu.gpr[4] = 0;
  cpu.gpr[31] = 0x80001234u;
  run_rom(F_BRANCH);
  const auto exits = rec_events(REC_EXIT);
  ASSERT_EQ(exits.size(), 2u);
  EXPECT_EQ(exits[0].a, a + 8);
  EXPECT_EQ(exits[0].depth, 1);  // still inside the same host function
  EXPECT_EQ(cpu.gpr[2], 7u);
  EXPECT_EQ(exits[1].a, 0x80001234u);
  EXPECT_EQ(cpu.pc, 0x80001234u);
}

TEST_F(FormTest, MisalignedStoreCallsAddressErrorAndReturnsAtOnce) {
  const u32 a = rom_entry(F_SW_BAD);
  for (i32 depth : {0, 3}) {
    rec_reset(&cpu);
    exec_nesting_depth = depth;
    cpu.gpr[4] = 0x102;
    cpu.gpr[5] = 0xDEADBEEF;
    run_rom(F_SW_BAD);
    const auto err = rec_events(REC_ADDR_ERROR);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0].a, 0x102u);
    EXPECT_EQ(err[0].b, a);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(exec_nesting_depth, depth);
    EXPECT_TRUE(rec_events(REC_WRITE32).empty());
    EXPECT_TRUE(rec_events(REC_EXIT).empty());
    EXPECT_TRUE(rec_events(REC_PGXP_STORE).empty());
    EXPECT_EQ(rec_peek32(0x100), 0u);
    // A store checks its alignment after its timing step: the step's one
    // cycle is charged (pending, not committed) when the report is made.
    EXPECT_EQ(err[0].now, 1u);
    EXPECT_EQ(err[0].cpu.ld_which, CPU_NO_REG);
    // Nothing was committed before the report; at depth 0 the return path
    // flushes what the store's step left pending.
    for (const rec_event& e : rec.log) {
      if (e.kind == REC_ADDR_ERROR) break;
      EXPECT_NE(e.kind, REC_COMMIT);
    }
    if (depth == 0) {
      EXPECT_EQ(clock_pending_cycles, 0u);
      EXPECT_EQ(rec_events(REC_COMMIT).size(), 1u);
    } else {
      EXPECT_TRUE(rec_events(REC_COMMIT).empty());
    }
  }
}

TEST_F(FormTest, MisalignedLoadReportsBeforeAnyCycleOfTheLoad) {
  exec_nesting_depth = 1;
  cpu.gpr[4] = 0x101;
  cpu.gpr[2] = 77;
  run_rom(F_LW_BAD);
  const auto err = rec_events(REC_ADDR_ERROR);
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(err[0].now, 0u);
  EXPECT_EQ(err[0].cpu.ld_which, CPU_NO_REG);
  EXPECT_EQ(cpu.gpr[2], 77u);
  EXPECT_EQ(clock_now(), 0u);
  EXPECT_EQ(exec_nesting_depth, 1);
}

TEST_F(FormTest, RomCodeHooksEveryInstruction) {
  const u32 e = rom_entry(F_THREE);
  run_rom(F_THREE);
  const auto fetch = rec_events(REC_FETCH);
  ASSERT_EQ(fetch.size(), 3u);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(fetch[i].a, e + 4 * i);
}

TEST_F(FormTest, CachedCodeHooksBlockStartsAndLineStarts) {
  ASSERT_TRUE(rec_call(form_ram_functions, form_ram_function_count, 0x80010008u, &cpu));
  const auto fetch = rec_events(REC_FETCH);
  ASSERT_EQ(fetch.size(), 2u);
  EXPECT_EQ(fetch[0].a, 0x80010008u);
  EXPECT_EQ(fetch[1].a, 0x80010010u);
  EXPECT_EQ(cpu.gpr[2], 4u);
  EXPECT_EQ(form_ram_functions[0].key, 0x00010008u);
}

// The load/absorb sequence of the timing model, instruction by instruction
// (each ROM instruction's fetch hook sees the state before it).
TEST_F(FormTest, LoadAbsorbSequence) {
  exec_nesting_depth = 1;  // keep every charge pending: clock_now() counts it
  cpu.gpr[3] = 0x1000;
  cpu.gpr[4] = 0x2000;
  rec_poke32(0x2004, 0x3000);
  run_rom(F_TIMING);
  const auto f = rec_events(REC_FETCH);
  ASSERT_EQ(f.size(), 8u);
  // [0] lw r2 with nothing pending: its step pays 1 (absorb[0] is 0), the
  // load 7 (read_fudge 32); ld_absorb 5, ld_which 2, absorb_which 0.
  EXPECT_EQ(f[1].now - f[0].now, 1u + 7u);
  EXPECT_EQ(f[1].cpu.ld_absorb, 5u);
  EXPECT_EQ(f[1].cpu.ld_which, 2u);
  EXPECT_EQ(f[1].cpu.absorb_which, 0u);
  // [1] nop pays its own cycle and commits the load.
  EXPECT_EQ(f[2].now - f[1].now, 1u);
  EXPECT_EQ(f[2].cpu.absorb[2], 5u);
  EXPECT_EQ(f[2].cpu.absorb_which, 2u);
  EXPECT_EQ(f[2].cpu.read_fudge, 2u);
  EXPECT_EQ(f[2].cpu.ld_which, CPU_NO_REG);
  // [2] nop not naming r2 costs nothing: absorb[2] = 4.
  EXPECT_EQ(f[3].now - f[2].now, 0u);
  EXPECT_EQ(f[3].cpu.absorb[2], 4u);
  EXPECT_EQ(f[3].cpu.read_fudge, CPU_NO_REG);
  // [3] lw r5: its step is absorbed; nothing was pending (the nop's commit
  // left read_fudge 32), so 7; the first budget is cleared.
  EXPECT_EQ(f[4].now - f[3].now, 0u + 7u);
  EXPECT_EQ(f[4].cpu.absorb[2], 0u);
  // [4] lw r2 right after lw r5: step 1, load 5; r5's budget is cleared.
  EXPECT_EQ(f[5].now - f[4].now, 1u + 5u);
  EXPECT_EQ(f[5].cpu.absorb[5], 0u);
  EXPECT_EQ(f[5].cpu.ld_which, 2u);
  // [5] lw r2, 0(r2) after lw r2: the pending budget goes to absorb[0] and
  // is cleared at once; step 1, load 5.
  EXPECT_EQ(f[6].now - f[5].now, 1u + 5u);
  EXPECT_EQ(f[6].cpu.absorb[0], 0u);
  EXPECT_EQ(f[6].cpu.ld_which, 2u);
  EXPECT_EQ(cpu.gpr[2], rec_peek32(0x3000));
}

TEST_F(FormTest, JrLeavesWithTheValueTheHookWasGiven) {
  cpu.gpr[4] = 0x80020000u;
  rec.on_exit = [](cpu_state* ctx, u32) { ctx->gpr[4] = 0x80030000u; };
  run_rom(F_JR_HOOK);
  const auto exits = rec_events(REC_EXIT);
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].a, 0x80020000u);
  EXPECT_EQ(cpu.pc, 0x80020000u);
}

TEST_F(FormTest, JalrLinksTwiceAndLeavesWithTheRegister) {
  const u32 a = rom_entry(F_JALR);
  cpu.gpr[4] = 0x80040000u;
  run_rom(F_JALR);
  EXPECT_EQ(cpu.pc, 0x80040000u);
  EXPECT_EQ(cpu.gpr[31], a + 8);
  EXPECT_EQ(cpu.gpr[2], 9u);
  ASSERT_EQ(rec_events(REC_EXIT).size(), 1u);
}

TEST_F(FormTest, JrWhoseSlotWritesTheRegisterReadsItBeforeTheSlot) {
  cpu.gpr[4] = 0x80050000u;
  ASSERT_TRUE(rec_call(jr_slot_functions, jr_slot_function_count, 0xBFC00000u, &cpu));
  EXPECT_EQ(cpu.pc, 0x80050000u);
  EXPECT_EQ(cpu.gpr[4], 0x80050004u);
}

std::jmp_buf g_loop_escape;
int g_loop_passes;

TEST_F(FormTest, SelfLoopCallsTheHookOnEveryPass) {
  g_loop_passes = 0;
  exec_nesting_depth = 0;
  rec.on_exit = [](cpu_state*, u32) {
    if (++g_loop_passes == 5) std::longjmp(g_loop_escape, 1);
  };
  if (setjmp(g_loop_escape) == 0) run_rom(F_LOOP);
  const auto exits = rec_events(REC_EXIT);
  ASSERT_EQ(exits.size(), 5u);
  for (const rec_event& e : exits) EXPECT_EQ(e.a, rom_entry(F_LOOP));
  // Every pass flushed its two cycles before the hook.
  for (const rec_event& e : exits) EXPECT_EQ(e.cpu.pc, 0u);
  EXPECT_EQ(rec_events(REC_COMMIT).size(), 5u);
}

}  // namespace
