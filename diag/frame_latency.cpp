/*
 * Times host frames: opening a frame writes a record with the current clock value as its input,
 * and later calls stamp the newest record as the frame is paced and swapped. Writers share one
 * lock, which also guards a change of clock. The two JSON printers take no lock; they read the
 * ring's total once, walk back from it and skip a record whose frame number does not match. A
 * stamp has to come before the next frame is opened, or it lands in that next record.
 */
#include "diag/frame_latency.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "diag/trace_ring.h"
#include "platform/host_clock.h"

namespace {

trace_ring<latency_record, LATENCY_CAPACITY> s_ring;
std::mutex s_lock;  // the opening of a record and the stamps of a present
u64 (*s_now)() = plat_monotonic_ns;
u64 s_frequency = 1000000000ull;
char s_backend[16] = "";
i32 s_present_mode = 0;
// Shared by summary calls, so two of them must not run at the same time.
double s_scratch[4096];

double micros(u64 ticks) {
  return s_frequency != 0 ? static_cast<double>(ticks) * 1e6 / static_cast<double>(s_frequency)
                          : static_cast<double>(ticks) * 1e6;
}

// Prints into buf at *w within capacity, as snprintf counts (a full buffer
// stops adding but keeps counting).
void put(char* buf, size_t capacity, int* w, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// The count can pass the capacity: with 100 bytes and *w at 90, a 20-character piece stores 9
// characters and the terminator and moves *w to 110. Later pieces only add to the count.
void put(char* buf, size_t capacity, int* w, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const size_t at = static_cast<size_t>(*w);
  const int n = std::vsnprintf(at < capacity ? buf + at : nullptr, at < capacity ? capacity - at : 0, fmt, ap);
  va_end(ap);
  if (n > 0) *w += n;
}

}  // namespace

void latency_frame_begin() {
  std::lock_guard<std::mutex> g(s_lock);
  const u64 t = s_ring.total();
  latency_record* r = s_ring.slot_for_write(t);
  if (r != nullptr) *r = {s_now(), 0, 0, 0, t};
  // Published after the fill, so a reader going by the total does not meet a record still being
  // opened.
  s_ring.publish(t + 1);
}

void latency_stamp(i32 phase) {
  if (phase < LATENCY_PACED || phase > LATENCY_SWAP_END) return;
  std::lock_guard<std::mutex> g(s_lock);
  const u64 t = s_ring.total();
  // With no record open, t - 1 would wrap around.
  if (t == 0) return;
  latency_record* r = s_ring.slot_for_write(t - 1);
  if (r == nullptr) return;
  const u64 now = s_now();
  if (phase == LATENCY_PACED) r->paced = now;
  if (phase == LATENCY_SWAP_BEGIN) r->swap_begin = now;
  if (phase == LATENCY_SWAP_END) r->swap_end = now;
}

void latency_restamp_begin() {
  std::lock_guard<std::mutex> g(s_lock);
  const u64 t = s_ring.total();
  if (t == 0) return;
  latency_record* r = s_ring.slot_for_write(t - 1);
  if (r != nullptr) r->input = s_now();
}

u64 latency_total() { return s_ring.total(); }
bool latency_read(u64 n, latency_record* out) { return s_ring.read(n, out); }

// Records already in the ring keep the old clock's ticks but are converted with the new frequency.
void latency_set_clock(u64 (*now)(), u64 frequency) {
  std::lock_guard<std::mutex> g(s_lock);
  s_now = now != nullptr ? now : plat_monotonic_ns;
  s_frequency = now != nullptr ? frequency : 1000000000ull;
}

void latency_clear() {
  std::lock_guard<std::mutex> g(s_lock);
  s_ring.reset();
}

void frame_stats_set_backend(const char* name) {
  if (name == nullptr) return;
  std::snprintf(s_backend, sizeof s_backend, "%s", name);
}
void frame_stats_set_present_mode(i32 mode) { s_present_mode = mode; }
const char* frame_stats_backend() { return s_backend; }

// Sorts the caller's array in place. Percentiles are picked by truncated index, not interpolated:
// for n = 10, p50 is v[5] and p95 is v[9], the maximum.
latency_stats latency_stats_of(double* v, i32 n) {
  latency_stats s{0, 0, 0, 0, 0, n};
  if (n <= 0) return s;
  std::sort(v, v + n);
  double sum = 0;
  for (i32 i = 0; i < n; ++i) sum += v[i];
  s.mean = sum / n;
  s.min = v[0];
  s.max = v[n - 1];
  s.p50 = v[static_cast<i32>(0.5 * n)];
  s.p95 = v[static_cast<i32>(0.95 * n)];
  return s;
}

int latency_summary_json(char* buf, size_t capacity, i32 window) {
  int w = 0;
  const u64 t = s_ring.total();
  put(buf, capacity, &w, "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend, s_present_mode,
      static_cast<unsigned long long>(t));
  const u64 span = window > 0 ? static_cast<u64>(window) : 240u;
  const u64 first = t > span ? t - span : 0;
  static const char* const k_metrics[] = {"frame_period", "input_to_swap", "swap_block", "input_to_paced"};
  for (int m = 0; m < 4; ++m) {
    i32 n = 0;
    for (u64 i = first; i < t && n < 4096; ++i) {
      const latency_record r = s_ring.at(i);
      if (r.f != i || !s_ring.holds(t, i)) continue;
      u64 a = 0, b = 0;
      // The period runs from the previous frame's input, which may lie just before the window;
      // frame 0 has no predecessor.
      if (m == 0) {
        if (i == 0) continue;
        const latency_record p = s_ring.at(i - 1);
        if (p.f != i - 1) continue;
        a = p.input;
        b = r.input;
      } else if (m == 1) {
        a = r.input;
        b = r.swap_begin;
      } else if (m == 2) {
        a = r.swap_begin;
        b = r.swap_end;
      } else {
        a = r.input;
        b = r.paced;
      }
      // An input restamped after pacing can be later than the paced stamp, and the unsigned
      // difference would wrap to a huge value.
      if (a == 0 || b == 0 || b < a) continue;
      s_scratch[n++] = micros(b - a);
    }
    const latency_stats s = latency_stats_of(s_scratch, n);
    put(buf, capacity, &w, "%s\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}",
        m == 0 ? "" : ",", k_metrics[m], s.mean, s.min, s.max, s.p50, s.p95, s.n);
  }
  put(buf, capacity, &w, "}");
  return w;
}

int latency_frames_json(char* buf, size_t capacity, i32 count) {
  int w = 0;
  put(buf, capacity, &w, "[");
  const u64 t = s_ring.total();
  if (t == 0) {
    put(buf, capacity, &w, "]");
    return w;
  }
  const u64 want = count > 0 ? static_cast<u64>(count) : 120u;
  const u64 first = t > want ? t - want : 0;
  bool have_base = false, any = false;
  u64 base = 0;
  for (u64 i = first; i < t; ++i) {
    const latency_record r = s_ring.at(i);
    if (r.f != i || !s_ring.holds(t, i)) continue;
    if (!have_base) {
      base = r.input;
      have_base = true;
    }
    // Subtracts the smaller from the larger because ticks are unsigned: at 1 GHz, a stamp 500,000
    // ticks before the base gives -500.0.
    auto rel = [&](u64 stamp) {
      if (stamp == 0) return -1.0;
      return stamp >= base ? micros(stamp - base) : -micros(base - stamp);
    };
    put(buf, capacity, &w, "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
        any ? "," : "", static_cast<unsigned long long>(i), rel(r.input), rel(r.paced),
        rel(r.swap_begin), rel(r.swap_end));
    any = true;
    // Stops early when under 128 bytes remain, so a short buffer loses the newest frames.
    if (static_cast<size_t>(w) + 128 > capacity) break;
  }
  put(buf, capacity, &w, "]");
  return w;
}
