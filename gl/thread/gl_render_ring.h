// The render thread and its command ring: one producer (the emulation
// thread, "the front") turns renderer calls into records of a power-of-two
// byte ring; one render thread executes them in order with the OpenGL
// context current on it. The front can borrow the context for the rest of
// a guest frame (a hold, after a named synchronisation that drains the
// ring), and frame ends bound how many guest frames may be queued. The ring
// knows nothing of OpenGL: executing a record, making the context current
// and the deadline work are callbacks given at start.
//
// Threads and locking. `head` is written only by the front and `tail` only
// by the render thread, each published with a sequentially consistent
// exchange after the record bytes were written or read, and read by the
// other side without the lock. One mutex guards the sleep and wait flags,
// the hold and stop requests and hold granted; there are two condition
// variables, the consumer's (the render thread sleeps on it, the front
// signals it) and the producers' (the front sleeps on it, the render thread
// signals it), and every wake-all is made with the mutex held. A side that
// is about to sleep sets its flag under the mutex and re-checks its
// condition before sleeping; the other side publishes its counter first and
// then reads the flag, so no wake-up is lost. The front waits on the render
// thread only in the ring-full and frame back-pressure waits, in a drain,
// in a named synchronisation and in stop. The context is current on one
// thread at a time: the render thread gives it up before it grants a hold,
// and the front gives it up before it clears the hold request. Counters are
// relaxed atomics read without the lock.
#pragma once

#include <cstddef>

#include "core/types.h"

// A record: this header, then the payload; size is a multiple of 16.
struct render_ring_record {
  u32 size;            // whole record in bytes, header included
  i16 kind;            // 1..41 records; 0 padding or frame end
  i16 arg;             // per-kind argument; kind 0: negative = frame end
  u32 payload_length;  // bytes the producer asked for, before rounding
  u32 sequence;        // producer's sequence number (0 in padding)
};
static_assert(sizeof(render_ring_record) == 16);

// The frame end as one 64-bit word over size, kind and arg.
constexpr u64 RENDER_RING_FRAME_END_WORD = 0x8000000000000010ull;
constexpr u64 RENDER_RING_MIN_SIZE = 1048576;
constexpr u64 RENDER_RING_GL_SIZE = 33554432;  // the OpenGL backend's 32 MiB
constexpr int RENDER_JOURNAL_SIZE = 64;

// Record size of a payload: (payload + 31) rounded down to 16.
constexpr u64 render_ring_record_size(u64 payload_length) { return (payload_length + 31) & ~15ull; }

struct render_thread_config {
  u64 ring_size;   // bytes, a power of two of at least 1 MiB
  i32 max_frames;  // frames in flight; below 2 means 1
  // Runs one record on the render thread.
  void (*execute)(u64 context, const render_ring_record* header, const u8* payload);
  // Makes the context current on the calling thread (1) or gives it up (0).
  void (*make_current)(u64 context, int acquire);
  u64 context;  // passed as the first argument of every callback
  // Called when the next deadline has passed; returns the next one or 0.
  u64 (*deadline)(u64 context, u64 now_ns);
};

struct render_thread_stats {
  u64 records, bytes, frames_produced, frames_consumed, acquires, releases, oversize,
      backpressure_waits, ring_full_waits, backpressure_ns, ring_full_ns, acquire_ns,
      render_busy_ns, render_idle_ns, ring_high_water;
  i32 max_frames;
  i32 active;
  i32 held;
};

struct render_sync_journal_entry {
  u64 frame;           // frames produced when the sync was made
  u64 wait_ns;         // time the sync took
  const char* reason;  // static text, "?" when none
};

// ---- life cycle (front only) ----
// 1 started; 0 refused (null config, already active, a missing execute or
// make_current callback, a ring size below 1 MiB or not a power of two) or
// failed (allocation, thread creation), the context then current on the
// calling thread.
int render_thread_start(const render_thread_config* config);
// Drains (unless held), stops and joins the thread, frees the ring; the
// calling thread owns the context afterwards. Every record published
// before the stop is executed.
void render_thread_stop();

// ---- producing (front only) ----
// The payload area of a new record, or null (kind 0, not active, a
// reservation pending, or a record above half the ring: counted as
// oversize). Waits while the ring is full. Must be followed by commit.
void* render_ring_reserve(i32 kind, i32 arg, u32 payload_length);
// Publishes the reserved record (nothing when none is pending).
void render_ring_commit();
// Writes a frame end and waits while more than max frames are in flight.
// While held, counts the frame as produced and consumed and writes nothing.
void render_ring_end_frame();
// Waits until the render thread has consumed everything published.
void render_ring_drain();
// Drains, then holds the context on the calling thread; `reason` (static
// text) goes into the journal.
void render_thread_sync_named(const char* reason);
void render_thread_release_hold();

// ---- render thread ----
// Brings the next deadline forward to t (render thread only; 0 ignored).
void render_thread_request_deadline(u64 t);

// ---- queries ----
int render_thread_active();
int render_thread_is_current();  // the caller is the render thread
int render_thread_held();
// max(0, produced - consumed - 1).
u64 render_ring_frames_in_flight();
u64 render_ring_producer_waits();
u64 render_thread_idle_ns();
void render_thread_stats_snapshot(render_thread_stats* out);
// Copies min(entries, 64, max) journal entries newest first; the count.
int render_thread_journal_copy(render_sync_journal_entry* out, int max);

// Nanoseconds on the host's monotonic clock; every time of the ring.
u64 host_now_ns();
