// The console's one reset: every module of the machine (clock, memory and
// bus, interrupt service, scheduler, interpreter, devices, GPU, drive) back
// to the state a fresh process starts it in, each by its own reset, in the
// order their dependencies need. What was put into the console stays: the
// BIOS image and the selected backend, the mounted disc, the card images,
// the game's pristine image and dispatch table, the installed devices and
// hooks, and every setting and switch. Start-up's run reset, the demo
// harness and the tests use it; the save-state load has its own short list
// (console_reset_after_load).
#pragma once

struct cpu_state;

// Resets the console outside a guest run. With a CPU record, the record is
// prepared as at power-on (pc at the reset vector) and its timing seeded
// from the reset clock.
void console_reset(cpu_state* ctx);

// The state a loaded save state does not carry, made to match it: the
// clock's pending cycles and the record's timing, the interrupt service's
// latches, the VBlank pacing's serial bookkeeping and the latched frame.
void console_reset_after_load(cpu_state* ctx);
