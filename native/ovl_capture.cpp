// The overlay capture's recording, preservation, periodic autocapture and
// shutdown (see native/ovl_capture.h and native/overlay_capture.h).
#include "native/ovl_capture.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/device_calls.h"
#include "core/bus.h"
#include "core/dispatch_slow.h"
#include "core/fn_entry_hook.h"
#include "core/interp.h"
#include "diag/recorders.h"
#include "native/overlay_capture.h"
#include "native/ovl_autocompile.h"
#include "native/ovl_capture_settings.h"
#include "native/ovl_capture_store.h"
#include "native/ovl_diag.h"

namespace {

// Copies RAM and the execution bitmaps into snapshots and writes them through the capture store.
// The periodic step samples interpreter load, gives one snapshot at a time to a short-lived writer
// thread, and asks for a compile once the write yields a nonzero hash. Before RAM is reused, the
// preserve path queues a snapshot selecting the affected pages for a long-lived thread that
// retries failures. s_writer_state hands s_job from one thread to the other, while s_pmu guards
// the queue. Nothing is captured until s_latch is set, and shutdown must join the writer before
// draining the queue.
constexpr u32 k_page = 4096;
constexpr u32 k_max_loads = 4096;

u64 clock_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u;
}
u64 (*s_now)() = clock_ms;

// ---- recorded loads and the latch (emulation thread) ----
struct recorded_load {
  u32 offset = 0;
  std::vector<u8> bytes;
};
std::vector<recorded_load> s_loads;
// Maps a load's offset to its position in s_loads. Positions stay valid because entries are
// replaced in place and removed only by a full reset.
std::unordered_map<u32, std::size_t> s_load_index;
// Set by the first load recorded after the game has started, and cleared only by
// ovl_capture_reset.
bool s_latch = false;
std::atomic<u32> s_sequence{0};

// ---- the capture writer ----
std::atomic<int> s_writer_state{0};  // 0 idle, 1 writing, 2 written
std::thread* s_writer = nullptr;     // never destroyed at exit: joined by shutdown
// While s_writer_state is 1 the writer thread uses this job without a lock, so the emulation
// thread must leave it alone until it reads 2 or has joined the thread.
std::unique_ptr<ovl_capture_snapshot> s_job;

// ---- the preserve writer ----
struct preserve_job {
  std::unique_ptr<ovl_capture_snapshot> snap;
  u32 retries = 0;
};
std::mutex s_pmu;
std::condition_variable s_pcv;
std::deque<preserve_job> s_pqueue;
bool s_pstop = false;
bool s_pbusy = false;                // a job is being written
std::thread* s_preserver = nullptr;  // as s_writer

// ---- autocapture ----
struct autocapture_state {
  bool sampled = false;
  u64 sample_frame = 0, sample_ms = 0;
  u64 sample_dispatches = 0, sample_insns = 0;
  u64 last_pressure = 0, last_insns_pressure = 0;
  u64 next_frame = 0, next_ms = 0;
  bool pending = false;
  u64 pending_hash = 0, pending_frame = 0;
  u32 pending_retries = 0;
  u32 mult = 1, futile = 0, triggers = 0;
  u64 last_hash = 0;
  i64 last_candidates = -1;
  // Status replies read this pointer later, so it must point to text that outlives the step, such
  // as a string literal.
  const char* gate = "disabled";
};
autocapture_state s_ac;

// A writer thread's name (the kernel keeps 15 characters: "overlay-capture-
// write" and "overlay-preserve-write" are shortened) and its low priority.
void writer_thread_setup(const char* name) {
  ::pthread_setname_np(::pthread_self(), name);
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
}

u32 ram_size() { return bus_ram_active_size; }

// Copies RAM and the live bitmaps, selects the pages of [start, end) and
// takes the next sequence number; false when memory ran out.
bool fill(ovl_capture_snapshot* s, u32 start, u32 end, bool widen) {
  try {
    s->ram.assign(bus_ram, bus_ram + ram_size());
    s->entry.assign(dispatch_entry_bitmap, dispatch_entry_bitmap + EXEC_WORD_BITMAP_WORDS);
    s->segments.resize(3 * EXEC_WORD_BITMAP_WORDS);
    // The three segment bitmaps lie end to end: bitmap i starts at i * EXEC_WORD_BITMAP_WORDS.
    for (u32 i = 0; i < 3; ++i)
      std::memcpy(&s->segments[i * EXEC_WORD_BITMAP_WORDS], dispatch_segment_bitmaps[i], sizeof dispatch_segment_bitmaps[i]);
    s->exec.assign(interp_insn_bitmap, interp_insn_bitmap + EXEC_WORD_BITMAP_WORDS);
    ovl_capture_select_pages(s->exec.data(), ram_size(), start, end, widen, &s->pages);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Taken only after every copy succeeded, so a snapshot that ran out of memory uses up no number.
  s->sequence = ++s_sequence;
  return true;
}

std::unique_ptr<ovl_capture_snapshot> snapshot(u32 start, u32 end) {
  std::unique_ptr<ovl_capture_snapshot> s(new (std::nothrow) ovl_capture_snapshot);
  if (!s || !fill(s.get(), start, end, true)) return nullptr;
  return s;
}

// The wait grows by 6 frames per retry up to 60: retry 1 waits 6 frames, retry 10 and later wait
// 60.
u64 retry_frame(u32 retries) { return host_frame_count + (6u * retries < 60u ? 6u * retries : 60u); }

void writer_main() {
  writer_thread_setup("ovl-capture-wr");
  s_job->result = ovl_capture_store_write(*s_job, "autocap");
  // Stored last, so that whoever reads 2 also sees the finished result in s_job.
  s_writer_state.store(2);
}

bool writer_thread_start() {
  // Set before the thread exists; set afterwards, it could overwrite the 2 of a writer that had
  // already finished.
  s_writer_state.store(1);
  try {
    s_writer = new std::thread(writer_main);
  } catch (...) {
    s_writer = nullptr;
    s_writer_state.store(0);
    return false;
  }
  return true;
}

void writer_thread_join() {
  if (s_writer == nullptr) return;
  if (s_writer->joinable()) s_writer->join();
  delete s_writer;
  s_writer = nullptr;
}

void preserver_main() {
  writer_thread_setup("ovl-preserve-wr");
  std::unique_lock<std::mutex> lock(s_pmu);
  for (;;) {
    s_pcv.wait(lock, [] { return !s_pqueue.empty() || s_pstop; });
    // A stop request ends the loop only once the queue is empty, so jobs already queued are still
    // attempted.
    if (s_pqueue.empty()) break;
    preserve_job job = std::move(s_pqueue.front());
    s_pqueue.pop_front();
    s_pbusy = true;
    // The lock is dropped for the write so that the emulation thread can queue more snapshots
    // without waiting for the disk.
    lock.unlock();
    const u64 hash = ovl_capture_store_write(*job.snap, "preserve-outgoing");
    lock.lock();
    s_pbusy = false;
    if (hash != 0) continue;
    ++job.retries;
    // Until a stop is requested a job is retried without limit. After that it is given up once it
    // has failed five times, counting failures from before the stop, so that the join can finish.
    if (s_pstop && job.retries > 4) {
      std::fprintf(stderr, "tarnwick: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
      continue;
    }
    // Pauses run 100, 200, 300 and then 1000 ms. The failed job goes to the back of the queue, so
    // snapshots may be written out of sequence order.
    const u32 pause = job.retries >= 4 ? 1000 : job.retries * 100;
    s_pqueue.push_back(std::move(job));
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    lock.lock();
  }
}

bool page_has_exec(u32 page) {
  // One page spans 32 bitmap elements: page 2 tests elements 64 to 95.
  for (u32 i = 0; i < 32; ++i)
    if (interp_insn_bitmap[page * 32 + i] != 0) return true;
  return false;
}

void try_compile(u64 frame) {
  autocapture_state& a = s_ac;
  if (!a.pending || frame < a.pending_frame || ovl_autocompile_running()) return;
  const i64 candidates = ovl_registered_count();
  // The same snapshot with the same number of registered candidates would repeat the last compile,
  // so it is skipped and the backoff doubles. From mult 1, the next capture waits for 600 frames
  // or 10000 ms, whichever passes first; mult stops growing at 64.
  if (a.pending_hash == a.last_hash && candidates == a.last_candidates) {
    ++a.futile;
    if (a.mult <= 63) a.mult *= 2;
    a.next_frame = frame + u64{a.mult} * 300u;
    a.next_ms = s_now() + u64{a.mult} * 5000u;
    a.pending = false;
    return;
  }
  // When the spawn fails the snapshot stays pending and is tried again 6 frames later, then 12, up
  // to 60.
  if (!overlay_autocompile_spawn()) {
    ++a.pending_retries;
    a.pending_frame = frame + (6u * a.pending_retries < 60u ? 6u * a.pending_retries : 60u);
    return;
  }
  a.mult = 1;
  a.last_hash = a.pending_hash;
  // This is the count from before the compile, so candidates registered since then make an
  // identical snapshot worth compiling again.
  a.last_candidates = candidates;
  ++a.triggers;
  a.pending = false;
}

}  // namespace

// ---- the DMA entries ----

void overlay_capture_record(u32 offset, u32 length, const u8* bytes) {
  if (length == 0 || !ovl_capture_enabled() || bytes == nullptr) return;
  if (!s_latch) {
    if (!exec_game_started()) return;
    s_latch = true;
  }
  auto it = s_load_index.find(offset);
  if (it != s_load_index.end()) {
    recorded_load& e = s_loads[it->second];
    if (e.bytes.size() == length && std::memcmp(e.bytes.data(), bytes, length) == 0) return;
    try {
      e.bytes.assign(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
    }
    return;
  }
  // The cap applies to new offsets only; an offset already recorded is still updated above.
  if (s_loads.size() >= k_max_loads) return;
  try {
    recorded_load e;
    e.offset = offset;
    e.bytes.assign(bytes, bytes + length);
    s_loads.push_back(std::move(e));
    s_load_index[offset] = s_loads.size() - 1;
  } catch (const std::bad_alloc&) {
  }
}

// Snapshots RAM as it stands now, so it must run before the new bytes land. Without executed code
// in the touched pages it neither writes nor clears anything.
void ovl_capture_preserve_outgoing(u32 offset, u32 length) {
  if (length == 0 || !ovl_capture_enabled() || !s_latch) return;
  offset &= bus_ram_mask & 0x7FFFFFu;
  const u32 size = ram_size();
  if (offset >= size) return;
  // Comparing with size - offset avoids the overflow that offset + length could have for a huge
  // length.
  const u32 end = length > size - offset ? size : offset + length;
  const u32 first = offset / k_page, last = (end - 1) / k_page;
  bool any = false;
  for (u32 p = first; p <= last && !any; ++p) any = page_has_exec(p);
  if (!any) return;
  // Widened to whole pages: offset 0x1800 with length 0x1000 touches pages 1 and 2, giving 0x1000
  // to 0x3000.
  const u32 start = first * k_page, stop = (last + 1) * k_page;
  bool queued = false;
  if (ovl_preserve_writer_start()) {
    std::unique_ptr<ovl_capture_snapshot> s = snapshot(start, stop);
    if (s) {
      std::lock_guard<std::mutex> lock(s_pmu);
      try {
        s_pqueue.push_back(preserve_job{std::move(s), 0});
        queued = true;
      } catch (const std::bad_alloc&) {
      }
    }
    if (queued) s_pcv.notify_one();
  }
  // If the thread, the memory or the queue failed, a fresh snapshot is written on the calling
  // thread, which blocks until it is done.
  if (!queued && ovl_capture_write_now("preserve-sync-fallback", start, stop, true) == 0)
    std::fprintf(stderr, "tarnwick: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
  // Cleared only after the snapshot has copied the bitmaps, and even when saving failed, so that
  // old execution marks are not taken for the incoming code.
  exec_evidence_clear_pages(first, last);
}

// ---- writing ----

u64 ovl_capture_write_now(const char* reason, u32 start, u32 end, bool widen) {
  if (!s_latch) return 0;
  ovl_capture_snapshot s;
  if (!fill(&s, start, end, widen)) return 0;
  return ovl_capture_store_write(s, reason);
}

u64 ovl_capture_flush() { return ovl_capture_write_now("shutdown-or-manual", 0, ram_size(), false); }

bool ovl_preserve_writer_start() {
  std::lock_guard<std::mutex> lock(s_pmu);
  if (s_preserver != nullptr) return true;
  // Lets a new thread keep waiting for work after an earlier shutdown had left the stop flag set.
  s_pstop = false;
  try {
    s_preserver = new std::thread(preserver_main);
  } catch (...) {
    s_preserver = nullptr;
    return false;
  }
  return true;
}

// ---- the periodic step ----

void ovl_capture_periodic() {
  autocapture_state& a = s_ac;
  const u64 frame = host_frame_count;
  // 1. A finished write.
  if (s_writer_state.load() == 2) {
    a.gate = "write-join";
    writer_thread_join();
    s_writer_state.store(0);
    if (s_job && s_job->result != 0) {
      a.pending = true;
      a.pending_hash = s_job->result;
      a.pending_frame = frame;
      a.pending_retries = 0;
      s_job.reset();
      try_compile(frame);
    } else if (s_job) {
      // The failed job keeps its RAM copy, so the retry writes the state first captured and not
      // the current one.
      ++s_job->retries;
      s_job->retry_frame = retry_frame(s_job->retries);
    }
    return;
  }
  // 2. A failed job waiting for its retry.
  if (s_job) {
    a.gate = "write-retry";
    if (s_writer_state.load() == 0 && frame >= s_job->retry_frame) {
      s_job->result = 0;
      if (!writer_thread_start()) s_job->retry_frame = retry_frame(++s_job->retries);
    }
    return;
  }
  // 3. A written snapshot waiting for the compiler.
  if (a.pending) {
    a.gate = "provider-pending";
    try_compile(frame);
    return;
  }
  // 4. Sampling.
  if (!ovl_autocapture_enabled() || !s_latch) {
    a.gate = "disabled";
    return;
  }
  if (s_writer_state.load() != 0) {
    a.gate = "write-busy";
    return;
  }
  const u64 now = s_now();
  // A new sample is due as soon as either 120 frames or 2000 ms have passed.
  if (a.sampled && frame - a.sample_frame < 120 && now - a.sample_ms < 2000) {
    a.gate = "interval";
    return;
  }
  a.gate = "none";
  a.sampled = true;
  a.sample_frame = frame;
  a.sample_ms = now;
  // Pressure is the growth since the previous sample; the first sample counts from zero. Reaching
  // either threshold below is enough to go on.
  a.last_pressure = exec_interp_dispatch_count - a.sample_dispatches;
  a.last_insns_pressure = exec_interp_insn_count - a.sample_insns;
  a.sample_dispatches = exec_interp_dispatch_count;
  a.sample_insns = exec_interp_insn_count;
  if (a.last_pressure < 128 && a.last_insns_pressure < 100000) return;
  if (cdrom_data_loading() || ovl_autocompile_running()) return;
  // Either limit passing opens the gate, so a slow frame rate cannot hold captures back beyond the
  // time limit.
  if (frame < a.next_frame && now < a.next_ms) return;
  a.next_frame = frame + 300;
  a.next_ms = now + 5000;
  s_job = snapshot(0, ram_size());
  if (!s_job) return;
  if (!writer_thread_start()) {
    s_job.reset();
    return;
  }
  // The snapshot has its own copy of the bitmaps, so fresh evidence can gather now. When the
  // thread did not start, the evidence is kept for a later sample.
  exec_evidence_clear();
}

void ovl_native_frame_step() {
  ovl_capture_periodic();
  ovl_autocompile_collect();
}

// ---- shutdown ----

void ovl_capture_writer_join() {
  // A job waiting for its retry has no thread and state 0, so this return leaves it for
  // ovl_capture_shutdown_queue to pick up.
  if (s_writer_state.load() == 0 && s_writer == nullptr) return;
  writer_thread_join();
  s_writer_state.store(0);
  s_job.reset();
}

void ovl_capture_shutdown_queue() {
  if (s_job) {
    bool handed = false;
    if (ovl_preserve_writer_start()) {
      std::lock_guard<std::mutex> lock(s_pmu);
      try {
        s_pqueue.push_back(preserve_job{std::move(s_job), 0});
        handed = true;
      } catch (const std::bad_alloc&) {
      }
    }
    if (!handed)
      std::fprintf(stderr, "tarnwick: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
    s_job.reset();
  }
  std::thread* t = nullptr;
  {
    std::lock_guard<std::mutex> lock(s_pmu);
    s_pstop = true;
    t = s_preserver;
    // The pointer is taken under the lock but joined outside it, because the preserver needs s_pmu
    // to drain the queue and exit.
    s_preserver = nullptr;
  }
  s_pcv.notify_all();
  if (t != nullptr) {
    if (t->joinable()) t->join();
    delete t;
  }
}

// The order matters: the compiler stops first, the periodic writer is joined before its job is
// touched, the queue drains, and the final flush saves all of RAM on this thread.
void ovl_native_shutdown() {
  ovl_autocompile_stop();
  ovl_capture_writer_join();
  ovl_capture_shutdown_queue();
  (void)ovl_capture_flush();
}

// ---- status ----

ovl_autocapture_status ovl_autocapture_status_get() {
  ovl_autocapture_status st;
  st.enabled = ovl_autocapture_enabled();
  st.triggers = s_ac.triggers;
  st.futile_skips = s_ac.futile;
  st.backoff_mult = s_ac.mult;
  st.last_pressure = s_ac.last_pressure;
  st.last_insns_pressure = s_ac.last_insns_pressure;
  st.gate = s_ac.gate;
  st.ms_since_sample = s_ac.sampled ? s_now() - s_ac.sample_ms : 0;
  st.capture_active = s_latch;
  st.write_state = s_writer_state.load();
  st.write_job_pending = static_cast<bool>(s_job);
  st.write_job_attempts = s_job ? s_job->retries : 0;
  st.provider_pending = s_ac.pending;
  st.provider_attempts = s_ac.pending_retries;
  return st;
}

u32 ovl_capture_entry_count() { return static_cast<u32>(s_loads.size()); }

u32 ovl_capture_preserve_queued() {
  std::lock_guard<std::mutex> lock(s_pmu);
  // A job being written has left the queue, so s_pbusy adds it back; one pausing before a retry is
  // already queued.
  return static_cast<u32>(s_pqueue.size()) + (s_pbusy ? 1u : 0u);
}

void ovl_capture_set_clock(u64 (*now_ms)()) { s_now = now_ms ? now_ms : clock_ms; }

// Both threads must be finished before the state they use is cleared.
void ovl_capture_reset() {
  ovl_capture_writer_join();
  ovl_capture_shutdown_queue();
  {
    std::lock_guard<std::mutex> lock(s_pmu);
    s_pqueue.clear();
    s_pstop = false;
  }
  s_loads.clear();
  s_load_index.clear();
  s_latch = false;
  s_sequence.store(0);
  s_ac = autocapture_state{};
  s_now = clock_ms;
  ovl_capture_store_reset();
}

std::string ovl_autocompile_status_reply(int id) {
  const ovl_autocapture_status a = ovl_autocapture_status_get();
  std::vector<char> compile(4096);
  ovl_autocompile_status_json(compile.data(), compile.size());
  // The extra 1024 bytes hold the fixed fields around the compile status, which is inserted
  // unquoted as a nested JSON value.
  std::vector<char> line(compile.size() + 1024);
  std::snprintf(line.data(), line.size(),
                "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,"
                "\"backoff_mult\":%u,\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{"
                "\"wedged\":%d,\"gate\":\"%s\",\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,"
                "\"write_job_pending\":%d,\"write_job_attempts\":%u,\"provider_pending\":%d,"
                "\"provider_attempts\":%u},\"compile\":%s}\n",
                id, a.enabled ? 1 : 0, a.triggers, a.futile_skips, a.backoff_mult,
                static_cast<unsigned long long>(a.last_pressure), static_cast<unsigned long long>(a.last_insns_pressure),
                a.enabled && a.ms_since_sample > 30000 ? 1 : 0, a.gate,
                static_cast<unsigned long long>(a.ms_since_sample), a.capture_active ? 1 : 0, a.write_state,
                a.write_job_pending ? 1 : 0, a.write_job_attempts, a.provider_pending ? 1 : 0, a.provider_attempts,
                compile.data());
  return line.data();
}
