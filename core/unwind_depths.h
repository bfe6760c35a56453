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

// ---- comparing two records ----
// One field of the record, in the table that drives the comparison.
struct unwind_depths_field {
  const char* label;  // what a report calls it ("DMA depth")
  u32 offset;         // offsetof in unwind_depths
  u32 size;           // bytes compared
  u8 signed_depth;    // an i32 whose change a report prints (else just the label)
};
// Every field of unwind_depths, the mod hook context's one by one (its pad
// word excepted); a static_assert beside the table fails the build when the
// record grows without a row here.
inline constexpr u32 UNWIND_DEPTHS_FIELD_COUNT = 13;
extern const unwind_depths_field unwind_depths_fields[UNWIND_DEPTHS_FIELD_COUNT];

// Compares from against to field by field: bit i of the result is set when
// unwind_depths_fields[i] differs (0: the records agree). When report is not
// null, one item per differing field is appended to it (", " between items,
// "label +n" for a depth, the label alone otherwise), cut to capacity - 1
// characters; *items (when not null) is advanced by the number appended.
u32 unwind_depths_diff(const unwind_depths* from, const unwind_depths* to, char* report, size_t capacity,
                       int* items);

// A value-initialised record (unwind_depths{}) is the outermost level,
// where nothing is in progress: every depth 0 and the mod hook context as it
// starts out.
