// The SDL window behind a host_window, shared by the platform files that
// need it (the window layer and the GL context layer). Platform use only.
#pragma once

#include <SDL.h>

struct host_window {
  SDL_Window* window;
};
