/*
 * Opens selected shard libraries on a background thread and holds the checked files until they are
 * cancelled or everything is stopped. ovl_prewarm_start picks entries from the cache index, moves
 * their claims from idle to queued and gives the thread its own copy of their paths; the thread
 * sleeps until the deadline and then walks that list. Both sides share s_claims, whose atomics
 * decide who closes a file, while s_mutex covers just the stop flag and the sleep. A stop cancels
 * the claims before it joins, so the thread skips whatever it has not begun to read.
 */
#include "native/ovl_prewarm.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "native/ovl_cache.h"
#include "native/ovl_identity.h"
#include "native/ovl_loader.h"
#include "native/ovl_runtime.h"
#include "platform/shlib.h"

namespace {

// The file pointer is stored before the state becomes OVL_WARM_LOADED, so whoever wins the step
// out of that state finds the file already in place.
struct claim_word {
  std::atomic<i32> state{OVL_WARM_IDLE};
  std::atomic<shlib_file*> file{nullptr};
};
claim_word s_claims[OVL_CACHE_IDX_CAP];

std::atomic<u64> s_loaded{0};
std::atomic<u64> s_pending{0};

struct warm_item {
  i32 entry;
  std::string path;
};

std::thread s_thread;
std::mutex s_mutex;
std::condition_variable s_wake;
bool s_stop = false;

// At exit the thread is stopped and joined before the state above goes.
struct stop_at_exit {
  ~stop_at_exit() { ovl_prewarm_stop(); }
} s_stop_at_exit;

bool valid_entry(int entry) { return entry >= 0 && entry < OVL_CACHE_IDX_CAP; }

// The exchange leaves null behind: of two racing callers one gets the pointer, and a repeated call
// does nothing.
void release_file(claim_word& c) {
  shlib_file* f = c.file.exchange(nullptr, std::memory_order_acq_rel);
  if (f != nullptr) {
    shlib_close(f);
    delete f;
  }
}

// Opens the library through the trust checks and reads it; the ABI tag is
// read from the file too, so a stale library is never held.
shlib_file* warm_open(const std::string& path) {
  auto* f = new shlib_file;
  std::string why;
  u32 tag = 0;
  if (ovl_shard_check_trusted(path, f, &why) && ovl_shard_abi_tag(*f, &tag) && tag == OVL_ABI_TAG) return f;
  shlib_close(f);
  delete f;
  return nullptr;
}

void thread_main(std::vector<warm_item> list, u64 deadline_ms) {
  // Below the emulation thread: one step nicer than the process.
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  // getpriority can return -1 as a real nice value, so errno, cleared beforehand, is what tells a
  // failure.
  errno = 0;
  int nice_now = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno == 0) (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_now + 1);
  {
    std::unique_lock<std::mutex> lock(s_mutex);
    while (!s_stop) {
      u64 now = ovl_prewarm_now_ms();
      // Leaving here first keeps the unsigned subtraction below from wrapping; the loop also
      // absorbs spurious wake-ups.
      if (now >= deadline_ms) break;
      s_wake.wait_for(lock, std::chrono::milliseconds(deadline_ms - now));
    }
  }
  for (const warm_item& item : list) {
    claim_word& c = s_claims[item.entry];
    // Cancelled items skip the file work but still reach the decrement at the end of the loop
    // body, so s_pending drops by one for each item in the list.
    if (c.state.load(std::memory_order_acquire) == OVL_WARM_QUEUED) {
      shlib_file* f = warm_open(item.path);
      i32 expect = OVL_WARM_QUEUED;
      if (f != nullptr) {
        c.file.store(f, std::memory_order_release);
        if (c.state.compare_exchange_strong(expect, OVL_WARM_LOADED, std::memory_order_acq_rel)) {
          s_loaded.fetch_add(1, std::memory_order_relaxed);
        } else {
          // Cancelled while it was read: give the file back.
          release_file(c);
          c.state.store(OVL_WARM_IDLE, std::memory_order_release);
        }
      } else if (!c.state.compare_exchange_strong(expect, OVL_WARM_FAILED, std::memory_order_acq_rel)) {
        // The claim was cancelled while the open was failing, so it ends idle instead of failed.
        c.state.store(OVL_WARM_IDLE, std::memory_order_release);
      }
    }
    s_pending.fetch_sub(1, std::memory_order_acq_rel);
  }
}

}  // namespace

u64 ovl_prewarm_now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example, 12 s and 345678901 ns give 12345 ms.
  return static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u;
}

// Stopping first returns the claims to idle, which the compare-and-swap below expects, and joins
// the old thread: assigning to a std::thread that is still joinable would terminate the program.
int ovl_prewarm_start(u64 deadline_ms) {
  ovl_prewarm_stop();
  const std::vector<ovl_dll_index_entry>& idx = ovl_cache_index();
  std::vector<int> selected;
  for (std::size_t i = 0; i < idx.size() && static_cast<int>(i) < OVL_CACHE_IDX_CAP; ++i) {
    const ovl_dll_index_entry& e = idx[i];
    if (e.region == OVL_PREWARM_REGION && !e.suppressed && e.manifest_functions >= 1 &&
        e.manifest_functions <= OVL_PREWARM_MAX_FUNCS)
      selected.push_back(static_cast<int>(i));
  }
  if (selected.empty() || ovl_prewarm_disabled || ovl_candidate_table_declared_full() ||
      ovl_candidate_count() > 0x7FFF)
    return 0;
  std::vector<warm_item> list;
  for (int i : selected) {
    i32 expect = OVL_WARM_IDLE;
    if (!s_claims[i].state.compare_exchange_strong(expect, OVL_WARM_QUEUED, std::memory_order_acq_rel)) continue;
    list.push_back({i, idx[static_cast<std::size_t>(i)].path});
    // Counted before the thread exists, so its decrements cannot run ahead of the count.
    s_pending.fetch_add(1, std::memory_order_acq_rel);
  }
  if (list.empty()) return 0;
  const int n = static_cast<int>(list.size());
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_stop = false;
  }
  try {
    s_thread = std::thread(thread_main, list, deadline_ms);
  } catch (const std::system_error&) {
    // No thread will walk the list, so the claims and the pending count are put back here.
    for (const warm_item& item : list) {
      s_claims[item.entry].state.store(OVL_WARM_IDLE, std::memory_order_release);
      s_pending.fetch_sub(1, std::memory_order_acq_rel);
    }
    return 0;
  }
  return n;
}

i32 ovl_prewarm_claim(int entry) {
  return valid_entry(entry) ? s_claims[entry].state.load(std::memory_order_acquire) : OVL_WARM_IDLE;
}

void ovl_prewarm_cancel(int entry) {
  if (!valid_entry(entry)) return;
  claim_word& c = s_claims[entry];
  // A queued claim is only marked, since the thread may be reading its file at this moment and
  // gives it back itself. A loaded one has left the thread's hands, so the file is closed here.
  i32 expect = OVL_WARM_QUEUED;
  if (c.state.compare_exchange_strong(expect, OVL_WARM_CANCELLED, std::memory_order_acq_rel)) return;
  expect = OVL_WARM_LOADED;
  if (c.state.compare_exchange_strong(expect, OVL_WARM_IDLE, std::memory_order_acq_rel)) release_file(c);
}

void ovl_prewarm_cancel_all() {
  for (int i = 0; i < OVL_CACHE_IDX_CAP; ++i) ovl_prewarm_cancel(i);
}

u64 ovl_prewarm_loaded() { return s_loaded.load(std::memory_order_relaxed); }
u64 ovl_prewarm_pending() { return s_pending.load(std::memory_order_acquire); }

void ovl_prewarm_wait() {
  if (s_thread.joinable()) s_thread.join();
}

void ovl_prewarm_stop() {
  ovl_prewarm_cancel_all();
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_stop = true;
  }
  s_wake.notify_all();
  ovl_prewarm_wait();
  // With the thread joined nothing competes for these words. This pass also brings cancelled and
  // failed claims back to idle, which ovl_prewarm_cancel does not do.
  for (claim_word& c : s_claims) {
    release_file(c);
    c.state.store(OVL_WARM_IDLE, std::memory_order_release);
  }
}

void ovl_prewarm_reset() {
  ovl_prewarm_stop();
  s_loaded.store(0, std::memory_order_relaxed);
  s_pending.store(0, std::memory_order_release);
}
