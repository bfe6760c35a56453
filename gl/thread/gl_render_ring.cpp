/*
 * Passes records from the front to one render thread through a single process-wide ring and moves
 * the context between the two. Reserve lays a record out in place, the caller fills it and commit
 * publishes it; the loop in render_thread_body runs it and then moves the tail past it, which
 * frees its bytes. Positions are absolute byte counts that keep growing and are masked only where
 * memory is touched, so head minus tail is the amount in use. Start resets all of this state, so
 * the figures and the journal stay readable after a stop.
 */
#include "gl/thread/gl_render_ring.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include <pthread.h>

#include "platform/host_clock.h"
#include "platform/host_gl.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RING_PAUSE() _mm_pause()
#else
#define RING_PAUSE() ((void)0)
#endif

namespace {

constexpr int k_spin_polls = 4096;
// A commit wakes a sleeping render thread only after this many bytes or k_wake_records records.
// With 32-byte records the record limit comes first, after 8192 bytes. Frame ends and producer
// waits do not wait for either limit.
constexpr u64 k_wake_bytes = 131072;
constexpr u64 k_wake_records = 256;

using relaxed_counter = std::atomic<u64>;

// Fields without atomics rely on their user: the reservation, sequence, wake counters and journal
// are written by the front alone, and base, mask and cfg are set before the thread is created.
struct ring_state {
  u8* base;
  u64 size, mask;
  i32 max_frames;
  render_thread_config cfg;
  std::atomic<u64> head;  // bytes published (front writes)
  std::atomic<u64> tail;  // bytes consumed (render thread writes)
  std::atomic<u64> frames_produced, frames_consumed;
  std::atomic<u64> next_deadline;  // ns, 0 = none (render thread)
  // Flags; the sleep, wait, hold and stop ones change under `lock`.
  std::atomic<u32> consumer_sleeping, producer_waiting, active, hold_requested,
      stop_requested, hold_granted, held;
  u32 reservation_pending;
  u64 reserve_start, reserve_size;
  u64 bytes_since_wake, records_since_wake;  // front only
  u32 sequence;                              // front only
  relaxed_counter records, bytes, acquires, releases, oversize, backpressure_waits,
      ring_full_waits, backpressure_ns, ring_full_ns, acquire_ns, ring_high_water,
      render_busy_ns, render_idle_ns, producer_waits;
  std::mutex lock;
  std::condition_variable consumer_cv, producer_cv;
  std::thread thread;
  render_sync_journal_entry journal[RENDER_JOURNAL_SIZE];
  u64 journal_count;
  // A process that ends without stopping the thread must not abort in the
  // thread's destructor: it is let go, the process ends it.
  ~ring_state() {
    if (thread.joinable()) thread.detach();
  }
};

ring_state s;
thread_local bool t_is_render_thread = false;

void add(relaxed_counter& c, u64 v) { c.fetch_add(v, std::memory_order_relaxed); }
u64 get(const relaxed_counter& c) { return c.load(std::memory_order_relaxed); }

// Also clears the stop request, which stays 1 after a stop and would make a new thread leave as
// soon as it found its ring empty.
void reset_state() {
  s.base = nullptr;
  s.size = s.mask = 0;
  s.max_frames = 1;
  s.cfg = render_thread_config{};
  for (std::atomic<u64>* a : {&s.head, &s.tail, &s.frames_produced, &s.frames_consumed,
                              &s.next_deadline})
    a->store(0);
  for (std::atomic<u32>* f : {&s.consumer_sleeping, &s.producer_waiting, &s.active,
                              &s.hold_requested, &s.stop_requested, &s.hold_granted, &s.held})
    f->store(0);
  s.reservation_pending = 0;
  s.reserve_start = s.reserve_size = 0;
  s.bytes_since_wake = s.records_since_wake = 0;
  s.sequence = 0;
  for (relaxed_counter* c : {&s.records, &s.bytes, &s.acquires, &s.releases, &s.oversize,
                             &s.backpressure_waits, &s.ring_full_waits, &s.backpressure_ns,
                             &s.ring_full_ns, &s.acquire_ns, &s.ring_high_water,
                             &s.render_busy_ns, &s.render_idle_ns, &s.producer_waits})
    c->store(0, std::memory_order_relaxed);
  std::memset(s.journal, 0, sizeof s.journal);
  s.journal_count = 0;
}

// ---- front side ----

void wake_consumer_if_sleeping() {
  // The batch restarts even when the render thread is awake, because it looks at the head again
  // before it sleeps.
  s.bytes_since_wake = s.records_since_wake = 0;
  if (s.consumer_sleeping.load() == 0) return;
  std::lock_guard<std::mutex> g(s.lock);
  s.consumer_cv.notify_all();
}

// Sleeps on the producers' variable until `ready` holds, with the consumer
// woken first so that it can make progress.
template <typename Ready>
void producer_wait(Ready ready) {
  // `ready` runs with the mutex held, so it must not take the mutex itself.
  wake_consumer_if_sleeping();
  std::unique_lock<std::mutex> g(s.lock);
  s.producer_waiting.store(1);
  while (!ready()) s.producer_cv.wait(g);
  s.producer_waiting.store(0);
}

// Waits until `end` (an absolute byte position) fits behind the tail.
// Returns the time waited (0 when the ring had room).
u64 wait_for_room(u64 end) {
  // With a 1048576-byte ring and the tail at 1024, an end of 1049600 just fits and 1049616 has to
  // wait.
  if (end - s.tail.load() <= s.size) return 0;
  const u64 t0 = host_now_ns();
  // The tail may have moved while the clock was read; the mutex is then not needed.
  if (end - s.tail.load() <= s.size) return host_now_ns() - t0;
  producer_wait([end] { return end - s.tail.load() <= s.size; });
  return host_now_ns() - t0;
}

void write_header(u64 offset, u32 size, i16 kind, i16 arg, u32 payload, u32 sequence) {
  render_ring_record h{size, kind, arg, payload, sequence};
  std::memcpy(s.base + offset, &h, sizeof h);
}

// ---- render thread ----

void make_current(int acquire) { s.cfg.make_current(s.cfg.context, acquire); }

void run_deadline() {
  if (s.cfg.deadline == nullptr) return;
  const u64 due = s.next_deadline.load(std::memory_order_relaxed);
  if (due == 0) return;
  const u64 now = host_now_ns();
  if (due > now) return;
  // Cleared before the call, so that a deadline requested from inside the callback is kept and can
  // be compared with the returned one.
  s.next_deadline.store(0, std::memory_order_relaxed);
  const u64 r = s.cfg.deadline(s.cfg.context, now);
  const u64 next = s.next_deadline.load(std::memory_order_relaxed);
  // The earlier of the two wins. An unset 0 wraps to the largest u64 when 1 is subtracted, so any
  // r replaces it; with next at 500, an r of 400 replaces it and 600 does not.
  if (r != 0 && r <= next - 1) s.next_deadline.store(r, std::memory_order_relaxed);
  add(s.render_busy_ns, host_now_ns() - now);
}

bool ring_empty(u64 pos) { return s.head.load() == pos; }

void render_thread_body() {
  pthread_setname_np(pthread_self(), "tw-render");
  t_is_render_thread = true;
  make_current(1);
  // False while the front holds the context, so a stop during a hold does not give up a context
  // this thread no longer has.
  bool owns = true;
  u64 pos = s.tail.load();
  for (;;) {
    run_deadline();
    if (!ring_empty(pos)) {
      const u64 t0 = host_now_ns();
      // Reserve pads rather than let a record cross the end of the ring, so header and payload are
      // contiguous here.
      const u8* rec = s.base + (pos & s.mask);
      render_ring_record h;
      std::memcpy(&h, rec, sizeof h);
      // Kind 0 is never executed: a negative argument counts a consumed frame, and padding is only
      // stepped over.
      if (h.kind != 0)
        s.cfg.execute(s.cfg.context, reinterpret_cast<const render_ring_record*>(rec), rec + 16);
      else if (h.arg < 0)
        s.frames_consumed.fetch_add(1);
      pos += h.size;
      s.tail.exchange(pos);  // the record is read: its bytes may be reused
      add(s.render_busy_ns, host_now_ns() - t0);
      // The tail and the consumed frame count are already updated, so a front waiting for room, a
      // drain or back-pressure finds its condition changed.
      if (s.producer_waiting.load() != 0) {
        std::lock_guard<std::mutex> g(s.lock);
        s.producer_cv.notify_all();
      }
      continue;
    }
    bool found = false;
    for (int i = 0; i < k_spin_polls && !found; ++i) {
      if (!ring_empty(pos)) found = true;
      else RING_PAUSE();
    }
    if (found) continue;
    const u64 t_idle = host_now_ns();
    std::unique_lock<std::mutex> g(s.lock);
    s.consumer_sleeping.store(1);
    while (ring_empty(pos) && s.stop_requested.load() == 0 && s.hold_requested.load() == 0) {
      const u64 due = s.next_deadline.load(std::memory_order_relaxed);
      if (due != 0 && s.cfg.deadline != nullptr) {
        const u64 now = host_now_ns();
        // Leaves the wait so that run_deadline runs at the top of the loop, without the mutex.
        if (due <= now) break;
        // Rounded up so that the wait does not end just before the deadline: 1 ns gives 1 ms,
        // 1500000 ns gives 2 ms.
        u64 ms = (due - now + 999999) / 1000000;
        if (ms < 1) ms = 1;
        s.consumer_cv.wait_for(g, std::chrono::milliseconds(ms));
      } else {
        s.consumer_cv.wait(g);
      }
    }
    s.consumer_sleeping.store(0);
    // A hold is granted on an empty ring only; with records left, the loop goes round and executes
    // them first.
    if (s.hold_requested.load() != 0 && ring_empty(pos)) {
      g.unlock();
      make_current(0);
      owns = false;
      g.lock();
      s.hold_granted.store(1);
      s.producer_cv.notify_all();
      while (s.hold_requested.load() != 0 && s.stop_requested.load() == 0) s.consumer_cv.wait(g);
      // The mutex has been held since the request was seen cleared, so a new request cannot pick
      // up the old grant while the context is taken back. A request made before this thread wakes
      // keeps the grant, as the context is still free.
      s.hold_granted.store(0);
      if (s.stop_requested.load() == 0) {
        g.unlock();
        make_current(1);
        owns = true;
        g.lock();
      }
    }
    const bool leave = s.stop_requested.load() != 0 && ring_empty(pos);
    g.unlock();
    // Covers the sleep and a whole hold, but not the polling above, which ends before t_idle is
    // taken.
    add(s.render_idle_ns, host_now_ns() - t_idle);
    if (leave) break;
  }
  if (owns) make_current(0);
  t_is_render_thread = false;
  host_gl_thread_end();
}

}  // namespace

u64 host_now_ns() { return plat_monotonic_ns(); }

int render_thread_start(const render_thread_config* config) {
  if (config == nullptr || s.active.load() != 0 || config->execute == nullptr ||
      config->make_current == nullptr)
    return 0;
  const u64 size = config->ring_size;
  // A power of two shares no bit with itself minus one; the mask arithmetic depends on it.
  if (size < RENDER_RING_MIN_SIZE || (size & (size - 1)) != 0) return 0;
  u8* base = static_cast<u8*>(std::aligned_alloc(64, size));
  if (base == nullptr) return 0;
  // Reset comes after the refusals, so a refused start leaves the figures of the last run in
  // place.
  reset_state();
  s.base = base;
  s.size = size;
  s.mask = size - 1;
  s.max_frames = config->max_frames < 2 ? 1 : config->max_frames;
  s.cfg = *config;
  // Given up before the thread exists, because the new thread makes the context current as its
  // first step and a context can be current on one thread only.
  s.cfg.make_current(s.cfg.context, 0);
  s.active.store(1);
  try {
    s.thread = std::thread(render_thread_body);
  } catch (...) {
    s.active.store(0);
    s.cfg.make_current(s.cfg.context, 1);
    std::free(s.base);
    s.base = nullptr;
    return 0;
  }
  return 1;
}

void render_thread_stop() {
  if (s.active.load() == 0) return;
  // During a hold the ring is already drained and the context is already here, so both steps are
  // left out.
  const bool was_held = s.held.load() != 0;
  if (!was_held) render_ring_drain();
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.stop_requested.store(1);
    s.hold_requested.store(0);
    s.consumer_cv.notify_all();
  }
  // The ring is freed only after the join, as the thread may still be reading records until then.
  s.thread.join();
  s.active.store(0);
  s.held.store(0);
  if (!was_held) s.cfg.make_current(s.cfg.context, 1);
  std::free(s.base);
  s.base = nullptr;
}

void* render_ring_reserve(i32 kind, i32 arg, u32 payload_length) {
  if (kind == 0 || s.active.load() == 0 || s.reservation_pending != 0) return nullptr;
  const u64 size = render_ring_record_size(payload_length);
  // Padding is always shorter than the record that caused it, so at half the ring or less both fit
  // together and the wait for room can end.
  if (size > s.size / 2) {
    add(s.oversize, 1);
    return nullptr;
  }
  const u64 head = s.head.load(std::memory_order_relaxed);
  u64 offset = head & s.mask;
  // With a 1048576-byte ring, a 64-byte record at offset 1048544 gets 32 bytes of padding and
  // starts at offset 0.
  const u64 pad = offset + size > s.size ? s.size - offset : 0;
  const u64 end = head + pad + size;
  if (end - s.tail.load() > s.size) {
    add(s.ring_full_waits, 1);
    add(s.ring_full_ns, wait_for_room(end));
    add(s.producer_waits, 1);
  }
  if (pad > 0) {
    // The padding stays invisible to the render thread until commit moves the head over it and the
    // record in one store.
    write_header(offset, static_cast<u32>(pad), 0, 0, 0, 0);
    offset = 0;
  }
  write_header(offset, static_cast<u32>(size), static_cast<i16>(kind), static_cast<i16>(arg),
               payload_length, s.sequence++);
  s.reserve_start = head + pad;
  s.reserve_size = size;
  s.reservation_pending = 1;
  return s.base + offset + 16;
}

void render_ring_commit() {
  if (s.reservation_pending == 0) return;
  s.reservation_pending = 0;
  const u64 head = s.reserve_start + s.reserve_size;
  s.head.exchange(head);  // the record's bytes are written before this
  add(s.records, 1);
  add(s.bytes, s.reserve_size);
  const u64 used = head - s.tail.load();
  if (used > get(s.ring_high_water)) s.ring_high_water.store(used, std::memory_order_relaxed);
  s.bytes_since_wake += s.reserve_size;
  s.records_since_wake += 1;
  if (s.bytes_since_wake < k_wake_bytes && s.records_since_wake < k_wake_records) return;
  wake_consumer_if_sleeping();
}

void render_ring_end_frame() {
  if (s.active.load() == 0) return;
  s.frames_produced.fetch_add(1);
  // No frame end may enter the ring during a hold, since nothing consumes it; counting both sides
  // leaves the number in flight unchanged.
  if (s.held.load() != 0) {
    s.frames_consumed.fetch_add(1);
    return;
  }
  const u64 head = s.head.load(std::memory_order_relaxed);
  // Positions and ring size are multiples of 16, so a frame end never needs padding.
  wait_for_room(head + 16);
  const u64 word = RENDER_RING_FRAME_END_WORD;
  u8* at = s.base + (head & s.mask);
  std::memcpy(at, &word, 8);
  // A payload length of 0 and the sequence number complete the 16-byte header.
  const u32 tail_words[2] = {0, s.sequence++};
  std::memcpy(at + 8, tail_words, 8);
  s.head.exchange(head + 16);
  // Wakes without regard to the batch limits, so the last records of a frame are not left lying.
  wake_consumer_if_sleeping();
  const auto over = [] {
    // With max_frames at 1, 5 produced and 4 consumed goes on, while 5 and 3 waits.
    return s.frames_produced.load() - s.frames_consumed.load() > static_cast<u64>(s.max_frames);
  };
  if (!over()) return;
  const u64 t0 = host_now_ns();
  add(s.backpressure_waits, 1);
  if (over()) producer_wait([&] { return !over(); });
  add(s.backpressure_ns, host_now_ns() - t0);
  add(s.producer_waits, 1);
}

void render_ring_drain() {
  if (s.active.load() == 0 || s.held.load() != 0) return;
  const u64 head = s.head.load(std::memory_order_relaxed);
  // The tail moves only after a record has been executed, so equality means that all work is done,
  // not merely read.
  if (s.tail.load() == head) return;
  producer_wait([head] { return s.tail.load() == head; });
}

void render_thread_sync_named(const char* reason) {
  if (s.active.load() == 0 || s.held.load() != 0) return;
  const u64 t0 = host_now_ns();
  render_ring_drain();
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.hold_requested.store(1);
    s.consumer_cv.notify_all();
  }
  if (s.hold_granted.load() == 0) producer_wait([] { return s.hold_granted.load() != 0; });
  s.cfg.make_current(s.cfg.context, 1);
  s.held.store(1);
  add(s.acquires, 1);
  const u64 waited = host_now_ns() - t0;
  add(s.acquire_ns, waited);
  // The 65th entry overwrites the first; the count itself keeps growing.
  render_sync_journal_entry& e = s.journal[s.journal_count % RENDER_JOURNAL_SIZE];
  e.frame = s.frames_produced.load();
  e.wait_ns = waited;
  e.reason = reason != nullptr ? reason : "?";
  s.journal_count += 1;
}

void render_thread_release_hold() {
  if (s.active.load() == 0 || s.held.load() == 0) return;
  s.cfg.make_current(s.cfg.context, 0);  // given up before the render thread may take it
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.hold_requested.store(0);
    s.consumer_cv.notify_all();
  }
  s.held.store(0);
  add(s.releases, 1);
}

void render_thread_request_deadline(u64 t) {
  if (t == 0 || !t_is_render_thread) return;
  // The same wrap as in run_deadline: an unset 0 accepts any t, and with 500 set only 499 or less
  // replaces it.
  if (s.next_deadline.load(std::memory_order_relaxed) - 1 >= t)
    s.next_deadline.store(t, std::memory_order_relaxed);
}

int render_thread_active() { return s.active.load() != 0 ? 1 : 0; }
int render_thread_is_current() { return t_is_render_thread ? 1 : 0; }
int render_thread_held() { return s.held.load() != 0 ? 1 : 0; }

u64 render_ring_frames_in_flight() {
  const u64 p = s.frames_produced.load(), c = s.frames_consumed.load();
  // Consumed is read second and may have caught up, so the comparison guards the unsigned
  // difference; 5 produced and 3 consumed gives 1.
  return p > c + 1 ? p - c - 1 : 0;
}

u64 render_ring_producer_waits() { return get(s.producer_waits); }
u64 render_thread_idle_ns() { return get(s.render_idle_ns); }

// Each figure is read on its own, so figures taken while the thread runs need not match one
// another.
void render_thread_stats_snapshot(render_thread_stats* out) {
  if (out == nullptr) return;
  out->records = get(s.records);
  out->bytes = get(s.bytes);
  out->frames_produced = s.frames_produced.load();
  out->frames_consumed = s.frames_consumed.load();
  out->acquires = get(s.acquires);
  out->releases = get(s.releases);
  out->oversize = get(s.oversize);
  out->backpressure_waits = get(s.backpressure_waits);
  out->ring_full_waits = get(s.ring_full_waits);
  out->backpressure_ns = get(s.backpressure_ns);
  out->ring_full_ns = get(s.ring_full_ns);
  out->acquire_ns = get(s.acquire_ns);
  out->render_busy_ns = get(s.render_busy_ns);
  out->render_idle_ns = get(s.render_idle_ns);
  out->ring_high_water = get(s.ring_high_water);
  out->max_frames = s.max_frames;
  out->active = render_thread_active();
  out->held = render_thread_held();
}

int render_thread_journal_copy(render_sync_journal_entry* out, int max) {
  const u64 n = s.journal_count;
  if (out == nullptr || max <= 0 || n == 0) return 0;
  u64 k = n < RENDER_JOURNAL_SIZE ? n : RENDER_JOURNAL_SIZE;
  if (k > static_cast<u64>(max)) k = static_cast<u64>(max);
  // With 70 entries made and a max of 3, this copies slots 5, 4 and 3.
  for (u64 i = 0; i < k; ++i) out[i] = s.journal[(n - 1 - i) % RENDER_JOURNAL_SIZE];
  return static_cast<int>(k);
}
