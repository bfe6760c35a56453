/*
 * Tests how switch text becomes a flag or a number, and that a flag is read from the environment
 * once and kept until forgotten. The variables used here lie outside the PSX_ names, and each test
 * sets or unsets its own before the first read.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/env.h"

namespace {

TEST(EnvTests, BooleanOnTests) {
  struct Case {
    const char* value;  // null = unset
    bool unless_zero;
    bool if_one;
  };
  // The expected results follow the first character: "01" counts as zero and "10" as one, while "
  // 1" starts with a space and so is on unless zero but not on if one.
  const Case cases[] = {
      {nullptr, true, false}, {"", true, false},    {"0", false, false}, {"1", true, true},
      {"01", false, false},   {"10", true, true},   {"yes", true, false}, {"false", true, false},
      {" 1", true, false},
  };
  for (const auto& c : cases) {
    const char* shown = c.value ? c.value : "(unset)";
    EXPECT_EQ(env_test_on_unless_zero(c.value), c.unless_zero) << shown;
    EXPECT_EQ(env_test_on_if_one(c.value), c.if_one) << shown;
  }
}

TEST(EnvFlag, ReadOnceAndCached) {
  setenv("TW_TEST_FLAG", "1", 1);
  env_flag flag{"TW_TEST_FLAG", env_on_test::on_if_one};
  EXPECT_TRUE(env_flag_on(&flag));
  setenv("TW_TEST_FLAG", "0", 1);
  EXPECT_TRUE(env_flag_on(&flag)) << "later changes are not seen";
  env_flag_forget(&flag);
  EXPECT_FALSE(env_flag_on(&flag));
  unsetenv("TW_TEST_FLAG");
}

TEST(EnvFlag, DefaultOnSwitchUnset) {
  unsetenv("TW_TEST_FLAG_UNSET");
  env_flag flag{"TW_TEST_FLAG_UNSET", env_on_test::on_unless_zero};
  EXPECT_TRUE(env_flag_on(&flag));
}

TEST(EnvNumber, ParsesWholeValuesOnly) {
  struct Case {
    const char* value;
    int base;
    bool present;
    std::int64_t result;
  };
  // Base 0 lets the prefix choose, so "0x1000" gives 4096; in base 10 the same text is not wholly
  // a number and yields the fallback 42, as does a value too large for 64 bits.
  const Case cases[] = {
      {nullptr, 10, false, 42}, {"", 10, false, 42},    {"17", 10, true, 17},
      {"-3", 10, true, -3},     {"12x", 10, false, 42}, {"0x1000", 0, true, 4096},
      {"0x1000", 10, false, 42}, {"99999999999999999999", 10, false, 42},
  };
  for (const auto& c : cases) {
    if (c.value)
      setenv("TW_TEST_NUM", c.value, 1);
    else
      unsetenv("TW_TEST_NUM");
    env_number num{"TW_TEST_NUM", 42, c.base};
    EXPECT_EQ(env_number_present(&num), c.present) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(env_number_get(&num), c.result) << (c.value ? c.value : "(unset)");
  }
  unsetenv("TW_TEST_NUM");
}

}  // namespace
