// What the diagnostic rings read of the running console when they stamp a
// record: the guest clock, the pc of the store in progress, the last
// dispatched function, the native overlay running, the interrupt registers,
// the execution mode and phase. These live in higher layers (the core, the
// native overlays, the frame loop), so diagnostics owns this port and the
// layers fill it at start-up: each field points at the live word (a stamp
// is a load, never a call) and defaults to a word that reads 0, so rings
// used in a test without a console stamp zeros.
#pragma once

#include "core/types.h"

struct cpu_state;

struct diag_probe_port {
  const u64* clock_cycles;       // committed guest cycles
  const u32* clock_pending;      // cycles added but not yet committed
  const u32* store_pc;           // guest pc of the store or entry in progress
  const u32* last_dispatch_key;  // last dispatched translated function
  const u32* ovl_in_progress;    // native overlay function running, 0 = none
  const u32* irq_status;         // I_STAT
  const u32* irq_mask;           // I_MASK
  const i32* slow_active;        // the dispatch slow path runs
  const u32* block_key;          // key of the translated block being run
  u32 (*frame_number)();         // the guest's frame number
  int (*in_exception)();         // a guest exception is being delivered
  i32 (*phase)();                // execution phase code
  u32 (*cpu_reg)(const cpu_state* ctx, u32 index);  // general register of a CPU record
};

// The installed probe (every field set: missing ones read 0).
extern diag_probe_port diag_probe;
// Copies the fields `port` sets; null fields keep what they were (the zero
// default until some layer sets them), so each layer installs its own. A
// null port changes nothing.
void diag_set_probe_port(const diag_probe_port* port);
// Back to the zero defaults (tests).
void diag_probe_reset();

// The guest clock including pending cycles.
inline u64 diag_clock_now() { return *diag_probe.clock_cycles + *diag_probe.clock_pending; }
