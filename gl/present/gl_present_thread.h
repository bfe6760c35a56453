// The present thread: takes the window's blocking, vsynced buffer swap off
// the render thread. The renderer draws each finished frame into one of 2 to
// 4 swap slots, hands the slot over with a GPU fence and goes on with the
// next free slot; the present thread, on a second context that shares
// objects with the renderer's, presents the queued slots in order.
//
// The module knows nothing of OpenGL: making its context current, presenting
// one slot and deleting a fence are callbacks given at start. One lock and
// one condition variable guard every slot state, the queue, the fences and
// the counters; the present callback runs without the lock.
#pragma once

#include "core/types.h"

enum present_slot_state : i32 {
  PRESENT_SLOT_FREE = 0,
  PRESENT_SLOT_HELD = 1,        // the renderer draws into it
  PRESENT_SLOT_QUEUED = 2,      // waiting for the present thread
  PRESENT_SLOT_PRESENTING = 3,  // being copied to the window
};

constexpr i32 PRESENT_SLOTS_MAX = 4;
constexpr i32 PRESENT_QUEUE_SIZE = 4;  // the queue's indices wrap at 4 whatever the slot count

struct present_thread_config {
  i32 slots;     // 2, 3 or 4
  i32 reserved;  // 0
  // Makes the present context current on the calling thread (1) or gives it
  // up (0); 0 from an acquire refuses the start.
  int (*make_current)(u64 context, int acquire);
  // Presents one slot after waiting (on the GPU) for `fence`; returns a
  // fence that marks the end of the present, or 0.
  u64 (*present)(u64 context, i32 slot, u64 fence);
  // Deletes a fence the present callback returned (may be null).
  void (*delete_fence)(u64 context, u64 fence);
  u64 context;  // the first argument of every callback
};

struct present_thread_counters {
  u64 submits, presents, waits, wait_ns, swap_ns, swap_max_ns;
  i32 slots, queued_high;
};

// 1 running; 0 refused (null config, already running, a missing
// make_current or present callback, a slot count other than 2..4) or failed
// (no thread, or its context could not be made current: the thread is
// joined). The renderer holds slot 0 when it starts.
int present_thread_start(const present_thread_config* config);
// Asks the thread to stop; it presents every queued slot first, deletes the
// fences the presents left, gives its context up and is joined. Nothing when
// not running.
void present_thread_stop();
// Queues the current slot with `fence` (the renderer's frame is complete
// when it signals) and returns the slot the renderer draws into next, once
// one is free; -1 when not running. `returned_fence` receives the fence the
// new slot's last present left (the caller waits on it before drawing; it
// is deleted when the output is null), `wait_ns` the time spent waiting for
// a free slot. Both are set to 0 first; either may be null.
i32 present_thread_submit(u64 fence, u64* returned_fence, u64* wait_ns);
// The slot the renderer draws into; -1 when not running.
i32 present_thread_current_slot();
// 1 while running.
int present_thread_active();
// Waits until nothing is queued or being presented.
void present_thread_drain();
// A copy of the counters under the lock; zeros before the first start.
void present_thread_stats(present_thread_counters* out);
