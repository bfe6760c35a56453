/*
 * Measures nested steps and keeps the finished ones in a fixed ring. Opening a scope takes an id
 * under the mutex and links the scope to the thread's current one; closing it restores the
 * previous scope and appends an entry. Open scopes live in the caller's memory and form a list per
 * thread, so closing out of order would break the parent links. Readers copy entries out under the
 * same mutex that guards the counters.
 */
#include "modrt/mod_launch_timings.h"

#include <chrono>
#include <cstring>
#include <mutex>

namespace {

struct timing_ring {
  std::mutex lock;
  launch_timing_entry entries[LAUNCH_TIMING_RING_ENTRIES];
  u64 total = 0;
  // Not reset by host_launch_timings_clear, so a scope open across a clear keeps a unique id.
  u64 next_id = 0;
};

timing_ring& ring() {
  static timing_ring r;
  return r;
}

thread_local const launch_timing_scope* t_current = nullptr;

i64 now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Copies at most 63 characters, zero-padded; true when the text was longer.
bool copy_text(char (&dst)[LAUNCH_TIMING_TEXT], const char* src) {
  std::memset(dst, 0, sizeof dst);
  if (src == nullptr) return false;
  const std::size_t n = std::strlen(src);
  const std::size_t keep = n < LAUNCH_TIMING_TEXT - 1 ? n : LAUNCH_TIMING_TEXT - 1;
  std::memcpy(dst, src, keep);
  return n > keep;
}

}  // namespace

void launch_timing_open(launch_timing_scope* scope, u32 phase, const char* name, const char* detail) {
  timing_ring& r = ring();
  {
    std::lock_guard<std::mutex> g(r.lock);
    scope->id = ++r.next_id;
  }
  scope->parent = t_current != nullptr ? t_current->id : 0;
  scope->start_us = now_us();
  scope->phase = phase;
  scope->done = 0;
  scope->name = name;
  scope->detail = detail;
  scope->previous = t_current;
  t_current = scope;
}

void launch_timing_close(launch_timing_scope* scope) {
  launch_timing_entry e{};
  e.id = scope->id;
  e.parent = scope->parent;
  e.start_us = scope->start_us;
  // Taken before the text copies and the lock, so waiting for the mutex does not count.
  e.duration_us = now_us() - scope->start_us;
  e.phase = scope->phase;
  e.done = scope->done;
  // The text is copied only now, so the name and detail pointers must stay valid until the close.
  const bool cut_name = copy_text(e.name, scope->name);
  const bool cut_detail = copy_text(e.detail, scope->detail);
  e.truncated = (cut_name || cut_detail) ? 1 : 0;
  t_current = scope->previous;

  timing_ring& r = ring();
  std::lock_guard<std::mutex> g(r.lock);
  e.sequence = r.total + 1;
  // The 257th entry has total 256 and overwrites slot 0, the oldest.
  r.entries[r.total % LAUNCH_TIMING_RING_ENTRIES] = e;
  ++r.total;
}

u32 host_launch_timings_read(launch_timing_entry* out, u32 capacity, u64* total, u64* first_sequence) {
  timing_ring& r = ring();
  std::lock_guard<std::mutex> g(r.lock);
  if (total != nullptr) *total = r.total;
  // After 300 entries this gives 44, and the oldest entry still held has sequence 45.
  if (first_sequence != nullptr)
    *first_sequence = r.total >= LAUNCH_TIMING_RING_ENTRIES ? r.total - LAUNCH_TIMING_RING_ENTRIES : 0;
  if (out == nullptr) return 0;
  u64 n = capacity;
  if (n > LAUNCH_TIMING_RING_ENTRIES) n = LAUNCH_TIMING_RING_ENTRIES;
  if (n > r.total) n = r.total;
  // With total 300 and n 10, copying starts at slot 290 % 256 = 34.
  for (u64 i = 0; i < n; ++i) out[i] = r.entries[(r.total - n + i) % LAUNCH_TIMING_RING_ENTRIES];
  return static_cast<u32>(n);
}

void host_launch_timings_clear() {
  timing_ring& r = ring();
  std::lock_guard<std::mutex> g(r.lock);
  r.total = 0;
  std::memset(r.entries, 0, sizeof r.entries);
}

const char* host_launch_phase_name(u32 phase) {
  static const char* const names[] = {
      "provider_commit", "runtime_commit",  "commit",         "disc_hash",
      "prepare_resources", "media_provider", "resolve",       "overlay_verify",
      "derived_disc",    "save_state",      "build_disc_index", "overlay_worker",
      "overlay_join",    "plugin_activation", "plugin_callback", "provider_netplay_commit",
  };
  // Fails the build when a phase is added at the end without a name.
  static_assert(sizeof names / sizeof names[0] == LAUNCH_PHASE_PROVIDER_NETPLAY_COMMIT + 1);
  return phase < sizeof names / sizeof names[0] ? names[phase] : "unknown";
}
