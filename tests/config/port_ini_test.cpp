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

class PortIni : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const port_ini_env_key& k : port_ini_env_keys) unsetenv(k.variable);
    unsetenv("PSX_POST_SHADER");
    unsetenv("PS1_VELDCRAFT_TEST_ORIGINAL");
  }
  // Writes the file and loads it into the process table.
  void load(const std::string& bytes) {
    fs::path p = dir_ / "veldcraft-port.ini";
    std::ofstream(p, std::ios::binary) << bytes;
    port_ini_load(&port_ini, p);
  }
  static std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "(unset)";
  }
  tw_test::scratch_dir scratch_{"portini"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(PortIni, LineRules) {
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
  port_ini_load(&port_ini, dir_ / "none.ini");
  EXPECT_TRUE(port_ini.entries.empty());
  EXPECT_EQ(port_ini.path, dir_ / "none.ini");
}

TEST_F(PortIni, GetInt) {
  struct Case {
    const char* value;  // null = key missing
    int result;
  };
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
  unsetenv("PS1_VELDCRAFT_FILL_SCREEN");
  load("");
  port_ini_export_env();
  EXPECT_EQ(env("PS1_VELDCRAFT_FILL_SCREEN"), "1");
  setenv("PS1_VELDCRAFT_FILL_SCREEN", "0", 1);
  port_ini_export_env();
  EXPECT_EQ(env("PS1_VELDCRAFT_FILL_SCREEN"), "0");
}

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
  for (const port_ini_env_key& k : port_ini_env_keys) file += std::string(k.key) + "=v_" + k.key + "\n";
  load(file);
  port_ini_export_env();
  for (const port_ini_env_key& k : port_ini_env_keys)
    EXPECT_EQ(env(k.variable), std::string("v_") + k.key) << k.variable;
}

TEST_F(PortIni, StylePresets) {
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
  const Case cases[] = {{"1", true}, {"0", false}, {"yes", false}};
  for (const auto& c : cases) {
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

TEST_F(PortIni, ProbeLines) {
  load("width=1920\naa=fxaa\n");
  port_ini_export_env();
  char buf[256] = {};
  std::FILE* out = fmemopen(buf, sizeof buf, "w");
  port_ini_print_probe(&port_ini, out);
  std::fclose(out);
  EXPECT_STREQ(buf, "aa=fxaa\nwidth=1920\neffective_fill=1\n");
}

}  // namespace
