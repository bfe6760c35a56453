/*
 * Runs the command-line parser on made-up argument lists and checks the choices, the netplay
 * settings, the global start-up flags and the text it reports. The fixture's parse builds an argv,
 * resets the results and captures the error stream, so one test can parse several times. Path
 * values get the most attention: words split at spaces are joined again when a file of that name
 * exists, so those tests create files in the working folder first. The chosen paths are bare
 * pointers, which is why the parser's context lives as long as the fixture.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "tests/support/scratch_dir.h"
#include "config/startup_flags.h"
#include "state/netplay_config.h"
#include "tests/support/env_switch_set.h"

namespace fs = std::filesystem;

namespace {

// Runs the parser over `args` (program name added) in a fresh working folder
// holding `files`; keeps the results for the checks.
class Cli : public ::testing::Test {
 protected:
  // Keeps a PSX_HEADLESS set in the shell that started the tests from influencing them.
  void SetUp() override { switch_unsetenv("PSX_HEADLESS"); }
  // These flags are globals and would otherwise carry over into later tests of the same process.
  void TearDown() override {
    startup_headless = startup_headless_opengl = startup_hidden_window = false;
  }
  // Only the file's existence matters to the join, not its one byte of content.
  void touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
  void parse(std::vector<std::string> args) {
    args_ = std::move(args);
    args_.insert(args_.begin(), "tarnwick");
    // argv_ points into the strings of args_, so it is filled only after the program name has been
    // inserted; the insertion moves the strings and would leave earlier pointers dangling. The
    // final null follows the argv convention and is not counted in the argc passed below.
    argv_.clear();
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    choices_ = startup_choices{};
    net_config_defaults(&net_);
    startup_headless = startup_headless_opengl = startup_hidden_window = false;
    cli_context_init(&ctx_, static_cast<int>(args_.size()), argv_.data());
    // Makes the buffer an empty string even if the parser prints nothing.
    err_buf_[0] = '\0';
    std::FILE* err = fmemopen(err_buf_, sizeof err_buf_, "w");
    cli_parse(&ctx_, &choices_, &net_, err);
    // Closing flushes the stream into err_buf_ and ends the text with a null byte, so the buffer
    // is compared only after this.
    std::fclose(err);
  }
  // Shows a null pointer as "(none)", since building a std::string from null is undefined. It also
  // keeps an unset value distinct from an empty one.
  static std::string s(const char* p) { return p ? p : "(none)"; }

  tw_test::scratch_dir scratch_{"cli", true};
  const fs::path& dir_ = scratch_.path();
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  // Owns the path strings that choices_ points to, so it has to outlive the checks made after
  // parse returns.
  cli_context ctx_;
  startup_choices choices_;
  netplay_config net_;
  char err_buf_[1024];
};

TEST_F(Cli, Defaults) {
  parse({});
  EXPECT_STREQ(choices_.bios_path, "bios/OpenBIOS.BIN");
  EXPECT_FALSE(choices_.bios_chosen);
  EXPECT_EQ(choices_.game_path, nullptr);
  // -1 means that no renderer was chosen; 0 is already a real choice, software.
  EXPECT_EQ(choices_.renderer, -1);
  EXPECT_EQ(net_.enable, 0);
}

TEST_F(Cli, SplitPathJoinedWhenItExists) {
  // On POSIX a backslash is an ordinary character, so this creates a single file in the working
  // folder, not a folder with a file in it.
  touch("C:\\My Games\\g.toml");
  parse({"--game", "C:\\My", "Games\\g.toml", "--headless"});
  EXPECT_EQ(s(choices_.game_path), "C:\\My Games\\g.toml");
  EXPECT_TRUE(startup_headless) << "--headless after the joined value is still read";
  EXPECT_FALSE(choices_.bios_chosen);
  EXPECT_STREQ(err_buf_, "");
}

TEST_F(Cli, PathValueTable) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> args;
    std::string disc;
    std::string bios;  // BIOS path after parsing
    bool reported;     // the "ignoring unexpected positional argument" line
  };
  const Case cases[] = {
      // Only 'a.cue' exists: 'extra' is left to the option loop (the BIOS path).
      {{"a.cue"}, {"--disc", "a.cue", "extra"}, "a.cue", "extra", false},
      // 'x y' exists, 'x' does not.
      {{"x y"}, {"--disc", "x", "y"}, "x y", "bios/OpenBIOS.BIN", false},
      // The longest existing join wins.
      {{"x y", "x y z"}, {"--disc", "x", "y", "z"}, "x y z", "bios/OpenBIOS.BIN", false},
      // Nothing exists: the first argument alone.
      {{}, {"--disc", "p", "q"}, "p", "q", false},
      // The value never swallows a "--" argument, but may itself begin with one.
      {{}, {"--disc", "--renderer", "software"}, "--renderer", "software", false},
      {{"--odd"}, {"--disc", "--odd"}, "--odd", "bios/OpenBIOS.BIN", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case in a fresh working folder of its own.
    fs::path sub = dir_ / std::to_string(n++);
    fs::create_directory(sub);
    // Relative names are looked up in the working folder. With one folder for all rows, a file
    // made for one row could make a join succeed in another.
    fs::current_path(sub);
    for (const std::string& f : c.files) std::ofstream(sub / f) << "x";
    parse(c.args);
    EXPECT_EQ(s(choices_.disc_path), c.disc) << c.args[1];
    // In the third row "x", "x y" and "x y z" are candidates and the last two exist; the longest
    // takes all three words, so none is left over and the BIOS path keeps its default. In the
    // fourth no candidate exists, so "p" is the disc and "q" becomes the BIOS path.
    EXPECT_EQ(s(choices_.bios_path), c.bios) << c.args[1];
    EXPECT_EQ(std::string(err_buf_).empty(), !c.reported) << c.args[1];
  }
}

TEST_F(Cli, DiscValueStopsBeforeOption) {
  touch("g");
  parse({"--disc", "g", "--renderer", "opengl"});
  EXPECT_EQ(s(choices_.disc_path), "g");
  EXPECT_EQ(choices_.renderer, 1);
}

TEST_F(Cli, BiosJoinFallsBackAndReportsTheRest) {
  touch("My BIOS.bin");
  parse({"--bios", "My", "BIOS.bin"});
  EXPECT_EQ(s(choices_.bios_path), "My BIOS.bin");
  EXPECT_TRUE(choices_.bios_chosen);
  EXPECT_STREQ(err_buf_, "");
  // No file "Your BIOS.bin" exists, so only "Your" is taken. "BIOS.bin" then arrives as a bare
  // argument after a BIOS has been chosen, and is reported instead of replacing it.
  parse({"--bios", "Your", "BIOS.bin"});
  EXPECT_EQ(s(choices_.bios_path), "Your");
  EXPECT_STREQ(err_buf_,
               "tarnwick: ignoring unexpected positional argument after BIOS selection: BIOS.bin\n");
}

TEST_F(Cli, BareArguments) {
  parse({"first.bin", "second.bin"});
  EXPECT_EQ(s(choices_.bios_path), "first.bin");
  EXPECT_TRUE(choices_.bios_chosen);
  EXPECT_STREQ(err_buf_,
               "tarnwick: ignoring unexpected positional argument after BIOS selection: second.bin\n");
  // An explicit --bios replaces an earlier bare argument silently; only a further bare argument is
  // reported.
  parse({"bare.bin", "--bios", "other.bin"});
  EXPECT_EQ(s(choices_.bios_path), "other.bin");
  EXPECT_STREQ(err_buf_, "");
  parse({""});
  EXPECT_EQ(s(choices_.bios_path), "") << "an empty argument is a bare argument";
}

// Names are case-sensitive. A refused value leaves the earlier choice alone, so "vulkan" then
// "metal" keeps 2 and remembers "metal"; a valid value afterwards clears the refusal, as "bogus"
// then "software" shows.
TEST_F(Cli, RendererValues) {
  struct Case {
    std::vector<std::string> args;
    int renderer;
    const char* refused;  // the value start-up names as not understood
  };
  const Case cases[] = {
      {{"--renderer", "software"}, 0, nullptr},
      {{"--renderer", "opengl"}, 1, nullptr},
      {{"--renderer", "vulkan"}, 2, nullptr},
      {{"--renderer", "OpenGL"}, -1, "OpenGL"},
      {{"--renderer", "vulkan", "--renderer", "metal"}, 2, "metal"},
      {{"--renderer", "bogus", "--renderer", "software"}, 0, nullptr},
      {{"--renderer"}, -1, nullptr},
  };
  for (const auto& c : cases) {
    parse(c.args);
    EXPECT_EQ(choices_.renderer, c.renderer) << c.args.back();
    EXPECT_EQ(s(choices_.renderer_refused), s(c.refused)) << c.args.back();
    EXPECT_FALSE(choices_.bios_chosen) << "the value is consumed";
    EXPECT_STREQ(err_buf_, "") << "the line comes at start-up, with the renderer the run uses";
  }
}

TEST_F(Cli, FlagsAndSkippedValues) {
  parse({"--headless-opengl", "--hidden-window", "--debug-port", "9000", "--netplay-query", "q",
         "--launcher", "--no-launcher", "-x", "--unknown", "--window-title", "My Title"});
  EXPECT_TRUE(startup_headless);
  EXPECT_TRUE(startup_headless_opengl);
  EXPECT_TRUE(startup_hidden_window);
  // Shows that "9000" and "q" were consumed with their options: a value left behind would have
  // been taken as the BIOS path. The unknown "-x" and "--unknown" are not bare arguments either.
  EXPECT_FALSE(choices_.bios_chosen);
  EXPECT_EQ(s(choices_.window_title), "My Title");
  // --netplay-query alone does not turn netplay on.
  EXPECT_EQ(net_.enable, 0);
}

TEST_F(Cli, NetplayOptions) {
  const std::string long_bind(70, 'b');
  // 4294967295 is the largest 32-bit unsigned value and would not fit a signed 32-bit parse. The
  // peer comes after the refused bind address, to show that parsing goes on.
  parse({"--net-slot", "1", "--net-input-player", "0", "--net-delay", "x4", "--net-session-id",
         "4294967295", "--net-bind", long_bind, "--net-peer", "10.0.0.2:7777"});
  // No --netplay was given; the --net options with values switch it on themselves.
  EXPECT_EQ(net_.enable, 1);
  EXPECT_EQ(net_.slot, 1);
  EXPECT_EQ(net_.input_player, 0);
  EXPECT_EQ(net_.delay, 0) << "text without digits gives 0";
  EXPECT_EQ(net_.session_id, 4294967295u);
  // An over-long address is refused, not cut: the default stays and start-up
  // will refuse the session.
  EXPECT_STREQ(net_.bind, "0.0.0.0:7777");
  EXPECT_EQ(net_.address_refused, 1);
  EXPECT_STREQ(net_.peer, "10.0.0.2:7777");
  parse({"--net-slot"});
  EXPECT_EQ(net_.enable, 0) << "a value option at the end has no effect";
  parse({"--netplay"});
  EXPECT_EQ(net_.enable, 1);
}

TEST_F(Cli, HeadlessEnvironment) {
  struct Case {
    const char* value;  // null = unset
    bool headless;
  };
  // Empty text and text made up of zeros leave the flag off; the other values turn it on,
  // including the word "false".
  const Case cases[] = {{nullptr, false}, {"0", false}, {"", false}, {"00", false},
                        {"false", true},  {"1", true},  {"yes", true}};
  for (const auto& c : cases) {
    // Cleared for each row because the call can only set the flag, so a true from one row would
    // hide a false expected in the next.
    startup_headless = false;
    if (c.value)
      switch_setenv("PSX_HEADLESS", c.value, 1);
    else
      switch_unsetenv("PSX_HEADLESS");
    cli_apply_headless_env();
    EXPECT_EQ(startup_headless, c.headless) << (c.value ? c.value : "(unset)");
  }
  switch_unsetenv("PSX_HEADLESS");
  startup_headless = true;
  cli_apply_headless_env();
  EXPECT_TRUE(startup_headless) << "nothing switches headless off";
}

TEST_F(Cli, PathValuesStayValid) {
  touch("a b");
  parse({"--disc", "a", "b", "--game", "g", "--memcard-dir", "m", "--bios", "x"});
  EXPECT_EQ(ctx_.values.size(), 4u);
  EXPECT_LE(ctx_.values.size(), ctx_.values.capacity());
  EXPECT_EQ(s(choices_.disc_path), "a b");
  EXPECT_EQ(s(choices_.game_path), "g");
  EXPECT_EQ(s(choices_.memcard_dir), "m");
  // disc_path was the first of four stored values. If storing the later ones had moved the
  // strings, the pointer would be stale; a text as short as "a b" usually lives inside the string
  // object itself, so it would show such a move.
  EXPECT_EQ(choices_.disc_path, ctx_.values[0].c_str()) << "values point into the context";
}

}  // namespace
