// Diagnostic views of the resident cache, as JSON text for the debug
// commands: the status of every title and format prepared so far, and the
// resident event ring, a trace of the reads a disc reader asked of a pack
// (served from it or not).
#pragma once

#include "core/types.h"

inline constexpr u32 k_resident_event_capacity = 8192;

struct resident_event {
  u64 seq;
  u64 frame;     // host_frame_count at the push
  u64 cycle;     // clock_now at the push
  const char* op;  // lives for the process; "?" when none was given
  i32 file;
  u32 lba;
  u32 bytes;
  u32 served;    // 1 = answered from a pack
};

extern u64 resident_event_total;

// Records one read; answers 1 when `served` is nonzero. Emulation thread
// only; never blocks or allocates. `op` must live for the whole process.
int resident_event_push(const char* op, i32 file, u32 lba, u32 bytes, int served);

// The status array; 1 when it fit (with its terminating zero), else 0 and
// nothing copied.
int resident_cache_status_json(char* buffer, u32 capacity);
// The newest `max_entries` events of frames frame_lo..frame_hi (inclusive),
// oldest first, with the total; 1 when it fit, else 0.
int resident_cache_events_json(char* buffer, u32 capacity, u64 frame_lo, u64 frame_hi, u32 max_entries);

// Tests: the ring emptied.
void resident_events_test_reset();
