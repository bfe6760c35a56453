// The frame's event pump, hotkey dispatch and the save-state menu loop,
// driven by key events pushed into SDL's queue (SDL's dummy video driver;
// no window exists, so fullscreen switches fail) and a scripted chooser for
// the pages. Notices are collected instead of shown.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/frontend_values.h"
#include "config/port_ini.h"
#include "core/sched.h"
#include "frontend/frame_body.h"
#include "frontend/frame_state.h"
#include "frontend/frame_events.h"
#include "frontend/host_pads.h"
#include "frontend/hotkey_map.h"
#include "frontend/settings_pages.h"
#include "frontend/window_cadence.h"
#include "platform/host_gamepad.h"
#include "platform/host_input.h"
#include "platform/host_sdl.h"
#include "platform/host_time.h"
#include "platform/host_virtual_pad.h"
#include "state/savestate_menu.h"
#include "state/savestate_slots.h"
#include "state/ui_services.h"
#include "core/cpu_state.h"
#include "state/pst_format.h"
#include "tests/state/state_console.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr i32 SHIFT = 0x0001, CTRL = 0x0040, ALT = 0x0100;
struct key {
  i32 keycode, scancode;
};
constexpr key F1{0x4000003A, 58}, F2{0x4000003B, 59}, F5{0x4000003E, 62}, F6{0x4000003F, 63},
    F7{0x40000040, 64}, F8{0x40000041, 65}, F9{0x40000042, 66}, KP_PLUS{0x40000057, 87}, KEY_F{0x66, 9},
    KEY_C{0x63, 6}, KEY_M{0x6D, 16}, LEFT{0x40000050, 80}, RIGHT{0x4000004F, 79}, RETURN{13, 40},
    ESCAPE{27, 41}, KEY_3{0x33, 32}, KEY_EQ{0x3D, 46}, KEY_S{0x73, 22}, KEY_L{0x6C, 15};

std::vector<std::pair<std::string, u32>> g_notices;
void collect_notice(const char* text, u32 ms) { g_notices.emplace_back(text, ms); }
int g_turns = 0;
void count_turn(u32) { ++g_turns; }
std::vector<std::string> g_pages;
int close_every_page(const char* title, const char* text, const char* const*, int, menu_keys) {
  g_pages.push_back(std::string(title) + "|" + text);
  return -1;
}

void down(key k, i32 mods = 0, bool repeat = false) {
  host_input_push_key_event(k.keycode, k.scancode, static_cast<u32>(mods), repeat, true);
}
void up(key k) { host_input_push_key_event(k.keycode, k.scancode, 0, false, false); }
void press(key k, i32 mods = 0) {
  down(k, mods);
  up(k);
}

class frame_events_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    sdl_up = host_sdl_init_video(true);
  }
  static void TearDownTestSuite() { host_sdl_quit(); }
  void SetUp() override {
    if (!sdl_up) GTEST_SKIP() << "SDL video (dummy driver) did not start: " << host_sdl_error();
    drain();
    g_notices.clear();
    g_pages.clear();
    g_turns = 0;
    frame_events_reset();
    frame_events_set_notice(collect_notice);
    frame_events_set_delay(count_turn);
    menu_set_chooser(close_every_page);
    frame_body_set_host_ops(nullptr);
    host_keymap(nullptr);
    savestate_slots_reset();
    savestate_menu_select(0, 0);
    sched_clear_exit();
    master_volume_adjust(100);
  }
  void TearDown() override {
    frame_events_set_notice(nullptr);
    frame_events_set_delay(nullptr);
    menu_set_chooser(nullptr);
    savestate_slots_reset();
    savestate_menu_select(0, 0);
    frame_events_reset();
    if (pad_ != nullptr) host_virtual_pad_detach(pad_);
    host_input_update();
    input_host_pads_reset();
    drain();
    for (i32 sc = 1; sc < 512; ++sc) host_input_push_key(sc, false);
    drain();
  }
  static void drain() {
    host_input_event e;
    while (host_input_poll_event(&e)) {
    }
  }
  // Runs the pump; stdout captured into `out`.
  bool pump(std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    const bool open = frame_handle_events();
    const std::string text = testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = text;
    return open;
  }
  // A virtual gamepad as player 1's controller.
  void plug_player1_gamepad() {
    pad_ = host_virtual_pad_attach("Shortcut Pad");
    ASSERT_NE(pad_, nullptr) << host_sdl_error();
    host_input_update();
    input_player_device_set(0, HOST_PAD_GAMEPAD, "");
    testing::internal::CaptureStdout();
    input_open_controllers();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(host_pads[0].gamepad, nullptr);
  }
  static bool noticed(const std::string& text) {
    for (const auto& n : g_notices)
      if (n.first == text) return true;
    return false;
  }
  static bool sdl_up;
  host_virtual_pad* pad_ = nullptr;
};
bool frame_events_test::sdl_up = false;

TEST_F(frame_events_test, function_keys_open_their_pages_and_nothing_else) {
  struct row {
    key k;
    i32 mods;
    const char* page;  // title|text prefix, null: no page
  } table[] = {
      {F1, 0, "Game settings|F1: Interface / settings\n"},
      {F2, 0, "Display settings|Fill Screen: "},
      {F2, SHIFT, "Display settings|Fill Screen: "},  // Shift does not matter
      {F2, CTRL, nullptr},                            // tested against the hotkeys instead
      {F2, ALT, nullptr},
      {F5, 0, "Hollowmere|Cheats are not implemented in this build.\nThis menu does not apply cheat codes."},
      {F8, 0, "Controllers|Select player"},
      {F9, 0, "Hollowmere|Native port diagnostics\nWindow: 0 x 0\nRenderer: Software fallback\n"},
  };
  for (const row& r : table) {
    SCOPED_TRACE(testing::Message() << r.k.keycode << " mods " << r.mods);
    g_pages.clear();
    g_notices.clear();
    menu_input_holdoff = {};
    press(r.k, r.mods);
    EXPECT_TRUE(pump());
    if (r.page == nullptr) {
      EXPECT_TRUE(g_pages.empty());
      EXPECT_EQ(menu_input_holdoff.release_until_ms, 0u);
      continue;
    }
    ASSERT_EQ(g_pages.size(), 1u);
    EXPECT_EQ(g_pages[0].rfind(r.page, 0), 0u) << g_pages[0];
    EXPECT_NE(menu_input_holdoff.release_until_ms, 0u);  // the game gets no pad input for a moment
    // The default TurboToggle key F9 never reaches the hotkeys.
    EXPECT_TRUE(g_notices.empty()) << g_notices[0].first;
  }
}

// The diagnostics page names SDL's text only after one of its calls failed:
// the text a call that went well leaves behind is not shown.
TEST_F(frame_events_test, the_diagnostics_page_shows_only_a_failed_calls_text) {
  const std::string head = "Hollowmere|Native port diagnostics\nWindow: 0 x 0\nRenderer: Software fallback\n";
  SDL_SetError("That operation is not supported");  // left behind by a call that went well
  g_pages.clear();
  press(F9);
  EXPECT_TRUE(pump());
  ASSERT_EQ(g_pages.size(), 1u);
  EXPECT_EQ(g_pages[0].rfind(head, 0), 0u) << g_pages[0];
  EXPECT_EQ(g_pages[0].find("SDL:"), std::string::npos) << g_pages[0];
  // A call fails and its text is read for the report: now it is shown.
  SDL_SetError("Could not create the window");
  host_sdl_error();
  SDL_SetError("That operation is not supported");
  g_pages.clear();
  menu_input_holdoff = {};
  press(F9);
  EXPECT_TRUE(pump());
  ASSERT_EQ(g_pages.size(), 1u);
  const std::string& page = g_pages[0];
  EXPECT_EQ(page.substr(page.size() - std::string("\nSDL: Could not create the window").size()),
            "\nSDL: Could not create the window")
      << page;
}

// With no chooser the pages go to SDL's message boxes, which the dummy video
// driver cannot show: each function key's page is printed instead, once,
// with its title, text and choices.
TEST_F(frame_events_test, a_page_no_box_can_show_is_printed) {
  menu_set_chooser(nullptr);
  struct row {
    key k;
    std::vector<std::string> printed;
  } table[] = {
      {F1, {"[Game settings]\nF1: Interface / settings\n", "(Display | Controllers | Diagnostics | Close)\n"}},
      {F2, {"[Display settings]\nFill Screen: ", "(Resolution preset | Screen mode | Image fit | Refresh rate | "
                                                  "Picture quality | Back)\n"}},
      {F5, {"[Hollowmere]\nCheats are not implemented in this build.\nThis menu does not apply cheat codes.\n"}},
      {F8, {"[Controllers]\nSelect player\n(Player 1 | Player 2 | Back)\n"}},
      {F9, {"[Hollowmere]\nNative port diagnostics\nWindow: 0 x 0\nRenderer: Software fallback\n"}},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.k.keycode);
    std::string out;
    press(r.k);
    EXPECT_TRUE(pump(&out));
    const std::string head = "tarnwick: no message box could be shown (";
    EXPECT_EQ(out.rfind(head, 0), 0u) << out;
    EXPECT_EQ(out.find(head, 1), std::string::npos) << "one page, printed once: " << out;
    for (const std::string& part : r.printed) EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  }
}

TEST_F(frame_events_test, a_held_volume_key_steps_until_100_and_fullscreen_toggles_once) {
  master_volume_adjust(-20);
  ASSERT_EQ(master_volume_get(), 80);
  down(KP_PLUS);
  for (int i = 0; i < 6; ++i) down(KP_PLUS, 0, true);
  up(KP_PLUS);
  EXPECT_TRUE(pump());
  EXPECT_EQ(master_volume_get(), 100);
  host_input_push_key_event(0x40000056, 86, 0, false, true);  // Keypad -
  EXPECT_TRUE(pump());
  EXPECT_EQ(master_volume_get(), 95);
  // Alt+Return held: one switch (no window here, so it fails).
  down(RETURN, ALT);
  down(RETURN, ALT, true);
  down(RETURN, ALT, true);
  EXPECT_TRUE(pump());
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0], (std::pair<std::string, u32>{"Fullscreen change failed", 1500}));
}

TEST_F(frame_events_test, ctrl_c_reinserts_the_disc_with_any_other_modifiers) {
  std::string out;
  press(KEY_C, CTRL | SHIFT);
  EXPECT_TRUE(pump(&out));
  EXPECT_EQ(out, "[DEBUG] Forzando reinserción de CD...\n");
  EXPECT_EQ(g_notices, (std::vector<std::pair<std::string, u32>>{{"CD reinsert", 1500}}));
  g_notices.clear();
  press(KEY_C);  // without Ctrl: nothing
  EXPECT_TRUE(pump(&out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(g_notices.empty());
}

TEST_F(frame_events_test, hotkeys_of_the_default_map) {
  press(KEY_M, CTRL);
  press(F6);
  press(F6);
  press(KEY_F, CTRL);  // Fullscreen, not DisplayPerf
  EXPECT_TRUE(pump());
  EXPECT_EQ(g_notices, (std::vector<std::pair<std::string, u32>>{{"Capture mark needs a debug-tools build", 2000},
                                                                  {"Scanlines on", 1200},
                                                                  {"Scanlines off", 1200},
                                                                  {"Fullscreen change failed", 1500}}));
}

TEST_F(frame_events_test, a_remapped_turbo_toggle_flips_fast_forward) {
  const tw_test::scratch_dir dir("frame_events");
  const auto path = dir.path() / "config.ini";
  std::ofstream(path) << "[KeyMap]\nTurboToggle = Ctrl+F9\nTurbo = T\n";
  host_keymap(path.string().c_str());
  std::vector<std::string> seen;
  static std::vector<std::string>* s_seen = nullptr;
  s_seen = &seen;
  const frame_body_host_ops ops = {
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      [](const char* text, u32) { s_seen->push_back(text); },
  };
  frame_body_set_host_ops(&ops);
  press(F9, CTRL);
  EXPECT_TRUE(pump());
  frame_body_set_host_ops(nullptr);
  frame_body_reset();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].rfind("Fast forward: ", 0), 0u);
  EXPECT_TRUE(g_pages.empty());
  // Turbo is held while its key is down (no window: nothing to focus).
  down({0x74, 23});
  pump();
  EXPECT_TRUE(hotkey_turbo_held());
  up({0x74, 23});
  pump();
  EXPECT_FALSE(hotkey_turbo_held());
}

TEST_F(frame_events_test, closing_the_window_reports_it_and_records_the_origin) {
  host_input_push_quit();
  EXPECT_FALSE(pump());
  EXPECT_STREQ(sched_exit_origin, "sdl_window_close");
}

TEST_F(frame_events_test, the_opening_key_does_not_close_the_menu_until_released) {
  down(F7);
  EXPECT_TRUE(pump());
  ASSERT_EQ(savestate_menu.open, 1);
  EXPECT_EQ(savestate_menu.opening_key, F7.keycode);
  EXPECT_EQ(savestate_menu_is_open(), 1);
  EXPECT_TRUE(menu_blocks_mouse());
  down(F7);  // the same key again before its release: ignored
  up(F7);
  down(F7);  // a fresh press closes
  EXPECT_TRUE(frame_menus_step());
  EXPECT_EQ(savestate_menu.open, 0);
  EXPECT_EQ(savestate_menu_is_open(), 0);
  EXPECT_EQ(g_turns, 3);
  EXPECT_EQ(g_notices, (std::vector<std::pair<std::string, u32>>{{"Save states closed", 800}}));
  EXPECT_NE(menu_input_holdoff.release_until_ms, 0u);
  EXPECT_TRUE(menu_blocks_mouse());  // the holdoff still holds
  menu_input_holdoff = {};
  EXPECT_FALSE(menu_blocks_mouse());
}

TEST_F(frame_events_test, slot_keys_and_wrap_around) {
  struct row {
    std::vector<key> keys;
    i32 slot;
  } table[] = {
      {{LEFT}, 11}, {{LEFT, RIGHT, RIGHT}, 1}, {{KEY_EQ, RIGHT}, 0}, {{KEY_3}, 2}, {{{0x30, 39}}, 9}, {{{0x2D, 45}}, 10},
  };
  for (const row& r : table) {
    frame_events_reset();
    savestate_menu.open = 1;
    savestate_menu_select(1, 0);
    for (key k : r.keys) press(k);
    press(ESCAPE);
    EXPECT_TRUE(frame_menus_step());
    EXPECT_EQ(savestate_menu.slot, r.slot);
    EXPECT_EQ(savestate_menu_selected(), r.slot);
    EXPECT_EQ(savestate_menu.open, 0);
  }
}

TEST_F(frame_events_test, loading_an_empty_slot_keeps_the_menu_open_a_load_closes_it) {
  const tw_test::scratch_dir dir("frame_events");
  savestate_configure_dir(dir.path().c_str(), 0x1234, 0x80010000, "openbios", 0x1234);
  savestate_menu.open = 1;
  press(KEY_3);
  press(RETURN);
  press(ESCAPE);
  EXPECT_TRUE(frame_menus_step());
  EXPECT_EQ(g_notices, (std::vector<std::pair<std::string, u32>>{{"Slot 3 is empty", 1200},
                                                                  {"Save states closed", 800}}));
  // A slot whose file will not load (the menu marks it damaged): nothing is
  // requested, the menu stays open and the terminal says why.
  char path[600];
  ASSERT_TRUE(savestate_slot_path(2, path, sizeof path));
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "state";
  g_notices.clear();
  savestate_menu.open = 1;
  testing::internal::CaptureStderr();
  press(KEY_L);
  press(ESCAPE);
  EXPECT_TRUE(frame_menus_step());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(savestate_request_pending(), 0);
  EXPECT_EQ(g_notices, (std::vector<std::pair<std::string, u32>>{{"Slot 3 is damaged and will not load", 1800},
                                                                  {"Save states closed", 800}}));
  EXPECT_NE(err.find("savestate: slot 2 (SLOT 03) will not load ("), std::string::npos) << err;
  EXPECT_NE(err.find("); nothing was loaded\n"), std::string::npos) << err;
  // A whole state in the slot: the load is requested and the menu closes
  // without a notice.
  state_console_setup();
  cpu_state cpu{};
  ASSERT_EQ(pst_save_file(&cpu, 0x1234, 0x80010000, path), 1);
  g_notices.clear();
  savestate_menu.open = 1;
  press(KEY_L);
  EXPECT_TRUE(frame_menus_step());
  EXPECT_EQ(savestate_menu.open, 0);
  EXPECT_TRUE(g_notices.empty());
  EXPECT_EQ(savestate_request_pending(), 1);
  // Blocked in this game mode: refused with its notice.
  savestate_set_blocked(1);
  EXPECT_EQ(menu_savestate_slots(1), 0);
  EXPECT_TRUE(noticed("Save states are unavailable in this game mode"));
  savestate_set_blocked(0);
}

TEST_F(frame_events_test, closing_the_window_inside_the_menu_ends_the_loop) {
  savestate_menu.open = 1;
  press(KEY_S);  // a save with no folder configured fails and keeps the menu open
  host_input_push_quit();
  EXPECT_FALSE(frame_menus_step());
  EXPECT_EQ(savestate_menu.open, 0);
  EXPECT_STREQ(sched_exit_origin, "sdl_window_close");
}

TEST_F(frame_events_test, the_gamepad_shortcut_and_buttons_in_the_menu) {
  plug_player1_gamepad();
  if (HasFatalFailure()) return;
  fe.hotkey_save_state_menu_pad = 1000 + (1 << 4) + (1 << 10);  // back + right shoulder
  // The chord opens the menu; the loop then sees it still held (latched) and
  // waits for its release; east closes.
  host_virtual_pad_button(pad_, 4, true);
  host_virtual_pad_button(pad_, 10, true);
  host_input_update();
  static host_virtual_pad* s_pad = nullptr;
  s_pad = pad_;
  drain();  // the pad's own events would take the loop's turns
  frame_events_set_delay([](u32) {
    ++g_turns;
    if (g_turns == 2) {
      host_virtual_pad_button(s_pad, 4, false);
      host_virtual_pad_button(s_pad, 10, false);
    }
    if (g_turns == 3) host_virtual_pad_button(s_pad, 13, true);  // D-pad left: slot 11
    if (g_turns == 4) host_virtual_pad_button(s_pad, 13, false);
    if (g_turns == 5) host_virtual_pad_button(s_pad, 1, true);  // east: close
    host_input_update();
    drain();
  });
  EXPECT_TRUE(frame_menus_step());
  EXPECT_EQ(savestate_menu.open, 0);
  EXPECT_EQ(savestate_menu.slot, 11);
  EXPECT_EQ(g_turns, 6);
  EXPECT_TRUE(noticed("Save states closed"));
  fe.hotkey_save_state_menu_pad = frontend_values{}.hotkey_save_state_menu_pad;
}

TEST_F(frame_events_test, shortcut_codes) {
  plug_player1_gamepad();
  if (HasFatalFailure()) return;
  struct row {
    std::vector<i32> buttons;
    i16 left_x;
    i32 code;
    bool held;
  } table[] = {
      {{4, 10}, 0, 11, true},           {{10}, 0, 11, false},  // a button needs the back button
      {{4}, 20000, 101, true},          {{4}, -20000, 100, true},  {{}, 20000, 101, false},
      {{4, 10}, 0, 27, false},          {{4, 10}, 0, 0, false},    {{4, 10}, 0, -5, false},
      {{10}, 0, 1000 + (1 << 10), false}, {{4, 10}, 0, 1000 + (1 << 10), true},  // one-button chord
      {{9, 10}, 0, 1000 + (1 << 9) + (1 << 10), true},                          // two: no back needed
      {{9}, 0, 1000 + (1 << 9) + (1 << 10), false}, {{4}, 0, 1000, false},       {{4}, 0, 1000 + (1 << 26), false},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.code);
    for (i32 b = 0; b < 15; ++b) host_virtual_pad_button(pad_, b, false);
    for (i32 b : r.buttons) host_virtual_pad_button(pad_, b, true);
    host_virtual_pad_axis(pad_, 0, r.left_x);
    host_input_update();
    EXPECT_EQ(pad_shortcut_held(1, r.code), r.held);
  }
}

}  // namespace

namespace {

TEST_F(frame_events_test, a_held_stick_steps_once_per_160_ms) {
  plug_player1_gamepad();
  if (HasFatalFailure()) return;
  savestate_menu.open = 1;
  savestate_menu.shortcut_latched = 0;
  host_virtual_pad_axis(pad_, 0, 30000);  // left stick right: next slot
  host_input_update();
  drain();
  static std::vector<u64> s_steps;
  static i32 s_last_slot = 0;
  static host_virtual_pad* s_pad = nullptr;
  static u64 s_start = 0;
  s_steps.clear();
  s_last_slot = savestate_menu.slot;
  s_pad = pad_;
  s_start = host_ticks_ms();
  frame_events_set_delay([](u32) {
    if (savestate_menu.slot != s_last_slot) s_steps.push_back(host_ticks_ms());
    s_last_slot = savestate_menu.slot;
    host_sleep_ms(20);
    if (host_ticks_ms() - s_start >= 500) host_virtual_pad_button(s_pad, 1, true);  // east closes
    host_input_update();
    drain();
  });
  EXPECT_TRUE(frame_menus_step());
  EXPECT_EQ(savestate_menu.open, 0);
  ASSERT_GE(s_steps.size(), 2u);
  for (size_t i = 1; i < s_steps.size(); ++i) EXPECT_GE(s_steps[i] - s_steps[i - 1], 160u) << i;
  EXPECT_EQ(savestate_menu.slot, static_cast<i32>(s_steps.size()));
}

TEST_F(frame_events_test, only_removing_a_players_gamepad_reopens_the_controllers) {
  plug_player1_gamepad();
  if (HasFatalFailure()) return;
  // Player 2 takes a second gamepad; a third serves nobody.
  host_virtual_pad* second = host_virtual_pad_attach("Second Pad");
  ASSERT_NE(second, nullptr) << host_sdl_error();
  host_input_update();
  input_player_device_set(1, HOST_PAD_GAMEPAD, "");
  std::string out;
  pump(&out);  // the arrival reopens: player 2 takes it
  ASSERT_NE(host_pads[1].gamepad, nullptr) << out;
  host_virtual_pad* spare = host_virtual_pad_attach("Spare Pad");
  ASSERT_NE(spare, nullptr) << host_sdl_error();
  host_input_update();
  pump(&out);
  host_virtual_pad_detach(spare);
  host_input_update();
  pump(&out);
  EXPECT_EQ(out, "");  // nothing was closed and opened again
  // Removing player 2's gamepad closes both and opens player 1's again.
  host_virtual_pad_detach(second);
  host_input_update();
  pump(&out);
  EXPECT_NE(out.find("opened controller for slot 1"), std::string::npos) << out;
  EXPECT_NE(host_pads[0].gamepad, nullptr);
  EXPECT_EQ(host_pads[1].gamepad, nullptr);
}

}  // namespace

namespace {

// With a window (SDL's dummy driver makes one), the Fullscreen hotkey
// switches both ways and the Screen mode page's choice becomes its mode.
TEST_F(frame_events_test, fullscreen_hotkey_and_screen_mode_page_with_a_window) {
  host_window* w = host_window_create("frame events", 320, 240, HOST_WINDOW_HIDDEN);
  if (w == nullptr) GTEST_SKIP() << "no window on the dummy driver: " << host_sdl_error();
  window_attach(w, nullptr);
  press(RETURN, ALT);
  press(RETURN, ALT);
  EXPECT_TRUE(pump());
  EXPECT_EQ(g_notices, (std::vector<std::pair<std::string, u32>>{{"Fullscreen", 1500}, {"Windowed", 1500}}));
  const tw_test::scratch_dir dir("frame_events");
  port_ini = port_ini_table{};
  port_ini.path = dir.path() / "veldcraft-port.ini";
  static std::deque<int> s_clicks;
  s_clicks = {1, 2, 5};  // Screen mode, Exclusive fullscreen, Back
  menu_set_chooser([](const char*, const char*, const char* const*, int, menu_keys) {
    if (s_clicks.empty()) return -1;
    const int id = s_clicks.front();
    s_clicks.pop_front();
    return id;
  });
  press(F2);
  EXPECT_TRUE(pump());
  EXPECT_EQ(window_display_mode(), 2);
  EXPECT_EQ(menu_fullscreen_mode, 2);
  EXPECT_EQ(port_ini_get(&port_ini, "fullscreen", ""), "2");
  g_notices.clear();
  press(RETURN, ALT);
  press(RETURN, ALT);
  EXPECT_TRUE(pump());
  EXPECT_EQ(g_notices, (std::vector<std::pair<std::string, u32>>{{"Windowed", 1500}, {"Fullscreen", 1500}}));
  EXPECT_EQ(window_display_mode(), 2);  // the page's choice
  window_set_display_mode(w, 0);
  menu_fullscreen_mode = 0;
  window_attach(nullptr, nullptr);
  host_window_destroy(w);
  port_ini = port_ini_table{};
}

}  // namespace

namespace {

// The frame body with its real host side: the save-state menu opens and
// closes inside one frame, and a closed window asks the run to end.
TEST_F(frame_events_test, the_frame_body_runs_the_pump_and_the_menu) {
  frame_body_reset();
  frame_settings = frame_body_settings{};
  present_frame_period_ms[0] = present_frame_period_ms[1] = 0.0;  // no pacing
  press(F7);  // opens the menu; Escape comes while its loop runs
  frame_events_set_delay([](u32) {
    if (++g_turns == 1) press(ESCAPE);
  });
  frame_body_result r;
  testing::internal::CaptureStdout();
  frame_body(&r);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(savestate_menu.open, 0);
  EXPECT_EQ(g_notices, (std::vector<std::pair<std::string, u32>>{{"Save states closed", 800}}));
  EXPECT_FALSE(sched_exit_requested());
  host_input_push_quit();
  // SDL hands out what was queued behind its poll mark on the next drain, so
  // the close may take one more frame.
  testing::internal::CaptureStdout();
  for (int i = 0; i < 2 && !sched_exit_requested(); ++i) frame_body(&r);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("tarnwick: window closed; ending the run\n"),
            std::string::npos);
  EXPECT_TRUE(sched_exit_requested());
  EXPECT_STREQ(sched_exit_origin, "sdl_window_close");
  sched_clear_exit();
  frame_body_reset();
}

}  // namespace
