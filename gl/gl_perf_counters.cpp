/*
 * Accumulates upload counts and nanosecond times in independent atomics, which a snapshot copies
 * out with the times turned into milliseconds. The add functions do not test the enabled flag, so
 * the caller checks it first. Each counter is read and cleared separately, so a snapshot taken
 * during an update can mix old and new values.
 */
#include "gl/gl_perf_counters.h"
#include "platform/env_switches.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<u64> s_calls{0}, s_rects{0}, s_pixels{0}, s_cpu_ns{0}, s_tex_ns{0}, s_draw_ns{0};
// -1 not yet read from the environment.
std::atomic<int> s_enabled{-1};

// Only the first character counts: unset, empty or a leading 0 means off.
bool env_on(const char* v) { return v != nullptr && v[0] != '\0' && v[0] != '0'; }

}  // namespace

void gl_perf_counters_snapshot(gl_perf_counters* out) {
  if (out == nullptr) return;
  constexpr auto r = std::memory_order_relaxed;
  out->upload_calls = s_calls.load(r);
  out->upload_rects = s_rects.load(r);
  out->upload_pixels = s_pixels.load(r);
  out->cpu_ms = static_cast<double>(s_cpu_ns.load(r)) / 1e6;
  out->tex_ms = static_cast<double>(s_tex_ns.load(r)) / 1e6;
  out->draw_ms = static_cast<double>(s_draw_ns.load(r)) / 1e6;
}

bool gl_perf_counters_enabled() {
  int on = s_enabled.load(std::memory_order_relaxed);
  // The environment is consulted on first use only, unless gl_perf_counters_set_enabled() has
  // already decided.
  if (on < 0) {
    on = env_on(env_switch_value("PSX_RUNTIME_PERF_DIAG")) ? 1 : 0;
    s_enabled.store(on, std::memory_order_relaxed);
  }
  return on == 1;
}

void gl_perf_counters_set_enabled(bool on) { s_enabled.store(on ? 1 : 0); }

void gl_perf_counters_add_upload(u64 rects, u64 pixels) {
  constexpr auto r = std::memory_order_relaxed;
  s_calls.fetch_add(1, r);
  s_rects.fetch_add(rects, r);
  s_pixels.fetch_add(pixels, r);
}

void gl_perf_counters_add_times(u64 cpu_ns, u64 tex_ns, u64 draw_ns) {
  constexpr auto r = std::memory_order_relaxed;
  s_cpu_ns.fetch_add(cpu_ns, r);
  s_tex_ns.fetch_add(tex_ns, r);
  s_draw_ns.fetch_add(draw_ns, r);
}

void gl_perf_counters_reset() {
  for (std::atomic<u64>* a : {&s_calls, &s_rects, &s_pixels, &s_cpu_ns, &s_tex_ns, &s_draw_ns})
    a->store(0);
}
