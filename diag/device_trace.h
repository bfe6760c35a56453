// The device-event trace: while armed, every interrupt a device raises (and
// the VBlank pacing's raise) as {seq, cycle, frame, source line, detail} in
// a 1,048,576-record ring. Off unless start-up or a debug command arms it.
#pragma once

#include "core/types.h"

inline constexpr u64 DEVTRACE_CAPACITY = 1u << 20;

struct devtrace_record {
  u64 seq;
  u64 cycle;
  u32 frame;
  u32 source;  // interrupt line (devtrace_source_name)
  u32 detail;
};

// Nonzero while armed; devtrace_emit tests it first.
extern i32 devtrace_on;
// Pushes one record while armed.
void devtrace_emit(u32 source, u32 detail);
void devtrace_set_armed(i32 on);
int devtrace_armed();
u64 devtrace_total();
// Total to 0 and the storage zeroed.
void devtrace_reset();
// The newest min(n, total, capacity) records, oldest first; the count.
u64 devtrace_copy_latest(devtrace_record* out, u64 n);
// "vblank", "gpu", "cdrom", "dma", "timer0".."timer2", "sio0", "sio1",
// "spu", "pio"; "?" for other lines.
const char* devtrace_source_name(u32 source);
