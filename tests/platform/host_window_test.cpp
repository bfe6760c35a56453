// The host window under a real X server (run under xvfb-run, which has no
// window manager): after a switch to fullscreen the sizes the window layer
// answers are the window's real ones, whatever the window manager did or did
// not do, and the way back gives the window its windowed size again.
#include "platform/host_sdl.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>

namespace {

// The SDL window behind the host window of that title.
SDL_Window* sdl_window(const char* title) {
  for (Uint32 id = 1; id < 64; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id); w != nullptr && SDL_strcmp(SDL_GetWindowTitle(w), title) == 0)
      return w;
  return nullptr;
}

// What the X server says the window's size is.
bool x_size(const char* title, int* width, int* height) {
  SDL_Window* sdl = sdl_window(title);
  if (sdl == nullptr) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  XWindowAttributes a;
  if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a) == 0) return false;
  *width = a.width;
  *height = a.height;
  return true;
}

// Lets SDL and a window manager (if any) answer the request.
void settle() {
  for (int i = 0; i < 30; ++i) {
    host_events_drain();
    SDL_Delay(10);
  }
}

TEST(HostWindowX11, FullscreenSizesAreTheRealOnesAndTheWayBackRestoresTheSize) {
  // ctest runs this case only under the X server xvfb-run starts for it.
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run it through ctest, which starts one";
  ASSERT_TRUE(host_sdl_init_video(false)) << host_sdl_error();
  const char* title = "tarnwick fullscreen test";
  host_window* w = host_window_create(title, 640, 480, HOST_WINDOW_OPENGL | HOST_WINDOW_RESIZABLE);
  ASSERT_NE(w, nullptr) << host_sdl_error();
  settle();
  int xw = 0, xh = 0, sw = 0, sh = 0, pw = 0, ph = 0;
  ASSERT_TRUE(x_size(title, &xw, &xh));
  ASSERT_EQ(xw, 640);
  ASSERT_EQ(xh, 480);

  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(host_window_set_display_mode(w, mode)) << host_sdl_error();
    for (int pass = 0; pass < 2; ++pass) {  // at once, then after the events
      ASSERT_TRUE(x_size(title, &xw, &xh));
      ASSERT_TRUE(host_window_size(w, &sw, &sh));
      ASSERT_TRUE(host_window_size_in_pixels(w, &pw, &ph));
      EXPECT_EQ(sw, xw) << "pass " << pass;
      EXPECT_EQ(sh, xh) << "pass " << pass;
      EXPECT_EQ(pw, xw) << "pass " << pass;
      EXPECT_EQ(ph, xh) << "pass " << pass;
      settle();
    }
    ASSERT_TRUE(host_window_set_display_mode(w, 0)) << host_sdl_error();
    settle();
    ASSERT_TRUE(x_size(title, &xw, &xh));
    ASSERT_TRUE(host_window_size(w, &sw, &sh));
    ASSERT_TRUE(host_window_size_in_pixels(w, &pw, &ph));
    EXPECT_EQ(xw, 640);
    EXPECT_EQ(xh, 480);
    EXPECT_EQ(sw, 640);
    EXPECT_EQ(sh, 480);
    EXPECT_EQ(pw, 640);
    EXPECT_EQ(ph, 480);
    // SDL itself has the windowed size back too, so its later answers agree.
    SDL_Window* sdl = sdl_window(title);
    ASSERT_NE(sdl, nullptr);
    SDL_GetWindowSize(sdl, &sw, &sh);
    EXPECT_EQ(sw, 640);
    EXPECT_EQ(sh, 480);
  }
  host_window_destroy(w);
  host_sdl_quit();
}

}  // namespace
