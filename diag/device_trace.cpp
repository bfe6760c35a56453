/*
 * Records device events in a ring while armed, each stamped with the guest clock and frame read
 * through diag_probe; the arming and reading calls pass straight to the flag or the ring.
 */
#include "diag/device_trace.h"

#include "diag/diag_probe.h"
#include "diag/trace_ring.h"

i32 devtrace_on = 0;
static trace_ring<devtrace_record, DEVTRACE_CAPACITY> s_ring;

void devtrace_emit(u32 source, u32 detail) {
  if (devtrace_on == 0) return;
  // The slot is filled before the total moves past it, and seq is the record's index, 0 for the
  // first.
  const u64 t = s_ring.total();
  devtrace_record* r = s_ring.slot_for_write(t);
  if (r != nullptr) *r = {t, diag_clock_now(), diag_probe.frame_number(), source, detail};
  s_ring.publish(t + 1);
}

void devtrace_set_armed(i32 on) { devtrace_on = on != 0 ? 1 : 0; }
int devtrace_armed() { return devtrace_on; }
u64 devtrace_total() { return s_ring.total(); }
void devtrace_reset() { s_ring.reset(); }
u64 devtrace_copy_latest(devtrace_record* out, u64 n) { return s_ring.copy_latest(out, n); }

const char* devtrace_source_name(u32 source) {
  static const char* const k_names[] = {"vblank", "gpu",    "cdrom", "dma",  "timer0", "timer1",
                                        "timer2", "sio0",   "sio1",  "spu",  "pio"};
  // Eleven names: source 10 gives "pio", 11 and above give "?".
  return source < sizeof k_names / sizeof k_names[0] ? k_names[source] : "?";
}
