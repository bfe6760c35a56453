// The SDL window behind a host_window, shared by the platform files that
// need it (the window layer and the GL context layer). Platform use only.
#pragma once

#include <SDL.h>

#include <atomic>

struct host_window {
  SDL_Window* window;
  // The windowed size before a switch to fullscreen, put back on the way out.
  int windowed_w = 0, windowed_h = 0;
  // After a display-mode switch SDL reports the size it asked for at once;
  // without a window manager to grant it the window keeps its old size.
  // While set, the sizes come from the window system until the two agree.
  // Set on the main thread; the threads that present read and clear it.
  std::atomic<bool> size_unconfirmed{false};
};

// Watches the window system connection of `window` (X11; nothing for any
// other system) for its loss, as platform/display_loss_port.h says. The
// window layer calls it for every window it makes.
void host_display_loss_watch(SDL_Window* window);
