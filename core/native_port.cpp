/*
 * Keeps one pointer to the installed table of native-code calls and starts it at inert defaults,
 * so a call through native_calls needs no null test.
 */
#include "core/native_port.h"

namespace {

int no_dispatch(cpu_state*, u32) { return 0; }
int no_entry(u32) { return 0; }
int no_flag() { return 0; }
u32 no_crc(u32, u8* result) {
  if (result) *result = 0;
  return 0;
}
void no_frame(u64) {}
void no_call() {}
void no_range(u32, u32) {}
void no_block(u32, u32, const u8*) {}

// Entries follow the member order of native_port; members with the same signature can share a
// default.
const native_port k_defaults = {no_dispatch, no_dispatch, no_entry, no_flag, no_crc,  no_frame, no_flag, no_call,
                                no_call,     no_range,    no_call,  no_range, no_range, no_call, no_call,
                                no_range,    no_block};
const native_port* s_port = &k_defaults;

}  // namespace

void core_set_native_port(const native_port* port) { s_port = port != nullptr ? port : &k_defaults; }

const native_port& native_calls() { return *s_port; }
