// The host hotkey map: the defaults, the [KeyMap] reader (names in any case,
// modifiers, unbound actions, the four-key limit, unknown keys), the match
// and hold rules of the modifier groups, and the describe text. Key names
// resolve through SDL's tables, so SDL runs on its dummy video driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "frontend/hotkey_map.h"
#include "platform/host_sdl.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr i32 SHIFT = 0x0001, RSHIFT = 0x0002, CTRL = 0x0040, RCTRL = 0x0080, ALT = 0x0100, GUI = 0x0400;
constexpr i32 NUMLOCK = 0x1000;

class hotkey_map_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    sdl_up = host_sdl_init_video(false);
  }
  static void TearDownTestSuite() { host_sdl_quit(); }
  void SetUp() override {
    if (!sdl_up) GTEST_SKIP() << "SDL video (dummy driver) did not start: " << host_sdl_error();
  }
  // Loads a config.ini with `text`; what the reader printed on stderr.
  std::string load(const std::string& text) {
    const auto path = dir_.path() / "config.ini";
    std::ofstream(path) << text;
    testing::internal::CaptureStderr();
    host_keymap(path.string().c_str());
    return testing::internal::GetCapturedStderr();
  }
  static std::string describe(i32 action) {
    char buf[64];
    return host_keymap_describe(action, buf, sizeof buf);
  }
  static const hotkey_entry& entry(i32 action) { return host_hotkeys.actions[action]; }
  static bool sdl_up;
  tw_test::scratch_dir dir_{"hotkey_map"};
};
bool hotkey_map_test::sdl_up = false;

TEST_F(hotkey_map_test, no_file_gives_the_default_table) {
  for (const char* path : {static_cast<const char*>(nullptr), "", "/nonexistent/config.ini"}) {
    host_keymap(path);
    struct expect {
      i32 action, count;
      hotkey_binding first;
    };
    const expect table[] = {
        {HOTKEY_FULLSCREEN, 2, {13, 40, 0x0300}},     {HOTKEY_TURBO, 1, {9, 43, 0}},
        {HOTKEY_VOLUME_UP, 1, {0x40000057, 87, 0}},   {HOTKEY_VOLUME_DOWN, 1, {0x40000056, 86, 0}},
        {HOTKEY_DISPLAY_PERF, 1, {0x66, 9, 0}},       {HOTKEY_REWIND, 0, {0, 0, 0}},
        {HOTKEY_SAVE_STATE_MENU, 1, {0x40000040, 64, 0}}, {HOTKEY_SCANLINES, 1, {0x4000003F, 63, 0}},
        {HOTKEY_TURBO_TOGGLE, 1, {0x40000042, 66, 0}}, {HOTKEY_CAPTURE_MARK, 1, {0x6D, 16, 0x00C0}},
    };
    for (const expect& e : table) {
      SCOPED_TRACE(hotkey_action_names[e.action]);
      ASSERT_EQ(entry(e.action).count, e.count);
      EXPECT_EQ(entry(e.action).unbound, 0);
      if (e.count == 0) continue;
      EXPECT_EQ(entry(e.action).bindings[0].keycode, e.first.keycode);
      EXPECT_EQ(entry(e.action).bindings[0].scancode, e.first.scancode);
      EXPECT_EQ(entry(e.action).bindings[0].modifiers, e.first.modifiers);
    }
    const hotkey_binding ctrl_f = entry(HOTKEY_FULLSCREEN).bindings[1];
    EXPECT_EQ(ctrl_f.keycode, 0x66);
    EXPECT_EQ(ctrl_f.scancode, 9);
    EXPECT_EQ(ctrl_f.modifiers, 0x00C0);
  }
}

TEST_F(hotkey_map_test, the_default_keys_resolve_to_the_same_codes_through_sdl) {
  // The table's numbers are SDL's own for those key names.
  load("[KeyMap]\nFullscreen = Alt+Return, Ctrl+F\nTurbo=Tab\nVolumeUp=Keypad +\nVolumeDown=Keypad -\n"
       "SaveStateMenu=F7\nScanlines=F6\nTurboToggle=F9\nCaptureMark=Ctrl+M\nDisplayPerf=F\n");
  const hotkey_table loaded = host_hotkeys;
  host_keymap(nullptr);
  for (i32 a = 0; a < HOTKEY_COUNT; ++a) {
    SCOPED_TRACE(hotkey_action_names[a]);
    ASSERT_EQ(loaded.actions[a].count, host_hotkeys.actions[a].count);
    for (i32 i = 0; i < loaded.actions[a].count; ++i) {
      EXPECT_EQ(loaded.actions[a].bindings[i].keycode, host_hotkeys.actions[a].bindings[i].keycode);
      EXPECT_EQ(loaded.actions[a].bindings[i].scancode, host_hotkeys.actions[a].bindings[i].scancode);
      EXPECT_EQ(loaded.actions[a].bindings[i].modifiers, host_hotkeys.actions[a].bindings[i].modifiers);
    }
  }
}

TEST_F(hotkey_map_test, none_or_an_empty_value_leaves_the_action_unbound_without_defaults) {
  for (const char* value : {"None", "", "(unbound)", " none , (UNBOUND) ,, ", "Ctrl+"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(load(std::string("[KeyMap]\nFullscreen = ") + value + "\n"), "");
    EXPECT_EQ(entry(HOTKEY_FULLSCREEN).count, 0);
    EXPECT_EQ(entry(HOTKEY_FULLSCREEN).unbound, 1);
    EXPECT_FALSE(host_keymap_pressed(HOTKEY_FULLSCREEN, 13, 40, ALT));
    EXPECT_EQ(entry(HOTKEY_TURBO).count, 1);  // the others keep their defaults
    EXPECT_EQ(entry(HOTKEY_SAVE_STATE_MENU).count, 1);
  }
}

TEST_F(hotkey_map_test, names_in_any_case_and_modifier_prefixes) {
  load("[keymap]\nturbo = ctrl+shift+t\n");
  const i32 t = 0x74, t_sc = 23;
  EXPECT_EQ(entry(HOTKEY_TURBO).count, 1);
  EXPECT_EQ(entry(HOTKEY_TURBO).bindings[0].modifiers, 0x00C3);
  EXPECT_TRUE(host_keymap_pressed(HOTKEY_TURBO, t, t_sc, CTRL | SHIFT));
  EXPECT_TRUE(host_keymap_pressed(HOTKEY_TURBO, t, t_sc, RCTRL | RSHIFT));
  EXPECT_FALSE(host_keymap_pressed(HOTKEY_TURBO, t, t_sc, CTRL));
  EXPECT_FALSE(host_keymap_pressed(HOTKEY_TURBO, 9, 43, 0));  // Tab is no longer Turbo
  // Repeated and reordered prefixes, with blanks after them.
  load("[KeyMap]\nScanlines = SHIFT+alt+Shift+  F6\n");
  EXPECT_EQ(entry(HOTKEY_SCANLINES).bindings[0].modifiers, 0x0303);
  EXPECT_EQ(entry(HOTKEY_SCANLINES).bindings[0].keycode, 0x4000003F);
}

TEST_F(hotkey_map_test, at_most_four_keys_and_unknown_keys_are_reported) {
  EXPECT_EQ(load("[KeyMap]\nVolumeUp = A, B, C, D, E\n"), "");
  ASSERT_EQ(entry(HOTKEY_VOLUME_UP).count, 4);
  EXPECT_EQ(entry(HOTKEY_VOLUME_UP).bindings[3].keycode, 'd');
  EXPECT_FALSE(host_keymap_pressed(HOTKEY_VOLUME_UP, 'e', 8, 0));

  EXPECT_EQ(load("[KeyMap]\nVolumeUp = Keypad +, Bogus\n"), "host_keymap: unknown key 'Bogus'\n");
  ASSERT_EQ(entry(HOTKEY_VOLUME_UP).count, 1);
  EXPECT_EQ(entry(HOTKEY_VOLUME_UP).bindings[0].keycode, 0x40000057);
  // Only unknown keys: reported, and the action is left unbound.
  EXPECT_EQ(load("[KeyMap]\nTurbo = Shift+Nope\n"), "host_keymap: unknown key 'Nope'\n");
  EXPECT_EQ(entry(HOTKEY_TURBO).unbound, 1);
}

TEST_F(hotkey_map_test, sections_comments_and_the_last_line_of_an_action) {
  load("Turbo = A\n"                 // before any section
       "[Other]\nTurbo = B\n"
       "[KeyMap]\n"
       "  # Turbo = C\n"
       "\t; Turbo = D\n"
       "Turbo\n"                     // no '='
       "Unknown = E\n"
       "Turbo = G\r\n"
       "Turbo = H\n"                 // the last line wins
       "[KeyMapX]\nTurbo = I\n");
  ASSERT_EQ(entry(HOTKEY_TURBO).count, 1);
  EXPECT_EQ(entry(HOTKEY_TURBO).bindings[0].keycode, 'h');
  // A line longer than the buffer continues as the next line.
  load("[KeyMap]\n" + std::string(600, ' ') + "Turbo = J\n");
  ASSERT_EQ(entry(HOTKEY_TURBO).count, 1);
  EXPECT_EQ(entry(HOTKEY_TURBO).bindings[0].keycode, 'j');
}

TEST_F(hotkey_map_test, modifier_groups_decide_the_match) {
  host_keymap(nullptr);
  struct press {
    i32 keycode, scancode, mods;
    bool fullscreen, display_perf;
  } table[] = {
      {0x66, 9, CTRL, true, false},          // Ctrl+F: Fullscreen, not DisplayPerf
      {0x66, 9, 0, false, true},             // F alone: DisplayPerf
      {0x66, 9, RCTRL, true, false},         // right Ctrl is the same group
      {0x66, 9, CTRL | GUI, true, false},    // GUI does not stop a match
      {0x66, 9, NUMLOCK, false, true},       // nor Num Lock
      {0x66, 9, CTRL | SHIFT, false, false},  // Ctrl+Shift+F matches neither
      {0x66, 0, CTRL, true, false},          // scancode 0: keycode alone
      {0x99, 9, CTRL, true, false},          // another layout's keycode, same scancode
      {13, 40, 0x0200, true, false},         // right Alt+Return
  };
  for (const press& p : table) {
    SCOPED_TRACE(testing::Message() << p.keycode << "/" << p.scancode << "/" << p.mods);
    EXPECT_EQ(host_keymap_pressed(HOTKEY_FULLSCREEN, p.keycode, p.scancode, p.mods), p.fullscreen);
    EXPECT_EQ(host_keymap_pressed(HOTKEY_DISPLAY_PERF, p.keycode, p.scancode, p.mods), p.display_perf);
  }
  EXPECT_FALSE(host_keymap_pressed(10, 0x66, 9, 0));
  EXPECT_FALSE(host_keymap_pressed(-1, 0x66, 9, 0));
  EXPECT_FALSE(host_keymap_pressed(HOTKEY_REWIND, 0, 0, 0));
  EXPECT_TRUE(host_keymap_pressed_code(HOTKEY_FULLSCREEN, 0x66, CTRL));
  EXPECT_FALSE(host_keymap_pressed_code(HOTKEY_FULLSCREEN, 0x99, CTRL));
}

TEST_F(hotkey_map_test, held_reads_the_keyboard_state_by_scancode) {
  host_keymap(nullptr);
  u8 keys[512] = {};
  EXPECT_FALSE(host_keymap_held(HOTKEY_TURBO, keys, 0));
  keys[43] = 1;  // Tab
  EXPECT_TRUE(host_keymap_held(HOTKEY_TURBO, keys, 0));
  EXPECT_TRUE(host_keymap_held(HOTKEY_TURBO, keys, GUI));
  EXPECT_FALSE(host_keymap_held(HOTKEY_TURBO, keys, SHIFT));
  EXPECT_FALSE(host_keymap_held(HOTKEY_TURBO, nullptr, 0));
  EXPECT_FALSE(host_keymap_held(10, keys, 0));
}

TEST_F(hotkey_map_test, describe_names_the_first_key) {
  host_keymap(nullptr);
  EXPECT_EQ(describe(HOTKEY_FULLSCREEN), "Alt+RETURN");
  EXPECT_EQ(describe(HOTKEY_CAPTURE_MARK), "Ctrl+M");
  EXPECT_EQ(describe(HOTKEY_VOLUME_UP), "KEYPAD +");
  EXPECT_EQ(describe(HOTKEY_REWIND), "");
  EXPECT_EQ(describe(10), "");
  load("[KeyMap]\nTurbo = -\nScanlines = Ctrl+Alt+Shift+=\nVolumeUp = [\nVolumeDown = `\nDisplayPerf = ,\n");
  EXPECT_EQ(describe(HOTKEY_TURBO), "MINUS");
  EXPECT_EQ(describe(HOTKEY_SCANLINES), "Ctrl+Alt+Shift+EQUAL");
  EXPECT_EQ(describe(HOTKEY_VOLUME_UP), "LBRK");
  EXPECT_EQ(describe(HOTKEY_VOLUME_DOWN), "GRAVE");
  EXPECT_EQ(describe(HOTKEY_DISPLAY_PERF), "");  // "," only separates: the action is unbound
  // The save-state menu's key: F7 even when its entry is empty, unless the file unbound it.
  host_hotkeys.actions[HOTKEY_SAVE_STATE_MENU] = hotkey_entry{};
  EXPECT_EQ(describe(HOTKEY_SAVE_STATE_MENU), "F7");
  load("[KeyMap]\nSaveStateMenu = None\n");
  EXPECT_EQ(describe(HOTKEY_SAVE_STATE_MENU), "");
  // Cut to the buffer, always terminated; no buffer gives an empty text.
  host_keymap(nullptr);
  char small[5];
  EXPECT_STREQ(host_keymap_describe(HOTKEY_FULLSCREEN, small, sizeof small), "Alt+");
  EXPECT_STREQ(host_keymap_describe(HOTKEY_FULLSCREEN, nullptr, 10), "");
  EXPECT_STREQ(host_keymap_describe(HOTKEY_FULLSCREEN, small, 0), "");
}

TEST_F(hotkey_map_test, name_eq_ignores_case) {
  EXPECT_TRUE(host_keymap_name_eq("keymap", "KeyMap"));
  EXPECT_FALSE(host_keymap_name_eq("KeyMa", "KeyMap"));
  EXPECT_FALSE(host_keymap_name_eq("KeyMaps", "KeyMap"));
  EXPECT_FALSE(host_keymap_name_eq("KeyMap", nullptr));
}

}  // namespace
