/*
 * Checks the table of PSX_ switches and the values read through it. The first test walks the rows
 * and their lookup; the others change the process environment, then see whether a read gives the
 * kept value or a fresh one. A change to a table switch shows only after a forget or a reread, so
 * the tests that set one end by unsetting it and rereading, which keeps its value from reaching
 * the next test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/env.h"
#include "platform/env_switches.h"

namespace {

// Switches nothing in this test program reads on its own.
constexpr const char* k_text = "PSX_FN_FILTER";
constexpr const char* k_number = "PSX_CYC_WATCH_N";

TEST(EnvSwitchTable, SortedUniqueAndComplete) {
  const auto rows = env_switch_table();
  ASSERT_GT(rows.size(), 100u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const env_switch_row& r = rows[i];
    EXPECT_EQ(std::strncmp(r.name, "PSX_", 4), 0) << r.name;
    EXPECT_NE(r.fallback[0], '\0') << r.name << ": every row says what holds when unset";
    EXPECT_NE(r.meaning[0], '\0') << r.name;
    EXPECT_EQ(std::strchr(r.meaning, '\n'), nullptr) << r.name << ": one line of meaning";
    ASSERT_NE(r.detail, nullptr) << r.name << ": a row without a detail has an empty one";
    EXPECT_EQ(std::strchr(r.detail, '\n'), nullptr) << r.name;
    // Strictly less covers both order and uniqueness: two rows of the same name would fail here.
    if (i > 0) EXPECT_LT(std::string_view(rows[i - 1].name), std::string_view(r.name));
    // Compares addresses, so the lookup must return the row inside the table and not a copy of it.
    EXPECT_EQ(env_switch_find(r.name), &r);
  }
  EXPECT_EQ(env_switch_find("PSX_NO_SUCH_SWITCH"), nullptr);
  EXPECT_EQ(env_switch_find(""), nullptr);
  EXPECT_EQ(env_switch_find(nullptr), nullptr);
  EXPECT_STREQ(env_kind_name(env_switch_find("PSX_ICACHE")->kind), "flag");
  EXPECT_STREQ(env_kind_name(env_switch_find("PSX_FIBER_STACK_KB")->kind), "number");
  EXPECT_STREQ(env_kind_name(env_switch_find("PSX_LANG")->kind), "text");
}

TEST(EnvSwitchValue, ReadOnceAndKeptUntilForgotten) {
  setenv(k_text, "first", 1);
  env_switch_forget(k_text);
  const char* v = env_switch_value(k_text);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "first");
  setenv(k_text, "second", 1);
  EXPECT_STREQ(env_switch_value(k_text), "first") << "later changes are not seen";
  env_switch_forget(k_text);
  EXPECT_STREQ(env_switch_value(k_text), "second");
  EXPECT_STREQ(v, "first") << "a value handed out stays valid after a re-read";
  const char* second = env_switch_value(k_text);
  env_switch_forget(k_text);
  // Pointers are compared here, not text: with "second" still in the environment, the re-read must
  // return the very same copy.
  EXPECT_EQ(env_switch_value(k_text), second) << "re-reading an unchanged value keeps its copy";
  unsetenv(k_text);
  env_switches_reread();
  EXPECT_EQ(env_switch_value(k_text), nullptr) << "an unset switch reads as null";
  setenv(k_text, "", 1);
  // The null read just above counts as an answer already given, so setting the variable does not
  // show until the next reread.
  EXPECT_EQ(env_switch_value(k_text), nullptr) << "the unset state is kept too";
  env_switches_reread();
  ASSERT_NE(env_switch_value(k_text), nullptr);
  EXPECT_STREQ(env_switch_value(k_text), "") << "an empty value is not an unset one";
  unsetenv(k_text);
  env_switches_reread();
}

TEST(EnvSwitchValue, ForgettingOneKeepsTheOthers) {
  setenv(k_text, "a", 1);
  setenv(k_number, "5", 1);
  env_switches_reread();
  // These two reads must come before the changes below: they make the table keep "5", which is
  // what lets the later check tell a kept value from a fresh "6".
  EXPECT_STREQ(env_switch_value(k_text), "a");
  EXPECT_STREQ(env_switch_value(k_number), "5");
  setenv(k_text, "b", 1);
  setenv(k_number, "6", 1);
  env_switch_forget(k_text);
  env_switch_forget("PSX_NO_SUCH_SWITCH");  // no effect
  env_switch_forget("TW_TEST_NOT_A_SWITCH");
  EXPECT_STREQ(env_switch_value(k_text), "b");
  EXPECT_STREQ(env_switch_value(k_number), "5");
  unsetenv(k_text);
  unsetenv(k_number);
  env_switches_reread();
}

TEST(EnvSwitchValue, OtherNamesAreReadAsTheyAre) {
  setenv("TW_TEST_NOT_A_SWITCH", "1", 1);
  EXPECT_STREQ(env_switch_value("TW_TEST_NOT_A_SWITCH"), "1");
  setenv("TW_TEST_NOT_A_SWITCH", "2", 1);
  EXPECT_STREQ(env_switch_value("TW_TEST_NOT_A_SWITCH"), "2") << "no switch of the table: not kept";
  unsetenv("TW_TEST_NOT_A_SWITCH");
  EXPECT_EQ(env_switch_value("TW_TEST_NOT_A_SWITCH"), nullptr);
}

TEST(EnvSwitchValueDeathTest, APsxNameTheTableLacksStopsTheProcess) {
  // The statement runs in a child process, so the test program itself lives on. The same name only
  // gives null from env_switch_find; asking for its value is what ends the process.
  EXPECT_DEATH(env_switch_value("PSX_NO_SUCH_SWITCH"), "PSX_NO_SUCH_SWITCH is not in the switch table");
}

// The cached flag and number of platform/env.h read through the table:
// forgetting one reads the environment again.
TEST(EnvSwitchValue, FlagAndNumberForgetReachTheTable) {
  env_number num{k_number, 7};
  setenv(k_number, "11", 1);
  env_number_forget(&num);
  EXPECT_EQ(env_number_get(&num), 11);
  setenv(k_number, "12", 1);
  EXPECT_EQ(env_number_get(&num), 11);
  EXPECT_STREQ(env_switch_value(k_number), "11");
  // One call has to clear two layers. If only the number's own cache were dropped, the next get
  // would parse the table's kept "11" again instead of 12.
  env_number_forget(&num);
  EXPECT_EQ(env_number_get(&num), 12);
  EXPECT_STREQ(env_switch_value(k_number), "12");

  env_flag flag{k_text, env_on_test::on_if_one};
  setenv(k_text, "1", 1);
  env_flag_forget(&flag);
  EXPECT_TRUE(env_flag_on(&flag));
  setenv(k_text, "0", 1);
  env_flag_forget(&flag);
  EXPECT_FALSE(env_flag_on(&flag));
  unsetenv(k_text);
  unsetenv(k_number);
  env_switches_reread();
}

}  // namespace
