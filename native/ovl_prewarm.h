// The shard pre-warm: a background thread that, a few seconds after boot,
// opens the shard libraries of the first overlay region through the cache's
// trust checks and reads them whole, so the first load on the emulation
// thread finds them in the page cache. It never loads code: what it holds
// per library is the checked, read file. Each index entry has a claim word
// that the thread and the emulation thread move only by compare-and-swap,
// so a held file is released exactly once, by whichever side owns it.
#pragma once

#include "core/types.h"

// Claim states.
enum : i32 {
  OVL_WARM_FAILED = -1,
  OVL_WARM_IDLE = 0,
  OVL_WARM_QUEUED = 1,
  OVL_WARM_LOADED = 2,     // a checked file is held
  OVL_WARM_CANCELLED = 3,
};

// The one region warmed (the region of the game's first overlay).
constexpr u32 OVL_PREWARM_REGION = 0x00010000u;
// Most manifest functions a warmed library may have.
constexpr int OVL_PREWARM_MAX_FUNCS = 8;
// Delay after boot before the thread reads anything.
constexpr u64 OVL_PREWARM_DELAY_MS = 5000;

// Milliseconds of the monotonic clock (the deadline's clock).
u64 ovl_prewarm_now_ms();
// Selects the entries to warm from the cache index, queues their claims and
// starts the thread, which waits until `deadline_ms`. Answers the number of
// libraries queued (0: no thread started). A pre-warm still running is
// stopped first.
int ovl_prewarm_start(u64 deadline_ms);
// The claim state of an index entry (OVL_WARM_IDLE past the table).
i32 ovl_prewarm_claim(int entry);
// Cancels one entry's claim: queued becomes cancelled, a held file is
// released and the claim returns to idle.
void ovl_prewarm_cancel(int entry);
// The same for every entry.
void ovl_prewarm_cancel_all();
// "image_warm_loaded" and "image_warm_pending".
u64 ovl_prewarm_loaded();
u64 ovl_prewarm_pending();
// Waits until the thread has gone through its list (tests).
void ovl_prewarm_wait();
// Cancels everything, wakes and joins the thread, releases every held file
// and returns every claim to idle (reset and shutdown).
void ovl_prewarm_stop();
// ovl_prewarm_stop and both counters back to 0.
void ovl_prewarm_reset();
