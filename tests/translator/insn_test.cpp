// Instruction translations on the recording runtime: each row of the shared
// table (insn_rows.h) runs through the translated code with the BIOS rules
// and with the game rules, and the calls each translation makes into the
// runtime are checked in order. The same table runs on the real runtime and
// through the interpreter in insn_exec_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "insn_bios.h"
#include "insn_game.h"
#include "insn_rows.h"
#include "recording_runtime.h"

namespace {

// Each function of the snippet is reached through the table at the start of this image: word k,
// selected by an insn_fn value, is the entry address looked up in the unit listing. One group of
// tests here compares final registers and memory for the shared rows. The other reads the
// recorder's log to check which runtime calls were made, in what order and with what CPU state.
// Both need rec_reset before a run, and the nesting depth and return address set after it.
const char* const kInsnBin = TW_SNIPPET_DIR "/insn.bin";

// Runs snippet k with the given rules; false when it cannot.
using executor_fn = bool (*)(insn_fn k, bool bios_rules, cpu_state* ctx);

// An entry that is not in the chosen listing makes rec_call return false, so the callers'
// ASSERT_TRUE stops the test instead of comparing registers nothing has touched.
bool run_translated(insn_fn k, bool bios_rules, cpu_state* ctx) {
  const u32 entry = rec_image_word(kInsnBin, k);
  return bios_rules ? rec_call(insn_bios_functions, insn_bios_function_count, entry, ctx)
                    : rec_call(insn_game_functions, insn_game_function_count, entry, ctx);
}

struct executor {
  const char* name;  // column name in failure messages
  executor_fn run;
};
const executor kExecutors[] = {{"translated", run_translated}};

constexpr u32 RA = INSN_RA;
constexpr u32 M = INSN_M;

struct InsnTable : ::testing::Test {
  cpu_state cpu;
};

// A row runs once for each rule set named in its executors bits, from a fresh reset each time so
// nothing carries over. Rows marked fatal come back as well, because the recorder's fatal calls
// only log and return; their expected values then show that the destination was left alone.
TEST_F(InsnTable, EveryRowGivesTheExpectedValue) {
  for (const executor& ex : kExecutors) {
    for (const insn_row& row : insn_rows()) {
      for (bool bios : {true, false}) {
        if ((row.executors & (bios ? X_BIOS : X_GAME)) == 0) continue;
        SCOPED_TRACE(std::string(ex.name) + " " + (bios ? "bios " : "game ") + row.name);
        rec_reset(&cpu);
        // Must follow rec_reset, which sets the depth to 0. The translated function has to leave
        // it at 1 again, which the last check of the loop verifies.
        exec_nesting_depth = 1;
        cpu.gpr[31] = RA;
        for (const reg_value& v : row.in) *insn_reg_ref(&cpu, v.reg) = v.value;
        // Poking goes straight to the buffer, so preparing memory adds no bus events to the log.
        for (const mem_value& m : row.mem_in) rec_poke32(m.address, m.value);
        ASSERT_TRUE(ex.run(row.fn, bios, &cpu));
        for (const reg_value& v : row.out) EXPECT_EQ(*insn_reg_ref(&cpu, v.reg), v.value) << "reg " << v.reg;
        for (const mem_value& m : row.mem_out) EXPECT_EQ(rec_peek32(m.address), m.value) << "mem " << m.address;
        EXPECT_EQ(cpu.gpr[0], 0u);
        EXPECT_EQ(exec_nesting_depth, 1);
      }
    }
  }
}

// SetUp prepares one run. A test that loops over several cases has to call rec_reset itself, since
// the log, the clock and the registers would otherwise carry over.
struct InsnCalls : ::testing::Test {
  cpu_state cpu;
  void SetUp() override {
    rec_reset(&cpu);
    exec_nesting_depth = 1;
    cpu.gpr[31] = RA;
  }
  u32 entry(insn_fn k) { return rec_image_word(kInsnBin, k); }
  // Gives the position of the first event of a kind, or the log's size when there is none, so a
  // position must be checked against the size before it is used as an index.
  size_t index_of(rec_kind k) {
    for (size_t i = 0; i < rec.log.size(); ++i)
      if (rec.log[i].kind == k) return i;
    return rec.log.size();
  }
};

// The immediate is 8, so 0x7FFFFFF8 gives 0x80000000 and overflows. After the report the function
// returns without reaching the exit hook or the ALU hook.
TEST_F(InsnCalls, BiosOverflowReportsAtTheInstructionAndReturns) {
  cpu.gpr[26] = 0x7FFFFFF8u;
  ASSERT_TRUE(run_translated(I_ADDI26, true, &cpu));
  const auto ov = rec_events(REC_OVERFLOW);
  ASSERT_EQ(ov.size(), 1u);
  EXPECT_EQ(ov[0].cpu.pc, entry(I_ADDI26));
  EXPECT_TRUE(rec_events(REC_EXIT).empty());
  EXPECT_TRUE(rec_events(REC_PGXP_ALU).empty());
}

TEST_F(InsnCalls, GameRulesNeverCallTheFatalPaths) {
  for (insn_fn k : {I_ADDI26, I_LW, I_SH, I_BREAK}) {
    rec_reset(&cpu);
    cpu.gpr[26] = 0x7FFFFFF8u;
    // M + 1 is misaligned for both lw and sh, while r26 makes the addi overflow, so one setup
    // covers the conditions that BIOS rules report.
    cpu.gpr[4] = M + 1;
    ASSERT_TRUE(run_translated(k, false, &cpu));
    EXPECT_TRUE(rec_events(REC_OVERFLOW).empty());
    EXPECT_TRUE(rec_events(REC_ADDR_ERROR).empty());
    EXPECT_TRUE(rec_events(REC_BREAK).empty());
  }
}

TEST_F(InsnCalls, BiosMisalignedLoadReportsBeforeAnyCycle) {
  cpu.gpr[4] = M + 2;
  ASSERT_TRUE(run_translated(I_LW, true, &cpu));
  const auto err = rec_events(REC_ADDR_ERROR);
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(err[0].a, M + 2);
  EXPECT_EQ(err[0].b, entry(I_LW));
  // The clock starts at 0 after the reset, so 0 here means no cycle was committed before the
  // report, and the next check shows none was added afterwards.
  EXPECT_EQ(err[0].now, 0u);
  EXPECT_EQ(clock_now(), 0u);
}

TEST_F(InsnCalls, BreakReportsItsCodeField) {
  ASSERT_TRUE(run_translated(I_BREAK, true, &cpu));
  const auto br = rec_events(REC_BREAK);
  ASSERT_EQ(br.size(), 1u);
  EXPECT_EQ(br[0].a, 0x1C00u);
  EXPECT_EQ(br[0].b, entry(I_BREAK));
  EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(InsnCalls, RfePopsThenMarksTheReturn) {
  cpu.cop0[12] = 0x3C;
  ASSERT_TRUE(run_translated(I_RFE, true, &cpu));
  const auto mark = rec_events(REC_RETURN_MARK);
  ASSERT_EQ(mark.size(), 1u);
  // RFE copies SR bits 2-5 into bits 0-3 and keeps bits 4-5: 0x3C gives 0xF in the low bits plus
  // 0x30, hence 0x3F. The snapshot inside the mark shows that the pop had already happened.
  EXPECT_EQ(mark[0].cpu.cop0[12], 0x3Fu);
}

TEST_F(InsnCalls, JrK0WithRfeInTheSlot) {
  cpu.gpr[26] = 0x80012340u;
  cpu.cop0[12] = 0x04;
  ASSERT_TRUE(run_translated(I_JRK0, true, &cpu));
  const size_t mark = index_of(REC_RETURN_MARK);
  const size_t exit = index_of(REC_EXIT);
  ASSERT_LT(mark, rec.log.size());
  ASSERT_LT(exit, rec.log.size());
  // The delay slot takes effect before the jump leaves: SR goes from 0x04 to 0x01, the mark is
  // logged, and only then does the exit hook get the target from r26.
  EXPECT_LT(mark, exit);
  EXPECT_EQ(rec.log[mark].cpu.cop0[12], 0x01u);
  EXPECT_EQ(rec.log[exit].a, 0x80012340u);
  EXPECT_EQ(cpu.pc, 0x80012340u);
}

TEST_F(InsnCalls, Mfc0AfterALoadIsAPendingLoadWithNoBudget) {
  cpu.gpr[4] = M;
  cpu.cop0[12] = 0x1234;
  ASSERT_TRUE(run_translated(I_MFC0, true, &cpu));
  const auto f = rec_events(REC_FETCH);
  ASSERT_GE(f.size(), 4u);
  // After mfc0: the load's budget landed in absorb[8], r8 pending with 0.
  EXPECT_EQ(f[2].cpu.absorb[8], 5u);
  EXPECT_EQ(f[2].cpu.absorb_which, 8u);
  EXPECT_EQ(f[2].cpu.ld_which, 8u);
  EXPECT_EQ(f[2].cpu.ld_absorb, 0u);
  // RAM is zero after the reset, so a load landing late would leave 0 here instead of the COP0
  // value.
  EXPECT_EQ(f[2].cpu.gpr[8], 0x1234u);
  // The next instruction absorbed one cycle, then its commit zeroed absorb[8].
  EXPECT_EQ(f[3].cpu.absorb[8], 0u);
  EXPECT_EQ(f[3].now - f[2].now, 0u);
}

TEST_F(InsnCalls, Mtc2DirectRegisterMakesNoCall) {
  cpu.gpr[4] = 0x11;
  cpu.gpr[5] = 0x22;
  ASSERT_TRUE(run_translated(I_MTC2, false, &cpu));
  const auto w = rec_events(REC_GTE_WRITE);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].a, 1u);
  EXPECT_EQ(w[0].b, 0x22u);
  EXPECT_EQ(w[0].cpu.gte_data[0], 0x11u);  // register 0 already written directly
  // Both moves wait for the GTE, including the one that writes its register without a call.
  EXPECT_EQ(rec_events(REC_GTE_WAIT).size(), 2u);
}

TEST_F(InsnCalls, Swc2WritesThenCallsTheHook) {
  cpu.gpr[4] = M;
  cpu.gte_data[14] = 0x00050006u;
  ASSERT_TRUE(run_translated(I_SWC2, false, &cpu));
  const size_t wr = index_of(REC_WRITE32);
  const size_t hook = index_of(REC_SWC2_HOOK);
  ASSERT_LT(hook, rec.log.size());
  EXPECT_LT(wr, hook);
  EXPECT_EQ(rec.log[wr].a, M);
  EXPECT_EQ(rec.log[wr].b, 0x00050006u);
  // The store's pc must be in exec_store_pc before the bus write, because the event copies that
  // variable when the slot is called.
  EXPECT_EQ(rec.log[wr].store_pc, entry(I_SWC2));
  EXPECT_EQ(rec.log[hook].a, M);
  EXPECT_EQ(rec.log[hook].b, 14u);
  EXPECT_EQ(rec_peek32(M), 0x00050006u);
}

TEST_F(InsnCalls, SbReportsTheFullRegisterToThePrecisionHook) {
  cpu.gpr[4] = M;
  cpu.gpr[5] = 0x12345678u;
  ASSERT_TRUE(run_translated(I_SB, true, &cpu));
  const auto w = rec_events(REC_WRITE8);
  ASSERT_EQ(w.size(), 1u);
  // The byte slot logs its argument before narrowing it, so 0x78 shows that the translated code
  // had already cut the register down to a byte.
  EXPECT_EQ(w[0].b, 0x78u);
  const auto p = rec_events(REC_PGXP_STORE);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].b, 0x12345678u);
}

TEST_F(InsnCalls, ReservedWordEntersTheExceptionVector) {
  // The two SR values select the two vectors through bit 22. They also test the push: 0x0D has its
  // low four bits moved up by two, giving 0x34 with the current pair cleared.
  for (u32 sr : {0x00400000u, 0x0000000Du}) {
    rec_reset(&cpu);
    exec_nesting_depth = 1;
    cpu.cop0[12] = sr;
    // Cause starts with the branch-delay bit and all code bits set, so the checks below fail if
    // the exception merely ORs in code 10.
    cpu.cop0[13] = 0x80000000u | 0x7Cu;
    ASSERT_TRUE(run_translated(I_RESERVED, true, &cpu));
    EXPECT_EQ(cpu.pc, (sr & 0x00400000u) ? 0xBFC00180u : 0x80000080u);
    EXPECT_EQ(cpu.cop0[14], entry(I_RESERVED));
    EXPECT_EQ((cpu.cop0[13] >> 2) & 31u, 10u);
    EXPECT_EQ(cpu.cop0[13] & 0x80000000u, 0u);
    EXPECT_EQ(cpu.cop0[12], (sr & 0xFFFFFFC0u) | ((sr & 0xFu) << 2));
    EXPECT_TRUE(rec_events(REC_EXIT).empty());
  }
}

TEST_F(InsnCalls, ReservedWordInADelaySlotBelongsToTheBranch) {
  cpu.cop0[12] = 0x00400000u;
  ASSERT_TRUE(run_translated(I_RESV_SLOT, true, &cpu));
  EXPECT_EQ(cpu.pc, 0xBFC00180u);
  // EPC names the branch, which is the function's first instruction, not the slot that holds the
  // reserved word; the branch-delay bit in Cause records the difference.
  EXPECT_EQ(cpu.cop0[14], entry(I_RESV_SLOT));
  EXPECT_EQ(cpu.cop0[13] & 0x80000000u, 0x80000000u);
  EXPECT_TRUE(rec_events(REC_EXIT).empty());
}

TEST_F(InsnCalls, BiosSyscallStoresItsPcAndHonoursTheResult) {
  for (i32 result : {0, 1}) {
    rec_reset(&cpu);
    exec_nesting_depth = 1;
    cpu.gpr[31] = RA;
    // Set after rec_reset, which puts the result back to 0.
    rec.syscall_result = result;
    ASSERT_TRUE(run_translated(I_SYSCALL, true, &cpu));
    const auto sc = rec_events(REC_SYSCALL);
    ASSERT_EQ(sc.size(), 1u);
    EXPECT_EQ(sc[0].cpu.pc, entry(I_SYSCALL));
    // With result 0 the code after the syscall runs and puts 5 in r2; a nonzero result returns at
    // once, leaving the 0 from the reset.
    EXPECT_EQ(cpu.gpr[2], result ? 0u : 5u);
  }
}

TEST_F(InsnCalls, MulDivPassesLatencyAndWaitsAfterTheCopy) {
  cpu.gpr[4] = 100;
  cpu.gpr[5] = 0;
  ASSERT_TRUE(run_translated(I_DIV, true, &cpu));
  const auto b = rec_events(REC_MULDIV_BEGIN);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].a, 37u);
  const auto w = rec_events(REC_MULDIV_WAIT);
  ASSERT_EQ(w.size(), 2u);
  // Division of a positive number by zero gives a quotient of all ones, so seeing it in r2 at the
  // first wait proves the order.
  EXPECT_EQ(w[0].cpu.gpr[2], 0xFFFFFFFFu);  // mflo copied before the wait
}

}  // namespace
