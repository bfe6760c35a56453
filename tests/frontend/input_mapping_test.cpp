/*
 * Checks how input.ini becomes gamepad mappings: source names turn into kind and index pairs,
 * sections fill a global mapping, per-device mappings and a global deadzone, and damaged files
 * must still leave a usable table. The InputIni tests write bytes into a scratch folder, load that
 * folder and read the result back through the global accessors. This state outlives a test, so the
 * fixture resets the keybinds and the deadzone, while a load itself puts the mappings back to
 * their defaults. In the pairs, kind 1 is a button, 2 the positive side of an axis and 3 the
 * negative side.
 */
#include "frontend/input_mapping.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/keybinds.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

using sources = std::vector<std::pair<u32, i32>>;

sources flat(const std::vector<input_source>& v) {
  sources out;
  for (const input_source& s : v) out.emplace_back(s.kind, s.index);
  return out;
}

// An unknown name yields the single pair {99, 99} instead of an empty list. Kinds run from 1 to 3,
// so the marker equals no real source, and a misspelt entry name cannot pass for an entry that is
// empty.
sources of(const input_mapping& m, const char* name) {
  const input_mapping_entry* e = input_mapping_find(&m, name);
  return e != nullptr ? flat(e->sources) : sources{{99, 99}};
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The default sources, entry by entry.
const sources k_default_sources[24] = {
    {{1, 11}}, {{1, 12}}, {{1, 13}}, {{1, 14}}, {{1, 0}}, {{1, 1}}, {{1, 2}}, {{1, 3}},
    {{1, 9}},  {{1, 10}}, {{2, 4}},  {{2, 5}},  {{1, 7}}, {{1, 8}}, {{1, 6}}, {{1, 4}},
    {{3, 1}},  {{2, 1}},  {{3, 0}},  {{2, 0}},  {{3, 3}}, {{2, 3}}, {{3, 2}}, {{2, 2}},
};

void expect_default_sources(const input_mapping& m) {
  for (i32 i = 0; i < 24; ++i) EXPECT_EQ(flat(m.entries[i].sources), k_default_sources[i]) << m.entries[i].name;
}

class InputIni : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loading input.ini also loads the keybinds from the same folder, and their path stays fixed
    // after the first load. Without the reset, a later test would still point at the folder of an
    // earlier one.
    keybinds_reset();
    // 3277 is the deadzone in the default file. A load that names no deadzone leaves the current
    // number alone, so a value set by one test would otherwise carry into the next.
    input_global_deadzone_set(3277);
  }
  void TearDown() override {
    keybinds_reset();
    input_global_deadzone_set(3277);
  }
  void load(const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the load opens the file.
    std::ofstream(dir_ / "input.ini", std::ios::binary) << bytes;
    load_only();
  }
  void load_only() {
    testing::internal::CaptureStdout();
    input_ini_load_from(dir_);
    testing::internal::GetCapturedStdout();
  }
  tw_test::scratch_dir scratch_{"inputini"};
  const fs::path& dir_ = scratch_.path();
};

TEST(InputMapping, TableAndDefaults) {
  const input_mapping m = input_mapping_defaults();
  const char* names[24] = {"up",    "down",     "left",    "right",   "cross",   "circle",
                           "square", "triangle", "l1",     "r1",      "l2",      "r2",
                           "l3",    "r3",       "start",   "select",  "ls_up",   "ls_down",
                           "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
  const u16 pad[24] = {0x0010, 0x0040, 0x0080, 0x0020, 0x4000, 0x2000, 0x8000, 0x1000,
                       0x0400, 0x0800, 0x0100, 0x0200, 0x0002, 0x0004, 0x0008, 0x0001};
  // The left-stick entries carry the D-pad bits in this second mask: ls_up at index 16 has 0x0010,
  // the same bit as the pad_mask of up.
  const u16 dpad[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0010, 0x0040, 0x0080, 0x0020};
  for (i32 i = 0; i < 24; ++i) {
    EXPECT_STREQ(m.entries[i].name, names[i]);
    EXPECT_EQ(m.entries[i].pad_mask, pad[i]) << names[i];
    EXPECT_EQ(m.entries[i].dpad_mask, dpad[i]) << names[i];
  }
  expect_default_sources(m);
  EXPECT_EQ(input_mapping_find(&m, "Cross"), nullptr);  // case-sensitive
  EXPECT_EQ(input_mapping_find(&m, "cross"), &m.entries[4]);
  input_mapping e = input_mapping_empty();
  for (const input_mapping_entry& x : e.entries) EXPECT_TRUE(x.sources.empty());
  input_mapping_set_sources(&e, "nosuch", "a");
  input_mapping_set_sources(&e, "circle", "a, b");
  EXPECT_EQ(of(e, "circle"), (sources{{1, 0}, {1, 1}}));
}

TEST(InputMapping, SourceLists) {
  struct row {
    const char* text;
    sources want;
  };
  // A stick axis needs a direction: lefty alone gives nothing, while lefty- is the negative side
  // of axis 1, {3, 1}. A trigger without a direction counts as positive, so l2 and lt+ are both
  // {2, 4}. One suffix is accepted, so a+ is button 0 but a++ names nothing. An unknown name drops
  // that item alone: "bogus, b" still gives {1, 1}.
  const row rows[] = {
      {"a, RightTrigger", {{1, 0}, {2, 5}}},
      {"lefty", {}},
      {"lefty-", {{3, 1}}},
      {"lefty+", {{2, 1}}},
      {"l2-", {{3, 4}}},
      {"l2", {{2, 4}}},
      {"lt+", {{2, 4}}},
      {"rt-", {{3, 5}}},
      {"leftx\xE2\x88\x92", {{3, 0}}},   // the Unicode minus sign is "-"
      {"RIGHTY\xE2\x88\x92", {{3, 3}}},
      {"\xE2\x88\x92", {}},
      {"none", {}},
      {"disabled, NONE", {}},
      {"", {}},
      {" , ,", {}},
      {"a,,b", {{1, 0}, {1, 1}}},
      {"a, a", {{1, 0}, {1, 0}}},       // duplicates are kept
      {"a+", {{1, 0}}},                  // a button ignores a direction
      {"x-", {{1, 2}}},
      {"+", {}},
      {"-", {}},
      {"a++", {}},
      {"lsup", {{3, 1}}},
      {"lsup+", {{3, 1}}},               // fixed directions ignore the suffix
      {"lsright, lsleft, lsdown", {{2, 0}, {3, 0}, {2, 1}}},
      {"rsright, rsleft, rsdown, rsup", {{2, 2}, {3, 2}, {2, 3}, {3, 3}}},
      {"view, select, back", {{1, 4}, {1, 4}, {1, 4}}},
      {"guide, menu, start", {{1, 5}, {1, 6}, {1, 6}}},
      {"lb, l1, rb, r1", {{1, 9}, {1, 9}, {1, 10}, {1, 10}}},
      {"dpadup, dpaddown, dpadleft, dpadright", {{1, 11}, {1, 12}, {1, 13}, {1, 14}}},
      {"misc1, paddle1, paddle4, touchpad", {{1, 15}, {1, 16}, {1, 19}, {1, 20}}},
      {"bogus, b", {{1, 1}}},
      {"a b", {}},
      {"start ; pause", {}},
  };
  // Comments are cut by the file reader and not by this parser: "start ; pause" is an unknown name
  // here, but the same text as a value in MappingSection gives {1, 6}.
  for (const row& r : rows) EXPECT_EQ(flat(input_gamepad_mapping_parse(r.text)), r.want) << r.text;
}

TEST_F(InputIni, DefaultFileIsWrittenByteForByte) {
  const std::string expected =
      "; Tarnwick input mapping. PSX buttons are active when any listed source is pressed.\n"
      "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
      "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
      "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
      "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
      "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
      "\n"
      "[controller]\n"
      "enabled = true\n"
      "device = 0\n"
      "deadzone = 3277\n"
      "\n"
      "[mapping]\n"
      "up = dpup\n"
      "down = dpdown\n"
      "left = dpleft\n"
      "right = dpright\n"
      "cross = a\n"
      "circle = b\n"
      "square = x\n"
      "triangle = y\n"
      "l1 = leftshoulder\n"
      "r1 = rightshoulder\n"
      "l2 = lefttrigger\n"
      "r2 = righttrigger\n"
      "l3 = leftstick\n"
      "r3 = rightstick\n"
      "start = start\n"
      "select = back\n"
      "ls_up = lefty-\n"
      "ls_down = lefty+\n"
      "ls_left = leftx-\n"
      "ls_right = leftx+\n"
      "rs_up = righty-\n"
      "rs_down = righty+\n"
      "rs_left = rightx-\n"
      "rs_right = rightx+\n";
  EXPECT_EQ(input_ini_default_text(), expected);
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 37);
  input_global_deadzone_set(100);
  load_only();
  EXPECT_EQ(read_file(dir_ / "input.ini"), expected);
  EXPECT_EQ(input_global_deadzone(), 100);  // a created file is not read
  // The keybinds file is created next to it.
  EXPECT_TRUE(fs::exists(dir_ / "keybinds.ini"));
  EXPECT_EQ(keybinds_path(), (dir_ / "keybinds.ini").string());
  // Reading the default file gives the defaults and its deadzone.
  load_only();
  expect_default_sources(input_global_mapping());
  EXPECT_EQ(input_global_deadzone(), 3277);
}

TEST_F(InputIni, MappingSection) {
  // ls_up = lefty names an axis without a direction, so the entry ends up empty instead of keeping
  // its default. The square line has no '=' and is skipped, so its default x stays, now shared
  // with circle.
  load(
      "[mapping]\n"
      "cross = a, RightTrigger\n"
      "ls_up = lefty\n"
      "l2 = l2-\n"
      "start = start ; pause\n"
      "circle = x # comment\n"
      "Triangle = b\n"
      "nosuch = a\n"
      "square\n");
  const input_mapping& m = input_global_mapping();
  EXPECT_EQ(of(m, "cross"), (sources{{1, 0}, {2, 5}}));
  EXPECT_EQ(of(m, "ls_up"), sources{});
  EXPECT_EQ(of(m, "l2"), (sources{{3, 4}}));
  EXPECT_EQ(of(m, "start"), (sources{{1, 6}}));
  EXPECT_EQ(of(m, "circle"), (sources{{1, 2}}));
  EXPECT_EQ(of(m, "triangle"), (sources{{1, 1}}));  // keys are lower-cased
  EXPECT_EQ(of(m, "square"), (sources{{1, 2}}));
  // Every load starts again from the defaults.
  load("[mapping]\nls_up = lefty-\n");
  // The file gives ls_up its default value and mentions nothing else, so cross, circle, l2 and
  // triangle can match only if the changes of the earlier load were dropped.
  expect_default_sources(input_global_mapping());
}

TEST_F(InputIni, ControllerSection) {
  struct row {
    const char* value;
    i32 deadzone;
  };
  // Leading digits count and the result is clamped to 0..32767: 12abc gives 12, -5 gives 0 and
  // 32768 gives 32767. Text without digits gives 0.
  const row rows[] = {{"-5", 0},      {"99999", 32767}, {"12abc", 12}, {"abc", 0},      {"0", 0},
                      {"1", 1},       {"32767", 32767}, {"32768", 32767}, {"99999999999999999999999", 32767},
                      {"-99999999999999999999999", 0}, {"  +40", 40}, {"", 0}};
  for (const row& r : rows) {
    load(std::string("[controller]\ndeadzone = ") + r.value + "\n");
    EXPECT_EQ(input_global_deadzone(), r.deadzone) << r.value;
  }
  load("[Controller]\nenabled = maybe\n");
  expect_default_sources(input_global_mapping());
  for (const char* off : {"off", "OFF", "0", "no", "false"}) {
    // Switching off empties the global mapping and also what the device lookup returns, even
    // though the device section comes later in the file and binds cross.
    load(std::string("[controller]\nenabled = ") + off + "\n[mapping.abc]\ncross = b\n");
    for (const input_mapping_entry& e : input_global_mapping().entries) EXPECT_TRUE(e.sources.empty()) << off;
    for (const input_mapping_entry& e : input_mapping_for_guid("abc").entries) EXPECT_TRUE(e.sources.empty());
  }
  load("[controller]\nenabled = off\nenabled = yes\ndevice = 3\n");
  expect_default_sources(input_global_mapping());
  // Keys of [controller] elsewhere do nothing.
  input_global_deadzone_set(500);
  load("deadzone = 9\n[mapping]\ndeadzone = 9\nenabled = off\n");
  // 500 is neither the default nor a value in the file, so it survives only if both deadzone lines
  // were ignored. Unlike the mappings, the deadzone is not reset by a load.
  EXPECT_EQ(input_global_deadzone(), 500);
  expect_default_sources(input_global_mapping());
}

// A deadzone that is not a whole number is read as before, and one line
// on standard error names the file, the line, the value and what is used.
TEST_F(InputIni, BadNumberIsSaidWithItsLine) {
  const std::string path = (dir_ / "input.ini").string();
  struct row {
    const char* file;
    const char* said;  // after "tarnwick: <path> ", empty for nothing
    i32 deadzone;
  };
  const row rows[] = {
      {"[controller]\ndeadzone = abc\n", "line 2: deadzone 'abc' is not a whole number; 0 is used\n", 0},
      {"; pads\n\n[controller]\ndeadzone = 12abc\n", "line 4: deadzone '12abc' is not a whole number; 12 is used\n",
       12},
      {"[controller]\ndeadzone = 4.5\n", "line 2: deadzone '4.5' is not a whole number; 4 is used\n", 4},
      {"[controller]\ndeadzone =\n", "line 2: deadzone '' is not a whole number; 0 is used\n", 0},
      {"[controller]\ndeadzone = +40\n", "", 40},
      {"[controller]\ndeadzone = 99999\n", "", 32767},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.file);
    testing::internal::CaptureStderr();
    load(r.file);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, *r.said ? "tarnwick: " + path + " " + r.said : std::string());
    EXPECT_EQ(input_global_deadzone(), r.deadzone);
  }
}

TEST_F(InputIni, DeviceSections) {
  // The order of the sections matters. The device section copies the global mapping when it opens,
  // after cross = b and before square = a, so it has the first and lacks the second. [mapping.]
  // and [other] also end the section before them, so triangle = a and l1 = a do not reach the
  // global mapping.
  load(
      "[mapping]\n"
      "cross = b\n"
      "[Mapping.03000000DE280000FF11000001000000]\n"
      "circle = y\n"
      "[mapping]\n"
      "square = a\n"
      "[mapping.]\n"
      "triangle = a\n"
      "[other]\n"
      "l1 = a\n");
  EXPECT_EQ(input_device_mapping_count(), 1u);
  const std::string guid = "03000000de280000ff11000001000000";
  const input_mapping& d = input_mapping_for_guid(guid);
  // A lookup that finds nothing returns the global mapping itself, so comparing addresses tells a
  // real device mapping from the fallback.
  ASSERT_NE(&d, &input_global_mapping());
  EXPECT_EQ(of(d, "cross"), (sources{{1, 1}}));   // copied from the global mapping then
  EXPECT_EQ(of(d, "circle"), (sources{{1, 3}}));
  EXPECT_EQ(of(d, "square"), (sources{{1, 2}}));  // later [mapping] lines do not reach it
  const input_mapping& g = input_global_mapping();
  EXPECT_EQ(of(g, "square"), (sources{{1, 0}}));
  EXPECT_EQ(of(g, "triangle"), (sources{{1, 3}}));  // "[mapping.]" opened nothing
  EXPECT_EQ(of(g, "l1"), (sources{{1, 9}}));
  EXPECT_EQ(&input_mapping_for_guid(""), &g);
  // The guid in the file is lower-cased but the one passed to the lookup is not, so callers must
  // pass lower-case text to reach their device.
  EXPECT_EQ(&input_mapping_for_guid("03000000DE280000FF11000001000000"), &g);  // matched lower-cased
  EXPECT_EQ(&input_mapping_for_guid("unknown"), &g);
  // A device mapping asked for later copies the global mapping of that moment.
  input_mapping* n = input_device_mapping_get("feed");
  EXPECT_EQ(of(*n, "cross"), (sources{{1, 1}}));
  EXPECT_EQ(input_device_mapping_get("feed"), n);
  // A reload drops every device mapping.
  load("");
  EXPECT_EQ(input_device_mapping_count(), 0u);
}

TEST_F(InputIni, BadFiles) {
  std::string garbage;
  for (int i = 0; i < 8192; ++i) garbage += static_cast<char>((i * 2654435761u >> 13) & 0xFF);
  std::string big;
  big.reserve(10u << 20);
  while (big.size() < (10u << 20)) big += "[mapping.x]\nnosuch = a\n";
  // The 10 MiB above reopen one device section again and again. This last part shows that the
  // reader got to the end, and the count of 1 checked below that reopening adds no mapping.
  big += "[mapping]\ncircle = y\n";
  const std::string long_line = "[mapping]\ncross = " + std::string(100000, 'a') + "\ncircle = y\n";
  const std::string long_list = [] {
    std::string s = "[mapping]\ncircle = ";
    for (int i = 0; i < 20000; ++i) s += "y,";
    return s + "\n";
  }();
  // The fifth text has a zero byte inside, where the plain pointer constructor would stop, so its
  // length is passed: 9 for [mapping], 1 for the zero byte and 10 for the rest.
  const std::string files[] = {garbage,
                               big,
                               long_line,
                               long_list,
                               std::string("[mapping]\0cross = b\n", 20),
                               "[[[]]]\n]\n[\n=\n==\n = = \n[mapping]\n=a\n",
                               "[mapping]\ncircle = y\ncircle = y\r\n"};
  for (const std::string& f : files) {
    load(f);
    const input_mapping& m = input_global_mapping();
    for (const input_mapping_entry& e : m.entries)
      for (const input_source& s : e.sources) EXPECT_TRUE(s.kind >= 1 && s.kind <= 3);
  }
  load(long_line);
  EXPECT_EQ(of(input_global_mapping(), "cross"), sources{});
  EXPECT_EQ(of(input_global_mapping(), "circle"), (sources{{1, 3}}));
  load(long_list);
  EXPECT_EQ(of(input_global_mapping(), "circle").size(), 20000u);
  load(big);
  EXPECT_EQ(input_device_mapping_count(), 1u);
  EXPECT_EQ(of(input_global_mapping(), "circle"), (sources{{1, 3}}));
  // A folder where the file should be: nothing read, nothing created.
  fs::remove(dir_ / "input.ini");
  fs::create_directory(dir_ / "input.ini");
  load_only();
  // The load before this one left circle on y, so the defaults here show that the mapping is reset
  // even when there is no file to read.
  expect_default_sources(input_global_mapping());
}

}  // namespace
