// [[draw_distance.clamp]] of game.toml.
#include "config/game_config.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/config/game_toml_case.h"

using tw_test::game_toml_case;
using tw_test::refusal_row;

namespace {

// ADDIU $v0, $a0, 1 (rs = 4, rt = 2).
constexpr const char* k_addiu = "0x24820001";

// Builds one clamp entry. The defaults form a valid entry, so a row passes only what it wants to
// go wrong. address and expected are put in quotes, while reg and max are pasted in bare, so a
// caller can supply a number of any size or add quotes to produce a string.
std::string clamp(const char* address, const char* expected = k_addiu, const char* reg = "4",
                  const char* max = "1000") {
  return std::string("[[draw_distance.clamp]]\naddress = \"") + address + "\"\nexpected = \"" + expected +
         "\"\nreg = " + reg + "\nmax = " + max + "\n";
}

// The message for an instruction that does not read the register. The address is fixed, so rows
// using it must place their clamp at 0x80090000.
std::string alu(const char* expected, const char* reg) {
  return fmt::format("@: draw-distance clamp at 0x80090000: expected {} must be an ALU instruction that reads reg {}",
                     expected, reg);
}

}  // namespace

TEST(DrawDistance, EntriesAreStoredInFileOrder) {
  game_toml_case c;
  EXPECT_TRUE(c.load("").draw_distance_clamps.empty());
  EXPECT_TRUE(c.load("[draw_distance]\n").draw_distance_clamps.empty());
  // The higher address comes first, so sorting by address would be noticed. 0x0004F840 is SLL $ra,
  // $a0, 1, which reads register 4 through rt, and the two max values are the ends of the signed
  // 32-bit range.
  game_config cfg = c.load(clamp("0x80090004", k_addiu, "4", "-2147483648") +
                           clamp("0x80090000", "0x0004F840", "4", "2147483647"));
  ASSERT_EQ(cfg.draw_distance_clamps.size(), 2u);
  EXPECT_EQ(cfg.draw_distance_clamps[0].address, 0x80090004u);
  EXPECT_EQ(cfg.draw_distance_clamps[0].expected, 0x24820001u);
  EXPECT_EQ(cfg.draw_distance_clamps[0].reg, 4);
  // Written as a subtraction because 2147483648 does not fit in an int, so negating that literal
  // would not give an int expression.
  EXPECT_EQ(cfg.draw_distance_clamps[0].max, -2147483647 - 1);
  EXPECT_EQ(cfg.draw_distance_clamps[1].max, 2147483647);
}

TEST(DrawDistance, EdgeCases) {
  game_toml_case c;
  // Register fields decide most rows. 0x24820001 has rs = 4 and rt = 2, and ADDIU writes rt, so
  // reg 4 passes and reg 2 does not. 0x24020001 does read register 0, so that row fails on the
  // 1..31 range alone. 0xA0090000 duplicates 0x80090000 because both segments map the same
  // physical address, 0x00090000. That entry also has a wrong reg, max and instruction, which
  // proves that the duplicate check runs first.
  const refusal_row rows[] = {
      {clamp("0x80090000", "0x24020001", "0"), "@: draw-distance clamp at 0x80090000: reg must be 1..31"},
      {clamp("0x80090000", "0x27E20001", "31"), ""},
      {clamp("0x80090000", k_addiu, "32"), "@: draw-distance clamp at 0x80090000: reg must be 1..31"},
      {clamp("0x80090000", k_addiu, "-1"), "@: draw-distance clamp at 0x80090000: reg must be 1..31"},
      {clamp("0x80090000", k_addiu, "4", "2147483648"),
       "@: draw-distance clamp at 0x80090000: max is not a signed 32-bit value"},
      {clamp("0x80090000", k_addiu, "4", "-2147483649"),
       "@: draw-distance clamp at 0x80090000: max is not a signed 32-bit value"},
      {clamp("0x80090000", k_addiu, "2"), alu("0x24820001", "2")},  // ADDIU read through rs only
      {clamp("0x80090000", "0x00041080", "4"), ""},                  // SLL $v0, $a0, 2: rt = reg
      {clamp("0x80090000", "0x00801080", "4"), alu("0x00801080", "4")},  // SLL with rs = reg only
      {clamp("0x80090000", "0x00851021", "4"), ""},                  // ADDU, rs = reg
      {clamp("0x80090000", "0x00851021", "5"), ""},                  // ADDU, rt = reg
      {clamp("0x80090000", "0x00851021", "2"), alu("0x00851021", "2")},  // rd is not read
      {clamp("0x80090000", "0x00A41004", "4"), ""},                  // SLLV, rt = reg
      {clamp("0x80090000", "0x0085102B", "5"), ""},                  // SLTU
      {clamp("0x80090000", "0x3C840001", "4"), alu("0x3C840001", "4")},  // LUI whatever its registers
      {clamp("0x80090000", "0x00851018", "4"), alu("0x00851018", "4")},  // MULT
      {clamp("0x80090000", "0x00850001", "4"), alu("0x00850001", "4")},  // funct 0x01
      {clamp("0x80090000", "0x00851028", "4"), alu("0x00851028", "4")},  // funct 0x28
      {clamp("0x80090000", "0x8C820000", "4"), alu("0x8C820000", "4")},  // LW
      {clamp("0x80090002"), "@: draw-distance clamp address 0x80090002 is not instruction-aligned"},
      // Unaligned before duplicate; duplicate before reg, max and instruction.
      {clamp("0x80090000") + clamp("0x80090002"), "@: draw-distance clamp address 0x80090002 is not instruction-aligned"},
      {clamp("0x80090000") + clamp("0xA0090000", "0x3C000000", "0", "99999999999"),
       "@: duplicate draw-distance clamp address 0xA0090000"},
      {clamp("nope"), "config field 'draw_distance.clamp.address': expected hex string, got 'nope' (stoul: no conversion)"},
  };
  tw_test::expect_refusals(c, rows);
  // The entry has no max. The missing key surfaces as the TOML library's own exception, so this
  // and the two checks below test the exception type and not a message.
  EXPECT_THROW(c.load("[[draw_distance.clamp]]\naddress = \"0x80090000\"\nexpected = \"0x24820001\"\nreg = 4\n"),
               std::out_of_range);
  EXPECT_THROW(c.load(clamp("0x80090000", k_addiu, "\"4\"")), toml::type_error);
  EXPECT_THROW(c.load("[draw_distance]\nclamp = 3\n"), toml::type_error);
}

// The clamps are read after every other section: a refused [widescreen] key
// is reported even when a clamp is wrong too.
TEST(DrawDistance, ReadLast) {
  game_toml_case c;
  // The clamp stands first in the text and is misaligned, yet the [widescreen] error is the one
  // reported: the order is the loader's, not the file's.
  EXPECT_EQ(c.refusal(clamp("0x80090002") + "[widescreen]\nauto_ui_size = \"x\"\n"),
            c.file() + ": [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"x\"");
}
