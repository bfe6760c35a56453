// A lost window system connection (see display_loss_port.h).
//
// Xlib meets the loss in any call on the display: it keeps the display
// locked for the calling thread, calls the process's I/O error handler (the
// line) and then the display's exit handler (exit 1). Both are ours for a
// watched display. With the port installed, the lock is let go (else every
// other thread's call on the display waits for ever) and the exit handler
// returns: the library has marked the display as gone, and every later call
// on it returns at once. (libX11 1.8 does not take the display's inner
// mutex again before it returns to the call that met the loss, which then
// lets go of it once more; taking it here would deadlock a library that
// does, so it is left to the library.) A server that is going away may also
// refuse a request just before (a swap on a window it has dropped): while
// the run is ending that error is dropped too, instead of the library's
// line and exit 1.
#include "platform/display_loss_port.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/host_sdl_window.h"

#if defined(TW_HAVE_X11)
#include <X11/Xlib.h>
#endif

static std::atomic<bool (*)()> s_ending{nullptr};
static std::atomic<void (*)()> s_lost{nullptr};

void display_loss_set_port(const display_loss_port* port) {
  s_ending.store(port != nullptr ? port->ending : nullptr);
  s_lost.store(port != nullptr ? port->lost : nullptr);
}

#if defined(TW_HAVE_X11)

static constexpr int k_watched_max = 4;
static std::atomic<Display*> s_watched[k_watched_max];
// The handlers in place before ours (the library's: its line, then exit 1;
// SDL's in front of it), for what is not ours to answer.
static std::atomic<XIOErrorHandler> s_io_before{nullptr};
static std::atomic<XErrorHandler> s_error_before{nullptr};
// Whether the run lives on after the loss this thread met: the I/O error
// handler decides, the exit handler that follows acts on it.
static thread_local bool t_live_on = false;

static bool watched(Display* d) {
  for (std::atomic<Display*>& w : s_watched)
    if (w.load() == d) return true;
  return false;
}

static int on_io_error(Display* d) {
  void (*lost)() = s_lost.load();
  bool (*ending)() = s_ending.load();
  t_live_on = watched(d) && lost != nullptr && ending != nullptr;
  if (!t_live_on) {
    const XIOErrorHandler before = s_io_before.load();
    return before != nullptr ? before(d) : 0;
  }
  if (!ending()) {
    std::fprintf(stderr, "X connection to %s broken (explicit kill or server shutdown).\n", DisplayString(d));
    std::fflush(stderr);
  }
  lost();
  return 0;
}

static void on_io_exit(Display* d, void*) {
  if (!t_live_on) std::exit(1);  // the library's own ending
  XUnlockDisplay(d);
}

static int on_error(Display* d, XErrorEvent* e) {
  bool (*ending)() = s_ending.load();
  if (watched(d) && s_lost.load() != nullptr && ending != nullptr && ending()) return 0;
  const XErrorHandler before = s_error_before.load();
  return before != nullptr ? before(d, e) : 0;
}

void host_display_loss_watch(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* d = info.info.x11.display;
  if (d == nullptr || watched(d)) return;
  for (std::atomic<Display*>& w : s_watched) {
    Display* none = nullptr;
    if (!w.compare_exchange_strong(none, d)) continue;
    // Once, after SDL's video is up: SDL's own error handler, in place by
    // then, is the one ours hands on to.
    static const bool installed = [] {
      s_io_before.store(XSetIOErrorHandler(on_io_error));
      s_error_before.store(XSetErrorHandler(on_error));
      return true;
    }();
    (void)installed;
    XSetIOErrorExitHandler(d, on_io_exit, nullptr);
    return;
  }
}

#else

void host_display_loss_watch(SDL_Window*) {}

#endif
