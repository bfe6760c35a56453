/*
 * Checks the keyboard table behind keybinds.ini: five player slots of 24 inputs, with a primary
 * and a secondary code per input. Codes are SDL scancodes, 513 to 517 stand for mouse buttons and
 * 0 means unbound. A test writes a file or rebinds in memory, then reads the table back through
 * the getters, the button word or the stick bytes. The table and the file path outlive a test, so
 * a reset runs before and after each one, and again inside a test where a fresh table or another
 * path is needed.
 */
#include "frontend/keybinds.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The default primary codes, input by input.
constexpr i32 k_defaults[24] = {82, 81, 80, 79, 27, 22,  29, 4,  20, 26, 8, 21,
                                23, 28, 40, 229, 82, 81, 80, 79, 0,  0,  0, 0};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Keybinds : public ::testing::Test {
 protected:
  void SetUp() override { keybinds_reset(); }
  void TearDown() override { keybinds_reset(); }
  // Writes keybinds.ini with `bytes` and loads it; the load's output.
  std::string load(const std::string& bytes) {
    std::ofstream(dir_ / "keybinds.ini", std::ios::binary) << bytes;
    return load_only();
  }
  std::string load_only() {
    testing::internal::CaptureStdout();
    // The slash marks the path as a folder. Without it, a last part containing a dot would be
    // taken for a program name and replaced by keybinds.ini, as PathRule shows.
    keybinds_load((dir_.string() + "/").c_str());
    return testing::internal::GetCapturedStdout();
  }
  // The -1 default matches no input, so the whole slot is checked. The secondary must be 0 as
  // well, which catches a code that landed in the wrong column.
  void expect_defaults(i32 player, i32 except = -1) {
    for (i32 i = 0; i < 24; ++i) {
      if (i == except) continue;
      EXPECT_EQ(keybinds_binding_get(player, i), k_defaults[i]) << "player " << player << " input " << i;
      EXPECT_EQ(keybinds_binding2_get(player, i), 0) << "player " << player << " input " << i;
    }
  }
  // dir_ is bound to the path that scratch_ returns, so scratch_ has to be declared first; members
  // are initialised in declaration order.
  tw_test::scratch_dir scratch_{"keybinds"};
  const fs::path& dir_ = scratch_.path();
  u8 keys_[512] = {};
};

std::string expected_default_file() {
  std::string t =
      "# Tarnwick Keyboard Keybinds (keyboard -> DualShock).\n"
      "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
      "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
      "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
      "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
      "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
      "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
      "# Each input accepts an optional SECOND binding after a comma - both\n"
      "# assert the input:  cross = X, Mouse1\n"
      "#\n"
      "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
      "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
      "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
      "#\n"
      "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
      "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
      "\n";
  const char* body =
      "up        = Up\n"
      "down      = Down\n"
      "left      = Left\n"
      "right     = Right\n"
      "cross     = X\n"
      "circle    = S\n"
      "square    = Z\n"
      "triangle  = A\n"
      "l1        = Q\n"
      "r1        = W\n"
      "l2        = E\n"
      "r2        = R\n"
      "l3        = T\n"
      "r3        = Y\n"
      "start     = Return\n"
      "select    = Right Shift\n"
      "ls_up     = Up\n"
      "ls_down   = Down\n"
      "ls_left   = Left\n"
      "ls_right  = Right\n"
      "rs_up     = None\n"
      "rs_down   = None\n"
      "rs_left   = None\n"
      "rs_right  = None\n";
  for (int p = 1; p <= 5; ++p) t += "[player" + std::to_string(p) + "]\n" + body + "\n";
  return t;
}

TEST_F(Keybinds, MissingFileIsWrittenWithTheDefaults) {
  std::string out = load_only();
  const fs::path file = dir_ / "keybinds.ini";
  EXPECT_EQ(out, "[Keybinds] Wrote " + file.string() + "\n");
  EXPECT_EQ(keybinds_path(), file.string());
  EXPECT_EQ(read_file(file), expected_default_file());
  for (i32 p = 1; p <= 5; ++p) expect_defaults(p);
  // The written file reads back to the same table.
  keybinds_rebind(1, 4, 44);
  // The rebind above changed memory and not the file, so cross goes from 44 back to 27 only if
  // this load takes the X from the file.
  EXPECT_EQ(load_only(), "[Keybinds] Loaded " + file.string() + "\n");
  expect_defaults(1);
}

TEST_F(Keybinds, OneSectionChangesOnlyItsPlayer) {
  load("[player2]\ncross = Space\n");
  EXPECT_EQ(keybinds_binding_get(2, 4), 44);
  expect_defaults(2, 4);
  for (i32 p : {1, 3, 4, 5}) expect_defaults(p);
}

TEST_F(Keybinds, SectionRules) {
  struct row {
    const char* file;
    i32 player;  // slot whose cross becomes Space, 0: none
  };
  // Code 44 is Space and 27 the default X. The slot is the integer that follows "player", so a
  // missing bracket or trailing text does not matter, while "players" yields no number in 1..5.
  // [other] ends the section of player 4 instead of leaving it open.
  const row rows[] = {
      {"[Player3]\ncross = Space\n", 0},     // case-sensitive
      {"[player 3]\ncross = Space\n", 3},    // atoi skips the blank
      {"[player3\ncross = Space\n", 3},      // no closing bracket
      {"[player6]\ncross = Space\n", 0},     // out of range
      {"[player0]\ncross = Space\n", 0},
      {"[players]\ncross = Space\n", 0},
      {"cross = Space\n", 0},                // before any section
      {"[player4]\n[other]\ncross = Space\n", 0},
      {"[player5] trailing\n CROSS  =  space \n", 5},
  };
  for (const row& r : rows) {
    keybinds_reset();
    load(r.file);
    for (i32 p = 1; p <= 5; ++p)
      EXPECT_EQ(keybinds_binding_get(p, 4), p == r.player ? 44 : 27) << r.file << " player " << p;
  }
}

TEST_F(Keybinds, ValueRules) {
  // An empty or unknown first key leaves the primary at 0 and does not move the second one up:
  // square gets 0 and 44, l1 gets 0 and 20. Unlike in input.ini, a trailing comment is not cut
  // off, so "S # comment" is an unknown name.
  load(
      "[player1]\n"
      "cross = X, Mouse1\n"
      "circle = S # comment\n"
      "square = , Space\n"
      "triangle = None\n"
      "l1 = Bogus, Q\n"
      "unknown = Space\n"
      "r1 = W\n"
      "r1 = Tab\n"
      "  ; comment = Space\n");
  EXPECT_EQ(keybinds_binding_get(1, 4), 27);
  EXPECT_EQ(keybinds_binding2_get(1, 4), 513);
  EXPECT_EQ(keybinds_binding_get(1, 5), 0);  // the comment is part of the value
  EXPECT_EQ(keybinds_binding_get(1, 6), 0);
  EXPECT_EQ(keybinds_binding2_get(1, 6), 44);
  EXPECT_EQ(keybinds_binding_get(1, 7), 0);
  EXPECT_EQ(keybinds_binding_get(1, 8), 0);
  EXPECT_EQ(keybinds_binding2_get(1, 8), 20);
  EXPECT_EQ(keybinds_binding_get(1, 9), 43);  // the last line wins
  // cross is held from X or from the left mouse button.
  EXPECT_EQ(keybinds_button_mask(keys_, 1u, 1), 0xBFFF);
  // The word is active low: a held input clears its bit. Cross is 0x4000, so 0xFFFF becomes
  // 0xBFFF, through the mouse bit above and through X here with no mouse button down.
  keys_[27] = 1;
  EXPECT_EQ(keybinds_button_mask(keys_, 0, 1), 0xBFFF);
  EXPECT_FALSE(keybinds_input_held(keys_, 0, 2, 5));
}

// Each value the table drops gets one line on standard error naming the
// file, the line and the value; what is kept stays as it was. A third key
// is dropped and the first two kept.
TEST_F(Keybinds, DroppedValuesAreSaidWithTheirLine) {
  const std::string path = (dir_ / "keybinds.ini").string();
  struct row {
    const char* file;
    std::string said;  // the whole of standard error
    i32 input, primary, secondary;
  };
  // An unknown first key leaves 0, not the default, so Bogus unbinds cross. A misspelt input name
  // changes nothing, and X stays. From the third key on, the rest of the line is quoted as one
  // text, "Z, Space". None and an empty key count as unbound and stay silent, and in "X, ," the
  // second comma is the comma key, 54.
  const row rows[] = {
      {"[player1]\ncross = Bogus\n", "line 2: unknown key name 'Bogus' for cross; ignored\n", 4, 0, 0},
      {"# keys\n[player1]\n\nl1 = Q, Nokey\n", "line 4: unknown key name 'Nokey' for l1; ignored\n", 8, 20, 0},
      {"[player1]\ncros = X\n", "line 2: unknown button name 'cros'; ignored\n", 4, 27, 0},
      {"[player1]\ncross = X, Y, Z\n",
       "line 2: a third key 'Z' for cross (two keys per input); ignored\n", 4, 27, 28},
      {"[player1]\ncross = X, Y, Z, Space\n",
       "line 2: a third key 'Z, Space' for cross (two keys per input); ignored\n", 4, 27, 28},
      {"[player1]\ncross = None\nsquare = , Space\ncircle = X, ,\n", "", 5, 27, 54},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.file);
    keybinds_reset();
    testing::internal::CaptureStderr();
    load(r.file);
    const std::string err = testing::internal::GetCapturedStderr();
    std::string want;
    // Puts the common prefix before each line of said. A non-empty text must end in a newline:
    // find would otherwise return npos, npos + 1 wraps to 0, and the loop would start over without
    // end.
    for (size_t at = 0, next; at < r.said.size(); at = next) {
      next = r.said.find('\n', at) + 1;
      want += "tarnwick: " + path + " " + r.said.substr(at, next - at);
    }
    EXPECT_EQ(err, want);
    EXPECT_EQ(keybinds_binding_get(1, r.input), r.primary);
    EXPECT_EQ(keybinds_binding2_get(1, r.input), r.secondary);
  }
}

TEST_F(Keybinds, SlotWithNothingBoundGetsTheDefaultsBack) {
  std::string file = "[player2]\n";
  // Taking the names from the table covers all 24 inputs. With no primary left in the slot the
  // default primaries come back, whereas ValueRules leaves single inputs at 0 because others are
  // bound. Loading also lets 24 inputs share Space as their secondary; keybinds_rebind_secondary
  // would take it from the others.
  for (i32 i = 0; i < 24; ++i) file += std::string(keybinds_input_name(i)) + " = None, Space\n";
  load(file);
  expect_defaults(1);
  for (i32 i = 0; i < 24; ++i) {
    EXPECT_EQ(keybinds_binding_get(2, i), k_defaults[i]);
    EXPECT_EQ(keybinds_binding2_get(2, i), 44);  // secondaries stay
  }
}

TEST_F(Keybinds, KeyNames) {
  struct row {
    const char* text;
    i32 code;
  };
  // None, empty text and an unknown name all give 0, so the result alone does not tell them apart.
  // Mouse numbers stop at 5, and mouse12 is not read as Mouse1 with a leftover 2.
  const row rows[] = {
      {"", 0},           {"A", 4},          {"a", 4},           {"Space", 44},
      {"Return", 40},    {"enter", 40},     {"Right Shift", 229}, {"right shift", 229},
      {"rshift", 229},   {"lshift", 225},   {"lctrl", 224},     {"rctrl", 228},
      {"lalt", 226},     {"ralt", 230},     {"tab", 43},        {"backslash", 49},
      {"esc", 41},       {"Escape", 41},    {"backspace", 42},  {"None", 0},
      {"Mouse1", 513},   {"mouse5", 517},   {"MOUSE3", 515},    {"mouse6", 0},
      {"mouse0", 0},     {"mouse12", 0},    {"LMB", 513},       {"mouse left", 513},
      {"MMB", 514},      {"mouse middle", 514}, {"rmb", 515},   {"mouse right", 515},
      {"mouse x1", 516}, {"Mouse X2", 517}, {"F12", 69},        {"Keypad 1", 89},
      {"Left Ctrl", 224}, {"bogus", 0},     {"X # comment", 0}, {"spacebarspacebarspacebarspacebar", 0},
  };
  for (const row& r : rows) EXPECT_EQ(keybinds_parse_key(r.text), r.code) << r.text;
  EXPECT_EQ(keybinds_parse_key(nullptr), 0);
  EXPECT_STREQ(keybinds_key_name(0), "None");
  EXPECT_STREQ(keybinds_key_name(513), "Mouse1");
  EXPECT_STREQ(keybinds_key_name(517), "Mouse5");
  EXPECT_STREQ(keybinds_key_name(512), "None");
  EXPECT_STREQ(keybinds_key_name(518), "None");
  EXPECT_STREQ(keybinds_key_name(100), "None");  // a scancode SDL leaves unnamed
  EXPECT_STREQ(keybinds_key_name(229), "Right Shift");
}

TEST_F(Keybinds, Queries) {
  // -1 means no answer, for a missing key array or a player outside 1 to 5. It differs from
  // 0xFFFF, which is a valid word with nothing held.
  EXPECT_EQ(keybinds_button_mask(nullptr, 0, 1), -1);
  EXPECT_EQ(keybinds_button_mask(keys_, 0, 0), -1);
  EXPECT_EQ(keybinds_button_mask(keys_, 0, 6), -1);
  EXPECT_EQ(keybinds_button_mask(keys_, 0, 1), 0xFFFF);
  keys_[82] = 1;   // Up: the D-pad and the left stick
  keys_[229] = 1;  // Right Shift: select
  // Up clears 0x0010 and Right Shift clears 0x0001, so 0xFFFF becomes 0xFFEE.
  EXPECT_EQ(keybinds_button_mask(keys_, 0, 1), 0xFFEE);
  EXPECT_TRUE(keybinds_any_direction_held(keys_, 0, 1));
  u8 sticks[4] = {0x80, 0x80, 0x80, 0x80};
  // The bytes are left X, left Y, right X and right Y, with 0x80 at rest. Up drives left Y to 0x00
  // and leaves left X alone.
  keybinds_stick_bytes(keys_, 0, 1, sticks);
  EXPECT_EQ(sticks[0], 0x80);
  EXPECT_EQ(sticks[1], 0x00);
  keys_[80] = keys_[79] = 1;  // Left and Right: right wins
  keybinds_stick_bytes(keys_, 0, 1, sticks);
  EXPECT_EQ(sticks[0], 0xFF);
  // Inputs 16..23 never touch the word; the right stick.
  keys_[82] = keys_[80] = keys_[79] = keys_[229] = 0;
  keybinds_rebind(1, 22, 30);  // rs_left = 1
  keybinds_rebind(1, 21, 31);  // rs_down = 2
  keys_[30] = keys_[31] = 1;
  EXPECT_EQ(keybinds_button_mask(keys_, 0, 1), 0xFFFF);
  // The direction query does not count the right stick: rs_left and rs_down are held here and the
  // answer is still false.
  EXPECT_FALSE(keybinds_any_direction_held(keys_, 0, 1));
  u8 right[4] = {0x80, 0x80, 0x80, 0x80};
  keybinds_stick_bytes(keys_, 0, 1, right);
  EXPECT_EQ(right[2], 0x00);
  EXPECT_EQ(right[3], 0xFF);
  EXPECT_FALSE(keybinds_input_held(keys_, 0, 1, 24));
  EXPECT_FALSE(keybinds_input_held(keys_, 0, 1, -1));
}

TEST_F(Keybinds, LatchHidesACodeUntilItIsReleased) {
  keybinds_rebind_secondary(1, 4, 513);  // cross = X, Mouse1
  keybinds_key_latch(1, 513);
  EXPECT_TRUE(keybinds_key_latched(1, 513));
  EXPECT_FALSE(keybinds_key_latched(2, 513));
  // Building the word is what releases a latch: a call that sees the code up clears it, while a
  // call that sees it held keeps hiding it. The order of these calls therefore matters: held, up,
  // held again.
  EXPECT_EQ(keybinds_button_mask(keys_, 1u, 1), 0xFFFF);  // held, latched
  EXPECT_TRUE(keybinds_key_latched(1, 513));
  EXPECT_EQ(keybinds_button_mask(keys_, 0, 1), 0xFFFF);   // one frame up
  EXPECT_FALSE(keybinds_key_latched(1, 513));
  EXPECT_EQ(keybinds_button_mask(keys_, 1u, 1), 0xBFFF);  // works again
  // Out-of-range arguments do nothing.
  for (auto [p, c] : {std::pair{0, 4}, {6, 4}, {1, 0}, {1, 518}, {1, -1}}) {
    // Players 0 and 6 and the codes 0, 518 and -1 lie outside the valid ranges; the query has to
    // reject them just as the setter does.
    keybinds_key_latch(p, c);
    EXPECT_FALSE(keybinds_key_latched(p, c));
  }
  keybinds_key_latch(1, 4);
  keybinds_key_unlatch(1, 4);
  EXPECT_FALSE(keybinds_key_latched(1, 4));
}

TEST_F(Keybinds, FilterClearsPlayerOneLatches) {
  u8 out[512];
  // The 0xAA fill proves that the zeros below were written by the filter: a null key array clears
  // the full 512 bytes.
  std::memset(out, 0xAA, sizeof out);
  keybinds_filter_keyboard(nullptr, out);
  for (u8 b : out) ASSERT_EQ(b, 0);
  keys_[41] = keys_[44] = 1;
  keybinds_key_latch(1, 41);
  keybinds_key_latch(2, 44);
  keybinds_filter_keyboard(keys_, out);
  EXPECT_EQ(out[41], 0);
  EXPECT_EQ(out[44], 1);
  EXPECT_TRUE(keybinds_key_latched(1, 41));  // filtering does not release
}

TEST_F(Keybinds, Rebinding) {
  keybinds_rebind(1, 4, 20);  // Q to cross
  EXPECT_EQ(keybinds_binding_get(1, 4), 20);
  EXPECT_EQ(keybinds_binding_get(1, 8), 0);  // l1 lost Q
  EXPECT_EQ(keybinds_binding_get(2, 8), 20);  // other players keep theirs
  // A secondary takes the code from every primary and other secondary.
  keybinds_rebind_secondary(1, 5, 20);
  EXPECT_EQ(keybinds_binding_get(1, 4), 0);
  EXPECT_EQ(keybinds_binding2_get(1, 5), 20);
  // Code 20 has moved from l1 to cross, then to circle's secondary, and now goes to square's
  // primary, leaving 0 behind at each step. Primaries and secondaries give up codes to each other.
  keybinds_rebind(1, 6, 20);
  EXPECT_EQ(keybinds_binding2_get(1, 5), 0);
  EXPECT_EQ(keybinds_binding_get(1, 6), 20);
  // Binding 0 unbinds only that input.
  keybinds_rebind(1, 6, 0);
  EXPECT_EQ(keybinds_binding_get(1, 6), 0);
  EXPECT_EQ(keybinds_binding_get(1, 0), 82);
  keybinds_defaults(1);
  expect_defaults(1);
  // Ranges.
  EXPECT_EQ(keybinds_binding_get(0, 4), 0);
  keybinds_rebind_secondary(1, 4, 44);
  EXPECT_EQ(keybinds_binding2_get(0, 4), 44);  // reads player 1
  EXPECT_EQ(keybinds_binding2_get(1, 24), 0);
  EXPECT_EQ(keybinds_input_count(), 24);
  EXPECT_STREQ(keybinds_input_name(4), "cross");
  EXPECT_STREQ(keybinds_input_label(4), "Cross (X)");
  EXPECT_STREQ(keybinds_input_label(12), "L3 (stick)");
  EXPECT_STREQ(keybinds_input_label(24), "?");
  EXPECT_STREQ(keybinds_input_name(-1), "?");
  // The primary table is flat, 24 codes per player: input i of player p is at (p - 1) * 24 + i, so
  // player 2's cross is at 28.
  EXPECT_EQ(keybinds_primary_table()[24 + 4], 27);  // player 2's cross
}

TEST_F(Keybinds, WriterRoundTripsSecondaries) {
  load_only();
  keybinds_rebind_secondary(3, 4, 513);
  keybinds_rebind(3, 20, 44);
  keybinds_write();
  const std::string text = read_file(dir_ / "keybinds.ini");
  EXPECT_NE(text.find("[player3]\nup        = Up\n"), std::string::npos);
  EXPECT_NE(text.find("cross     = X, Mouse1\n"), std::string::npos);
  EXPECT_NE(text.find("rs_up     = Space\n"), std::string::npos);
  // The reset wipes the rebinds from memory, so the two values checked below can come from the
  // file alone.
  keybinds_reset();
  load_only();
  EXPECT_EQ(keybinds_binding2_get(3, 4), 513);
  EXPECT_EQ(keybinds_binding_get(3, 20), 44);
}

TEST_F(Keybinds, KeyNamesWithACommaReadBack) {
  // A comma separates two keys but also occurs in key names. A value that is just a comma is the
  // comma key, 54; "Keypad ," is 133; and "Keypad ,, Mouse1" splits at its second comma into 133
  // and 513. Splitting at the first comma in every case would lose these names.
  load(
      "[player1]\n"
      "cross = ,\n"
      "circle = Keypad ,\n"
      "square = Keypad ,, Mouse1\n"
      "triangle = X, ,\n"
      "l1 = Bogus, Q\n"
      "r1 = Bogus, Keypad ,\n");
  EXPECT_EQ(keybinds_binding_get(1, 4), 54);
  EXPECT_EQ(keybinds_binding2_get(1, 4), 0);
  EXPECT_EQ(keybinds_binding_get(1, 5), 133);
  EXPECT_EQ(keybinds_binding_get(1, 6), 133);
  EXPECT_EQ(keybinds_binding2_get(1, 6), 513);
  EXPECT_EQ(keybinds_binding_get(1, 7), 27);
  EXPECT_EQ(keybinds_binding2_get(1, 7), 54);
  EXPECT_EQ(keybinds_binding_get(1, 8), 0);  // the first comma, as before
  EXPECT_EQ(keybinds_binding2_get(1, 8), 20);
  EXPECT_EQ(keybinds_binding_get(1, 9), 0);
  EXPECT_EQ(keybinds_binding2_get(1, 9), 133);
  // What the writer writes for them reads back.
  keybinds_rebind_secondary(2, 4, 54);
  keybinds_rebind(2, 5, 133);
  keybinds_write();
  keybinds_reset();
  load_only();
  EXPECT_EQ(keybinds_binding_get(2, 4), 27);
  EXPECT_EQ(keybinds_binding2_get(2, 4), 54);
  EXPECT_EQ(keybinds_binding_get(2, 5), 133);
  EXPECT_EQ(keybinds_binding_get(1, 5), 133);
}

TEST_F(Keybinds, PathRule) {
  struct row {
    std::string given;
    std::string path;
  };
  const std::string d = dir_.string();
  const row rows[] = {
      {d + "/", d + "/keybinds.ini"},
      {d + "\\", d + "\\keybinds.ini"},
      {d + "/tarnwick.exe", d + "/keybinds.ini"},
      {d + "/tarnwick", d + "/tarnwick/keybinds.ini"},  // no "." : a folder
      {"", "keybinds.ini"},
      {"tarnwick.exe", "keybinds.ini"},
  };
  // The rows without a folder and the null path write into the working folder, which is this
  // second scratch folder, as the checks on cwd.path() rely on.
  tw_test::scratch_dir cwd("keybinds_cwd", true);
  for (const row& r : rows) {
    // The first load fixes the path, so without this reset the first row's result would hold for
    // the rows after it.
    keybinds_reset();
    testing::internal::CaptureStdout();
    keybinds_load(r.given.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(keybinds_path(), r.path) << r.given;
  }
  keybinds_reset();
  keybinds_load(nullptr);
  EXPECT_EQ(keybinds_path(), "keybinds.ini");
  EXPECT_TRUE(fs::exists(cwd.path() / "keybinds.ini"));
  // The first load fixes the path.
  keybinds_load((d + "/").c_str());
  EXPECT_EQ(keybinds_path(), "keybinds.ini");
  // keybinds_save without a load writes to the working folder.
  keybinds_reset();
  fs::remove(cwd.path() / "keybinds.ini");
  testing::internal::CaptureStdout();
  keybinds_save();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote keybinds.ini\n");
  EXPECT_TRUE(fs::exists(cwd.path() / "keybinds.ini"));
}

TEST_F(Keybinds, UnwritablePathWritesNothing) {
  const std::string missing = dir_.string() + "/no/such/folder/";
  testing::internal::CaptureStdout();
  keybinds_load(missing.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // A failed write leaves the defaults in force and nothing on standard output; the message goes
  // to standard error, which the next test checks.
  expect_defaults(1);
}

// A program folder that cannot be written (missing here; read-only too when
// this user's permissions hold): one line names the file and the reason.
TEST_F(Keybinds, UnwritableFolderIsSaidInOneLine) {
  std::vector<fs::path> folders = {dir_ / "no" / "such" / "folder"};
  const fs::path read_only = dir_ / "read_only";
  fs::create_directory(read_only);
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
  // Removing the write permission does not stop a privileged user such as root, so access decides
  // whether this folder can serve as an unwritable one. If it cannot, the missing folder alone is
  // tested.
  if (access(read_only.c_str(), W_OK) != 0) folders.push_back(read_only);
  for (const fs::path& folder : folders) {
    keybinds_reset();
    const fs::path file = folder / "keybinds.ini";
    testing::internal::CaptureStderr();
    keybinds_load((folder.string() + "/").c_str());
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string head = "[Keybinds] " + file.string() + " was not written (cannot create temporary for " +
                             file.string() + ": ";
    // rfind with position 0 matches at the start alone. The reason that follows head may differ
    // between the two folders, so it is not compared; the ending and the single newline are
    // checked separately.
    EXPECT_EQ(said.rfind(head, 0), 0u) << said;
    EXPECT_NE(said.find("); the keys in use are not saved\n"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_FALSE(fs::exists(file));
    expect_defaults(1);
  }
  fs::permissions(read_only, fs::perms::owner_all);
}

TEST_F(Keybinds, BadFilesNeverBreakTheTable) {
  std::string garbage;
  // 7919 is odd, so 256 consecutive values of i give each byte value once. The 4096 bytes
  // therefore hold zero bytes, newlines and brackets 16 times each, and are the same on every run.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919 + 13) & 0xFF);
  std::string big(10u << 20, 'x');
  // A newline at each 4096th byte makes lines of 4095 letters, far longer than the 255-byte pieces
  // in which a line is read.
  for (size_t i = 4095; i < big.size(); i += 4096) big[i] = '\n';
  big += "\n[player1]\ncircle = Space\n";
  std::string long_line = "[player1]\n" + std::string(100000, '=') + "\ncircle = Space\n";
  std::string long_value = "[player1]\ncross = " + std::string(100000, 'k') + "\ncircle = Space\n";
  // The zero bytes need an explicit length, here 2 + 9 + 1 = 12.
  const std::string files[] = {garbage, big, long_line, long_value, std::string("\0\0[player1]\0", 12),
                               "[player1\x01]\n\xff\xfe = \x80\n"};
  for (const std::string& f : files) {
    keybinds_reset();
    std::string out = load(f);
    // A file counts as loaded whatever its content; damaged lines do not make the load rewrite it
    // with the defaults, which would print "Wrote" instead.
    EXPECT_EQ(out, "[Keybinds] Loaded " + (dir_ / "keybinds.ini").string() + "\n");
    // Whatever else happened, slots are whole and the last line took.
    for (i32 p = 2; p <= 5; ++p) expect_defaults(p);
  }
  // The trailing line was read after each oversized piece.
  keybinds_reset();
  load(long_value);
  EXPECT_EQ(keybinds_binding_get(1, 5), 44);
  EXPECT_EQ(keybinds_binding_get(1, 4), 0);  // its first 255-byte piece names no key
  keybinds_reset();
  load(big);
  EXPECT_EQ(keybinds_binding_get(1, 5), 44);
}

}  // namespace
