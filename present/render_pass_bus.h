// The render-pass sandbox's side of the guest bus (the calls behind
// core/render_pass_port.h): while a pass re-runs guest code, device register
// reads outside the checkpoint are refused and every store goes through the
// sandbox writer, which admits RAM, the scratchpad and the few registers a
// pass may touch and classifies the rest. The sandbox (state/sandbox.h)
// defines the read refusal and the writer; the render pass
// (gl/render_pass/render_pass.h) counts the refused stores. Emulation thread only.
#pragma once

#include "core/render_pass_port.h"  // render_pass_ram_map
#include "core/types.h"

// Asked before an I/O register read while the sandbox is active: 1 lets the
// read through, 0 refuses it (the read then returns 0; inside the routine
// the pass is aborted).
int render_pass_device_read(u32 address, u32 width);

// Applies one store of 1 to 4 bytes made inside a pass: -1 when stored,
// forwarded or dropped as isolated, else the refusal class (0 SPU, 1 CD-ROM,
// 2 root counters, 3 other DMA registers, 4 GPU port, 5 anything else).
int render_pass_bus_write(const render_pass_ram_map* map, u32 address, u32 value, u32 size);
// The refusal class of an I/O store to the address alone (-1 forwarded).
int io_write_class(u32 address);
// Counts one refused store of the class.
void render_pass_count_refusal(int refusal_class);
extern u64 render_pass_refusals[6];
