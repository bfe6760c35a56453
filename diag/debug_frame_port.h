// What the frame loop asks of the debug command server once per host frame:
// the client's input overrides laid over the pads after the host's own
// input, and the frame's entry in the debug history. The server installs
// its calls when it starts; without it both return at once.
#pragma once

struct debug_frame_port {
  void (*pads)();        // lays the debug input over the console's pads
  void (*frame_tick)();  // records the frame that ends
};

// Installs the server's calls (copied); null removes them.
void debug_set_frame_port(const debug_frame_port* port);
// The frame loop's two calls; nothing while no server is installed.
void debug_frame_pads();
void debug_frame_tick();
