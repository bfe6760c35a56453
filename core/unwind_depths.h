// The host-side depths a longjmp can leave behind, as one record.
//
// Guest code runs on host frames that raise a depth on the way in and lower
// it on the way out: host calls, translated-function nesting, device
// register accesses, DMA transfers, host writes for the guest, BIOS dispatch
// loops, dispatch re-entry, the scheduler's busy flag, native calls and the
// mod hook context. A longjmp skips the lowering of every frame it crosses,
// so each place that lands one (the scheduler's escape frame, an interrupt
// delivery's frame, the render pass's checkpoint) saves this record where it
// sets its frame up and restores the whole record where it lands. Keeping
// the list here means a depth added later is put back everywhere at once.
//
// Main thread only.
#pragma once

#include "core/types.h"
#include "core/mod_hook_gates.h"

struct unwind_depths {
  i32 host_call;         // host services running guest code nested (host_call_depth)
  i32 nesting;           // translated functions on the host stack (exec_nesting_depth)
  i32 device_access;     // device register accesses open (device_deadlines_access_depth)
  i32 dma;               // device-originated RAM accesses open (dma_access_depth)
  i32 host_write;        // host writes for the guest open (bus_host_write_depth)
  i32 bios_dispatch;     // BIOS dispatch loops open (bios_dispatch_depth)
  i32 reentry;           // dispatch re-entry depth (exec_dispatch_reentry)
  i32 scheduler_busy;    // a scheduler run is in progress (clock_scheduler_busy)
  i32 native_call;       // native calls open (ovl_native_call_depth)
  mod_hook_context mod_hook;  // the running mod hook, if any
};

// The depths as they are now.
void unwind_depths_save(unwind_depths* out);

// Puts every depth back to in (null: nothing).
void unwind_depths_restore(const unwind_depths* in);

// A value-initialised record (unwind_depths{}) is the outermost level,
// where nothing is in progress: every depth 0 and the mod hook context as it
// starts out.
