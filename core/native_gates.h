// The gates the core tests before it calls the native code cache (through
// core/native_port.h): the live flag, the depth of native overlay calls in
// progress and the data-shard tracking switch, and the hot entries that
// test the live flag before they make a call.
#pragma once

#include "core/native_port.h"
#include "core/types.h"

// Nonzero while native code may exist (the native layer stores it, with
// release order, once its tables are ready; readers load it with acquire).
extern u8 native_port_live_flag;
inline bool native_port_live() { return __atomic_load_n(&native_port_live_flag, __ATOMIC_ACQUIRE) != 0; }
void native_port_set_live(bool on);

// Depth of native overlay calls in progress (the interrupt service defers a
// thread switch while it is above 0; the scheduler zeroes it on an unwind).
extern i32 ovl_native_call_depth;
// Nonzero while data-shard tracking notes the pages loads and stores touch
// (translated code reads it: core/aot_abi.h).
extern i32 datashard_tracking;

// The hot entries, each a no-op while nothing is live.
inline int native_dispatch(cpu_state* ctx, u32 pc) {
  return native_port_live() ? native_calls().dispatch(ctx, pc) : 0;
}
inline int native_try(cpu_state* ctx, u32 pc) {
  return native_port_live() ? native_calls().try_native(ctx, pc) : 0;
}
inline int native_has_entry(u32 phys) {
  return native_port_live() ? native_calls().has_native_entry(phys) : 0;
}
