// Start-up's video options as the next run's hotkeys see them: the
// Fullscreen hotkey goes to the screen mode stored by the Screen mode page
// (or settings.toml), so a run after a restart goes to exclusive
// fullscreen where that was chosen. SDL's dummy video driver gives the
// window the hotkey switches.
#include "app/startup_video.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/port_ini.h"
#include "frontend/frame_events.h"
#include "frontend/hotkey_map.h"
#include "frontend/settings_pages.h"
#include "frontend/window_cadence.h"
#include "platform/host_input.h"
#include "platform/host_sdl.h"

namespace {

std::FILE* null_file() { return std::fopen("/dev/null", "w"); }

// The hotkey's mode after start-up, from the stored screen mode.
i32 hotkey_mode_after_startup(const char* stored, i32 configured) {
  port_ini = port_ini_table{};
  if (stored != nullptr) port_ini.entries["fullscreen"] = stored;
  menu_fullscreen_mode = 0;
  startup_video_settings v{};
  v.fullscreen = configured;
  std::FILE* out = null_file();
  startup_video_options(&v, false, out, out);
  std::fclose(out);
  port_ini = port_ini_table{};
  return menu_fullscreen_mode;
}

TEST(StartupVideo, TheFullscreenHotkeyTakesTheStoredScreenMode) {
  struct row {
    const char* stored;  // veldcraft-port.ini "fullscreen" (null: none)
    i32 configured;      // settings.toml's fullscreen
    i32 mode;
  } table[] = {
      {"2", 0, 2},      // exclusive chosen on the Screen mode page
      {"1", 0, 1},      // borderless
      {"0", 2, 0},      // the page's windowed choice wins over settings.toml
      {nullptr, 2, 2},  // settings.toml alone
      {nullptr, 0, 0},  // nothing stored: the hotkey's borderless
      {"7", 0, 2},      // out of range: clamped as the window's mode is
  };
  for (const row& r : table) {
    SCOPED_TRACE(std::string(r.stored != nullptr ? r.stored : "none") + " / " + std::to_string(r.configured));
    EXPECT_EQ(hotkey_mode_after_startup(r.stored, r.configured), r.mode);
  }
  menu_fullscreen_mode = 0;
}

// The run after a restart: exclusive was stored, the window starts
// windowed (its start-up mode is not what is tested), Alt+Return goes to
// exclusive fullscreen.
TEST(StartupVideo, AfterARestartTheHotkeyGoesToTheStoredExclusiveMode) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (!host_sdl_init_video(false)) GTEST_SKIP() << "SDL video (dummy driver) did not start: " << host_sdl_error();
  host_window* w = host_window_create("startup video", 320, 240, HOST_WINDOW_HIDDEN);
  ASSERT_NE(w, nullptr) << host_sdl_error();
  window_attach(w, nullptr);
  host_keymap(nullptr);
  frame_events_reset();
  frame_events_set_notice([](const char*, u32) {});
  ASSERT_EQ(hotkey_mode_after_startup("2", 0), 2);
  host_input_push_key_event(13, 40, 0x0100, false, true);  // Alt+Return
  host_input_push_key_event(13, 40, 0, false, false);
  EXPECT_TRUE(frame_handle_events());
  EXPECT_EQ(window_display_mode(), 2);
  window_set_display_mode(w, 0);
  frame_events_set_notice(nullptr);
  menu_fullscreen_mode = 0;
  window_attach(nullptr, nullptr);
  host_window_destroy(w);
  host_sdl_quit();
}

}  // namespace
