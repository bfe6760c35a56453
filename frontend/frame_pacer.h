// The wall-clock pacer: holds each host frame to its deadline so a windowed
// run keeps the console's rate (59.94 or 50 frames per second) whatever the
// host's speed. Deadlines advance by whole periods, so short waits and small
// overruns average out: a frame up to four periods late is caught up by the
// frames after it; one later than that restarts the schedule instead of
// racing to catch up.
#pragma once

#include "core/types.h"

struct frame_deadline {
  u64 next_ns = 0;  // the deadline of the next frame (0: none set yet)
};

// Waits until the frame's deadline and moves it one `period_ms` on; returns
// the nanoseconds spent waiting. A period of 0 or less does nothing.
u64 pace_to_deadline(frame_deadline* deadline, double period_ms);

// The clock and sleep the pacer uses (tests replace them; null: the host's).
struct frame_pacer_ops {
  u64 (*now_ns)();
  void (*sleep_ns)(u64 ns);
};
void frame_pacer_set_ops(const frame_pacer_ops* ops);
