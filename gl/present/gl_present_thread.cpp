/*
 * Runs one worker thread that feeds queued slots to a present callback and trades slots with the
 * renderer. A slot goes from held to queued in present_thread_submit, to presenting and then free
 * in present_thread_body, and back to held when a later submit picks it. Start waits until the
 * worker has its context, and stop lets the queue run empty before the join. The state is a single
 * static object, so one present thread can run at a time.
 */
#include "gl/present/gl_present_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/host_clock.h"
#include "platform/host_gl.h"

namespace {

struct present_slot {
  i32 state;
  u64 fence;           // handed over with the slot
  u64 returned_fence;  // left by the slot's last present
};

struct present_thread_state {
  present_thread_config cfg;
  present_slot slot[PRESENT_SLOTS_MAX];
  // A ring of slot indices. A slot is queued at most once until it is presented, so with at most 4
  // slots the 4 entries cannot overflow.
  i32 queue[PRESENT_QUEUE_SIZE];
  i32 head, count;
  i32 current;
  bool stop, started;
  int result;
  // Read without the lock; set after the worker reports success and cleared after the join.
  std::atomic<int> active{0};
  present_thread_counters counters;
  std::mutex lock;
  // Starter, worker, submitter and drainer all wait on this, so wakeups use notify_all: notify_one
  // could wake a waiter whose condition does not hold.
  std::condition_variable cv;
  std::thread thread;
  bool ever_started = false;
  // A process that ends without stopping the thread must not abort in the
  // thread's destructor.
  ~present_thread_state() {
    if (thread.joinable()) thread.detach();
  }
};

present_thread_state s;

// Above normal, as far as this process may raise it: the swap is issued as
// soon as a slot is queued. A refusal (no privilege) leaves it as it is.
void raise_priority() {
  pthread_setname_np(pthread_self(), "tw-present");
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -2);
}

void present_thread_body() {
  raise_priority();
  // A context is made current per thread, so this has to run here and not in present_thread_start.
  const int r = s.cfg.make_current(s.cfg.context, 1);
  std::unique_lock<std::mutex> g(s.lock);
  s.started = true;
  s.result = r;
  s.cv.notify_all();
  if (r == 0) {
    g.unlock();
    host_gl_thread_end();
    return;
  }
  for (;;) {
    s.cv.wait(g, [] { return s.count > 0 || s.stop; });
    // Queued slots are presented first, even after a stop request.
    if (s.count == 0) break;
    const i32 slot = s.queue[s.head];
    s.head = (s.head + 1) % PRESENT_QUEUE_SIZE;
    --s.count;
    // Changed under the same lock as the count, so present_thread_drain cannot find the slot
    // neither queued nor presenting.
    s.slot[slot].state = PRESENT_SLOT_PRESENTING;
    const u64 fence = s.slot[slot].fence;
    s.slot[slot].fence = 0;
    // The present may block on the swap; with the lock released the renderer can go on submitting.
    g.unlock();
    const u64 t0 = plat_monotonic_ns();
    const u64 done = s.cfg.present(s.cfg.context, slot, fence);
    const u64 took = plat_monotonic_ns() - t0;
    g.lock();
    ++s.counters.presents;
    s.counters.swap_ns += took;
    if (took > s.counters.swap_max_ns) s.counters.swap_max_ns = took;
    // The slot becomes free when the callback returns, though the GPU may still be copying from
    // it; this fence lets the next holder wait for that.
    s.slot[slot].returned_fence = done;
    s.slot[slot].state = PRESENT_SLOT_FREE;
    s.cv.notify_all();
  }
  // Fences that no submit collected are deleted while the context is still current.
  for (i32 i = 0; i < s.cfg.slots; ++i) {
    if (s.slot[i].returned_fence == 0) continue;
    if (s.cfg.delete_fence != nullptr) s.cfg.delete_fence(s.cfg.context, s.slot[i].returned_fence);
    s.slot[i].returned_fence = 0;
  }
  g.unlock();
  s.cfg.make_current(s.cfg.context, 0);
  host_gl_thread_end();
}

}  // namespace

int present_thread_start(const present_thread_config* config) {
  if (config == nullptr || s.active.load() != 0 || config->make_current == nullptr ||
      config->present == nullptr || config->slots < 2 || config->slots > PRESENT_SLOTS_MAX)
    return 0;
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.ever_started = true;
    s.cfg = *config;
    s.head = s.count = s.current = 0;
    s.stop = s.started = false;
    s.result = 0;
    for (present_slot& p : s.slot) p = present_slot{};
    s.slot[0].state = PRESENT_SLOT_HELD;  // the renderer holds slot 0
    s.counters = present_thread_counters{};
    s.counters.slots = config->slots;
  }
  try {
    s.thread = std::thread(present_thread_body);
  } catch (...) {
    return 0;
  }
  int ok = 0;
  {
    std::unique_lock<std::mutex> g(s.lock);
    s.cv.wait(g, [] { return s.started; });
    ok = s.result != 0 ? 1 : 0;
  }
  if (ok) {
    s.active.store(1);
    return 1;
  }
  // The failed worker ends by itself. Joining it allows another start, since assigning to a
  // joinable std::thread terminates the program.
  s.thread.join();
  return 0;
}

void present_thread_stop() {
  if (s.active.load() == 0) return;
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.stop = true;
    s.cv.notify_all();
  }
  // Joined without the lock, which the worker needs to empty the queue.
  s.thread.join();
  s.active.store(0);
}

i32 present_thread_submit(u64 fence, u64* returned_fence, u64* wait_ns) {
  if (returned_fence != nullptr) *returned_fence = 0;
  if (wait_ns != nullptr) *wait_ns = 0;
  // The fence is not taken over on this path and stays with the caller.
  if (s.active.load() == 0) return -1;
  std::unique_lock<std::mutex> g(s.lock);
  present_slot& held = s.slot[s.current];
  held.fence = fence;
  held.state = PRESENT_SLOT_QUEUED;
  // With head 3 and count 2 the entry goes to (3 + 2) % 4 = 1.
  s.queue[(s.head + s.count) % PRESENT_QUEUE_SIZE] = s.current;
  ++s.count;
  ++s.counters.submits;
  if (s.count > s.counters.queued_high) s.counters.queued_high = s.count;
  s.cv.notify_all();
  const i32 n = s.cfg.slots;
  u64 t0 = 0;
  bool waited = false;
  i32 found = -1;
  for (;;) {
    // Starts after the current slot and tries that one last: with 3 slots and current 1 the order
    // is 2, 0, 1. The slot just queued can be picked only once it has been presented during the
    // wait.
    for (i32 i = 1; i <= n && found < 0; ++i) {
      const i32 k = (s.current + i) % n;
      if (s.slot[k].state == PRESENT_SLOT_FREE) found = k;
    }
    if (found >= 0) break;
    if (!waited) {
      waited = true;
      t0 = plat_monotonic_ns();
      ++s.counters.waits;
    }
    s.cv.wait(g);
  }
  if (waited) {
    const u64 took = plat_monotonic_ns() - t0;
    s.counters.wait_ns += took;
    if (wait_ns != nullptr) *wait_ns = took;
  }
  present_slot& next = s.slot[found];
  next.state = PRESENT_SLOT_HELD;
  s.current = found;
  if (next.returned_fence != 0) {
    if (returned_fence != nullptr)
      *returned_fence = next.returned_fence;
    else if (s.cfg.delete_fence != nullptr)
      s.cfg.delete_fence(s.cfg.context, next.returned_fence);
    // Cleared because the fence now has another owner or is deleted; the worker's exit would
    // otherwise delete it again.
    next.returned_fence = 0;
  }
  return found;
}

i32 present_thread_current_slot() {
  if (s.active.load() == 0) return -1;
  std::lock_guard<std::mutex> g(s.lock);
  return s.current;
}

int present_thread_active() { return s.active.load(); }

void present_thread_drain() {
  if (s.active.load() == 0) return;
  std::unique_lock<std::mutex> g(s.lock);
  // The slot the renderer holds does not count, so a frame not yet submitted is not waited for.
  s.cv.wait(g, [] {
    if (s.count != 0) return false;
    for (i32 i = 0; i < s.cfg.slots; ++i)
      if (s.slot[i].state == PRESENT_SLOT_PRESENTING) return false;
    return true;
  });
}

void present_thread_stats(present_thread_counters* out) {
  if (out == nullptr) return;
  std::lock_guard<std::mutex> g(s.lock);
  *out = s.ever_started ? s.counters : present_thread_counters{};
}
