// What diagnostics and the layers below ask of the debug command server,
// which sits at the top of the tree: the poll run at the emulation thread's
// safe points, and whether the server listens (the halted fatal path keeps
// serving requests then). The server installs it when it starts; without it
// the poll returns at once and nothing listens.
#pragma once

#include "core/types.h"

struct debug_server_port {
  void (*poll)();            // runs one pending request, if any
  int (*listening_port)();   // the port while listening, else -1
};

// Installs the server's calls (copied); null removes them.
void debug_set_server_port(const debug_server_port* port);
// Runs a pending debug request on the emulation thread; returns at once
// when no server is installed.
void debug_server_poll();
// The same at a point where the caller knows the guest's pc (the resume pc
// of a block boundary, the interpreter's next instruction): a request run
// now reads that pc through debug_server_poll_pc.
void debug_server_poll_at(u32 guest_pc);
// The guest pc of the poll running now; 0 outside a poll or when the poll
// came without one.
u32 debug_server_poll_pc();
// The listening port, or -1 while no server listens.
int debug_server_listening_port();
