// The MIPS interpreter: instruction table (word in, registers and memory
// out), delay slots and refusals, the load-delay emulation, address errors,
// timed loads and charges, and the call rules that need no compiled code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "bios_fixture.h"
#include "core/dispatch_slow.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/load_timing.h"

namespace {

// Instruction encoders.
u32 r_type(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
  // The opcode field stays zero, which selects the SPECIAL group, so fn alone names the operation.
  // Nothing is masked: a register number above 31 would spill into the next field. For example
  // r_type(0x21, 8, 9, 10) gives 0x01095021, addu r10, r8, r9.
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
// Only the immediate is masked to 16 bits, so 0xFFFF stands for -1 wherever the instruction
// sign-extends it. With op 0x01 (REGIMM) the rt argument is no register but picks the branch: 0
// BLTZ, 1 BGEZ, 16 BLTZAL, 17 BGEZAL.
u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }

constexpr u32 kPc = 0x80010000u;     // game-area pc: loads take effect at once
constexpr u32 kLowPc = 0x00000100u;  // kernel-area pc: load-delay emulation
constexpr u32 kData = 0x80020000u;   // data area

// Table tests call SetUp again for each row, so registers, the refusal record and the counters of
// one row do not reach the next. Anything a row needs must therefore be set after that call.
class Interp : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    guest_fixture_reset(&ctx);
    interp_test_reset();
    dispatch_slow_test_reset();
    icache_active = 0;  // fetches cost nothing: only the step's own charges count
  }
  // Places word at pc (and a NOP after it) and runs one step.
  int step(u32 pc, u32 word, u32* next = nullptr) {
    // The mask strips the segment bits, so 0x80010000 becomes RAM offset 0x10000. Only the word at
    // pc is written here: a test that cares about a delay slot pokes pc + 4 before it calls step.
    guest_poke32(pc & 0x1FFFFFFFu, word);
    u32 n = 0;
    const int r = interp_run(&ctx, pc, word, &n);
    if (next) *next = n;
    return r;
  }
};

// Some rows rest on rules of the processor. Variable shifts use the low five bits of rs, so 33
// shifts by 1 and 36 by 4. SLTIU sign-extends its immediate and then compares unsigned, so 0xFFFF
// means 0xFFFFFFFF: 0xFFFFFFFE is below it, 0xFFFFFFFF is not.
struct alu_case {
  const char* name;
  u32 word;
  u32 rs_value;  // r8
  u32 rt_value;  // r9
  u32 reg;       // register checked
  u32 expect;
};

// r8 = rs, r9 = rt, results into r10.
const alu_case k_alu[] = {
    {"addu", r_type(0x21, 8, 9, 10), 5, 7, 10, 12},
    {"add no overflow trap", r_type(0x20, 8, 9, 10), 0x7FFFFFFFu, 1, 10, 0x80000000u},
    {"subu", r_type(0x23, 8, 9, 10), 5, 7, 10, 0xFFFFFFFEu},
    {"and", r_type(0x24, 8, 9, 10), 0xF0F0u, 0xFF00u, 10, 0xF000u},
    {"or", r_type(0x25, 8, 9, 10), 0xF0F0u, 0xFF00u, 10, 0xFFF0u},
    {"xor", r_type(0x26, 8, 9, 10), 0xF0F0u, 0xFF00u, 10, 0x0FF0u},
    {"nor", r_type(0x27, 8, 9, 10), 0xF0F0u, 0xFF00u, 10, 0xFFFF000Fu},
    {"slt signed", r_type(0x2A, 8, 9, 10), 0xFFFFFFFFu, 1, 10, 1},
    {"sltu unsigned", r_type(0x2B, 8, 9, 10), 0xFFFFFFFFu, 1, 10, 0},
    {"sll", r_type(0x00, 0, 9, 10, 4), 0, 0x80000001u, 10, 0x10u},
    {"srl", r_type(0x02, 0, 9, 10, 4), 0, 0x80000000u, 10, 0x08000000u},
    {"sra", r_type(0x03, 0, 9, 10, 4), 0, 0x80000000u, 10, 0xF8000000u},
    {"sllv by 33", r_type(0x04, 8, 9, 10), 33, 3, 10, 6},
    {"srlv", r_type(0x06, 8, 9, 10), 1, 0x80000000u, 10, 0x40000000u},
    {"srav by 36", r_type(0x07, 8, 9, 10), 36, 0x80000000u, 10, 0xF8000000u},
    {"addiu negative", i_type(0x09, 8, 10, 0xFFFF), 5, 0, 10, 4},
    {"addi no trap", i_type(0x08, 8, 10, 1), 0x7FFFFFFFu, 0, 10, 0x80000000u},
    {"slti", i_type(0x0A, 8, 10, 0xFFFF), 0xFFFFFFFEu, 0, 10, 1},
    {"sltiu imm -1", i_type(0x0B, 8, 10, 0xFFFF), 0xFFFFFFFEu, 0, 10, 1},
    {"sltiu imm -1 equal", i_type(0x0B, 8, 10, 0xFFFF), 0xFFFFFFFFu, 0, 10, 0},
    {"andi zero-extends", i_type(0x0C, 8, 10, 0x8001), 0xFFFFFFFFu, 0, 10, 0x8001u},
    {"ori", i_type(0x0D, 8, 10, 0x8000), 0x00010000u, 0, 10, 0x00018000u},
    {"xori", i_type(0x0E, 8, 10, 0xFFFF), 0x0000F0F0u, 0, 10, 0x00000F0Fu},
    {"lui", i_type(0x0F, 0, 10, 0x8001), 0, 0, 10, 0x80010000u},
    {"write to r0 stays 0", r_type(0x21, 8, 9, 0), 5, 7, 0, 0},
    {"unknown SPECIAL funct is a no-op", r_type(0x01, 8, 9, 10), 5, 7, 10, 0x1234u},
};

TEST_F(Interp, AluTable) {
  for (const alu_case& c : k_alu) {
    SetUp();
    ctx.gpr[8] = c.rs_value;
    ctx.gpr[9] = c.rt_value;
    // The preset shows whether the destination was written at all: the row with the unknown funct
    // expects 0x1234 to survive. The two-register rows overwrite it.
    ctx.gpr[10] = 0x1234u;
    u32 next = 0;
    EXPECT_EQ(step(kPc, c.word, &next), 0) << c.name;
    EXPECT_EQ(next, kPc + 4) << c.name;
    // The register comes from the row because the r0 row checks gpr[0], where 5 + 7 must leave 0.
    EXPECT_EQ(ctx.gpr[c.reg], c.expect) << c.name;
    EXPECT_EQ(interp_refusal.flag, 0) << c.name;
  }
}

// a goes into r8 and b into r9. For the multiplications hi and lo are the upper and lower half of
// the 64-bit product; for the divisions hi is the remainder and lo the quotient.
struct muldiv_case {
  const char* name;
  u32 funct;
  u32 a, b;
  u32 hi, lo;
};
// Division has no trap, so the odd inputs need fixed results. By zero, hi is the dividend and lo
// is 0xFFFFFFFF, or 1 when a signed dividend is negative. 0x80000000 by -1 gives lo 0x80000000 and
// hi 0; the plain C++ division would be undefined in both cases. The signs follow truncation: -7 /
// 2 is -3, remainder -1.
const muldiv_case k_muldiv[] = {
    {"mult negative", 0x18, 0xFFFFFFFEu, 3, 0xFFFFFFFFu, 0xFFFFFFFAu},
    {"multu max squared", 0x19, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu, 1},
    {"div truncates toward zero", 0x1A, static_cast<u32>(-7), 2, static_cast<u32>(-1), static_cast<u32>(-3)},
    {"div min by -1", 0x1A, 0x80000000u, 0xFFFFFFFFu, 0, 0x80000000u},
    {"div negative by zero", 0x1A, static_cast<u32>(-7), 0, static_cast<u32>(-7), 1},
    {"div positive by zero", 0x1A, 7, 0, 7, 0xFFFFFFFFu},
    {"divu", 0x1B, 0xFFFFFFFFu, 16, 15, 0x0FFFFFFFu},
    {"divu by zero", 0x1B, 9, 0, 9, 0xFFFFFFFFu},
};

TEST_F(Interp, MultiplyDivideTable) {
  for (const muldiv_case& c : k_muldiv) {
    SetUp();
    ctx.gpr[8] = c.a;
    ctx.gpr[9] = c.b;
    EXPECT_EQ(step(kPc, r_type(c.funct, 8, 9, 0)), 0) << c.name;
    EXPECT_EQ(ctx.hi, c.hi) << c.name;
    EXPECT_EQ(ctx.lo, c.lo) << c.name;
    // Reading the results back through MFHI and MFLO checks the two moves as well as the fields of
    // ctx.
    step(kPc + 4, r_type(0x10, 0, 0, 11));  // mfhi r11
    step(kPc + 8, r_type(0x12, 0, 0, 12));  // mflo r12
    EXPECT_EQ(ctx.gpr[11], c.hi) << c.name;
    EXPECT_EQ(ctx.gpr[12], c.lo) << c.name;
  }
}

TEST_F(Interp, LoadsSignAndZeroExtend) {
  // Memory is little-endian, so the bytes at offsets 0 to 3 are 81, 80, FF, 80. All four have the
  // top bit set, which makes each signed load differ from its unsigned twin: LB at 0 gives
  // 0xFFFFFF81, LBU gives 0x81.
  guest_poke32(kData & 0x1FFFFFFFu, 0x80FF8081u);
  struct {
    u32 op, off, expect;
  } cases[] = {
      {0x20, 0, 0xFFFFFF81u}, {0x24, 0, 0x81u},     {0x20, 3, 0xFFFFFF80u}, {0x24, 2, 0xFFu},
      {0x21, 0, 0xFFFF8081u}, {0x25, 0, 0x8081u},   {0x21, 2, 0xFFFF80FFu}, {0x25, 2, 0x80FFu},
      {0x23, 0, 0x80FF8081u},
  };
  for (const auto& c : cases) {
    ctx.gpr[8] = kData;
    step(kPc, i_type(c.op, 8, 10, c.off));
    EXPECT_EQ(ctx.gpr[10], c.expect) << std::hex << c.op << " +" << c.off;
  }
}

// LWL at offset k replaces the top k + 1 bytes of the register and LWR the low 4 - k bytes; the
// other bytes must survive. At offset 1, LWL puts 0x2211 above the old CCDD, and LWR puts 0x443322
// below the old AA.
TEST_F(Interp, LwlLwrEveryAlignment) {
  guest_poke32(kData & 0x1FFFFFFFu, 0x44332211u);
  const u32 lwl[4] = {0x11BBCCDDu, 0x2211CCDDu, 0x332211DDu, 0x44332211u};
  const u32 lwr[4] = {0x44332211u, 0xAA443322u, 0xAABB4433u, 0xAABBCC44u};
  for (u32 k = 0; k < 4; ++k) {
    ctx.gpr[8] = kData;
    ctx.gpr[10] = 0xAABBCCDDu;
    step(kPc, i_type(0x22, 8, 10, k));
    EXPECT_EQ(ctx.gpr[10], lwl[k]) << "lwl " << k;
    // The register is an input of the merge too, so it has to be preset again after the LWL
    // changed it.
    ctx.gpr[10] = 0xAABBCCDDu;
    step(kPc, i_type(0x26, 8, 10, k));
    EXPECT_EQ(ctx.gpr[10], lwr[k]) << "lwr " << k;
  }
}

// The stores mirror the loads. SWL at offset k writes the top k + 1 register bytes to the low end
// of the aligned word; SWR writes the low 4 - k bytes from offset k upwards. At offset 1 this
// leaves 0xAABB1122 and 0x223344DD.
TEST_F(Interp, SwlSwrEveryAlignment) {
  const u32 swl[4] = {0xAABBCC11u, 0xAABB1122u, 0xAA112233u, 0x11223344u};
  const u32 swr[4] = {0x11223344u, 0x223344DDu, 0x3344CCDDu, 0x44BBCCDDu};
  for (u32 k = 0; k < 4; ++k) {
    guest_poke32(kData & 0x1FFFFFFFu, 0xAABBCCDDu);
    ctx.gpr[8] = kData;
    ctx.gpr[9] = 0x11223344u;
    step(kPc, i_type(0x2A, 8, 9, k));
    EXPECT_EQ(guest_peek_ram32(kData), swl[k]) << "swl " << k;
    // Memory is refilled because the SWL has just changed bytes that the SWR check expects to find
    // untouched.
    guest_poke32(kData & 0x1FFFFFFFu, 0xAABBCCDDu);
    step(kPc, i_type(0x2E, 8, 9, k));
    EXPECT_EQ(guest_peek_ram32(kData), swr[k]) << "swr " << k;
  }
}

// The three stores build on one another in the same word: SB at 1 puts 0x44 into bits 8 to 15, SH
// at 2 adds 0x3344 in the upper half, and SW then replaces everything. exec_store_pc must follow
// the pc of the latest store.
TEST_F(Interp, StoresAndStorePc) {
  ctx.gpr[8] = kData;
  ctx.gpr[9] = 0x11223344u;
  guest_poke32(kData & 0x1FFFFFFFu, 0);
  step(kPc, i_type(0x28, 8, 9, 1));  // sb
  EXPECT_EQ(guest_peek_ram32(kData), 0x00004400u);
  EXPECT_EQ(exec_store_pc, kPc);
  step(kPc + 4, i_type(0x29, 8, 9, 2));  // sh
  EXPECT_EQ(guest_peek_ram32(kData), 0x33444400u);
  step(kPc + 8, i_type(0x2B, 8, 9, 0));  // sw
  EXPECT_EQ(guest_peek_ram32(kData), 0x11223344u);
  EXPECT_EQ(exec_store_pc, kPc + 8);
}

// address is the value expected in BadVaddr, and code the exception code: 4 for a misaligned load,
// 5 for a misaligned store. Cause holds the code from bit 2 upwards.
struct ae_case {
  const char* name;
  u32 word;
  u32 address;
  u32 code;
};
TEST_F(Interp, AddressErrorsEnterTheVector) {
  const ae_case cases[] = {
      {"lw", i_type(0x23, 8, 10, 2), kData + 2, 4},
      {"lh", i_type(0x21, 8, 10, 1), kData + 1, 4},
      {"sw", i_type(0x2B, 8, 9, 1), kData + 1, 5},
      {"sh", i_type(0x29, 8, 9, 3), kData + 3, 5},
  };
  for (const ae_case& c : cases) {
    SetUp();
    ctx.gpr[8] = kData;
    ctx.gpr[10] = 0x5555u;
    // Entering the exception pushes the mode stack: the low four bits move up by two and the
    // current pair becomes zero, so 0x0D turns into 0x34. Cause starts with BD set to prove that
    // the entry clears it outside a delay slot.
    ctx.cop0[COP0_SR] = 0x0000000Du;  // IEc, KUc off, IEp on
    ctx.cop0[COP0_CAUSE] = 0x80000000u;
    guest_poke32(kData & 0x1FFFFFFFu, 0x12345678u);
    EXPECT_EQ(step(kPc, c.word), 1) << c.name;
    EXPECT_EQ(ctx.pc, 0x80000080u) << c.name;
    EXPECT_EQ(ctx.cop0[COP0_BADVADDR], c.address) << c.name;
    EXPECT_EQ(ctx.cop0[COP0_EPC], kPc) << c.name;
    EXPECT_EQ(ctx.cop0[COP0_CAUSE], c.code << 2) << c.name;  // BD cleared
    EXPECT_EQ(ctx.cop0[COP0_SR], 0x34u) << c.name;
    // A faulting access must have no other effect: the load leaves its target register and the
    // store leaves memory as they were.
    EXPECT_EQ(ctx.gpr[10], 0x5555u) << c.name;
    EXPECT_EQ(guest_peek_ram32(kData), 0x12345678u) << c.name;
  }
  // BEV set: the boot vector.
  SetUp();
  ctx.cop0[COP0_SR] = 0x00400000u;
  ctx.gpr[8] = kData;
  step(kPc, i_type(0x23, 8, 10, 1));
  EXPECT_EQ(ctx.pc, 0xBFC00180u);
}

TEST_F(Interp, MisalignedJrSetsBadVaddrAndEpcWithoutTheDelaySlot) {
  ctx.gpr[8] = 0x80030002u;
  // This word would set r11 to 7 if the delay slot ran. The exception belongs to the jump itself,
  // so EPC is kPc and r11 stays 0.
  guest_poke32((kPc + 4) & 0x1FFFFFFFu, i_type(0x09, 0, 11, 7));  // addiu r11, r0, 7
  EXPECT_EQ(step(kPc, r_type(0x08, 8, 0, 0)), 1);
  EXPECT_EQ(ctx.pc, 0x80000080u);
  EXPECT_EQ(ctx.cop0[COP0_BADVADDR], 0x80030002u);
  EXPECT_EQ(ctx.cop0[COP0_EPC], kPc);
  EXPECT_EQ((ctx.cop0[COP0_CAUSE] >> 2) & 31, 4u);
  EXPECT_EQ(ctx.gpr[11], 0u);
}

// The offset counts words from the delay slot, so 4 leads to kPc + 4 + 16. A branch not taken
// still runs its slot and continues at kPc + 8, which is why step returns 1 in both cases.
TEST_F(Interp, BranchesRunTheirDelaySlot) {
  struct {
    const char* name;
    u32 word;
    u32 rs;
    bool taken;
  } cases[] = {
      {"beq taken", i_type(0x04, 8, 8, 4), 1, true},
      {"bne not taken", i_type(0x05, 8, 8, 4), 1, false},
      {"blez zero", i_type(0x06, 8, 0, 4), 0, true},
      {"bgtz negative", i_type(0x07, 8, 0, 4), 0xFFFFFFFFu, false},
      {"bltz", i_type(0x01, 8, 0, 4), 0xFFFFFFFFu, true},
      {"bgez", i_type(0x01, 8, 1, 4), 0xFFFFFFFFu, false},
  };
  for (const auto& c : cases) {
    SetUp();
    ctx.gpr[8] = c.rs;
    guest_poke32((kPc + 4) & 0x1FFFFFFFu, i_type(0x09, 0, 11, 7));
    EXPECT_EQ(step(kPc, c.word), 1) << c.name;
    EXPECT_EQ(ctx.pc, c.taken ? kPc + 4 + 16 : kPc + 8) << c.name;
    EXPECT_EQ(ctx.gpr[11], 7u) << c.name;
    // The branch word passed to interp_run is not counted itself, so the single count comes from
    // the slot.
    EXPECT_EQ(exec_dispatch_count, 1u) << c.name;  // the delay slot counts
  }
  // BLTZAL / BGEZAL link whether taken or not.
  SetUp();
  // With rt 16 this is BLTZAL. A value of 1 is not negative, so the branch falls through, yet r31
  // must hold the return address.
  ctx.gpr[8] = 1;
  step(kPc, i_type(0x01, 8, 16, 4));
  EXPECT_EQ(ctx.gpr[31], kPc + 8);
  EXPECT_EQ(ctx.pc, kPc + 8);
}

// The refusal names the slot's address, not the branch's, while ctx.pc still receives the branch
// target: kPc + 4 + 8 * 4.
TEST_F(Interp, ControlTransferInDelaySlotIsRefusedButTheBranchStands) {
  guest_poke32((kPc + 4) & 0x1FFFFFFFu, (0x02u << 26) | 0x100u);  // j
  EXPECT_EQ(step(kPc, i_type(0x04, 0, 0, 8)), 1);                 // beq r0, r0
  EXPECT_EQ(interp_refusal.flag, 1);
  EXPECT_STREQ(interp_refusal.message, "control-transfer in delay slot");
  EXPECT_EQ(interp_refusal.pc, kPc + 4);
  EXPECT_EQ(ctx.pc, kPc + 4 + 32);
  EXPECT_EQ(exec_dispatch_count, 0u);  // the slot was not executed
}

// The exception in the slot must win over the branch: if the target were stored into ctx.pc after
// the slot ran, the vector would be lost. EPC names the branch so that a return from the handler
// runs branch and slot again.
TEST_F(Interp, AddressErrorInADelaySlotKeepsTheException) {
  ctx.gpr[8] = kData + 1;
  guest_poke32((kPc + 4) & 0x1FFFFFFFu, i_type(0x23, 8, 10, 0));  // misaligned lw
  EXPECT_EQ(step(kPc, i_type(0x04, 0, 0, 8)), 1);
  EXPECT_EQ(ctx.pc, 0x80000080u);
  EXPECT_EQ(ctx.cop0[COP0_EPC], kPc);  // the branch, with Cause.BD
  EXPECT_EQ(ctx.cop0[COP0_CAUSE] & 0x8000007Cu, 0x80000000u | (4u << 2));
}

TEST_F(Interp, JumpTargetAndJalrWithoutR31IsNotHandedOff) {
  // The 26-bit index supplies bits 2 to 27 and the top four bits come from the address of the
  // delay slot, so 0x00040000 becomes 0x80040000.
  EXPECT_EQ(step(0x80010010u, (0x02u << 26) | (0x00040000u >> 2)), 1);
  EXPECT_EQ(ctx.pc, 0x80040000u);
  // jalr r5, r8: link into r5, pc = target, watch path 14.
  SetUp();
  // The window has to be armed before the step, because the call is recorded while the JALR
  // executes. Here it covers both the calling pc and the target.
  callret_watch_arm(0x80000000u, 0x80100000u);
  ctx.gpr[8] = 0x80050000u;
  EXPECT_EQ(step(kPc, r_type(0x09, 8, 0, 5)), 1);
  EXPECT_EQ(ctx.gpr[5], kPc + 8);
  EXPECT_EQ(ctx.pc, 0x80050000u);
  ASSERT_EQ(callret_watch_ring.seq, 1u);
  EXPECT_EQ(callret_watch_ring.entries[0].path, 14u);
  EXPECT_EQ(callret_watch_ring.entries[0].tgt, 0x80050000u);
  // An unarmed window (lo >= hi) records nothing.
  callret_watch_arm(0x80100000u, 0x80000000u);
  EXPECT_EQ(callret_watch_active(), 0);
  EXPECT_EQ(callret_watch_on_call(&ctx, kPc, 0x80050000u), -1);
}

TEST_F(Interp, JalToADirtyDecodableTargetIsInterpreted) {
  // guest_poke32 bypasses the bus, so the target must be marked dirty by hand. The step ends with
  // ctx.pc at the target and the link in r31; it is not checked here whether the ADDIU there has
  // run.
  bus_mark_dirty(0x50000u, 4);
  guest_poke32(0x50000u, i_type(0x09, 0, 2, 1));
  EXPECT_EQ(step(kPc, (0x03u << 26) | (0x00050000u >> 2)), 1);
  EXPECT_EQ(ctx.gpr[31], kPc + 8);
  EXPECT_EQ(ctx.pc, 0x80050000u);
}

// A refused word also returns 1, so a caller can tell it from a jump only by interp_refusal.flag.
// The count is 1 in every row because SetUp starts the record afresh.
TEST_F(Interp, RefusalsRecordTheirMessage) {
  struct {
    u32 word;
    const char* message;
  } cases[] = {
      {0x50000000u, "primary opcode"},      // 0x14 (no branch-likely on this processor)
      {0x9C000000u, "primary opcode"},      // 0x27
      {0xFC000000u, "primary opcode"},      // 0x3F
      {i_type(0x01, 8, 2, 4), "REGIMM rt"},
      {0x41000000u, "COP0 op"},             // BC0F
      {0x48200000u, "COP2 op"},             // rs 1
  };
  for (const auto& c : cases) {
    SetUp();
    ctx.gpr[10] = 3;
    EXPECT_EQ(step(kPc, c.word), 1) << std::hex << c.word;
    EXPECT_EQ(interp_refusal.flag, 1);
    EXPECT_EQ(interp_refusal.count, 1u);
    EXPECT_EQ(interp_refusal.word, c.word);
    EXPECT_STREQ(interp_refusal.message, c.message);
  }
}

// The coprocessor-0 words that name no operation (rs 1, 3, 5, 7, 9-15 and
// the CO forms other than RFE: no TLB on this processor) execute as nothing
// while coprocessor 0 is usable, in kernel mode or with CU0 set, as on the
// console; in user mode with CU0 clear they are coprocessor unusable (code
// 11, coprocessor 0 in Cause bits 28-29, EPC at the word, SR's stack
// pushed, pc at the vector). Nothing is refused.
TEST_F(Interp, Cop0WordsOfNoOperationRunAsNothingWhileCop0IsUsable) {
  const u32 words[] = {
      0x43E00000u,  // rs 31, function 0: the console's test word
      0x42000001u,  // TLBR
      0x42000008u,  // TLBP
      0x43E00010u,  // rs 31 with RFE's function
      0x40200000u,  // rs 1
      0x40E00000u,  // rs 7
      0x41226000u,  // rs 9, rt 2, rd 12
  };
  constexpr u32 CU0 = 1u << 28, KUC = 2u;
  for (const bool bev : {false, true}) {
    const u32 b = bev ? 1u << 22 : 0u;
    for (const u32 w : words) {
      // The three SR values are kernel mode, user mode with CU0 set and user mode with CU0 clear.
      // Only the last one may raise the exception.
      for (const u32 sr : {0x00000005u | b, 0x00000005u | KUC | CU0 | b, 0x00000005u | KUC | b}) {
        SCOPED_TRACE(testing::Message() << std::hex << w << " sr " << sr);
        SetUp();
        ctx.cop0[COP0_SR] = sr;
        ctx.cop0[COP0_CAUSE] = 0x80000300u;  // BD and both software bits
        ctx.gpr[2] = 42;
        // An arbitrary pc makes a stray write visible: when the word runs as nothing, ctx.pc must
        // keep this value.
        ctx.pc = 0x12345678u;
        const bool unusable = (sr & KUC) != 0 && (sr & CU0) == 0;
        EXPECT_EQ(step(kPc, w), unusable ? 1 : 0);
        EXPECT_EQ(interp_refusal.flag, 0);
        EXPECT_EQ(ctx.gpr[2], 42u);
        if (unusable) {
          EXPECT_EQ(ctx.cop0[COP0_CAUSE], 0x00000300u | (11u << 2));
          EXPECT_EQ(ctx.cop0[COP0_EPC], kPc);
          // The pushed stack is (5 | 2) << 2 = 0x1C with the current pair zero, and BEV is kept.
          // CU0 needs no term, since this case has it clear.
          EXPECT_EQ(ctx.cop0[COP0_SR], b | ((0x5u | KUC) << 2));
          EXPECT_EQ(ctx.pc, bev ? 0xBFC00180u : 0x80000080u);
        } else {
          EXPECT_EQ(ctx.cop0[COP0_CAUSE], 0x80000300u);
          EXPECT_EQ(ctx.cop0[COP0_SR], sr);
          EXPECT_EQ(ctx.pc, 0x12345678u);
        }
      }
    }
  }
}

// interp_decodable is stricter than execution: SPECIAL funct 1 gives 0 here, although AluTable
// runs it as a no-op. In the other direction, words of coprocessors 1 and 3 (0x44000000,
// 0x4C000000) count as decodable.
TEST_F(Interp, DecodableTable) {
  struct {
    u32 word;
    int expect;
  } cases[] = {
      {0x00000000u, 1}, {0xFFFFFFFFu, 0}, {0xFFFFFFFDu, 0}, {r_type(0x01, 0, 0, 0), 0},
      {r_type(0x0C, 0, 0, 0), 1}, {i_type(0x01, 0, 17, 0), 1}, {i_type(0x01, 0, 2, 0), 0},
      {0xC0000000u, 1}, {0xE0000000u, 1}, {0x4C000000u, 1}, {0x44000000u, 1},
      {0xE8000000u, 1}, {0xEC000000u, 1}, {0x9C000000u, 0}, {0xB8000000u, 1},
      {0x50000000u, 0}, {0xF0000000u, 0}, {0xFC000000u, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(interp_decodable(c.word), c.expect) << std::hex << c.word;
}

TEST_F(Interp, LoadDelayInLowRamAndNotInGameCode) {
  guest_poke32(0x2000u, 0xABCD0001u);
  // Kernel area: the next instruction sees the old value, the one after the new.
  ctx.gpr[2] = 0x11u;
  ctx.gpr[8] = 0x2000u;
  // At a low pc the loaded value is held back as pending, so r2 still reads 0x11 after this step.
  // It reaches r2 only after the next instruction has read its operands.
  step(kLowPc, i_type(0x23, 8, 2, 0));           // lw r2, 0(r8)
  EXPECT_EQ(ctx.gpr[2], 0x11u);
  step(kLowPc + 4, r_type(0x21, 2, 0, 3));       // addu r3, r2, r0
  EXPECT_EQ(ctx.gpr[3], 0x11u);
  step(kLowPc + 8, r_type(0x21, 2, 0, 4));       // addu r4, r2, r0
  EXPECT_EQ(ctx.gpr[4], 0xABCD0001u);
  EXPECT_EQ(interp_load_delay_pending(), 0);
  // Game area: at once.
  SetUp();
  guest_poke32(0x2000u, 0xABCD0001u);
  ctx.gpr[2] = 0x11u;
  ctx.gpr[8] = 0x2000u;
  step(kPc, i_type(0x23, 8, 2, 0));
  step(kPc + 4, r_type(0x21, 2, 0, 3));
  EXPECT_EQ(ctx.gpr[3], 0xABCD0001u);
}

TEST_F(Interp, LwlLwrPairMergesInTheDelaySlot) {
  guest_poke32(0x2000u, 0x44332211u);
  guest_poke32(0x2004u, 0x88776655u);
  ctx.gpr[8] = 0x2000u;
  ctx.gpr[2] = 0xAABBCCDDu;
  step(kLowPc, i_type(0x22, 8, 2, 4));       // lwl r2, 4(r8): 0x2004 & 3 == 0
  // The LWR must merge into the pending value of the LWL, not into the register. From the old r2
  // the result would be 0xAA443322, with the wrong top byte.
  step(kLowPc + 4, i_type(0x26, 8, 2, 1));   // lwr r2, 1(r8)
  // The NOPs let the delay of the LWR itself run out before r2 is checked.
  step(kLowPc + 8, 0);                       // nop
  step(kLowPc + 12, 0);
  // lwl at offset 0 gives 0x55BBCCDD; lwr at 1 merges into that value.
  EXPECT_EQ(ctx.gpr[2], 0x55443322u);
}

TEST_F(Interp, LoadInTheDelaySlotOfALoad) {
  guest_poke32(0x2000u, 0x1111u);
  guest_poke32(0x2004u, 0x2222u);
  ctx.gpr[8] = 0x2000u;
  step(kLowPc, i_type(0x23, 8, 2, 0));       // lw r2
  // Only one load is pending at a time here, so the second load first lets the value of r2 land
  // and then takes its place.
  step(kLowPc + 4, i_type(0x23, 8, 3, 4));   // lw r3
  EXPECT_EQ(ctx.gpr[2], 0x1111u);            // written before r3 became pending
  EXPECT_NE(ctx.gpr[3], 0x2222u);
  step(kLowPc + 8, 0);
  step(kLowPc + 12, 0);
  EXPECT_EQ(ctx.gpr[3], 0x2222u);
}

TEST_F(Interp, LoadDelaySaveRestoreAndCommit) {
  guest_poke32(0x2000u, 0x77u);
  ctx.gpr[8] = 0x2000u;
  step(kLowPc, i_type(0x23, 8, 2, 0));
  interp_load_delay_state saved{};
  // Saving only copies the state, which is why the explicit clear follows before the restore is
  // tested.
  interp_load_delay_save(&saved);
  EXPECT_EQ(saved.active, 1);
  EXPECT_EQ(saved.reg, 2u);
  interp_load_delay_clear();
  EXPECT_EQ(interp_load_delay_pending(), 0);
  interp_load_delay_restore(&saved);
  // A null pointer must leave the pending load alone; the commit below still finds 0x77 for r2.
  interp_load_delay_restore(nullptr);
  interp_load_delay_commit(ctx.gpr);
  EXPECT_EQ(ctx.gpr[2], 0x77u);
  EXPECT_EQ(interp_load_delay_pending(), 0);
}

TEST_F(Interp, RamLoadChargesSevenThenFive) {
  // The mode lives outside the fixture, so the test sets it to -1 at its end rather than leave 1
  // behind for others.
  cpu_load_delay_mode = 1;
  ctx.gpr[8] = kData;
  const u64 t0 = clock_now();
  step(kPc, i_type(0x23, 8, 2, 0));
  EXPECT_EQ(clock_now() - t0, 1u + 7u);  // the step's cycle, then 7 for the load
  const u64 t1 = clock_now();
  step(kPc + 4, i_type(0x23, 8, 3, 4));
  EXPECT_EQ(clock_now() - t1, 1u + 5u);  // a load pending: 5
  cpu_load_delay_mode = -1;
}

TEST_F(Interp, SpeedRatioHalfChargesOneCycleForTwo) {
  // The ratio has 16 fractional bits, so 0x8000 is one half. The remainder of a charge is carried
  // in clock_ratio_fraction: two charges of half a cycle add up to 1, where dropping the remainder
  // would give 0.
  clock_ratio_q16 = 0x8000u;
  clock_ratio_fraction = 0;
  const u64 t0 = clock_now();
  interp_charge(1);
  interp_charge(1);
  EXPECT_EQ(clock_now() - t0, 1u);
  clock_ratio_q16 = CLOCK_RATIO_ONE;
}

TEST_F(Interp, EveryInstructionChargesItsStepAndSetsTheBitmapsWhileRecording) {
  // One bit stands for each instruction word, 32 to an entry: 0x10000 >> 2 is 0x4000, hence entry
  // 0x200, bit 0. The page bitmap has one bit per 4 KB, which puts this pc in entry 0, bit 16.
  const u32 w = (kPc & 0x1FFFFFFFu) >> 2;
  for (const bool on : {false, true}) {
    exec_evidence_clear();
    exec_evidence_set_enabled(on);
    // The cycle is charged whether recording is on or off; only the bitmaps depend on the switch.
    const u64 t0 = clock_now();
    step(kPc, r_type(0x01, 0, 0, 0));  // an unknown funct costs its cycle
    EXPECT_EQ(clock_now() - t0, 1u);
    EXPECT_EQ((interp_insn_bitmap[w >> 5] & (1u << (w & 31))) != 0, on);
    EXPECT_EQ((interp_page_bitmap[(kPc & 0x1FFFFFFFu) >> 17] & (1u << ((kPc >> 12) & 31))) != 0, on);
  }
  exec_evidence_set_enabled(false);
  exec_evidence_clear();
}

TEST_F(Interp, Cop0MovesAndRfe) {
  // The value 0x312 has bits outside the writable pair on purpose. Only 0x300 may arrive, so Cause
  // goes from 0x7C to 0x37C and the 0x12 is dropped.
  ctx.gpr[9] = 0x00000300u | 0x12u;
  ctx.cop0[COP0_CAUSE] = 0x7Cu;
  step(kPc, 0x40896800u);  // mtc0 r9, cause: only bits 8..9 taken
  EXPECT_EQ(ctx.cop0[COP0_CAUSE], 0x37Cu);
  // RFE pops the mode stack: bits 2 to 5 are copied to bits 0 to 3 while bits 4 and 5 stay. From
  // 0x3C this gives 0x3F.
  ctx.cop0[COP0_SR] = 0x3Cu;
  step(kPc, 0x42000010u);  // rfe
  EXPECT_EQ(ctx.cop0[COP0_SR], 0x3Fu);
  step(kPc, 0x400A6000u);  // mfc0 r10, sr
  EXPECT_EQ(ctx.gpr[10], 0x3Fu);
  EXPECT_EQ(ctx.ld_which, 10u);
  EXPECT_EQ(ctx.ld_absorb, 0u);
}

// The last two arguments are the return address and stack pointer that the caller expects. A
// mismatch returns 1 and raises exec_dispatch_reentry, with the address to resume at left in
// ctx.pc; the matching level returns 0 and resets both.
TEST_F(Interp, CheckReturnStartsAndFinishesTheBail) {
  ctx.gpr[29] = 0x801FFF00u;
  ctx.gpr[31] = 0x80010008u;
  EXPECT_EQ(interp_check_return(&ctx, 0x80010008u, 0x801FFF00u), 0);
  ctx.gpr[29] = 0x801FFF10u;  // one frame too many popped
  EXPECT_EQ(interp_check_return(&ctx, 0x80010008u, 0x801FFF00u), 1);
  EXPECT_EQ(exec_dispatch_reentry, 1);
  EXPECT_EQ(ctx.pc, 0x80010008u);
  // Another level keeps unwinding; the matching one clears the flag.
  EXPECT_EQ(interp_check_return(&ctx, 0x80012000u, 0x801FFF00u), 1);
  ctx.gpr[29] = 0x801FFF00u;
  EXPECT_EQ(interp_check_return(&ctx, 0x80010008u, 0x801FFF00u), 0);
  EXPECT_EQ(exec_dispatch_reentry, 0);
  EXPECT_EQ(ctx.pc, 0u);
}

// The environment is read once and remembered, so interp_forget_switches must follow every change
// or the old answer would come back. A limit of 10 is raised to the minimum of 64, and without the
// variable it is 700.
TEST_F(Interp, MixedStackSwitches) {
  setenv("PSX_MIXED_STACK_KB", "10", 1);
  interp_forget_switches();
  EXPECT_EQ(interp_mixed_stack_limit_kb(), 64u);
  unsetenv("PSX_MIXED_STACK_KB");
  interp_forget_switches();
  EXPECT_EQ(interp_mixed_stack_limit_kb(), 700u);
  setenv("PSX_MIXED_OWNER", "0", 1);
  interp_forget_switches();
  EXPECT_EQ(interp_mixed_owner_enabled(), 0);
  unsetenv("PSX_MIXED_OWNER");
  interp_forget_switches();
  EXPECT_EQ(interp_mixed_owner_enabled(), 1);
}

TEST_F(Interp, CodeWordsOutsideRamAndRomAreNeverExecuted) {
  guest_poke32(0x1000u, 0x24020005u);
  // 0xA0001000 is the uncached alias of RAM address 0x1000, so it reads the word poked above. The
  // hardware register address answers with all ones instead, whose opcode 0x3F is not decodable,
  // so such a pc is turned down.
  EXPECT_EQ(interp_read_code_word(0xA0001000u), 0x24020005u);
  EXPECT_EQ(interp_read_code_word(0x1F801000u), 0xFFFFFFFFu);
  EXPECT_EQ(interp_decodable(interp_read_code_word(0x1F801000u)), 0);
}

}  // namespace
