/*
 * Writes small ini files to a scratch directory, loads them into the process-wide port_ini table
 * and checks what comes out: the parsed entries, the exported environment variables and the
 * display record. Most tests load a file, call port_ini_export_env and then read the environment;
 * a settings page is imitated by editing port_ini.entries and publishing without an export. The
 * table, the environment and the display record all outlive a single test, so a test must set or
 * clear the state it depends on.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/port_ini.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own scratch directory and a cleared set of variables. The port_ini table is
// not reset here; a test replaces it through load or clears the entries itself.
class PortIni : public ::testing::Test {
 protected:
  void SetUp() override {
    // The export leaves an existing variable alone when the table has no value for it, so one left
    // by an earlier test or by the calling shell would change the results.
    for (const port_ini_env_key& k : port_ini_env_keys) unsetenv(k.variable);
    unsetenv("PSX_POST_SHADER");
    unsetenv("PS1_VELDCRAFT_TEST_ORIGINAL");
  }
  // Writes the file and loads it into the process table.
  void load(const std::string& bytes) {
    fs::path p = dir_ / "veldcraft-port.ini";
    // Binary mode keeps "\r\n" exactly as the test wrote it. The temporary stream closes at the
    // end of this statement, so the bytes are on disk before the load reads them, and a second
    // load in the same test overwrites the file.
    std::ofstream(p, std::ios::binary) << bytes;
    port_ini_load(&port_ini, p);
  }
  // Returns a copy, with "(unset)" for a missing variable, so that it can be told apart from one
  // set to an empty string.
  static std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "(unset)";
  }
  // Must be declared before dir_, which refers to the path held inside it; members are initialised
  // in declaration order.
  tw_test::scratch_dir scratch_{"portini"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(PortIni, LineRules) {
  // The first four lines yield no entry: a comment, an empty key, a line without '=' and a section
  // header. The split is at the first '=', so aspect keeps "16:9=x". Spaces are kept, which makes
  // "width " a different key from "width". The carriage return is dropped, the last of two equal
  // keys wins, and a final line without a newline still counts.
  load("#fill=0\n=1\nfill\n[video]\naspect=16:9=x\nwidth = 1920\nheight=480\r\nkey=\nwidth=1280\nwidth=1920\nlast=1");
  const std::map<std::string, std::string> expected = {
      {"aspect", "16:9=x"}, {"width ", " 1920"}, {"height", "480"},
      {"key", ""},          {"width", "1920"},   {"last", "1"},
  };
  EXPECT_EQ(port_ini.entries, expected);
  EXPECT_EQ(port_ini_get(&port_ini, "Width", "dflt"), "dflt") << "keys are case-sensitive";
}

TEST_F(PortIni, MissingFileGivesEmptyTable) {
  load("a=1\n");
  // The first load gives the table something to lose. The path is recorded even though no file
  // exists there.
  port_ini_load(&port_ini, dir_ / "none.ini");
  EXPECT_TRUE(port_ini.entries.empty());
  EXPECT_EQ(port_ini.path, dir_ / "none.ini");
}

TEST_F(PortIni, GetInt) {
  struct Case {
    const char* value;  // null = key missing
    int result;
  };
  // Accepted values run from -1 to 32767; -2 and 32768 give the default. A leading space or plus
  // sign is allowed, but one trailing character, even a space, rejects the whole text.
  const Case cases[] = {{"2", 2},   {" 2", 2},   {"-1", -1},    {"+7", 7},  {"32767", 32767},
                        {"-2", 99}, {"32768", 99}, {"2x", 99}, {"2 ", 99}, {"", 99},
                        {nullptr, 99}};
  for (const auto& c : cases) {
    port_ini.entries.clear();
    if (c.value) port_ini.entries["n"] = c.value;
    EXPECT_EQ(port_ini_get_int(&port_ini, "n", 99), c.result) << (c.value ? c.value : "(missing)");
  }
}

TEST_F(PortIni, ExportFillDefault) {
  load("fill=0\n");
  port_ini_export_env();
  EXPECT_EQ(env("PS1_VELDCRAFT_FILL_SCREEN"), "0");
  // Needed because an existing value survives an export without a fill entry, as the last step
  // shows; the "0" from the first export would hide the default of 1.
  unsetenv("PS1_VELDCRAFT_FILL_SCREEN");
  load("");
  port_ini_export_env();
  EXPECT_EQ(env("PS1_VELDCRAFT_FILL_SCREEN"), "1");
  setenv("PS1_VELDCRAFT_FILL_SCREEN", "0", 1);
  port_ini_export_env();
  EXPECT_EQ(env("PS1_VELDCRAFT_FILL_SCREEN"), "0");
}

// A non-empty entry overrides the inherited variable, while an empty one counts as no setting and
// leaves it in place.
TEST_F(PortIni, ExportReplacesButEmptyKeeps) {
  setenv("PSX_VSYNC", "1", 1);
  load("vsync=0\n");
  port_ini_export_env();
  EXPECT_EQ(env("PSX_VSYNC"), "0");
  setenv("PSX_VSYNC", "1", 1);
  load("vsync=\n");
  port_ini_export_env();
  EXPECT_EQ(env("PSX_VSYNC"), "1");
}

TEST_F(PortIni, ExportIgnoresNearKeys) {
  load("Vsync=0\nwidth = 1920\n");
  port_ini_export_env();
  EXPECT_EQ(env("PSX_VSYNC"), "(unset)");
  EXPECT_EQ(env("PS1_VELDCRAFT_WINDOW_WIDTH"), "(unset)");
}

TEST_F(PortIni, ExportAllKeysInOrder) {
  std::string file;
  // Each key gets a value made from its own name, so two swapped variables would show up. The text
  // is also no valid setting, which shows that the export passes it on unchecked.
  for (const port_ini_env_key& k : port_ini_env_keys) file += std::string(k.key) + "=v_" + k.key + "\n";
  load(file);
  port_ini_export_env();
  for (const port_ini_env_key& k : port_ini_env_keys)
    EXPECT_EQ(env(k.variable), std::string("v_") + k.key) << k.variable;
}

TEST_F(PortIni, StylePresets) {
  // Preset names are case-sensitive, so "Vibrant" selects nothing. A known name becomes a shader
  // path beside the ini file.
  load("style=Vibrant\n");
  port_ini_export_env();
  EXPECT_EQ(env("PSX_POST_SHADER"), "(unset)");
  load("style=neutral\n");
  port_ini_export_env();
  EXPECT_EQ(env("PSX_POST_SHADER"), (dir_ / "veldcraft-postfx" / "neutral.pfx").string());
}

TEST_F(PortIni, TestOriginalMode) {
  struct Case {
    const char* value;
    bool test_mode;
  };
  // Only "1" turns the mode on. It holds back the resolution and the style shader but still
  // exports fill.
  const Case cases[] = {{"1", true}, {"0", false}, {"yes", false}};
  for (const auto& c : cases) {
    // Without these resets, the values exported for "0" would still be there to satisfy the "yes"
    // case.
    unsetenv("PSX_INTERNAL_RESOLUTION");
    unsetenv("PSX_POST_SHADER");
    unsetenv("PS1_VELDCRAFT_FILL_SCREEN");
    setenv("PS1_VELDCRAFT_TEST_ORIGINAL", c.value, 1);
    load("resolution=4k\nfill=0\nstyle=vibrant\n");
    port_ini_export_env();
    EXPECT_EQ(env("PS1_VELDCRAFT_FILL_SCREEN"), "0") << c.value;
    EXPECT_EQ(env("PSX_INTERNAL_RESOLUTION") == "(unset)", c.test_mode) << c.value;
    EXPECT_EQ(env("PSX_POST_SHADER") == "(unset)", c.test_mode) << c.value;
  }
}

// The display record: the start-up export fills it from the variables it
// has just set (an inherited value included), and a page's publish takes
// the table's non-empty display values into it and leaves the environment
// as it was.
TEST_F(PortIni, TheDisplayRecordFollowsTheExportThenThePagesWithoutTheEnvironment) {
  setenv("PS1_VELDCRAFT_OUTPUT_ASPECT", "16:9", 1);  // inherited, no entry
  load("width=2560\nheight=1440\nrefresh=144\n");
  port_ini_export_env();
  port_display_settings d = port_display_now();
  EXPECT_TRUE(d.fill_screen) << "fill defaults to 1";
  EXPECT_EQ(d.aspect_num, 16);
  EXPECT_EQ(d.aspect_den, 9);
  EXPECT_EQ(d.window_width, 2560);
  EXPECT_EQ(d.window_height, 1440);
  EXPECT_EQ(d.refresh_hz, 144);

  // The steps build on each other: each row lists the display fields expected after its entry and
  // all earlier ones. "21:9" becomes 21 and 9, the empty value then keeps them, and "native" sets
  // both to 0.
  struct step {
    const char *key, *value;  // the entry a page sets
    bool fill;
    i32 aspect_num, aspect_den, refresh;
  } steps[] = {
      {"fill", "0", false, 16, 9, 144},
      {"aspect", "21:9", false, 21, 9, 144},
      {"aspect", "", false, 21, 9, 144},  // an empty value keeps the field
      {"aspect", "native", false, 0, 0, 144},
      {"refresh", "60", false, 0, 0, 60},
      {"fill", "yes", false, 0, 0, 60},  // fill tests for "1"
      {"fill", "1", true, 0, 0, 60},
      {"vsync", "0", true, 0, 0, 60},  // not a display key
  };
  for (const step& st : steps) {
    port_ini.entries[st.key] = st.value;
    port_ini_publish_display();
    d = port_display_now();
    EXPECT_EQ(d.fill_screen, st.fill) << st.key << "=" << st.value;
    EXPECT_EQ(d.aspect_num, st.aspect_num) << st.key << "=" << st.value;
    EXPECT_EQ(d.aspect_den, st.aspect_den) << st.key << "=" << st.value;
    EXPECT_EQ(d.refresh_hz, st.refresh) << st.key << "=" << st.value;
  }
  // The environment keeps what start-up exported.
  EXPECT_EQ(env("PS1_VELDCRAFT_OUTPUT_ASPECT"), "16:9");
  EXPECT_EQ(env("PS1_VELDCRAFT_FILL_SCREEN"), "1");
  EXPECT_EQ(env("PS1_VELDCRAFT_REFRESH_HZ"), "144");
  // The vsync entry was set to "0" in the last step, but only a publish followed, so it never
  // reached the environment.
  EXPECT_EQ(env("PSX_VSYNC"), "(unset)");
  // Puts a default record back, since the published one is shared by the whole process.
  port_display_publish(port_display_settings{});
}

TEST_F(PortIni, ProbeLines) {
  load("width=1920\naa=fxaa\n");
  port_ini_export_env();
  char buf[256] = {};
  std::FILE* out = fmemopen(buf, sizeof buf, "w");
  port_ini_print_probe(&port_ini, out);
  // Closing the stream flushes the text into buf, so it must come before the comparison.
  std::fclose(out);
  // Entries print in key order, not file order, so aa precedes width. With no fill entry, the last
  // line reports the default of 1.
  EXPECT_STREQ(buf, "aa=fxaa\nwidth=1920\neffective_fill=1\n");
}

}  // namespace
