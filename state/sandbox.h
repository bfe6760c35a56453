// The render-pass sandbox: re-runs a routine of guest code on top of the
// console's current state and puts the console back exactly as it was. It
// checkpoints what the routine may change through each device's own save
// and load blocks (the ones save states use: state/console_blocks.h,
// dma_state_save, the GPU's checkpoint) plus the core's run-time state, runs
// the routine under the nested guest clock with a guest-cycle watchdog,
// refuses reads of devices the checkpoint does not cover by ending the
// routine (a longjmp back to the run, the only one landing here), and
// reports what such an early end left unbalanced on the host side.
//
// The render pass (gl/render_pass/render_pass.h) asks for runs through its port
// gl/render_pass_sandbox_port.h; the guest bus asks for the read refusal and
// the store writer through core/render_pass_port.h. The sandbox hands out
// both tables and app/ installs them at start-up. Emulation thread only.
#pragma once

#include "core/types.h"
#include "gl/render_pass_sandbox_port.h"
#include "present/render_pass_bus.h"  // the bus calls defined here

// The sandbox's read refusal and store writer, with the pass's refusal
// counter, as the guest bus's render-pass calls (core/render_pass_port.h).
const render_pass_port* render_pass_bus_port();
// The sandbox as the render pass's port (gl/render_pass_sandbox_port.h).
const render_pass_sandbox_port* sandbox_port();

// Checkpoints the console, runs routine(ctx, user) under policy and
// restores the checkpoint. 1 when the routine ran (out says how it ended);
// 0 with out->refusal set ("checkpoint_gpu", "checkpoint_<block>" when a
// buffer cannot be had, "checkpoint_busy" inside another run) and nothing
// changed. ctx, routine, policy and out must not be null.
int sandbox_run(cpu_state* ctx, sandbox_routine routine, void* user, const sandbox_policy* policy,
                sandbox_outcome* out);

// Inside a run: the interpreter runs guest code from start until end
// (bounded to a million cycles); 1 when it got there, 0 when it did not, -1
// outside a run.
int sandbox_run_span(cpu_state* ctx, u32 start, u32 end);

// The state hash over the CPU record, RAM, scratchpad, arenas, caches,
// interrupt and timer state, the clock, the speed factor, the DMA block,
// the GPU and the serialised CD-ROM, SPU, serial-port and MDEC states.
u64 sandbox_state_hash(const cpu_state* ctx);
