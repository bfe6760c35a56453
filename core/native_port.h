// What the core asks of the native code cache above it: running a guest
// function from a verified shard library instead of interpreting it, the
// notices that keep those libraries honest (writes into watched code, state
// loads, unwinds, thread switches), and the data-shard tracking hooks of the
// guest memory paths.
//
// The native layer fills the port (native_install, native/native_install.h)
// and app/ installs it at start-up. Until then, and while the native layer
// reports that it has nothing loaded, the defaults stand: nothing is handled,
// no entry is marked and the notices do nothing. The hot callers test the
// live flag of core/native_gates.h first, so a run without shards pays one
// load and branch.
#pragma once

#include "core/types.h"

struct cpu_state;

struct native_port {
  // Runs a verified native function for pc; nonzero = handled (ctx->pc says
  // where execution continues), 0 = the caller interprets.
  int (*dispatch)(cpu_state* ctx, u32 pc);
  // The interpreter's call entry: 1 when native code ran the call.
  int (*try_native)(cpu_state* ctx, u32 pc);
  // The word-aligned RAM address is a native entry.
  int (*has_native_entry)(u32 phys);
  // The function-pointer log switch.
  int (*fp_log_enabled)();
  // The CRC of the last guard check and its result byte.
  u32 (*last_guard_crc)(u32 phys, u8* result);
  // On a non-local exit to delivery frame `frame`: ends a shadow run entered
  // at or below it and calls and clears the pending write observer.
  void (*shadow_abort_check)(u64 frame);
  // A shadow run with a target is active: mark it escaped, raise the bail
  // flag and answer 1; otherwise 0.
  int (*shadow_note_escape)();
  // A guest thread switch: end any shadow run.
  void (*shadow_abort)();
  // A guest write into watched code.
  void (*code_write_gen_bump)();
  void (*blacklist_self_mod)(u32 address, u32 size);
  // A state load: every candidate revalidates before it runs again.
  void (*regions_invalidate_after_load)();
  // Data-shard tracking (only while datashard_tracking, core/native_gates.h,
  // is nonzero).
  void (*datashard_note_read)(u32 address, u32 size);
  void (*datashard_note_write)(u32 address, u32 size);
  void (*datashard_poison_dma)();
  void (*datashard_poison_thread)();
  // Overlay capture of the DMA's writes into RAM (devices/ calls these at a
  // transfer's start and end, whether or not native code is live): the
  // range a transfer is about to overwrite, and the block it wrote at a
  // physical offset with its bytes.
  void (*capture_preserve_outgoing)(u32 address, u32 length);
  void (*capture_dma_write)(u32 address, u32 length, const u8* bytes);
};

// Installs the calls; null restores the defaults. The port keeps the pointer.
void core_set_native_port(const native_port* port);
// The installed calls (never null).
const native_port& native_calls();
