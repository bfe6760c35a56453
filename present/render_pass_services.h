// Services of the render-pass sandbox that the guest memory modules call.
//
// Stand-in header: the presentation subsystem replaces it with its render
// pass module.
#pragma once

#include "core/types.h"

// Asked before a device register read while the sandbox is active: 1 lets
// the read through, 0 refuses it (the read then returns 0).
int render_pass_device_read(u32 address, u32 width);

// What the sandbox writer may touch for one store.
struct render_pass_ram_map {
  u8* ram;                 // guest RAM buffer
  u32 ram_size;            // active RAM size in bytes
  u8* scratchpad;          // scratchpad buffer
  u32 scratchpad_size;     // 1024
  int isolated;            // the store is cache-isolated: drop it
  void (*device_write)(u32 address, u32 value, int size);  // admitted registers
};

// Applies one store of 1 to 4 bytes made inside a render pass: -1 when it was
// stored, passed to the device callback or dropped as isolated; otherwise the
// refusal class (0 SPU, 1 CD-ROM, 2 root counters, 3 other DMA registers,
// 4 malformed GPU write, 5 anything else).
int render_pass_map_ram(const render_pass_ram_map* map, u32 address, u32 value, u32 size);
// Counts one refused store of the given class in the pass statistics.
void render_pass_count_refusal(int refusal_class);
// Refusals counted per class (0..5).
extern u64 render_pass_refusals[6];
