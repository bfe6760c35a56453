// The window of the windowed benches: on the X display when there is one
// (the real present renderer, with or without vsync), else hidden on SDL's
// offscreen driver with the software renderer; attached to the present
// route as a run's window is. Null, with the reason printed, when video or
// the window does not come up.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "config/startup_flags.h"
#include "frontend/window_cadence.h"
#include "platform/host_sdl.h"

struct bench_window {
  host_window* window = nullptr;
  host_renderer* renderer = nullptr;
  bool x11 = false;
};

inline bench_window bench_window_open(const char* title, int vsync) {
  bench_window b;
  b.x11 = std::getenv("DISPLAY") != nullptr;
  if (!b.x11) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (!host_sdl_init_video(false)) {
    std::printf("no video: %s\n", host_sdl_error());
    return b;
  }
  b.window = host_window_create(title, 640, 480, b.x11 ? 0u : HOST_WINDOW_HIDDEN);
  b.renderer = b.window != nullptr ? (b.x11 ? present_renderer_create(b.window, vsync)
                                            : host_renderer_create(b.window, false, "software"))
                                   : nullptr;
  if (b.renderer == nullptr) {
    std::printf("no window or renderer: %s\n", host_sdl_error());
    return b;
  }
  window_attach(b.window, b.renderer);
  startup_headless = false;
  return b;
}
