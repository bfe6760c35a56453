// The timed devices' earliest next event, remembered between schedule runs.
//
// Every schedule run ends by asking the devices for their next events; the
// earliest of them is kept as an absolute cycle together with a generation
// number. Anything that can change a timed device's state outside the
// schedule's own steps bumps the generation (device_deadlines_changed):
// every I/O register access except the interrupt status and mask reads,
// every interrupt raise, device installation, clock resets and the start of
// a guest run. While the generation is unchanged and the clock has not
// reached the remembered event, the devices have nothing to do up to now.
//
// A quiet register read uses that: an interrupt status or mask read, or a
// read of a register its device calls quiet (the drive's interrupt register,
// a DMA channel's control word, GPUSTAT, the serial port's status), changes
// no timed device and sees only state that changes at device events. The
// devices lag behind the clock between deadlines anyway, so such a read does
// not step them when no event falls due up to now (sched_sync_for_irq_read);
// the next schedule run steps them over the whole span. Polling loops on
// those registers thus cost no schedule run per read. Main thread only.
#pragma once

#include "core/types.h"

// Bumped by every change of a timed device's state outside its steps.
extern u64 device_deadlines_generation;

inline void device_deadlines_changed() { ++device_deadlines_generation; }

// Register accesses in progress: a device may change its state and run the
// schedule in the middle of one, so nothing taken meanwhile is kept.
//
// An access can end in an unwind (an interrupt it raised is delivered, the
// handler switches threads or restarts the run): the landing puts the depth
// back (the scheduler's escape frame to 0, an interrupt delivery's frame to
// the depth it was entered with). The accesses use these two calls rather
// than a scope object, so that the frames an unwind crosses stay trivially
// destructible.
extern i32 device_deadlines_access_depth;
inline void device_access_enter() {
  ++device_deadlines_access_depth;
  device_deadlines_changed();
}
inline void device_access_leave() {
  --device_deadlines_access_depth;
  device_deadlines_changed();
}

// Whether an interrupt status or mask read may leave the devices where they
// are: nothing changed them since the last schedule run, no remembered event
// and no deadline is reached, stepping the serial port up to now would change
// nothing (its quiet_until_now, else it has no event pending), and no nested
// run, conservative stepping, lockstep replay or sampler is active.
bool sched_irq_read_may_skip_sync();
// Before a quiet register read: sched_sync_for_io, unless
// sched_irq_read_may_skip_sync (pending cycles are committed either way).
void sched_sync_for_irq_read();
