// What the window layer asks of the run when its window system goes away
// (the X server ended).
//
// The display library's own answer is a line ("X connection to :0 broken
// (explicit kill or server shutdown).") and exit 1, from whichever thread
// met the loss, with the display still locked for that thread: the exit
// hooks run beside threads that go on with their work, and hang on one that
// waits for the display. With the port installed the run ends at a point of
// its own instead: the thread that met the loss tells it, that call and
// every later one on the display fail quietly, and every thread runs on.
// The exit handlers answer (app/ installs them); without the port the
// library's ending stands.
#pragma once

#include "core/types.h"

struct display_loss_port {
  // True once the run is ending anyway (an exit signal has come: Ctrl+C in a
  // terminal reaches the X server of xvfb-run too, which may go first). The
  // library's line is then left out, and so is the end of a request the
  // going server refused. Any thread; must not block.
  bool (*ending)();
  // The connection is lost: the run is to end at a point of its own. Any
  // thread; must not block.
  void (*lost)();
};

// Installs the run's calls (copied); null removes them.
void display_loss_set_port(const display_loss_port* port);
