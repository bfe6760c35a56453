// What the guest bus asks of the render-pass sandbox above it: while a pass
// re-runs guest code, a device register read may be refused, and every
// store goes to the sandbox's writer instead of the bus, with each refused
// store counted by class.
//
// The sandbox fills the port (render_pass_bus_port, state/sandbox.h) and
// app/ installs it at start-up. Until then every read
// goes through, a store made while the sandbox flag is up is dropped and
// nothing is counted. The bus asks only while exec_sandbox_active is set.
#pragma once

#include "core/types.h"

// What the sandbox writer may touch for one store.
struct render_pass_ram_map {
  u8* ram;                 // guest RAM buffer
  u32 ram_size;            // active RAM size in bytes
  u8* scratchpad;          // scratchpad buffer
  u32 scratchpad_size;     // 1024
  int isolated;            // the store is cache-isolated: drop it
  void (*device_write)(u32 address, u32 value, int size);  // admitted registers
};

struct render_pass_port {
  // Before an I/O register read: 1 lets the read through, 0 refuses it.
  int (*device_read)(u32 address, u32 width);
  // One store of 1 to 4 bytes: -1 when stored, forwarded or dropped, else
  // the refusal class.
  int (*bus_write)(const render_pass_ram_map* map, u32 address, u32 value, u32 size);
  // Counts one refused store of the class.
  void (*count_refusal)(int refusal_class);
};

// Installs the calls; null restores the defaults. The port keeps the pointer.
void core_set_render_pass_port(const render_pass_port* port);
// The installed calls (never null).
const render_pass_port& render_pass_calls();
