// Stand-in for the native overlay execution services, replaced by the native
// code cache module: no native code is loaded, so nothing is handled, no
// entry is marked, the function-pointer log is off and no guard check ran.
#include "native/native_exec_services.h"

int overlay_native_dispatch(cpu_state*, u32) { return 0; }
int overlay_try_native(cpu_state*, u32) { return 0; }
int ovl_has_native_entry(u32) { return 0; }
int ovl_fp_log_enabled() { return 0; }
u32 ovl_last_guard_crc(u32, u8* result) {
  if (result) *result = 0;
  return 0;
}
