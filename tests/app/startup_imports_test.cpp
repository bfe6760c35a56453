// The per-user imports folder at start-up: it is made and required only when
// a selected package has media to prepare. With a cache folder that cannot
// be used (HOME unwritable, HOME a file, XDG_CACHE_HOME a file), the demo
// runs to its end when nothing is installed and when a package is installed
// but not selected; with a selected package that prepares media the run is
// refused with a line naming the folder and the reason.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

const char* const k_demo_game = TW_BINARY_DIR "/guest/demo/game.toml";
const char* const k_demo_cue = TW_BINARY_DIR "/guest/demo/disc/demo.cue";

// A package of the demo whose one (implicit) feature has media to prepare.
const char* const k_manifest =
    "format_version = 9\nid = \"tarnwick.imports-test\"\nversion = \"1.0.0\"\nname = \"Imports test\"\n"
    "prepare = \"tarnwick.imports-test\"\n[[target]]\ngame_id = \"TARNWICK_DEMO\"\n";

class StartupImports : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    fs::create_directory(dir_ / "bios");
    fs::copy_file(TW_BINARY_DIR "/bios/openbios.bin", dir_ / "bios" / "openbios.bin");
    for (const char* name : {"HOME", "XDG_CACHE_HOME", "LOCALAPPDATA"}) {
      const char* v = std::getenv(name);
      saved_.push_back({name, v != nullptr, v != nullptr ? v : ""});
    }
    unsetenv("LOCALAPPDATA");
  }
  void TearDown() override {
    for (const auto& s : saved_) {
      if (s.had) setenv(s.name.c_str(), s.value.c_str(), 1);
      else unsetenv(s.name.c_str());
    }
    chmod((root_ / "home").c_str(), 0700);
    Program::TearDown();
  }
  struct saved_env {
    std::string name;
    bool had;
    std::string value;
  };
  std::vector<saved_env> saved_;
};

TEST_F(StartupImports, UnusableCacheStopsOnlyASelectionThatPreparesMedia) {
  if (!fs::exists(k_demo_cue)) GTEST_SKIP() << "no demo disc in this build";
  // A home this user cannot write: permissions do not hold for root, so a
  // root run takes a folder of the kernel's, where no one may make one.
  const fs::path home = root_ / "home";
  fs::create_directory(home);
  chmod(home.c_str(), 0500);
  const fs::path unwritable = access(home.c_str(), W_OK) == 0 ? fs::path("/sys") : home;
  const fs::path file = root_ / "a_file";
  write("../a_file", "not a folder");

  struct cache_case {
    const char* name;
    fs::path home;        // HOME
    fs::path xdg;         // XDG_CACHE_HOME, empty: unset
    fs::path base;        // where the imports folder would go
  };
  const std::vector<cache_case> caches = {
      {"HOME unwritable", unwritable, {}, unwritable / ".cache"},
      {"HOME a file", file, {}, file / ".cache"},
      {"XDG_CACHE_HOME a file", home, file, file},
  };
  enum mods_case { nothing_installed, installed_not_selected, selected_with_media };
  for (const cache_case& c : caches) {
    for (mods_case m : {nothing_installed, installed_not_selected, selected_with_media}) {
      SCOPED_TRACE(std::string(c.name) + ", mods case " + std::to_string(m));
      fs::remove_all(dir_ / "mods");
      if (m != nothing_installed) {
        fs::create_directories(dir_ / "mods/installed/tarnwick.imports-test/1.0.0");
        write("mods/installed/tarnwick.imports-test/1.0.0/manifest.toml", k_manifest);
      }
      if (m == selected_with_media)
        write("mods/state.toml", "format_version = 2\n\n[[package]]\nid = \"tarnwick.imports-test\"\n"
                                 "version = \"1.0.0\"\nenabled = true\n");
      setenv("HOME", c.home.c_str(), 1);
      if (c.xdg.empty()) unsetenv("XDG_CACHE_HOME");
      else setenv("XDG_CACHE_HOME", c.xdg.c_str(), 1);
      run_result r = run({"--headless", "--game", k_demo_game, "--disc", k_demo_cue}, {}, 60000);
      const fs::path imports = c.base / "tarnwick" / "imports";
      if (m != selected_with_media) {
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_NE(r.err.find("tty: demo: 12/12 checks passed"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("imports folder"), std::string::npos) << r.err;
        continue;
      }
      EXPECT_EQ(r.code, 1) << r.out << r.err;
      const std::string line = "tarnwick: cannot launch with selected mods: cannot use the imports folder " +
                               imports.string() + ": cannot make " + c.base.string() + ": ";
      const size_t at = r.err.find(line);
      ASSERT_NE(at, std::string::npos) << line << "\n" << r.err;
      const std::string reason = r.err.substr(at + line.size(), r.err.find('\n', at) - at - line.size());
      EXPECT_FALSE(reason.empty()) << r.err;
      EXPECT_EQ(r.err.find("checks passed"), std::string::npos) << "the game is not launched";
    }
  }
}

}  // namespace
