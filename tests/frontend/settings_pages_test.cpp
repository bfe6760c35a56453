// The in-game settings pages driven by a scripted chooser: each page's
// title, text and buttons, what a choice stores in the port settings table
// and file, the saved and failure messages, the controller pages with their
// live values, and the button capture on an SDL virtual gamepad (SDL's dummy
// video driver).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "config/port_ini.h"
#include "frontend/display_aspect.h"
#include "frontend/host_pads.h"
#include "frontend/keybinds.h"
#include "frontend/present_route.h"
#include "frontend/settings_pages.h"
#include "gl/present/gl_output.h"
#include "platform/host_gamepad.h"
#include "platform/host_input.h"
#include "platform/host_sdl.h"
#include "platform/host_virtual_pad.h"
#include "tests/support/port_display_set.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* k_saved =
    "Saved. Resolution, refresh rate and filtering apply next time you launch this game.\n"
    "Your current game will keep running.";
constexpr const char* k_save_failed = "Could not save settings. Check that this game folder is writable.";

struct page {
  std::string title, text;
  std::vector<std::string> labels;
  int return_id, escape_id;  // the buttons of the Return and Escape keys
};

// In a script: the Return or the Escape key pressed instead of a click.
constexpr int RETURN = -100, ESCAPE = -101;

// The script: the clicks (or keys) to give, in order, and every page shown.
// A page past the end of the script is closed (-1).
std::deque<int> g_clicks;
std::vector<page> g_pages;
int scripted(const char* title, const char* text, const char* const* labels, int count, menu_keys keys) {
  page p{title, text, {}, keys.return_id, keys.escape_id};
  for (int i = 0; i < count; ++i) p.labels.push_back(labels[i]);
  g_pages.push_back(p);
  if (g_clicks.empty()) return -1;
  const int id = g_clicks.front();
  g_clicks.pop_front();
  return id == RETURN ? keys.return_id : id == ESCAPE ? keys.escape_id : id;
}

// Called between two polls of a capture: the test's script moves the pad.
std::function<void(int)> g_on_sleep;
int g_sleeps = 0;
void capture_sleep(u32) {
  if (g_on_sleep) g_on_sleep(g_sleeps);
  ++g_sleeps;
}

// The process environment, entry by entry.
std::vector<std::string> environment() {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class settings_pages_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    sdl_up = host_sdl_init_video(true);
  }
  static void TearDownTestSuite() { host_sdl_quit(); }
  void SetUp() override {
    g_clicks.clear();
    g_pages.clear();
    g_on_sleep = nullptr;
    g_sleeps = 0;
    menu_set_chooser(scripted);
    menu_set_capture_sleep(capture_sleep);
    port_ini = port_ini_table{};
    port_ini.path = dir_.path() / "veldcraft-port.ini";
    unsetenv("PS1_VELDCRAFT_FILL_SCREEN");
    unsetenv("PS1_VELDCRAFT_OUTPUT_ASPECT");
    port_display_reset();
    input_host_pads_reset();
  }
  void TearDown() override {
    menu_set_chooser(nullptr);
    menu_set_capture_sleep(nullptr);
    if (pad_ != nullptr) host_virtual_pad_detach(pad_);
    pad_ = nullptr;
    host_input_update();
    input_host_pads_reset();
    port_ini = port_ini_table{};
    unsetenv("PS1_VELDCRAFT_FILL_SCREEN");
    unsetenv("PS1_VELDCRAFT_OUTPUT_ASPECT");
    port_display_reset();
    host_input_event e;
    while (host_input_poll_event(&e)) {
    }
  }
  static std::string key(const char* k) { return port_ini_get(&port_ini, k, "<unset>"); }
  static bool shown(const char* text) {
    for (const page& p : g_pages)
      if (p.text == text) return true;
    return false;
  }
  // A virtual gamepad as player 1's controller.
  void plug_player1_gamepad() {
    if (!sdl_up) return;
    pad_ = host_virtual_pad_attach("Menu Test Pad");
    ASSERT_NE(pad_, nullptr) << host_sdl_error();
    host_input_update();
    port_ini.entries["player0.kind"] = "2";
    testing::internal::CaptureStdout();
    input_players_load();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(host_pads[0].gamepad, nullptr);
  }
  static bool sdl_up;
  tw_test::scratch_dir dir_{"settings_pages"};
  host_virtual_pad* pad_ = nullptr;
};
bool settings_pages_test::sdl_up = false;

TEST_F(settings_pages_test, the_display_page_and_its_buttons) {
  g_clicks = {5};
  menu_display_settings();
  ASSERT_EQ(g_pages.size(), 1u);
  EXPECT_EQ(g_pages[0].title, "Display settings");
  EXPECT_EQ(g_pages[0].text,
            "Fill Screen: Off\nFill Screen stretches the active image to the entire window.\n"
            "Aspect fit can leave bars. Resolution does not change the game camera.");
  EXPECT_EQ(g_pages[0].labels, (std::vector<std::string>{"Resolution preset", "Screen mode", "Image fit",
                                                         "Refresh rate", "Picture quality", "Back"}));
  // Closing the box leaves too.
  g_pages.clear();
  menu_display_settings();
  EXPECT_EQ(g_pages.size(), 1u);
}

TEST_F(settings_pages_test, a_resolution_preset_stores_four_keys_and_saves) {
  g_clicks = {0, 2, 0, 5};  // Resolution preset, 1440p 21:9, OK, Back
  menu_display_settings();
  ASSERT_GE(g_pages.size(), 3u);
  EXPECT_EQ(g_pages[1].title, "Resolution preset");
  EXPECT_EQ(g_pages[1].labels,
            (std::vector<std::string>{"1080p 16:9", "1440p 16:9", "1440p 21:9", "4K 16:9", "Cancel"}));
  EXPECT_EQ(g_pages[2].title, "Hollowmere");
  EXPECT_EQ(g_pages[2].text, k_saved);
  EXPECT_EQ(g_pages[2].labels, std::vector<std::string>{"OK"});
  EXPECT_EQ(port_ini.entries.size(), 4u);
  EXPECT_EQ(key("resolution"), "1440p");
  EXPECT_EQ(key("width"), "3440");
  EXPECT_EQ(key("height"), "1440");
  EXPECT_EQ(key("aspect"), "21:9");
  EXPECT_EQ(read_file(port_ini.path),
            "# Hollowmere native port settings\naspect=21:9\nheight=1440\nresolution=1440p\nwidth=3440\n");
  // At once for the presents, through the display record; the environment
  // is not written while the run's threads read it.
  EXPECT_EQ(port_display_now().aspect_num, 21);
  EXPECT_EQ(port_display_now().aspect_den, 9);
  EXPECT_EQ(std::getenv("PS1_VELDCRAFT_OUTPUT_ASPECT"), nullptr);
}

TEST_F(settings_pages_test, refresh_rates_and_the_fullscreen_key) {
  port_ini.entries["fullscreen"] = "1";
  g_clicks = {3, 0, 0, 5};  // Desktop
  menu_display_settings();
  EXPECT_EQ(key("refresh"), "0");
  EXPECT_EQ(key("fullscreen"), "1");
  g_clicks = {3, 1, 0, 5};  // 60 Hz
  menu_display_settings();
  EXPECT_EQ(key("refresh"), "60");
  EXPECT_EQ(key("fullscreen"), "2");
  EXPECT_TRUE(shown(k_saved));
}

TEST_F(settings_pages_test, fill_screen_applies_at_once_and_shows_on_the_main_page) {
  g_clicks = {2, 0, 5};  // Image fit, Fill Screen, Back
  menu_display_settings();
  ASSERT_EQ(g_pages.size(), 3u);
  EXPECT_EQ(key("fill"), "1");
  EXPECT_EQ(g_pages[2].text.rfind("Fill Screen: On\n", 0), 0u) << g_pages[2].text;
  EXPECT_FALSE(shown(k_saved));  // no confirmation on success
  g_pages.clear();
  g_clicks = {2, 3, 5};  // Fit 21:9
  menu_display_settings();
  EXPECT_EQ(key("fill"), "0");
  EXPECT_EQ(key("aspect"), "21:9");
  EXPECT_EQ(g_pages[2].text.rfind("Fill Screen: Off\n", 0), 0u);
}

// The image fit a page saves is what the presents of both renderers fit
// by, at once, and the process environment stays as it was.
TEST_F(settings_pages_test, an_image_fit_reaches_both_renderers_without_touching_the_environment) {
  const std::vector<std::string> before = environment();
  char** const table_before = environ;
  struct row {
    std::vector<int> clicks;
    gl_box want;  // 4:3 picture in a 1920 x 1080 window
  } rows[] = {
      {{2, 3, 5}, {0, 129, 1920, 822}},  // Image fit, Fit 21:9, Back
      {{2, 2, 5}, {0, 0, 1920, 1080}},   // Fit 16:9
      {{2, 1, 5}, {240, 0, 1440, 1080}}, // Original proportions
      {{2, 0, 5}, {0, 0, 1920, 1080}},   // Fill Screen
  };
  display_aspect = {4, 3};
  for (const row& r : rows) {
    g_clicks.assign(r.clicks.begin(), r.clicks.end());
    menu_display_settings();
    const gl_box gl = gl_output_rect(1920, 1080, true);
    const present_rect sw = present_output_rect(1920, 1080, true, 240);
    EXPECT_EQ((std::vector<i32>{gl.x, gl.y, gl.w, gl.h}), (std::vector<i32>{r.want.x, r.want.y, r.want.w, r.want.h}))
        << "OpenGL, clicks " << r.clicks[1];
    EXPECT_EQ((std::vector<i32>{sw.x, sw.y, sw.w, sw.h}), (std::vector<i32>{r.want.x, r.want.y, r.want.w, r.want.h}))
        << "software, clicks " << r.clicks[1];
  }
  EXPECT_EQ(environ, table_before) << "the environment table moved";
  std::vector<std::string> written;  // entries that are new or changed
  for (const std::string& e : environment())
    if (std::find(before.begin(), before.end(), e) == before.end()) written.push_back(e);
  EXPECT_EQ(environment().size(), before.size());
  EXPECT_TRUE(written.empty()) << "a page's save wrote the environment: " << written.front();
}

TEST_F(settings_pages_test, picture_quality_values) {
  struct row {
    int page, choice;
    const char *key, *value, *title;
  } table[] = {
      {0, 2, "aa", "fxaa_hq", "Antialiasing"}, {1, 2, "filter", "3", "Texture filtering"},
      {2, 2, "vsync", "-1", "VSync"},           {3, 1, "style", "vibrant", "Color style"},
      {4, 1, "bloom", "0.1", "Bloom"},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.title);
    g_pages.clear();
    g_clicks = {4, r.page, r.choice, 0, 5};
    menu_display_settings();
    EXPECT_EQ(key(r.key), r.value);
    ASSERT_GE(g_pages.size(), 3u);
    EXPECT_EQ(g_pages[2].title, r.title);
    EXPECT_EQ(g_pages[2].text, "Choose");
    EXPECT_EQ(g_pages[2].labels.back(), "Cancel");
    EXPECT_EQ(g_pages[3].text, k_saved);
  }
  // Cancel stores nothing.
  port_ini.entries.clear();
  g_clicks = {4, 0, 3, 5};
  menu_display_settings();
  EXPECT_TRUE(port_ini.entries.empty());
}

TEST_F(settings_pages_test, a_failed_write_keeps_the_value_and_says_so) {
  port_ini.path = dir_.path() / "missing" / "veldcraft-port.ini";
  g_clicks = {0, 0, 0, 2, 0, 0, 5};  // a preset (notice), then Image fit (saved quietly)
  menu_display_settings();
  EXPECT_EQ(key("resolution"), "1080p");
  EXPECT_EQ(key("fill"), "1");
  int failures = 0;
  for (const page& p : g_pages) failures += p.text == k_save_failed;
  EXPECT_EQ(failures, 2);
  EXPECT_FALSE(shown(k_saved));
}

// The settings file is a folder: the page says the save failed and the
// program goes on; nothing is left beside the folder.
TEST_F(settings_pages_test, a_folder_in_place_of_the_settings_file_says_the_save_failed) {
  fs::create_directories(port_ini.path);
  g_clicks = {0, 0, 0, 5};  // a preset, whose save shows its notice
  menu_display_settings();
  EXPECT_EQ(key("resolution"), "1080p");
  EXPECT_TRUE(shown(k_save_failed));
  EXPECT_FALSE(shown(k_saved));
  EXPECT_TRUE(fs::is_directory(port_ini.path));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(settings_pages_test, a_failed_screen_mode_switch_stores_nothing) {
  // No window exists here, so every switch fails.
  g_clicks = {1, 2, 0, 5};
  menu_display_settings();
  ASSERT_EQ(g_pages.size(), 4u);
  EXPECT_EQ(g_pages[1].labels,
            (std::vector<std::string>{"Windowed", "Borderless fullscreen", "Exclusive fullscreen", "Cancel"}));
  EXPECT_EQ(g_pages[2].title, "Hollowmere");
  EXPECT_FALSE(g_pages[2].text.empty());
  EXPECT_EQ(key("fullscreen"), "<unset>");
  EXPECT_EQ(menu_fullscreen_mode, 0);
  EXPECT_FALSE(fs::exists(port_ini.path));
}

TEST_F(settings_pages_test, deadzone_and_pad_mode_show_on_the_player_page) {
  if (!sdl_up) GTEST_SKIP() << host_sdl_error();
  g_clicks = {0, 3, 3, 2, 1, 4};  // Player 1, Deadzone, 20%, Pad mode, Digital, Back
  testing::internal::CaptureStdout();
  menu_controller_settings();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(g_pages.size(), 6u);
  EXPECT_EQ(g_pages[0].title, "Controllers");
  EXPECT_EQ(g_pages[1].title, "Player 1");
  EXPECT_EQ(g_pages[2].title, "Deadzone");
  EXPECT_EQ(g_pages[2].labels, (std::vector<std::string>{"5%", "10%", "15%", "20%", "Cancel"}));
  EXPECT_EQ(key("player0.deadzone"), "6553");
  EXPECT_NE(g_pages[3].text.find("\nDeadzone: 20%"), std::string::npos) << g_pages[3].text;
  EXPECT_EQ(g_pages[4].title, "PS1 pad mode");
  EXPECT_EQ(key("player0.mode"), "2");
  EXPECT_NE(g_pages[5].text.find("\nMode: Digital\n"), std::string::npos) << g_pages[5].text;
  EXPECT_EQ(read_file(port_ini.path),
            "# Hollowmere native port settings\nplayer0.deadzone=6553\nplayer0.mode=2\n");
}

TEST_F(settings_pages_test, choosing_a_device) {
  if (!sdl_up) GTEST_SKIP() << host_sdl_error();
  g_clicks = {1, 0, 1, 4};  // Player 2, Choose device, Keyboard, Back
  testing::internal::CaptureStdout();
  menu_controller_settings();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(key("player1.kind"), "1");
  EXPECT_EQ(key("player1.guid"), "");
  ASSERT_EQ(g_pages.size(), 4u);
  EXPECT_EQ(g_pages[2].title, "Choose controller");
  EXPECT_EQ(g_pages[3].title, "Player 2");
  EXPECT_EQ(g_pages[3].text.rfind("Device: Keyboard\n", 0), 0u) << g_pages[3].text;
  // A listed gamepad stores its GUID.
  plug_player1_gamepad();
  g_pages.clear();
  g_clicks = {1, 0, 3, 4};
  testing::internal::CaptureStdout();
  menu_controller_settings();
  testing::internal::GetCapturedStdout();
  ASSERT_GE(g_pages.size(), 3u);
  const std::vector<std::string>& labels = g_pages[2].labels;
  ASSERT_EQ(labels.size(), 5u);
  EXPECT_EQ(labels[3], "1: Menu Test Pad");
  EXPECT_EQ(labels[4], "Cancel");
  EXPECT_EQ(key("player1.kind"), "2");
  EXPECT_EQ(key("player1.guid"), host_joystick_guid(0));
}

TEST_F(settings_pages_test, map_buttons_needs_a_connected_controller) {
  g_clicks = {0, 1, 4, 0, 7, 4};  // Player 1, Map buttons, cross, OK, Back, Back
  menu_controller_settings();
  ASSERT_GE(g_pages.size(), 4u);
  EXPECT_EQ(g_pages[2].labels, (std::vector<std::string>{"up", "down", "left", "right", "cross", "circle",
                                                         "Next page", "Back"}));
  EXPECT_EQ(g_pages[3].text, "Select a connected controller first.");
  // Next page wraps around after the fourth.
  g_pages.clear();
  g_clicks = {0, 1, 6, 6, 6, 6, 7, 4};
  menu_controller_settings();
  ASSERT_EQ(g_pages.size(), 8u);
  EXPECT_EQ(g_pages[3].labels[0], "square");
  EXPECT_EQ(g_pages[4].labels[0], "l3");
  EXPECT_EQ(g_pages[5].labels[5], "rs_right");
  EXPECT_EQ(g_pages[6].labels[0], "up");
}

TEST_F(settings_pages_test, a_capture_waits_for_release_then_takes_the_stick) {
  if (!sdl_up) GTEST_SKIP() << host_sdl_error();
  plug_player1_gamepad();
  host_virtual_pad_button(pad_, 0, true);  // held while Begin is clicked
  host_input_update();
  g_on_sleep = [this](int n) {
    if (n == 1) host_virtual_pad_button(pad_, 0, false);
    if (n == 3) host_virtual_pad_axis(pad_, 0, -30000);
    host_input_update();
  };
  g_clicks = {0, 1, 4, 0, 7, 4};  // Player 1, Map buttons, cross, Begin, Back, Back
  testing::internal::CaptureStdout();
  menu_controller_settings();
  testing::internal::GetCapturedStdout();
  const std::string guid = host_gamepad_guid(host_pads[0].gamepad);
  EXPECT_EQ(key(("map." + guid + ".cross").c_str()), "leftx-");
  ASSERT_GE(g_pages.size(), 4u);
  EXPECT_EQ(g_pages[3].title, "Map controller button");
  EXPECT_EQ(g_pages[3].text,
            "Bind cross.\nRelease the controller, then click Begin.\nPress the desired button or move a stick. "
            "Escape cancels. Timeout: 15 seconds.");
  EXPECT_EQ(g_sleeps, 4);
  EXPECT_NE(read_file(port_ini.path).find("map." + guid + ".cross=leftx-\n"), std::string::npos);
}

TEST_F(settings_pages_test, unplugging_escape_or_closing_ends_a_capture_without_a_binding) {
  if (!sdl_up) GTEST_SKIP() << host_sdl_error();
  const char* no_binding = "No binding saved. The capture was cancelled, timed out, or the controller disconnected.";
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    plug_player1_gamepad();
    g_pages.clear();
    g_sleeps = 0;
    g_on_sleep = [this, way](int) {
      if (way == 0) {
        host_virtual_pad_detach(pad_);
        pad_ = nullptr;
      } else if (way == 1) {
        host_input_push_key_event(27, 41, 0, false, true);
      } else {
        host_input_push_quit();
      }
    };
    g_clicks = {0, 1, 5, 0, 0, 7, 4};  // Player 1, Map buttons, circle, Begin, OK, Back, Back
    testing::internal::CaptureStdout();
    menu_controller_settings();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(shown(no_binding));
    EXPECT_EQ(g_sleeps, 1);
    for (const auto& [k, v] : port_ini.entries) EXPECT_NE(k.rfind("map.", 0), 0u) << k;
    // A close request stays for the frame's event pump, also in SDL's queue
    // (handed out behind SDL's poll mark: two drains).
    EXPECT_EQ(menu_take_close_request(), way == 2);
    bool quit = false;
    host_input_event e;
    for (int drain = 0; drain < 2; ++drain)
      while (host_input_poll_event(&e)) quit = quit || e.type == HOST_EVENT_QUIT;
    EXPECT_EQ(quit, way == 2);
    if (pad_ != nullptr) host_virtual_pad_detach(pad_);
    pad_ = nullptr;
    host_input_update();
    input_host_pads_reset();
  }
}

// Each chosen deadzone shows on the player page as the percentage chosen.
TEST_F(settings_pages_test, the_player_page_shows_the_deadzone_chosen) {
  if (!sdl_up) GTEST_SKIP() << host_sdl_error();
  struct row {
    int choice;
    const char *stored, *shown;
  } table[] = {{0, "1638", "5%"}, {1, "3276", "10%"}, {2, "4915", "15%"}, {3, "6553", "20%"}};
  for (const row& r : table) {
    SCOPED_TRACE(r.shown);
    g_pages.clear();
    g_clicks = {0, 3, r.choice, 4};  // Player 1, Deadzone, the choice, Back
    testing::internal::CaptureStdout();
    menu_controller_settings();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(key("player0.deadzone"), r.stored);
    ASSERT_EQ(g_pages.size(), 4u);
    EXPECT_EQ(g_pages[3].text.substr(g_pages[3].text.rfind('\n') + 1), std::string("Deadzone: ") + r.shown);
  }
  // The default deadzone (3277, a tenth of the travel) and the ends.
  EXPECT_EQ(menu_deadzone_percent(3277), 10);
  EXPECT_EQ(menu_deadzone_percent(0), 0);
  EXPECT_EQ(menu_deadzone_percent(32767), 100);
  // Every value is its nearest whole percentage: |shown - d * 100 / 32767| <= 1/2.
  for (i32 d = 0; d <= 32767; ++d) {
    const i64 error = static_cast<i64>(menu_deadzone_percent(d)) * 32767 - static_cast<i64>(d) * 100;
    ASSERT_LE(2 * (error < 0 ? -error : error), 32767) << d;
  }
}

// The Return and Escape keys of every page: Escape on the last button (Back,
// Cancel, Close, OK); Return on the first of a page that leads on, and on
// the value in force of a page of values (its Cancel when none is).
TEST_F(settings_pages_test, every_page_has_a_return_and_an_escape_button) {
  struct row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> stored;
    bool controllers;  // the Controllers tree, else Display settings
    std::deque<int> clicks;
    const char* title;  // the page looked at
    int return_id, escape_id;
  };
  const std::vector<row> table = {
      {"display", {}, false, {}, "Display settings", 0, 5},
      {"preset, none stored", {}, false, {0}, "Resolution preset", 4, 4},
      {"preset stored",
       {{"resolution", "1440p"}, {"width", "3440"}, {"height", "1440"}, {"aspect", "21:9"}},
       false, {0}, "Resolution preset", 2, 4},
      {"preset, one key off",
       {{"resolution", "1440p"}, {"width", "2560"}, {"height", "1440"}, {"aspect", "21:9"}},
       false, {0}, "Resolution preset", 4, 4},
      {"screen mode, the window not in the stored mode", {{"fullscreen", "2"}}, false, {1}, "Screen mode", 3, 3},
      {"screen mode windowed", {{"fullscreen", "0"}}, false, {1}, "Screen mode", 0, 3},
      {"image fit", {}, false, {2}, "Image fit", 4, 4},
      {"image fit 16:9", {{"fill", "0"}, {"aspect", "16:9"}}, false, {2}, "Image fit", 2, 4},
      {"fill screen", {{"fill", "1"}, {"aspect", "16:9"}}, false, {2}, "Image fit", 0, 4},
      {"refresh", {}, false, {3}, "Refresh rate", 8, 8},
      {"desktop refresh", {{"refresh", "0"}}, false, {3}, "Refresh rate", 0, 8},
      {"60 Hz", {{"refresh", "60"}, {"fullscreen", "2"}}, false, {3}, "Refresh rate", 1, 8},
      {"60 Hz, not exclusive", {{"refresh", "60"}, {"fullscreen", "1"}}, false, {3}, "Refresh rate", 8, 8},
      {"picture quality", {}, false, {4}, "Picture quality", 0, 5},
      {"antialiasing", {}, false, {4, 0}, "Antialiasing", 3, 3},
      {"fxaa", {{"aa", "fxaa"}}, false, {4, 0}, "Antialiasing", 1, 3},
      {"bilinear", {{"filter", "1"}}, false, {4, 1}, "Texture filtering", 1, 3},
      {"adaptive vsync", {{"vsync", "-1"}}, false, {4, 2}, "VSync", 2, 3},
      {"vibrant", {{"style", "vibrant"}}, false, {4, 3}, "Color style", 1, 2},
      {"medium bloom", {{"bloom", "0.25"}}, false, {4, 4}, "Bloom", 2, 3},
      {"saved notice", {}, false, {0, 0}, "Hollowmere", 0, 0},
      {"controllers", {}, true, {}, "Controllers", 0, 2},
      {"player", {}, true, {0}, "Player 1", 0, 4},
      {"device", {}, true, {0, 0}, "Choose controller", 3, 3},
      {"keyboard", {{"player0.kind", "1"}, {"player0.guid", ""}}, true, {0, 0}, "Choose controller", 1, 3},
      {"none", {{"player0.kind", "0"}}, true, {0, 0}, "Choose controller", 2, 3},
      {"pad mode", {}, true, {0, 2}, "PS1 pad mode", 2, 2},
      {"digital", {{"player0.mode", "2"}}, true, {0, 2}, "PS1 pad mode", 1, 2},
      {"deadzone", {}, true, {0, 3}, "Deadzone", 4, 4},
      {"15%", {{"player0.deadzone", "4915"}}, true, {0, 3}, "Deadzone", 2, 4},
      {"player 2's 20%", {{"player1.deadzone", "6553"}}, true, {1, 3}, "Deadzone", 3, 4},
      {"map buttons", {}, true, {0, 1}, "Map buttons", 0, 7},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.what);
    port_ini.entries.clear();
    for (const auto& [k, v] : r.stored) port_ini.entries[k] = v;
    g_pages.clear();
    g_clicks = r.clicks;
    testing::internal::CaptureStdout();
    if (r.controllers)
      menu_controller_settings();
    else
      menu_display_settings();
    testing::internal::GetCapturedStdout();
    ASSERT_GT(g_pages.size(), r.clicks.size());
    const page& p = g_pages[r.clicks.size()];
    EXPECT_EQ(p.title, r.title);
    EXPECT_EQ(p.return_id, r.return_id);
    EXPECT_EQ(p.escape_id, r.escape_id);
    EXPECT_EQ(p.labels[static_cast<size_t>(p.escape_id)],
              p.title == "Hollowmere" ? "OK" : p.title == "Display settings" || p.title == "Picture quality" ||
                                                       p.title == "Controllers" || p.title == "Player 1" ||
                                                       p.title == "Map buttons"
                                                   ? "Back"
                                                   : "Cancel");
  }
}

// Keys alone: Return walks into the first page and Escape back out, and
// Return on a page of values keeps what is stored.
TEST_F(settings_pages_test, keys_leave_every_page_and_return_keeps_the_value_in_force) {
  g_clicks = {RETURN, ESCAPE, ESCAPE};  // Resolution preset, Cancel, Back
  menu_display_settings();
  ASSERT_EQ(g_pages.size(), 3u);
  EXPECT_EQ(g_pages[1].title, "Resolution preset");
  EXPECT_EQ(g_pages[2].title, "Display settings");
  EXPECT_TRUE(port_ini.entries.empty());
  EXPECT_FALSE(fs::exists(port_ini.path));

  if (!sdl_up) GTEST_SKIP() << host_sdl_error();
  port_ini.entries["player0.deadzone"] = "4915";
  port_ini.entries["player0.mode"] = "2";
  g_pages.clear();
  // Player 1, Deadzone, Return, Pad mode, Return, Back.
  g_clicks = {RETURN, 3, RETURN, 2, RETURN, ESCAPE};
  testing::internal::CaptureStdout();
  menu_controller_settings();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(g_pages.size(), 6u);
  EXPECT_EQ(g_pages[1].title, "Player 1");
  EXPECT_EQ(key("player0.deadzone"), "4915");
  EXPECT_EQ(key("player0.mode"), "2");
  EXPECT_NE(g_pages[5].text.find("\nMode: Digital\nDeadzone: 15%"), std::string::npos) << g_pages[5].text;
}

// A player on the keyboard is told that Map buttons maps controllers, and
// where the keyboard's keys are set; a player with no device is asked for a
// controller.
TEST_F(settings_pages_test, map_buttons_tells_a_keyboard_player_where_the_keys_are) {
  if (!sdl_up) GTEST_SKIP() << host_sdl_error();
  const std::string folder = dir_.path().string() + "/";
  testing::internal::CaptureStdout();
  keybinds_load(folder.c_str());
  port_ini.entries["player0.kind"] = "1";
  input_players_load();
  testing::internal::GetCapturedStdout();
  g_clicks = {0, 1, 4, 0, 7, 4};  // Player 1, Map buttons, cross, OK, Back, Back
  menu_controller_settings();
  keybinds_reset();
  ASSERT_GE(g_pages.size(), 4u);
  EXPECT_EQ(g_pages[1].text.rfind("Device: Keyboard\n", 0), 0u) << g_pages[1].text;
  EXPECT_EQ(g_pages[2].text,
            "Choose a PS1 button or stick direction.\n"
            "This maps a controller; the keyboard's keys are set in keybinds.ini.");
  EXPECT_EQ(g_pages[3].text, "Map buttons maps controllers only; this player uses the keyboard.\n"
                             "The keyboard's keys are set in " +
                                 (dir_.path() / "keybinds.ini").string() + ".");
  EXPECT_EQ(g_pages[3].title, "Hollowmere");
  EXPECT_TRUE(fs::exists(dir_.path() / "keybinds.ini"));
}

}  // namespace
