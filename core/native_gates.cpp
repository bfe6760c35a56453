/*
 * Defines the gate words and the release store of the live flag.
 */
#include "core/native_gates.h"

i32 ovl_native_call_depth = 0;
i32 datashard_tracking = 0;
u8 native_port_live_flag = 0;

void native_port_set_live(bool on) { __atomic_store_n(&native_port_live_flag, on ? 1 : 0, __ATOMIC_RELEASE); }
