// The instruction classes game.toml's pattern entries accept, checked on a
// table of words and against a Python model written from the field
// descriptions (mips_pattern_model.py) on seeded random words.
#include "config/mips_pattern.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The classes in the model's order.
bool (*const k_classes[])(u32) = {
    [](u32 w) { return mips_is_slt_or_sltu(w); },         [](u32 w) { return mips_is_slti_or_sltiu(w); },
    [](u32 w) { return mips_is_signed_slt(w); },          [](u32 w) { return mips_is_slti(w); },
    [](u32 w) { return mips_is_bne_reg_zero(w); },        [](u32 w) { return mips_is_addiu(w); },
    [](u32 w) { return mips_is_ori_or_lui(w); },          [](u32 w) { return mips_is_addiu_or_ori(w); },
    [](u32 w) { return mips_is_addi_or_addiu(w); },       [](u32 w) { return mips_is_small_load_from_zero(w); },
    [](u32 w) { return mips_is_signed_compare(w); },
};

std::string flags_of(u32 w, u32 reg) {
  std::string s;
  for (auto c : k_classes) s += c(w) ? '1' : '0';
  s += mips_alu_reads_reg(w, reg) ? '1' : '0';
  return s;
}

}  // namespace

TEST(MipsPattern, Fields) {
  const u32 w = 0x0085102Au;  // SLT $v0, $a0, $a1
  EXPECT_EQ(mips_opcode(w), 0u);
  EXPECT_EQ(mips_rs(w), 4u);
  EXPECT_EQ(mips_rt(w), 5u);
  EXPECT_EQ(mips_rd(w), 2u);
  EXPECT_EQ(mips_shamt(w), 0u);
  EXPECT_EQ(mips_funct(w), 0x2Au);
  EXPECT_EQ(mips_imm(0x2402FF60u), 0xFF60u);
  EXPECT_EQ(mips_simm(0x2402FF60u), -160);
}

TEST(MipsPattern, Table) {
  struct {
    u32 word;
    u32 reg;
    const char* flags;  // the model's order
  } rows[] = {
      {0x0085102Au, 4, "101000000011"},  // SLT $v0, $a0, $a1
      {0x0085106Au, 4, "100000000001"},  // SLT with shamt 1: not a cone compare
      {0x0085102Bu, 5, "100000000001"},  // SLTU
      {0x28820140u, 4, "010100000011"},  // SLTI $v0, $a0, 0x140
      {0x2C820140u, 4, "010000000001"},  // SLTIU
      {0x14800004u, 0, "000010000000"},  // BNE $a0, $zero
      {0x14000004u, 0, "000000000000"},  // BNE $zero, $zero
      {0x14850004u, 0, "000000000000"},  // BNE $a0, $a1
      {0x2402FF60u, 0, "000001011001"},  // ADDIU $v0, $zero, -160
      {0x24020100u, 0, "000001011101"},  // ADDIU $v0, $zero, 0x100
      {0x200203FFu, 0, "000000001101"},  // ADDI $v0, $zero, 1023
      {0x20020400u, 0, "000000001001"},  // ADDI $v0, $zero, 1024
      {0x3402013Fu, 0, "000000110001"},  // ORI $v0, $zero, 319
      {0x3C01FFFFu, 0, "000000100000"},  // LUI: not an ALU read
      {0x3802FF60u, 0, "000000000001"},  // XORI
      {0x00041080u, 4, "000000000001"},  // SLL $v0, $a0, 2 reads rt
      {0x00801080u, 4, "000000000000"},  // SLL with rs = reg only
      {0x00A41004u, 4, "000000000001"},  // SLLV reads rs or rt
      {0x00851018u, 4, "000000000000"},  // MULT
      {0x00851027u, 5, "000000000001"},  // NOR
      {0x00851028u, 5, "000000000000"},  // funct 0x28
  };
  for (auto& r : rows) EXPECT_EQ(flags_of(r.word, r.reg), r.flags) << std::hex << r.word;
}

TEST(MipsPattern, AgreesWithTheModel) {
  const std::string cmd = std::string("python3 ") + TW_SOURCE_DIR + "/tests/config/mips_pattern_model.py 20261219 20000";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[128];
  int lines = 0, mismatches = 0;
  while (fgets(line, sizeof line, pipe)) {
    unsigned word = 0, reg = 0;
    char flags[32] = {};
    ASSERT_EQ(sscanf(line, "%x %u %31s", &word, &reg, flags), 3) << line;
    ++lines;
    if (flags_of(word, reg) != flags && ++mismatches <= 10)
      ADD_FAILURE() << std::hex << word << " reg " << std::dec << reg << ": model " << flags << ", code "
                    << flags_of(word, reg);
  }
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(lines, 20000);
}
