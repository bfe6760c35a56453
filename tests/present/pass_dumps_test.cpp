// Dump arming takes folder names only inside the diagnostics folder.
#include <gtest/gtest.h>

#include <string>

#include "present/pass_dumps.h"
#include "tests/support/scratch_dir.h"

namespace {

// Names are judged by path component: ".." is refused alone and inside "a/../../etc", but "..x" is
// an ordinary name. Empty components, as in "a//b" or "a/", are refused as well.
TEST(PassDumps, OnlyRelativeNamesInsideTheDiagnosticsFolder) {
  const struct {
    const char* name;
    int ok;
  } cases[] = {{"pairs", 1},       {"run1/pairs", 1}, {"", 0},          {"/abs/x", 0},   {"..", 0},
               {"a/../../etc", 0}, {"a/./b", 0},      {"a//b", 0},      {"C:\\x", 0},    {"a\\b", 0},
               {"a/", 0},          {"..x", 1},        {nullptr, 0}};
  for (const auto& c : cases) EXPECT_EQ(pass_dump_name_ok(c.name), c.ok) << (c.name ? c.name : "null");
}

TEST(PassDumps, ArmingJoinsTheRootAndCapsStereoAtOneHundred) {
  // Its own working folder: the diagnostics folder is relative to it.
  tw_test::scratch_dir dir("pass_dumps", true);
  EXPECT_EQ(stereo_dump_arm("pairs", 250), 100);
  pass_dump_arming g{}, st{};
  pass_dump_state(&g, &st);
  EXPECT_EQ(std::string(st.folder), std::string(pass_dump_root()) + "/pairs");
  EXPECT_EQ(st.left, 100u);
  // A refused name also disarms: the 100 dumps armed before are gone and the folder is emptied,
  // rather than the old arming staying in force.
  EXPECT_EQ(stereo_dump_arm("../pairs", 5), 0);
  pass_dump_state(&g, &st);
  EXPECT_EQ(st.left, 0u);
  EXPECT_STREQ(st.folder, "");
  EXPECT_EQ(pass_dump_arm("slots", 3), 3);
  // Counts one dump off the arming made by `pass_dump_arm`, from 3 to 2.
  pass_dump_taken(0);
  pass_dump_state(&g, &st);
  EXPECT_EQ(g.left, 2u);
  EXPECT_EQ(pass_dump_arm("/abs", 3), 0);
}

}  // namespace
