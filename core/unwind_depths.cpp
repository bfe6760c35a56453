/*
 * Copies the emulator's scattered nesting counters into one record, writes them back, and reports
 * how two records differ. Save and restore are mirror images over the same members, with the mod
 * hook context handled by the mod interface's own save and restore calls. The comparison does not
 * name members itself: it walks a table of offsets and sizes, so the table decides what is
 * compared, in which order, and which result bit each field gets.
 */
#include "core/device_calls.h"
#include "core/unwind_depths.h"

#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/device_deadlines.h"
#include "core/interp.h"
#include "core/irq_service.h"
#include "core/mod_hook_port.h"
#include "core/native_gates.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

void unwind_depths_save(unwind_depths* out) {
  if (out == nullptr) return;
  out->host_call = host_call_depth;
  out->nesting = exec_nesting_depth;
  out->device_access = device_deadlines_access_depth;
  out->dma = dma_access_depth;
  out->host_write = bus_host_write_depth;
  out->bios_dispatch = bios_dispatch_depth;
  out->reentry = exec_dispatch_reentry;
  out->scheduler_busy = clock_scheduler_busy;
  out->native_call = ovl_native_call_depth;
  core_mods().context_save(&out->mod_hook);
}

// Overwrites the live counters instead of adjusting them, so it gives the same result however many
// frames were skipped.
void unwind_depths_restore(const unwind_depths* in) {
  if (in == nullptr) return;
  host_call_depth = in->host_call;
  exec_nesting_depth = in->nesting;
  device_deadlines_access_depth = in->device_access;
  dma_access_depth = in->dma;
  bus_host_write_depth = in->host_write;
  bios_dispatch_depth = in->bios_dispatch;
  exec_dispatch_reentry = in->reentry;
  clock_scheduler_busy = in->scheduler_busy;
  ovl_native_call_depth = in->native_call;
  core_mods().context_restore(&in->mod_hook);
}

// ---- the field table ----
#define UNWIND_FIELD(label, member, depth) \
  { label, static_cast<u32>(offsetof(unwind_depths, member)), sizeof(unwind_depths::member), depth }
// The context is nested in the record, so its own offset is added to the member's to get an offset
// from the start of unwind_depths.
#define UNWIND_HOOK_FIELD(label, member, depth) \
  { label, static_cast<u32>(offsetof(unwind_depths, mod_hook) + offsetof(mod_hook_context, member)), \
    sizeof(mod_hook_context::member), depth }

// Row order is part of the result: row i is bit i of the diff mask, so a difference in "DMA depth"
// alone, row 3, answers 8. The last column may be 1 only for i32 members, because the diff reads
// such fields as i32.
const unwind_depths_field unwind_depths_fields[UNWIND_DEPTHS_FIELD_COUNT] = {
    UNWIND_FIELD("host adapter depth", host_call, 1),
    UNWIND_FIELD("cycle deferral", nesting, 1),
    UNWIND_FIELD("device access depth", device_access, 1),
    UNWIND_FIELD("DMA depth", dma, 1),
    UNWIND_FIELD("host store depth", host_write, 1),
    UNWIND_FIELD("BIOS dispatch depth", bios_dispatch, 1),
    UNWIND_FIELD("dispatch re-entry", reentry, 1),
    UNWIND_FIELD("scheduler busy", scheduler_busy, 1),
    UNWIND_FIELD("call unit", native_call, 1),
    UNWIND_HOOK_FIELD("mod entries", depth, 1),
    UNWIND_HOOK_FIELD("mod owner", package, 0),
    UNWIND_HOOK_FIELD("mod completion context", ctx, 0),
    UNWIND_HOOK_FIELD("mod skip", skip, 0),
};
#undef UNWIND_FIELD
#undef UNWIND_HOOK_FIELD

// The rows cover the record: nine depths (36 bytes, padded to 40) and the
// hook context's 24 (four words and a pointer, the last word padding). A
// field added to either record changes these sizes and needs its row above.
static_assert(sizeof(mod_hook_context) == 24, "mod_hook_context changed: update unwind_depths_fields");
static_assert(sizeof(unwind_depths) == 64, "unwind_depths changed: update unwind_depths_fields");
static_assert(UNWIND_DEPTHS_FIELD_COUNT <= 32, "the diff answers one bit per field");

u32 unwind_depths_diff(const unwind_depths* from, const unwind_depths* to, char* report, size_t capacity,
                       int* items) {
  if (from == nullptr || to == nullptr) return 0;
  const u8* a = reinterpret_cast<const u8*>(from);
  const u8* b = reinterpret_cast<const u8*>(to);
  u32 mask = 0;
  for (u32 i = 0; i < UNWIND_DEPTHS_FIELD_COUNT; ++i) {
    const unwind_depths_field& f = unwind_depths_fields[i];
    if (std::memcmp(a + f.offset, b + f.offset, f.size) == 0) continue;
    mask |= 1u << i;
    if (report == nullptr || capacity == 0) continue;
    // The report must already hold a terminated string, since new items go after its present text.
    const size_t used = std::strlen(report);
    // A full report stops the text and the item count, but the mask bit above is already set, so
    // the returned mask stays complete.
    if (used + 1 >= capacity) continue;
    const char* sep = used > 0 ? ", " : "";
    if (f.signed_depth) {
      i32 x = 0, y = 0;
      std::memcpy(&x, a + f.offset, sizeof x);
      std::memcpy(&y, b + f.offset, sizeof y);
      // The change is to minus from, with its sign: a DMA depth of 1 in from and 3 in to prints
      // "DMA depth +2".
      std::snprintf(report + used, capacity - used, "%s%s %+d", sep, f.label, y - x);
    } else {
      std::snprintf(report + used, capacity - used, "%s%s", sep, f.label);
    }
    if (items != nullptr) ++*items;
  }
  return mask;
}
