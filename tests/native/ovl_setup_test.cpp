// The native code set-up: where the capture store goes (environment first,
// then ".tarnwick.env"/".env" in the project root and ".tarnwick.env" beside
// the executable, never a folder above it), the block list message, the
// toolchain discovery, the backend and the autocompile command (an argument
// vector), the environment switches and the command length limit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "native/ovl_capture_settings.h"
#include "native/ovl_setup.h"
#include "shard_kit.h"
#include "tests/support/env_switch_set.h"

namespace {

// Runs ovl_setup_run on a temporary project folder and executable folder, then compares the
// returned fields and log lines with exact expected text. A test shapes a run in three ways:
// through the fields of `in`, through environment switches, and through files written under `root`
// or `exe`. The capture settings and native state live outside the result, so the fixture resets
// them around a test, and table tests call SetUp again for each row. The variables listed here are
// unset at the same points, because a value inherited from the calling shell would override the
// inputs a test sets.
const char* const k_env[] = {"PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_CAPTURE_ROOT", "PSX_OVERLAY_BACKEND",
                             "PSX_OVERLAY_AUTOCOMPILE_CMD", "PSX_OVERLAY_AUTOCOMPILE_OFF",
                             "PSX_OVERLAY_AUTOCOMPILE_CWD"};

// Compares whole lines, so expected text must match to the last character, including a leading
// "!".
bool has_line(const ovl_setup_result& r, const std::string& line) {
  for (const std::string& l : r.log)
    if (l == line) return true;
  return false;
}

// Where the first log line starting with `prefix` is; the log's size when
// there is none.
std::size_t line_index(const ovl_setup_result& r, const std::string& prefix) {
  // rfind with position 0 can match only at the start of the line, which makes this a prefix test.
  // Callers assert that a line is absent by comparing the result with log.size().
  for (std::size_t i = 0; i < r.log.size(); ++i)
    if (r.log[i].rfind(prefix, 0) == 0) return i;
  return r.log.size();
}

class ovl_setup : public ::testing::Test {
 protected:
  shard_kit::cache_tree tree;
  std::string root, exe, up;
  // SetUp assigns just four of these fields. Others, such as block_list, backend_wish or
  // history_on, keep their values when a test calls SetUp again, so a later run in the same test
  // has to set them anew if it needs something else.
  ovl_setup_inputs in;
  // Also called by hand between rows, so it must bear repetition: the mkdir calls then fail on
  // folders that exist, which is ignored. It resets state but deletes no files; what an earlier
  // row wrote under the temporary folder is still there.
  void SetUp() override {
    for (const char* k : k_env) switch_unsetenv(k);
    shard_kit::reset_all();
    ovl_capture_settings_reset();
    std::string s = tree.dir.path().string();
    root = s + "/project";
    up = s + "/up";
    exe = up + "/bin";
    mkdir(root.c_str(), 0700);
    // `up` has to come before `exe`, since mkdir creates one level only.
    mkdir(up.c_str(), 0700);
    mkdir(exe.c_str(), 0700);
    in.exe_dir = exe;
    in.project_root = root;
    in.game_id = "SLUS_000.01";
    in.cache_root = tree.root();
    tree.make_dirs(tree.root());
  }
  // Table rows may call this before the framework does, so it runs twice in a row without harm.
  void TearDown() override {
    for (const char* k : k_env) switch_unsetenv(k);
    shard_kit::reset_all();
    ovl_capture_settings_reset();
  }
  // Lays out a toolchain folder beside the executable. The python3 file is empty, yet the set-up
  // reports the interpreter as present. An empty compiler_txt writes no compiler.txt at all.
  void toolchain(bool python, const std::string& compiler_txt) {
    std::string t = exe + "/overlay_toolchain";
    mkdir(t.c_str(), 0700);
    if (python) {
      mkdir((t + "/python").c_str(), 0700);
      shard_kit::write_text(t + "/python/python3", "");
    }
    if (!compiler_txt.empty()) shard_kit::write_text(t + "/compiler.txt", compiler_txt);
  }
};

TEST_F(ovl_setup, capture_store_location_table) {
  struct row {
    const char* name;
    const char* env_file;      // file name under the project root ("" none)
    const char* file_text;
    const char* env_captures;  // the real environment (null unset)
    // "EXE" is a marker for the default file beside the executable; the other values are appended
    // to the project root, so "/my caps.json" becomes root + "/my caps.json".
    std::string want;          // relative to the project root unless absolute
  };
  const std::string s = tree.dir.path().string();
  // A capture root gains the game id and the default file name, while a captures setting names the
  // file itself. The second row also covers a commented-out line, blanks around the equals sign
  // and quotes that are stripped.
  const row rows[] = {
      {"root in .tarnwick.env, quoted", ".tarnwick.env", "PSX_OVERLAY_CAPTURE_ROOT=\"caps\"\n", nullptr,
       "/caps/SLUS_000.01/overlay_captures.json"},
      {"file name with a blank, single quotes", ".env", "# PSX_OVERLAY_CAPTURES=ignored\n"
       "  PSX_OVERLAY_CAPTURES =  'my caps.json'  \n", nullptr, "/my caps.json"},
      {"environment wins over the file", ".tarnwick.env", "PSX_OVERLAY_CAPTURES=from_file.json\n",
       "env_caps/x.json", "/env_caps/x.json"},
      {"no setting: beside the executable", "", "", nullptr, "EXE"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    if (r.env_file[0]) shard_kit::write_text(root + "/" + r.env_file, r.file_text);
    if (r.env_captures) switch_setenv("PSX_OVERLAY_CAPTURES", r.env_captures, 1);
    ovl_setup_result res = ovl_setup_run(in);
    ASSERT_TRUE(res.ok) << res.error;
    std::string want = r.want == "EXE" ? exe + "/overlay_captures.json" : root + r.want;
    EXPECT_EQ(res.capture_path, want);
    // The result and the setting the capture code reads must agree, so both are checked.
    EXPECT_EQ(ovl_capture_store_path(), want);
    EXPECT_TRUE(ovl_capture_enabled());
    EXPECT_TRUE(has_line(res, "tarnwick: additive overlay capture store = " + want + " (+ .d history)"));
    // SetUp would leave this file in place. The third row's .tarnwick.env, for one, would then
    // give the last row from_file.json instead of the default.
    if (r.env_file[0]) std::remove((root + "/" + r.env_file).c_str());
    TearDown();
  }
}

TEST_F(ovl_setup, env_files_only_in_the_project_root_and_beside_the_executable) {
  // A folder above the executable is never searched.
  shard_kit::write_text(up + "/.tarnwick.env", "PSX_OVERLAY_CAPTURES=/tmp/elsewhere.json\n");
  ovl_setup_result res = ovl_setup_run(in);
  EXPECT_EQ(res.capture_path, exe + "/overlay_captures.json");
  // Beside the executable it is, resolved against that folder.
  shard_kit::write_text(exe + "/.tarnwick.env", "PSX_OVERLAY_CAPTURES=here.json\n");
  res = ovl_setup_run(in);
  // A relative value is resolved against the folder of the file that held it: here `exe`, but the
  // project root for a file found there.
  EXPECT_EQ(res.capture_path, exe + "/here.json");
}

TEST_F(ovl_setup, block_list_message_and_native_start) {
  in.block_list = {0x80100000u};
  ovl_setup_result res = ovl_setup_run(in);
  EXPECT_TRUE(has_line(res, "tarnwick: overlay native blocklist seeded with 1 entry"));
  EXPECT_EQ(ovl_native_ready.load(), 1);
  EXPECT_EQ(ovl_native_block_hit(0x80100000u), 1);
  // Clears the first run's native state, so the second message counts this list alone. The pair
  // also covers the singular "entry" and the plural "entries".
  SetUp();
  in.block_list = {0x80100000u, 0x80100040u};
  res = ovl_setup_run(in);
  EXPECT_TRUE(has_line(res, "tarnwick: overlay native blocklist seeded with 2 entries"));
}

TEST_F(ovl_setup, toolchain_and_command_table) {
  // compiler.txt naming a missing file: no compiler path.
  toolchain(true, "/no/such/gcc  \r\n");
  switch_setenv("PSX_OVERLAY_BACKEND", "gcc", 1);
  ovl_setup_result res = ovl_setup_run(in);
  EXPECT_TRUE(res.interpreter_present);
  // The missing compiler leaves the path empty rather than failing the set-up, and the expected
  // command below therefore ends in plain "gcc".
  EXPECT_EQ(res.compiler_path, "");
  const std::string T = exe + "/overlay_toolchain";
  EXPECT_TRUE(has_line(res, "tarnwick: gcc tier using bundled toolchain (" + T + ") with gcc from PATH"));
  // --project-root is the toolchain folder here, not the fixture's `root`, which appears as
  // res.cwd instead. Comparing vectors checks the word boundaries as well as the order.
  const std::vector<std::string> want = {T + "/python/python3", T + "/compile_overlays.py", "--captures",
                                         exe + "/overlay_captures.json", "--game-toml", "game.toml",
                                         "--recompiler", T + "/tarnwick-game", "--runtime-include",
                                         T + "/include", "--project-root", T, "--out-dir", tree.root(),
                                         "--compiler", "gcc"};
  EXPECT_EQ(res.command, want);
  EXPECT_TRUE(res.autocompile_on);
  EXPECT_TRUE(ovl_autocapture_enabled());
  EXPECT_EQ(res.cwd, root);
  EXPECT_TRUE(has_line(res, "tarnwick: overlay autocompile enabled (gcc); cache=" + tree.root() +
                                "; captures=" + exe + "/overlay_captures.json"));

  // tcc without the interpreter, command from the environment: used, split
  // into words, no shell.
  std::filesystem::remove_all(T);
  // SetUp does not delete the toolchain folder, hence the removal just before it; with the folder
  // left, the interpreter would still be found.
  SetUp();
  switch_setenv("PSX_OVERLAY_BACKEND", "tcc", 1);
  // The quotes group 'my tool.py' into one word and are dropped, and $(id) must arrive as literal
  // text, which shows that no shell expanded it.
  switch_setenv("PSX_OVERLAY_AUTOCOMPILE_CMD", "/usr/bin/python3 'my tool.py' --x \"$(id)\"", 1);
  res = ovl_setup_run(in);
  EXPECT_EQ(res.backend, OVL_BACKEND_TCC);
  EXPECT_EQ(line_index(res, "tarnwick: overlays are interpreted"), res.log.size());
  EXPECT_TRUE(has_line(res, "tarnwick: overlay autocompile command overridden by environment"));
  EXPECT_EQ(res.command, (std::vector<std::string>{"/usr/bin/python3", "my tool.py", "--x", "$(id)"}));
  // The command's check speaks before the line that says the autocompile is on.
  const std::size_t checked = line_index(res, "tarnwick: overlay autocompile interpreter: /usr/bin/python3");
  const std::size_t enabled = line_index(res, "tarnwick: overlay autocompile enabled (");
  // These two checks have to come first: line_index gives log.size() for a missing line, so if
  // only the "enabled" line were missing, the comparison below would still pass.
  ASSERT_LT(checked, res.log.size());
  ASSERT_LT(enabled, res.log.size());
  EXPECT_LT(checked, enabled);

  // The off switch: "0..." does not disable, anything else does.
  for (const char* off : {"0", "yes"}) {
    SCOPED_TRACE(off);
    SetUp();
    // A command is supplied so that "0" has something to leave switched on; without one,
    // autocompile would be off for both values.
    switch_setenv("PSX_OVERLAY_AUTOCOMPILE_CMD", "/bin/true", 1);
    switch_setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", off, 1);
    res = ovl_setup_run(in);
    bool disabled = off[0] != '0';
    EXPECT_EQ(res.autocompile_on, !disabled);
    EXPECT_EQ(has_line(res, "tarnwick: overlay autocompile disabled by environment"), disabled);
  }
}

// Without a command for the chosen compiler nothing is compiled, and one
// line says so with what would have given one; gcc on the PATH alone gives
// none, so without a wish the compiler is tcc.
TEST_F(ovl_setup, no_command_says_overlays_are_interpreted) {
  const std::string T = exe + "/overlay_toolchain";
  struct row {
    const char* wish;  // PSX_OVERLAY_BACKEND, null unset
    int backend;
    // The setting named in the message depends on the compiler: the tcc one carries the suffix
    // _tcc, the gcc one has none.
    const char* key;
  };
  for (const row& r : {row{nullptr, OVL_BACKEND_TCC, "overlay_autocompile_cmd_tcc"},
                       row{"tcc", OVL_BACKEND_TCC, "overlay_autocompile_cmd_tcc"},
                       row{"gcc", OVL_BACKEND_GCC, "overlay_autocompile_cmd"}}) {
    SCOPED_TRACE(r.wish != nullptr ? r.wish : "no wish");
    SetUp();
    if (r.wish != nullptr) switch_setenv("PSX_OVERLAY_BACKEND", r.wish, 1);
    const ovl_setup_result res = ovl_setup_run(in);
    ASSERT_TRUE(res.ok) << res.error;
    EXPECT_EQ(res.backend, r.backend);
    EXPECT_FALSE(res.autocompile_on);
    EXPECT_TRUE(has_line(res, "tarnwick: overlays are interpreted: no " + T + " and no " + r.key));
    EXPECT_EQ(line_index(res, "tarnwick: tcc tier"), res.log.size());
  }
  // Switched off by the environment: that line alone.
  SetUp();
  switch_setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", "1", 1);
  const ovl_setup_result off = ovl_setup_run(in);
  EXPECT_TRUE(has_line(off, "tarnwick: overlay autocompile disabled by environment"));
  EXPECT_EQ(line_index(off, "tarnwick: overlays are interpreted"), off.log.size());
}

TEST_F(ovl_setup, command_length_limit) {
  for (std::size_t n : {std::size_t{8191}, std::size_t{8192}}) {
    SCOPED_TRACE(n);
    SetUp();
    in.gcc_cmd_given = true;
    // "/bin/true " is 10 characters long, so n - 10 letters bring the total to exactly n: 8181
    // letters for 8191, the longest command accepted, and 8182 for 8192, the first one refused.
    in.gcc_cmd = "/bin/true " + std::string(n - 10, 'a');
    ASSERT_EQ(in.gcc_cmd.size(), n);
    switch_setenv("PSX_OVERLAY_BACKEND", "gcc", 1);
    ovl_setup_result res = ovl_setup_run(in);
    bool refused = n > 8191;
    EXPECT_EQ(res.autocompile_on, !refused);
    char m1[512];
    std::snprintf(m1, sizeof m1,
                  "!tarnwick: overlay autocompile command is %zu chars, over the 8191-char limit; autocompile "
                  "DISABLED. Shorten the command (an @file for long --force-interior lists) instead of relying on "
                  "truncation.",
                  n);
    EXPECT_EQ(has_line(res, m1), refused);
  }
}

TEST_F(ovl_setup, backend_resolution_table) {
  struct row {
    const char* wish;
    const char* env;
    bool gcc;
    // Results are 1 (gcc) or 3 (tcc). A known environment word replaces the wish, so "tcc" with
    // "auto" and a usable gcc gives 1, while "bogus" is ignored and "tcc" stays 3. An explicit
    // "gcc" gives 1 even without a usable gcc, and an unknown wish behaves like "auto".
    int want;
  } rows[] = {
      {"", nullptr, true, 1},     {"", nullptr, false, 3},         {"gcc", nullptr, false, 1},
      {"tcc", nullptr, true, 3},  {"auto-no-gcc", nullptr, true, 3}, {"what", nullptr, true, 1},
      {"gcc", "tcc", true, 3},    {"tcc", "gcc", false, 1},        {"gcc", "auto-no-gcc", true, 3},
      {"tcc", "auto", true, 1},   {"gcc", "auto", false, 3},       {"tcc", "bogus", true, 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.wish) + "/" + (r.env ? r.env : "-"));
    if (r.env)
      switch_setenv("PSX_OVERLAY_BACKEND", r.env, 1);
    else
      switch_unsetenv("PSX_OVERLAY_BACKEND");
    // The environment value is not an argument; the function reads it itself, so the variable must
    // be set or unset before this call.
    EXPECT_EQ(ovl_autocompile_backend_resolve(r.wish, r.gcc), r.want);
  }
  EXPECT_STREQ(ovl_backend_name(1), "gcc");
  EXPECT_STREQ(ovl_backend_name(2), "auto");
  EXPECT_STREQ(ovl_backend_name(3), "tcc");
  EXPECT_STREQ(ovl_backend_name(4), "auto-no-gcc");
  EXPECT_STREQ(ovl_backend_name(9), "auto");
}

// A game.toml overlay_backend the resolution does not understand is said on
// standard error, with the compiler the run then uses; the words it knows
// (and no wish) say nothing.
TEST_F(ovl_setup, backend_wish_not_understood_is_named) {
  struct row {
    std::string wish;
    // Matching is case-sensitive, so "GCC" is reported. Newlines and quotes are shown escaped,
    // which keeps the message on one line.
    std::string shown;  // "" when nothing is said
  } rows[] = {
      {"gcc4", "gcc4"},
      {"GCC", "GCC"},
      {"tcc\n\"x\"", "tcc\\n\\\"x\\\""},
      {"", ""},
      {"gcc", ""},
      {"tcc", ""},
      {"auto", ""},
      {"auto-no-gcc", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.wish);
    SetUp();
    in.backend_wish = r.wish;
    const ovl_setup_result res = ovl_setup_run(in);
    ASSERT_TRUE(res.ok) << res.error;
    const std::string prefix = "!tarnwick: [runtime] overlay_backend ";
    if (r.shown.empty()) {
      EXPECT_EQ(line_index(res, prefix), res.log.size());
      continue;
    }
    // No gcc can run here (no toolchain, no command): the run uses tcc.
    EXPECT_EQ(res.backend, OVL_BACKEND_TCC);
    EXPECT_TRUE(has_line(res, prefix + "\"" + r.shown + "\" not understood (gcc, tcc, auto, auto-no-gcc); the run uses tcc"));
    std::size_t said = 0;
    // Each comparison adds 0 or 1, so this counts the lines with the prefix and catches a message
    // given twice.
    for (const std::string& l : res.log) said += l.rfind(prefix, 0) == 0;
    EXPECT_EQ(said, 1u);
  }
}

TEST_F(ovl_setup, command_split_and_gcc_probe) {
  std::vector<std::string> w;
  std::string why;
  // Quoted and bare pieces that touch form one word: 'b c', "d" and e join into "b cde", while the
  // outer blanks produce no empty words.
  EXPECT_TRUE(ovl_command_split("  a  'b c'\"d\"e ", &w, &why));
  EXPECT_EQ(w, (std::vector<std::string>{"a", "b cde"}));
  EXPECT_FALSE(ovl_command_split("a 'b", &w, &why));
  EXPECT_EQ(why, "unterminated quote");
  EXPECT_FALSE(ovl_command_split("   ", &w, &why));
  std::string bin = tree.dir.path().string() + "/bin";
  mkdir(bin.c_str(), 0700);
  EXPECT_FALSE(ovl_gcc_probe_path((":" + bin).c_str()));
  // A compiler named cc satisfies the probe too, but only once the chmod below makes it
  // executable.
  shard_kit::write_text(bin + "/cc", "");
  EXPECT_FALSE(ovl_gcc_probe_path(bin.c_str()));  // not executable
  chmod((bin + "/cc").c_str(), 0700);
  EXPECT_TRUE(ovl_gcc_probe_path(("::" + bin).c_str()));
}

}  // namespace

namespace {

TEST_F(ovl_setup, capture_history_folder) {
  in.history_on = true;
  in.history_dir = "hist/imm";
  ::testing::internal::CaptureStdout();
  ovl_setup_result res = ovl_setup_run(in);
  // Ends the capture. This message is looked for in the printed output, not in res.log.
  const std::string said = ::testing::internal::GetCapturedStdout();
  const ovl_capture_history_state& h = ovl_capture_history();
  EXPECT_TRUE(h.enabled);
  EXPECT_EQ(h.immutable_dir, root + "/hist/imm");
  // The dot of the game id becomes an underscore in the tag, whereas the capture root path in the
  // location table keeps "SLUS_000.01" unchanged.
  EXPECT_EQ(h.game_tag, "SLUS_000_01");
  EXPECT_EQ(h.addendum_path, exe + "/overlay_captures.addendum.jsonl");
  EXPECT_NE(said.find("tarnwick: durable overlay capture history enabled (" + exe +
                      "/overlay_captures.addendum.jsonl; immutable dir=" + root + "/hist/imm)\n"),
            std::string::npos)
      << said;
  struct stat st;
  // Neither hist nor imm existed before the run, so the set-up has to create both levels.
  EXPECT_EQ(stat((root + "/hist/imm").c_str(), &st), 0);
  // A file where the folder should be: a line on standard error, history on
  // without the immutable copies.
  SetUp();
  in.history_on = true;
  in.history_dir = "blocked/sub";
  shard_kit::write_text(root + "/blocked", "x");
  res = ovl_setup_run(in);
  EXPECT_TRUE(res.ok);
  bool line = false;
  // Only the start is compared, because the text after the last colon gives the cause and is not
  // fixed here.
  for (const std::string& l : res.log)
    line = line || l.rfind("!tarnwick: cannot create overlay capture history " + root + "/blocked/sub: ", 0) == 0;
  EXPECT_TRUE(line);
  EXPECT_TRUE(ovl_capture_history().enabled);
  EXPECT_EQ(ovl_capture_history().immutable_dir, "");
  EXPECT_EQ(ovl_capture_game_tag(""), "UNKNOWN");
  // Long ids are cut: 80 letters leave a tag of 63.
  EXPECT_EQ(ovl_capture_game_tag(std::string(80, 'a')).size(), 63u);
}

}  // namespace
