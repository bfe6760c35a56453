/*
 * Switches frame generation on, off and between its two methods, and passes pacing data between
 * the main thread and the render thread. Settings go to the render thread as atomics in framegen.
 * Measured costs come back through the estimator as gen_estimate_s, which framegen_render_budget
 * turns into the share of a guest frame left for real rendering. The pacing records in s are set
 * up by their accessors on first use, so code that changes them has to go through those accessors.
 * The statistics JSON creates none of them: it checks their ready marks and prints defaults until
 * they are set.
 */
#include "gl/framegen/framegen_control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/framegen/gl_framegen_services.h"
#include "platform/env_switches.h"

// Static storage starts every field at zero: generation off, reprojection not selected, and a
// VBlank rate of 0 that vblank_rate replaces with 59.94.
framegen_state framegen;
framegen_stats_record framegen_stats;

namespace {
// The render thread's pacing records.
struct render_records {
  // Its fields mean something only once backoff_method is 0 or 1; the statistics check that before
  // reading them.
  framegen_backoff backoff;
  std::atomic<i32> backoff_method{-1};  // method of the last initialisation; -1 never
  framegen_cost_estimator estimator;
  bool estimator_ready = false;
  framegen_ceiling ceiling;
  bool ceiling_ready = false;
  framegen_cadence cadence{};           // main thread only
  char noplan[2][96] = {};
  int noplan_next = 0;
  std::atomic<u64> restarts{0};
};
render_records s;

// A relaxed load of a field that its single writer updates plainly.
template <class T>
T relaxed(const T& v) {
  // The const_cast is there because atomic_ref takes a non-const object; nothing is written
  // through it.
  return std::atomic_ref<T>(const_cast<T&>(v)).load(std::memory_order_relaxed);
}
template <class T>
void store(T& field, T v) {
  std::atomic_ref<T>(field).store(v, std::memory_order_relaxed);
}
// Passing a null pointer to "%s" is undefined, so the statistics send their text pointers through
// here.
const char* text_or_empty(const char* t) { return t != nullptr ? t : ""; }
}  // namespace

static void restart_capture() {
  gl_framegen_capture_restart();
  s.restarts.fetch_add(1, std::memory_order_relaxed);
}

u64 framegen_capture_restarts() { return s.restarts.load(std::memory_order_relaxed); }

void frame_generation(int on) {
  // The sync comes before any state changes or targets are released, and only when GL calls from
  // this thread have to be queued.
  if (gl_front_must_queue()) gl_sync_named("frame_generation");
  framegen.enabled.store(on != 0 ? 1 : 0, std::memory_order_relaxed);
  // The variable is read again at each switch, and only its first character counts: "1" and "10"
  // both force, while unset or "0" clears the flag.
  const char* force = env_switch_value("PSX_FRAME_GEN_FORCE");
  framegen.forced.store(force != nullptr && force[0] == '1' ? 1 : 0, std::memory_order_relaxed);
  if (on == 0 && gl_context_exists()) {
    gl_framegen_release_targets();
    framegen_release_reprojection_targets();
  }
  // Runs even when the switch already had this value, unlike framegen_generation_method's early
  // return for an unchanged method.
  restart_capture();
}

void frame_generation_method(int method) {
  // Folds every value other than 1 to 0, so going from method 0 to method 2 counts as no change
  // below.
  const i32 reproject = method == 1 ? 1 : 0;
  if (gl_front_must_queue()) gl_sync_named("frame_generation_method");
  if (framegen.reproject.load(std::memory_order_relaxed) == reproject) return;
  framegen.reproject.store(reproject, std::memory_order_relaxed);
  // Reaching this line means the method changed, so a 0 here is a move away from reprojection,
  // whose targets are no longer needed.
  if (!reproject) framegen_release_reprojection_targets();
  restart_capture();
}

void framegen_release_reprojection_targets() {
  if (gl_context_exists()) gl_framegen_release_reprojection();
}

int framegen_enabled() { return framegen.enabled.load(std::memory_order_relaxed); }
int framegen_method_is_reprojection() { return framegen.reproject.load(std::memory_order_relaxed) != 0; }

int gl_note_threaded_mode(int on) { return framegen.cost_wanted.exchange(on != 0 ? 1 : 0); }

void framegen_stats_snapshot(render_cost_counters* out) {
  if (out == nullptr) return;
  // Each counter is loaded on its own, without a sequence lock, so the copy can hold one field
  // from before a frame mark and another from after it.
  const render_cost_counters& c = framegen.cost;
  *out = {relaxed(c.frames), relaxed(c.max_ns), relaxed(c.cpu_ns),
          relaxed(c.gpu_ns), relaxed(c.gpu_frames), relaxed(c.discarded)};
}

void framegen_capture_record_fill(framegen_capture_record* r, const u32 ids[3], const i32 positions[9],
                                  const i32 h[3], const i32 xs[3], const i32 ys[3]) {
  // Interleaves the separate x and y arrays: vertex 1 lands in screen[2] and screen[3].
  // framegen_record_links relies on the same layout.
  for (int v = 0; v < 3; ++v) {
    r->id[v] = ids[v];
    r->screen[2 * v] = xs[v];
    r->screen[2 * v + 1] = ys[v];
    r->h[v] = h[v];
  }
  // The size comes from the destination, nine i32 values; positions is only a pointer here, so its
  // own sizeof would be wrong.
  std::memcpy(r->view, positions, sizeof r->view);
}

void framegen_capture_primitive(const u32 ids[3], const i32 positions[9], const i32 h[3], const i32 xs[3],
                                const i32 ys[3]) {
  if (!framegen_enabled() || !gl_front_must_queue()) return;
  framegen_capture_record r;
  framegen_capture_record_fill(&r, ids, positions, h, xs, ys);
  gl_ring_send(FRAMEGEN_RECORD_KIND, &r, sizeof r);
}

int framegen_record_links(const framegen_capture_record* r, const float xs[3], const float ys[3]) {
  // The comparison is written as a negated "within" test so that a NaN coordinate fails to link.
  // With a recorded x of 100, 101.5 still links and 101.6 does not.
  for (int v = 0; v < 3; ++v)
    if (!(std::fabs(xs[v] - static_cast<float>(r->screen[2 * v])) <= 1.5f) ||
        !(std::fabs(ys[v] - static_cast<float>(r->screen[2 * v + 1])) <= 1.5f))
      return 0;
  return 1;
}

void framegen_primitive_take_provenance(framegen_primitive* p, const framegen_capture_record* r) {
  for (int v = 0; v < 3; ++v) {
    p->id[v] = r->id[v];
    p->h[v] = static_cast<float>(r->h[v]);
  }
  for (int k = 0; k < 9; ++k) p->pos[k] = static_cast<float>(r->view[k]);
}

void framegen_set_timing(double refresh_hz, double vblank_hz) {
  // Stored without a check, so 0 can mark the refresh rate as unknown; framegen_render_budget_of
  // then returns 1.0. A VBlank rate of 1 or less leaves the previous one in place.
  framegen.refresh_hz.store(refresh_hz, std::memory_order_relaxed);
  if (vblank_hz > 1) framegen.vblank_hz.store(vblank_hz, std::memory_order_relaxed);
}

void framegen_hold_after_dynres(int kind, double seconds) {
  if (!framegen_enabled()) return;
  const bool reproject = framegen_method_is_reprojection();
  if (kind == 1 && reproject) return;
  // With seconds at 0 the hold is 0.1 s, which the next line cuts to 0.05 s under reprojection.
  double hold = seconds > 0 ? seconds : 0.1;
  if (reproject) hold = std::min(hold, 0.05);
  // The reason is replaced even if the deadline below stays as it was. It is stored first, so an
  // acquiring reader that sees the new deadline also sees a reason at least as recent.
  framegen.hold_reason.exchange(kind == 1 ? "dynres over budget" : "dynres stepped down");
  const u64 until = gl_clock_ns() + static_cast<u64>(hold * 1e9);
  u64 cur = framegen.hold_until_ns.load(std::memory_order_relaxed);
  // An atomic maximum: a failed exchange reloads cur, and the loop ends once the stored deadline
  // is at or past until. If 300 ms remain and 100 ms are asked for, nothing is stored.
  while (cur < until && !framegen.hold_until_ns.compare_exchange_weak(cur, until)) {
  }
}

void framegen_counters_get(u64* generated, u64* real) {
  if (generated != nullptr) *generated = framegen.generated.load(std::memory_order_relaxed);
  if (real != nullptr) *real = framegen.real.load(std::memory_order_relaxed);
}

// Needs a single writer: a second one adding in between would make the sequence even while the
// pair is half updated.
void framegen_timing_add(u64 ns) {
  framegen_timing& t = framegen.timing;
  t.sequence.fetch_add(1, std::memory_order_relaxed);  // odd: readers retry
  std::atomic_thread_fence(std::memory_order_release);  // ... before they see the new pair
  t.total_ns.fetch_add(ns, std::memory_order_relaxed);
  t.samples.fetch_add(1, std::memory_order_relaxed);
  t.sequence.fetch_add(1, std::memory_order_release);  // even: the pair is whole
}

u64 framegen_timing_read(u64* generated, u64* samples, u64* total_ns) {
  const framegen_timing& t = framegen.timing;
  u64 n = 0, total = 0;
  for (;;) {
    const u32 before = t.sequence.load(std::memory_order_acquire);
    // An odd value means the writer is between its two increments, so the pair may be mixed.
    if (before & 1u) continue;
    n = t.samples.load(std::memory_order_relaxed);
    total = t.total_ns.load(std::memory_order_relaxed);
    // Keeps the two data loads ahead of the second look at the sequence; without it they could
    // move past the check and the comparison would prove nothing.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (t.sequence.load(std::memory_order_relaxed) == before) break;
  }
  // Read outside the sequence lock, so this count need not belong to the same moment as the
  // samples and total.
  if (generated != nullptr) *generated = framegen.generated.load(std::memory_order_relaxed);
  if (samples != nullptr) *samples = n;
  if (total_ns != nullptr) *total_ns = total;
  return total;
}

static double vblank_rate() {
  const double v = framegen.vblank_hz.load(std::memory_order_relaxed);
  return v > 1 ? v : 59.94;
}

void framegen_end_of_frame(double now) {
  const double rate = framegen.vblank_hz.load(std::memory_order_relaxed);
  // Uses the raw rate instead of vblank_rate: while it is unknown the check is skipped, not run
  // against 59.94. The negated test also turns away NaN.
  if (!(gl_render_thread_on == 1) || !framegen_enabled() || !(rate > 1)) return;
  // Passes one and two VBlank periods, about 16.7 ms and 33.3 ms at 60 Hz. The flag is only raised
  // here; a frame that is on time does not clear it.
  if (framegen_cadence_check(&s.cadence, now, 1.0 / rate, 2.0 / rate))
    framegen.late.store(1, std::memory_order_relaxed);
}

// Keeps 85% of the interval, takes off one generation and one swap for each slot but one, and
// returns the rest as a fraction, at least 0.35. For 33.3 ms, two slots, 3 ms generation and 1 ms
// swap: (28.3 - 4) / 33.3 = 0.73. With four slots and 8 ms per image the result is 0.13, raised to
// 0.35. Unknown inputs or fewer than two slots give 1.0, the whole frame.
double framegen_render_budget_of(double interval, double refresh_hz, double gen_estimate_s, double swap_s) {
  if (!(interval > 0) || !(refresh_hz > 0)) return 1.0;
  const int slots = framegen_slots(interval, refresh_hz);
  if (!(gen_estimate_s > 0) || slots < 2) return 1.0;
  const double cost = gen_estimate_s + swap_s;
  return std::min(1.0, std::max(0.35, (0.85 * interval - cost * (slots - 1)) / interval));
}

double framegen_render_budget() {
  const i32 flips = framegen.flip_vblanks.load(std::memory_order_relaxed);
  if (!framegen_enabled() || !gl_front_must_queue() || flips < 2) return 1.0;
  // VBlanks divided by their rate give the interval in seconds: 2 / 59.94 is about 33.4 ms.
  return framegen_render_budget_of(flips / vblank_rate(), framegen.refresh_hz.load(std::memory_order_relaxed),
                                   framegen.gen_estimate_s.load(std::memory_order_relaxed),
                                   framegen.swap_s.load(std::memory_order_relaxed));
}

framegen_backoff* framegen_render_backoff() {
  const i32 method = framegen_method_is_reprojection() ? 1 : 0;
  // A method change sets the back-off up again with that method's parameters at the next call, not
  // at the switch itself.
  if (s.backoff_method.load(std::memory_order_relaxed) != method) {
    if (method == 1)
      framegen_backoff_init(&s.backoff, 0.1, 1.0, 1.0);
    else
      framegen_backoff_init(&s.backoff, 0.5, 8.0, 2.0);
    // The release store follows the initialisation and pairs with the acquire load in
    // framegen_stats_json, so a reader that sees a method also sees an initialised back-off.
    s.backoff_method.store(method, std::memory_order_release);
  }
  return &s.backoff;
}

framegen_cost_estimator* framegen_render_estimator() {
  if (!s.estimator_ready) {
    framegen_track_init(&s.estimator, 2.0, 16.0);
    s.estimator_ready = true;
  }
  return &s.estimator;
}

framegen_ceiling* framegen_render_ceiling() {
  if (!s.ceiling_ready) {
    framegen_ceiling_init(&s.ceiling, 15, 2.0);
    s.ceiling_ready = true;
  }
  return &s.ceiling;
}

double framegen_trip(double now, const char* reason) {
  framegen_backoff* b = framegen_render_backoff();
  // Compares the text, not the pointer; a null reason counts as backed up.
  if (reason != nullptr && std::strcmp(reason, "guest late") == 0)
    framegen_stats.trips_late.fetch_add(1, std::memory_order_relaxed);
  else
    framegen_stats.trips_backed_up.fetch_add(1, std::memory_order_relaxed);
  framegen_backoff_note(b, now, reason);
  // Read after the trip is noted, so the caller gets the length as this trip left it.
  return b->backoff;
}

void framegen_take_cost_sample(double cpu_s, double gpu_s, double budget) {
  framegen_cost_estimator* e = framegen_render_estimator();
  // Set for each sample because the estimator outlives method changes.
  e->clamp_outliers = framegen_method_is_reprojection();
  // The slower side is the cost: 2 ms CPU and 3 ms GPU count as 3 ms. A missing GPU time, zero or
  // negative, leaves the CPU time.
  const double sample = std::max(cpu_s, gpu_s);
  framegen_cost_sample(e, sample, budget);
  framegen.gen_estimate_s.store(e->estimate, std::memory_order_relaxed);
  // The test keeps a negative value from the unsigned conversion, which would be undefined; 0.003
  // s is added as 3,000,000 ns.
  if (sample > 0) framegen_timing_add(static_cast<u64>(sample * 1e9));
  framegen_stats.gen_cpu_ms.store(cpu_s * 1000.0, std::memory_order_relaxed);
  framegen_stats.gen_gpu_ms.store(gpu_s > 0 ? gpu_s * 1000.0 : 0.0, std::memory_order_relaxed);
}

// Atomicity is per field, so a reader during the copy can see some fields of the new solve beside
// others of the last one.
void framegen_publish_solve(const framegen_solve_result* r) {
  framegen_solve_result& d = framegen_stats.solve;
  store(d.verdict, r->verdict);
  store(d.freeze_small_views, r->freeze_small_views);
  store(d.reason, r->reason);
  store(d.views, r->views);
  store(d.prims, r->prims);
  store(d.place_camera, r->place_camera);
  store(d.place_object, r->place_object);
  store(d.place_neighbour, r->place_neighbour);
  store(d.place_unchanged, r->place_unchanged);
  store(d.clamped, r->clamped);
  store(d.guessed, r->guessed);
  // Copies all view slots, not just the first r->views, so no entry from an earlier solve stays
  // behind.
  for (int k = 0; k < FRAMEGEN_MAX_VIEWS; ++k) {
    const framegen_view& v = r->view[k];
    framegen_view& w = d.view[k];
    store(w.key, v.key);
    store(w.vertices, v.vertices);
    store(w.pairs, v.pairs);
    store(w.inliers, v.inliers);
    store(w.ok, v.ok);
    store(w.failure, v.failure);
    for (int i = 0; i < 4; ++i) store(w.rect[i], v.rect[i]), store(w.rotation[i], v.rotation[i]);
    for (int i = 0; i < 3; ++i) store(w.translation[i], v.translation[i]);
  }
}

void framegen_set_noplan_why(const char* text) {
  // The two buffers alternate, so the text being written is never the one currently published. A
  // published text stays unchanged through the next call and is overwritten by the one after that.
  char* buf = s.noplan[s.noplan_next];
  s.noplan_next ^= 1;
  std::snprintf(buf, sizeof s.noplan[0], "%s", text != nullptr ? text : "");
  // The pointer is released only after the text is complete.
  framegen_stats.noplan_why.store(buf, std::memory_order_release);
}

int framegen_stats_json(char* buf, int size) {
  const framegen_stats_record& st = framegen_stats;
  const framegen_solve_result& r = st.solve;
  const auto ld = [](const auto& a) { return a.load(std::memory_order_relaxed); };
  const double now = static_cast<double>(gl_clock_ns()) * 1e-9;
  // The back-off counts as closed before its first initialisation.
  const bool backoff_ready = s.backoff_method.load(std::memory_order_acquire) >= 0;
  // Without an initialised back-off the opening time lies far in the past, so breaker_s prints 0.
  const double open_until = backoff_ready ? relaxed(s.backoff.open_until) : -1e30;
  const bool closed = !backoff_ready || now >= open_until;
  const i32 enabled = framegen_enabled();
  const u64 hold_until = ld(framegen.hold_until_ns), now_ns = gl_clock_ns();
  // Compared before subtracting because the values are unsigned: an expired hold would otherwise
  // wrap to a huge number.
  const double held_s = hold_until > now_ns ? static_cast<double>(hold_until - now_ns) * 1e-9 : 0.0;
  // The scalar part of view 0's rotation quaternion, printed below as an angle of 2 * acos(|w|) in
  // degrees; 0.9962 gives about 10. The absolute value is taken because q and -q are the same
  // rotation, and the cap at 1 keeps rounding from making acos return NaN.
  const double w = relaxed(r.view[0].rotation[0]);
  const double t0 = relaxed(r.view[0].translation[0]), t1 = relaxed(r.view[0].translation[1]),
               t2 = relaxed(r.view[0].translation[2]);
  const framegen_cost_estimator& e = s.estimator;
  // Until the estimator has been set up, its three counts print as 0; the ceiling likewise prints
  // 15, the value it is initialised with.
  const bool est = s.estimator_ready;
  const double real_ms = ld(st.real_cpu_s) * 1000.0;
  // The arguments must follow the format's order and types exactly, so a new key needs both edited
  // together. A negative size becomes 0, which writes nothing but still returns the full length.
  return std::snprintf(
      buf, static_cast<size_t>(std::max(size, 0)),
      "\"enabled\":%d,\"active\":%d,\"forced\":%d,\"generated\":%llu,\"real\":%llu,\"flips\":%llu,"
      "\"dups\":%llu,\"flushed\":%llu,\"not_planned\":%llu,\"last_n\":%d,\"slots\":%d,\"flip_vblanks\":%d,"
      "\"refresh_hz\":%.1f,\"real_ms\":%.3f,\"gen_ms\":%.3f,\"gen_cpu_ms\":%.3f,\"gen_gpu_ms\":%.3f,"
      "\"swap_ms\":%.3f,\"match_ms\":%.3f,\"prims\":%u,\"views\":%u,\"pairs\":%u,\"inliers\":%u,"
      "\"src_triangles\":%u,\"breaker_s\":%.2f,\"trips\":%u,\"last_trip\":\"%s\",\"held_s\":%.2f,"
      "\"last_hold\":\"%s\",\"swaps\":%llu,\"gen_samples\":%u,\"gen_cold\":%u,\"gen_probes\":%u,"
      "\"ignored_late\":%llu,\"ignored_bp\":%llu,\"real_cpu_ms\":%.3f,\"real_gpu_ms\":%.3f,\"ceiling\":%d,"
      "\"trips_late\":%u,\"trips_backed_up\":%u,\"trips_behind\":%u,\"place_camera\":%u,\"place_object\":%u,"
      "\"place_neighbour\":%u,\"place_unchanged\":%u,\"cam_angle_deg\":%.3f,\"cam_shift\":%.1f,"
      "\"clamped\":%u,\"guessed\":%u,\"verdict_ok\":%d,\"rejected\":%llu,\"reject_why\":\"%s\","
      "\"noplan_why\":\"%s\",\"rp_ms\":[%.3f,%.3f,%.3f],\"rp_zn\":%u,\"reprojected\":%llu,"
      "\"reproject_fallback\":%llu,\"reproject\":%d,\"np\":[%llu,%llu,%llu,%llu],\"end_ahead\":%llu,"
      "\"end_bp\":%llu,\"end_phase\":%llu",
      enabled, enabled && (gl_render_thread_on == 1) && closed ? 1 : 0, ld(framegen.forced),
      static_cast<unsigned long long>(ld(framegen.generated)), static_cast<unsigned long long>(ld(framegen.real)),
      static_cast<unsigned long long>(ld(st.flips)), static_cast<unsigned long long>(ld(st.dups)),
      static_cast<unsigned long long>(ld(st.flushed)), static_cast<unsigned long long>(ld(st.not_planned)),
      ld(st.last_n), ld(st.slots), ld(framegen.flip_vblanks), ld(framegen.refresh_hz), real_ms,
      ld(framegen.gen_estimate_s) * 1000.0, ld(st.gen_cpu_ms), ld(st.gen_gpu_ms), ld(framegen.swap_s) * 1000.0,
      ld(st.match_ms), relaxed(r.prims), relaxed(r.views), relaxed(r.view[0].pairs), relaxed(r.view[0].inliers),
      ld(st.src_triangles), closed ? 0.0 : open_until - now,
      backoff_ready ? static_cast<unsigned>(relaxed(s.backoff.trips)) : 0u,
      backoff_ready ? text_or_empty(relaxed(s.backoff.last_reason)) : "", held_s, text_or_empty(ld(st.last_hold)),
      static_cast<unsigned long long>(gl_present_swaps()), est ? static_cast<unsigned>(relaxed(e.samples)) : 0u,
      est ? static_cast<unsigned>(relaxed(e.skipped)) : 0u, est ? static_cast<unsigned>(relaxed(e.probes)) : 0u,
      static_cast<unsigned long long>(ld(st.ignored_late)), static_cast<unsigned long long>(ld(st.ignored_bp)),
      real_ms, ld(st.real_gpu_s) * 1000.0, s.ceiling_ready ? relaxed(s.ceiling.current) : 15, ld(st.trips_late),
      ld(st.trips_backed_up), ld(st.trips_behind), relaxed(r.place_camera), relaxed(r.place_object),
      relaxed(r.place_neighbour), relaxed(r.place_unchanged),
      2.0 * std::acos(std::min(std::fabs(w), 1.0)) * 57.29578, std::sqrt(t0 * t0 + t1 * t1 + t2 * t2),
      relaxed(r.clamped), relaxed(r.guessed), relaxed(r.verdict), static_cast<unsigned long long>(ld(st.rejected)),
      text_or_empty(relaxed(r.reason)), text_or_empty(ld(st.noplan_why)), 0.0, ld(st.rp_ms[0]), ld(st.rp_ms[1]),
      ld(st.rp_zn), static_cast<unsigned long long>(ld(st.reprojected)),
      static_cast<unsigned long long>(ld(st.reproject_fallback)), ld(framegen.reproject),
      static_cast<unsigned long long>(ld(st.np[0])), static_cast<unsigned long long>(ld(st.np[1])),
      static_cast<unsigned long long>(ld(st.np[2])), static_cast<unsigned long long>(ld(st.np[3])),
      static_cast<unsigned long long>(ld(st.end_ahead)), static_cast<unsigned long long>(ld(st.end_bp)),
      static_cast<unsigned long long>(ld(st.end_phase)));
}

int framegen_debug_reply(int id, char* out, int size) {
  char body[4096];
  // The body has no braces, so it can follow the id and ok keys directly. If formatting fails, the
  // reply for id 7 is {"id":7,"ok":true,"enabled":0}.
  const int n = framegen_stats_json(body, sizeof body);
  return std::snprintf(out, static_cast<size_t>(std::max(size, 0)), "{\"id\":%d,\"ok\":true,%s}", id,
                       n > 0 ? body : "\"enabled\":0");
}
