// Start-up's host side: SDL, input, the audio stream, the game window, the
// renderer backend on it, the software path's present renderer, HD texture
// packs and the present staging, with the VELDCRAFT_DISPLAY and
// VELDCRAFT_RENDERER lines. A headless run opens no window.
#pragma once

#include <cstdio>
#include <string>

#include "core/types.h"

struct startup_video_settings;

// What the step reads besides the video values.
struct startup_host_inputs {
  std::string exe_path;          // argv[0]
  std::string window_title;      // title of the game window
  i32 game_deadzone = -1;        // game configuration's deadzone (negative: 3277)
  i32 player_deadzone[2] = {-1, -1};
  i32 anti_deadzone = 0;         // the sticks' anti-deadzone (0..32767)
  i32 player_count = 2;          // configured players: 2 or more feed both ports
  i32 audio_rate = 44100;        // output audio rate
  i32 audio_buffer = 180;        // audio buffer value
  std::string bezel_path;        // bezel artwork a mod chose (empty: none)
  std::string bezel_mod_dir;     // that mod's folder
};

// Host objects start-up owns until shutdown.
struct startup_host_state {
  struct host_window* window = nullptr;         // the game window
  struct host_window* hidden_window = nullptr;  // hidden OpenGL validation window
  struct host_renderer* present = nullptr;      // 2D present renderer (software path)
  u32 audio_device = 0;                         // SDL audio device, 0 none
  bool gl_active = false;                       // OpenGL renderer created
  bool sdl_started = false;                     // SDL must be shut down
};

// Runs the step; 0, or 1 after the failure line (SDL shut down again).
int startup_host_bring_up(startup_video_settings* v, const startup_host_inputs& in,
                          startup_host_state* st, std::FILE* out, std::FILE* err);

// Why the game window will not be seen on SDL's video driver `driver`
// (the drivers that draw off screen, "offscreen" and "dummy", which SDL
// falls back to where no display opens), from the driver asked for
// (SDL_VIDEODRIVER) and the displays named (DISPLAY, WAYLAND_DISPLAY); each
// may be null. Empty when the window is shown.
std::string startup_unseen_window_reason(const char* driver, const char* requested, const char* x_display,
                                         const char* wayland_display);

// Destroys what the step created, in shutdown order, and shuts SDL down.
void startup_host_shutdown(startup_host_state* st);

// The bezel check: `path` must name a regular file inside `mod_dir` (after
// resolving "..", links and a relative path against the folder) and be at
// most `max_bytes` long. The resolved path, or empty with a reason in `why`.
std::string startup_bezel_path_check(const std::string& path, const std::string& mod_dir,
                                     u64 max_bytes, std::string* why);
// Largest bezel image accepted: 8192 x 8192 pixels, 64 MiB of file.
constexpr i32 k_bezel_max_side = 8192;
constexpr u64 k_bezel_max_file_bytes = 64ull << 20;
// True when a decoded image of width x height fits the cap.
bool startup_bezel_size_ok(i32 width, i32 height);
