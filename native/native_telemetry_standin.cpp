// Stand-in for the native code caches' counters, replaced by the native-code
// subsystem: no overlay is ever loaded, run or captured, so every counter
// reads zero.
#include "native/native_telemetry.h"

void ovl_telemetry_counters_read(ovl_telemetry_counters* out) {
  if (out != nullptr) *out = ovl_telemetry_counters{};
}
