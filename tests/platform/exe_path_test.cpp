/*
 * Tests which path texts count as absolute, how the program's folder is found, and how relative
 * paths are joined to a base. The fallback cases pass their candidates in directly, while the
 * later ones ask the running test program for its real location.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/exe_path.h"

namespace fs = std::filesystem;

namespace {

TEST(ExePath, AbsoluteForms) {
  struct Case {
    const char* text;
    bool absolute;
  };
  // Drive and network forms count on this platform too. A drive needs a letter and a separator
  // after the colon, so "C:x" and "1:/x" fail; a network path needs exactly two leading
  // backslashes.
  const Case cases[] = {
      {"/usr/bin", true},     {"//server/share", true}, {"C:\\My Games", true}, {"c:/x", true},
      {"\\\\server\\x", true}, {"C:x", false},          {"C:", false},          {"\\x", false},
      {"\\\\\\x", false},      {"rel/a", false},        {"", false},            {"1:/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_is_absolute(c.text), c.absolute) << c.text;
}

TEST(ExePath, FolderFallbacks) {
  fs::path cwd = fs::current_path();
  // The first candidate that is neither null nor empty wins, and its parent folder is the result.
  EXPECT_EQ(path_exe_folder_from("/opt/tw/tarnwick", "/x/app.AppImage", "/y/z"), fs::path("/opt/tw"));
  EXPECT_EQ(path_exe_folder_from(nullptr, "/x/app.AppImage", "/y/z"), fs::path("/x"));
  EXPECT_EQ(path_exe_folder_from("", "sub/app.AppImage", "/y/z"), cwd / "sub");
  EXPECT_EQ(path_exe_folder_from(nullptr, "", "bin/tarnwick"), cwd / "bin");
  // A bare name has no folder part, so the current folder stands in for it.
  EXPECT_EQ(path_exe_folder_from(nullptr, nullptr, "tarnwick"), cwd);
  EXPECT_EQ(path_exe_folder_from(nullptr, nullptr, ""), fs::path("."));
  EXPECT_EQ(path_exe_folder_from(nullptr, nullptr, nullptr), fs::path("."));
}

TEST(ExePath, NextToExeIsThisProgramsFolder) {
  fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(path_next_to_exe(nullptr), self.parent_path());
  EXPECT_EQ(path_next_to_exe("/elsewhere/prog"), self.parent_path()) << "the OS path wins";
}

TEST(ExePath, ResolveAgainst) {
  EXPECT_EQ(path_resolve_against("/base", "/abs/f"), fs::path("/abs/f"));
  // std::filesystem on Linux sees this as a relative path, and a plain join would give
  // "/base/C:\g.toml".
  EXPECT_EQ(path_resolve_against("/base", "C:\\g.toml"), fs::path("C:\\g.toml"));
  EXPECT_EQ(path_resolve_against("/base", "sub/f"), fs::path("/base/sub/f"));
  EXPECT_EQ(path_resolve_against("rel", "f"), fs::current_path() / "rel" / "f");
  EXPECT_TRUE(exe_relative_path(nullptr, "").empty());
  EXPECT_EQ(exe_relative_path(nullptr, "bios/x.bin"), path_next_to_exe(nullptr) / "bios/x.bin");
}

}  // namespace
