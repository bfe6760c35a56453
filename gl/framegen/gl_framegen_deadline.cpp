#include "gl/framegen/gl_framegen_deadline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gl/gl_api.h"
#include "gl/draw/gl_batch_flush.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/framegen/gl_framegen_generate.h"
#include "gl/present/gl_output.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/gl_renderer.h"
#include "gl/thread/gl_ring_executor.h"
#include "gl/surfaces/gl_targets.h"
#include "platform/host_gl.h"
#include "gl/framegen/framegen_control.h"
#include "present/framegen_pacing.h"
#include "gl/present/present_finish.h"

fg_deadline_counters gl_deadline_counters;

namespace {

constexpr u64 k_active_window_ns = 500000000ull;  // "generation active": a frame within 0.5 s

u64 end_plan(fg_planner* plan, const fg_deadline_services& s) {
  if (s.flush_pending != nullptr) s.flush_pending(plan);
  plan->plan_pending = 0;
  return 0;
}

}  // namespace

u64 fg_deadline_step(fg_planner* plan, fg_deadline_counters* c, const fg_deadline_services& s,
                     u64 now_ns) {
  if (!plan->plan_pending) return 0;
  if (s.enabled != nullptr && !s.enabled()) {
    // Switched off mid-plan: what is left is not shown, the real frame is.
    if (plan->next <= plan->planned) c->flushed += 1;
    return end_plan(plan, s);
  }
  const u64 w = s.producer_waits();
  const u64 f = s.frames_in_flight();
  const bool waits_unchanged = w == plan->producer_waits_at_plan;
  const bool go_on = (s.forced != nullptr && s.forced()) || (f < 1 && waits_unchanged);
  if (go_on) {
    if (now_ns < plan->next_due_ns) return plan->next_due_ns;
    if (plan->next > plan->planned) return end_plan(plan, s);
    const u64 elapsed = now_ns > plan->base_ns ? now_ns - plan->base_ns : 0;
    const double x = framegen_phase(elapsed, plan->interval_ns, plan->period_ns);
    if (x == 0.0) {
      // The frame would land on (or past) the next guest frame.
      c->flushed += 1;
      c->end_phase += 1;
      return end_plan(plan, s);
    }
    if (s.frame_pause != nullptr) s.frame_pause();
    const int presented = s.draw_generated != nullptr ? s.draw_generated(plan, x) : 0;
    if (presented) {
      c->generated += 1;
      c->last_generated_ns = now_ns;
      c->any_generated = 1;
    }
    if (s.frame_resume != nullptr) s.frame_resume();
    plan->next += 1;
    plan->next_due_ns = framegen_next_deadline(plan->next_due_ns, now_ns, plan->interval_ns);
    return plan->next_due_ns;
  }
  // Guest work arrived: the remaining in-between frames are pointless.
  const bool recent = c->any_generated && now_ns >= c->last_generated_ns &&
                      now_ns - c->last_generated_ns < k_active_window_ns;
  if (waits_unchanged && f >= 2 && recent) {
    c->trips_behind += 1;
    if (s.ceiling_lower != nullptr) s.ceiling_lower(plan->planned, now_ns);
  }
  const bool unshown = plan->next <= plan->planned;
  if (unshown) {
    if (waits_unchanged) c->end_ahead += 1;
    else c->end_bp += 1;
  }
  plan->producer_waits_at_plan = w;
  if (unshown) c->flushed += 1;
  return end_plan(plan, s);
}

// ---- the render thread's side ----

namespace {

i32 s_older = -1, s_newer = -1;
double s_budget = 0.0;  // the plan's share for generated frames (seconds)

// What the plan keeps for its in-between frames: the display-frame record
// of the real frame (its overlays go on every in-between frame), which
// list the solve moves, and the solve with its placements.
struct plan_copy {
  std::vector<u8> record;
  i32 kind = 0;
  bool source_older = false;
  bool has_views = false;
  framegen_solve_result solve{};
  std::vector<framegen_vertex_placement> placement;
};
plan_copy s_plan;
double s_last_gen_cpu_s = 0.0;  // CPU time of the last generated frame
u64 s_waited_ns = 0;            // the ring's producer waits at the last flip

// The generation timer: GPU time queries of generated frames, at most 4
// outstanding so that collecting them never waits, each with the CPU time
// of its frame (negative: the frame was not presented). Decided once per
// context.
struct generation_timer {
  const void* context = nullptr;
  bool on = false;
  u32 queries[4] = {};
  double cpu_s[4] = {};
  u32 begun = 0, collected = 0;
};
generation_timer s_timer;

bool timer_ready() {
  if (s_timer.context != gl_rs.context) {
    s_timer = generation_timer{};
    s_timer.context = gl_rs.context;
    s_timer.on = gl_rs.context != nullptr && glGenQueries != nullptr && glBeginQuery != nullptr &&
                 glEndQuery != nullptr && glGetQueryObjectui64v != nullptr && glGetQueryObjectiv != nullptr;
    if (s_timer.on) glGenQueries(4, s_timer.queries);
  }
  return s_timer.on && s_timer.begun - s_timer.collected < 4;
}

// The finished queries in order, each frame's larger of GPU and CPU time
// fed to the generation-cost estimate against the budget.
void collect_generation_times(double budget) {
  if (!s_timer.on || s_timer.context != gl_rs.context) return;
  while (s_timer.collected < s_timer.begun) {
    const u32 k = s_timer.collected % 4;
    GLint available = 0;
    glGetQueryObjectiv(s_timer.queries[k], GL_QUERY_RESULT_AVAILABLE, &available);
    if (available == 0) break;
    GLuint64 ns = 0;
    glGetQueryObjectui64v(s_timer.queries[k], GL_QUERY_RESULT, &ns);
    if (s_timer.cpu_s[k] >= 0.0) framegen_take_cost_sample(s_timer.cpu_s[k], static_cast<double>(ns) / 1e9, budget);
    ++s_timer.collected;
  }
}

u64 swap_wait_total() { return gl_exec_svc.swap_wait_ns != nullptr ? gl_exec_svc.swap_wait_ns() : 0; }

u64 ring_waits() { return render_ring_producer_waits(); }
u64 ring_in_flight() { return render_ring_frames_in_flight(); }
bool forced_on() { return framegen.forced.load(std::memory_order_relaxed) != 0; }

// The in-between frame at fraction x of the plan's period, with the real
// frame's overlays.
int draw_generated(const fg_planner*, double x) {
  i32 args[8] = {};
  const bool attached = !s_plan.record.empty() &&
                        gl_display_frame_attach(s_plan.kind, s_plan.record.data(),
                                                static_cast<u32>(s_plan.record.size()), args) != 0;
  gl_generated_frame f{};
  f.older = s_older;
  f.newer = s_newer;
  f.source_older = s_plan.source_older;
  f.fraction = x;
  f.solve = s_plan.has_views ? &s_plan.solve : nullptr;
  f.placement = s_plan.has_views ? s_plan.placement.data() : nullptr;
  f.reproject = framegen_method_is_reprojection() != 0;
  if (s_newer >= 0 && s_newer < 4) {
    const gl_capture_slot& n = gl_capture.slots[s_newer];
    f.linear = n.present_words[0] != 0;
    f.fit_43 = !n.wide_present && n.present_words[1] != 0;
  }
  const bool timed = timer_ready();
  const u32 k = s_timer.begun % 4;
  if (timed) glBeginQuery(GL_TIME_ELAPSED, s_timer.queries[k]);
  const u64 start = host_now_ns(), swap_start = swap_wait_total(), shots_start = present_shots_busy_ns();
  const int presented = gl_framegen_draw_generated(f);
  // The frame's cost is its drawing: the swap's wait is the display's, and
  // a present shot's reading and writing are the shot's.
  const u64 took = host_now_ns() - start, swapped = swap_wait_total() - swap_start;
  const u64 shot = present_shots_busy_ns() - shots_start, other = swapped + shot;
  const double cpu = static_cast<double>(took > other ? took - other : 0) / 1e9;
  // A shot's read-back lies inside the frame's timer query as well: such a
  // frame gives its CPU time alone.
  const bool query_sample = timed && shot == 0;
  if (timed) {
    glEndQuery(GL_TIME_ELAPSED);
    s_timer.cpu_s[k] = presented && query_sample ? cpu : -1.0;
    ++s_timer.begun;
  }
  if (attached) gl_display_frame_detach();
  if (!presented) return 0;
  framegen.generated.fetch_add(1, std::memory_order_relaxed);
  s_last_gen_cpu_s = cpu;
  if (!query_sample) framegen_take_cost_sample(cpu, 0.0, s_budget);
  return 1;
}

void flush_pending(fg_planner* plan) {
  plan->plan_pending = 0;
  gl_flush_pending_present();
}

void ceiling_lower(i32 n, u64 now_ns) {
  framegen_ceiling_lower(framegen_render_ceiling(), n, static_cast<double>(now_ns) / 1e9);
}

bool generation_on() { return gl_exec_framegen_on() != 0; }

const fg_deadline_services k_services = {ring_waits,     ring_in_flight, forced_on,
                                         gl_exec_frame_pause, gl_exec_frame_resume,
                                         draw_generated, flush_pending,  ceiling_lower,
                                         generation_on};

// The refusals a display frame may bring before planning: a late guest
// frame reported by the main thread's cadence check, a hold after a
// resolution step, a backed-up queue, and falling behind while generating
// (the frame then counts as stale). Returns whether it counts as stale.
bool note_refusals(bool stale, double rate) {
  fg_planner& p = gl_exec_planner;
  fg_deadline_counters& c = gl_deadline_counters;
  const u64 now = host_now_ns();
  const double now_s = static_cast<double>(now) / 1e9;
  const bool active = c.any_generated && now >= c.last_generated_ns && now - c.last_generated_ns < k_active_window_ns;
  if (framegen.late.exchange(0, std::memory_order_relaxed) != 0) {
    // A cheap reprojection is not what made the guest late.
    if (!active || (framegen_method_is_reprojection() && s_last_gen_cpu_s < 0.003))
      p.ignored_late += 1;
    else
      framegen_trip(now_s, "guest late");
  }
  if (const char* hold = framegen.hold_reason.exchange(nullptr)) framegen_stats.last_hold.store(hold);
  render_thread_stats st{};
  render_thread_stats_snapshot(&st);
  const u64 waited = st.backpressure_ns + st.ring_full_ns;
  const double q = waited > s_waited_ns ? static_cast<double>(waited - s_waited_ns) / 1e9 : 0.0;
  s_waited_ns = waited;
  if (fg_backpressure(&p, q, rate, active)) framegen_trip(now_s, "queue backed up");
  if (active && stale) {
    c.trips_behind += 1;
    framegen_ceiling_lower(framegen_render_ceiling(), p.last_n, now_s);
  }
  return stale;
}

// Matching the two captured frames: the camera solve from the newer to the
// older list moves the older one when it finds views, else the solve from
// the older to the newer list moves the newer one (with the reprojection
// method only the latter). Without views a plan goes on only when forced.
// Every real frame's displayed area is kept as a snapshot for the
// reprojection first.
bool match_lists(const gl_capture_slot& older, const gl_capture_slot& newer, bool forced) {
  const u64 start = host_now_ns();
  const bool reproject = framegen_method_is_reprojection() != 0;
  if (reproject) {
    if (gl_framegen_snapshot_of(s_older) == nullptr) gl_framegen_snapshot_take(s_older);
    gl_framegen_snapshot_take(s_newer);
  }
  framegen_solve_params params{};
  framegen_solver_defaults(&params);
  const u32 most = std::max(older.list.count, newer.list.count);
  s_plan.placement.assign(3ull * most + 3, framegen_vertex_placement{});
  s_plan.solve = framegen_solve_result{};
  s_plan.source_older = false;
  bool views = false;
  if (!reproject) {
    frame_gen_solve_camera(&newer.list, &older.list, &params, &s_plan.solve, s_plan.placement.data());
    views = s_plan.solve.verdict == 1 && s_plan.solve.views > 0;
    s_plan.source_older = views;
  }
  if (!views) {
    s_plan.solve = framegen_solve_result{};
    frame_gen_solve_camera(&older.list, &newer.list, &params, &s_plan.solve, s_plan.placement.data());
    views = s_plan.solve.verdict == 1 && s_plan.solve.views > 0;
  }
  s_plan.has_views = views;
  const gl_capture_slot& source = s_plan.source_older ? older : newer;
  if (views && source.wide_present) fg_wide_view_extents(&s_plan.solve, source.display_w, source.wide_margin);
  framegen_publish_solve(&s_plan.solve);
  framegen_stats.match_ms.store(static_cast<double>(host_now_ns() - start) / 1e6, std::memory_order_relaxed);
  if (views || forced) return true;
  framegen_stats.rejected.fetch_add(1, std::memory_order_relaxed);
  return false;
}

// The planner's and the deadline work's counters into the statistics.
void publish_counters() {
  const fg_planner& p = gl_exec_planner;
  const fg_deadline_counters& c = gl_deadline_counters;
  const auto put = [](std::atomic<u64>& to, u64 v) { to.store(v, std::memory_order_relaxed); };
  put(framegen_stats.flips, p.flips);
  put(framegen_stats.dups, p.dups);
  put(framegen_stats.flushed, p.flushed + c.flushed);
  put(framegen_stats.not_planned, p.not_planned);
  put(framegen_stats.ignored_late, p.ignored_late);
  put(framegen_stats.ignored_bp, p.ignored_bp);
  put(framegen_stats.end_ahead, c.end_ahead);
  put(framegen_stats.end_bp, c.end_bp);
  put(framegen_stats.end_phase, c.end_phase);
  for (int i = 0; i < 4; ++i) put(framegen_stats.np[i], p.np[i]);
  framegen_stats.trips_behind.store(static_cast<u32>(c.trips_behind), std::memory_order_relaxed);
  framegen_stats.last_n.store(p.last_n, std::memory_order_relaxed);
  framegen.flip_vblanks.store(p.flip_vblanks, std::memory_order_relaxed);
  framegen_stats.slots.store(p.slots, std::memory_order_relaxed);
  // The real-frame estimates the planner weighs against the period.
  render_cost_figures cost{};
  render_cost_snapshot(&cost);
  framegen_stats.real_cpu_s.store(cost.cpu_avg_s, std::memory_order_relaxed);
  framegen_stats.real_gpu_s.store(cost.gpu_avg_s, std::memory_order_relaxed);
}

}  // namespace

u64 present_deadline_callback(u64, u64 now_ns) {
  const u64 next = fg_deadline_step(&gl_exec_planner, &gl_deadline_counters, k_services, now_ns);
  publish_counters();
  return next;
}

void gl_framegen_timer_release() {
  if (s_timer.on && s_timer.context == gl_rs.context && gl_rs.context != nullptr && glDeleteQueries != nullptr)
    glDeleteQueries(4, s_timer.queries);
  s_timer = generation_timer{};
}

void gl_framegen_note_closed_slot(i32 slot) {
  s_older = s_newer;
  s_newer = slot;
}

int gl_framegen_plan_display_frame(i32 kind, const u8* payload, u32 length, bool stale,
                                   int (*present)(i32, const u8*, u32)) {
  fg_planner& p = gl_exec_planner;
  publish_counters();
  if (present == nullptr || s_older < 0 || s_newer < 0 || s_older == s_newer) return 0;
  const gl_capture_slot& o = gl_capture.slots[s_older];
  gl_capture_slot& n = gl_capture.slots[s_newer];
  if (payload == nullptr || length < GL_DISPLAY_FRAME_HEADER) return 0;
  u32 args[8];
  std::memcpy(args, payload + 11 * 4, sizeof args);
  const fg_rect r = fg_display_rect(kind, args, gl_wide_width_in_use(), gl_wide_margin_in_use());
  char why[128];
  // The newer frame's present decides how its in-between frames are shown;
  // a present of another buffer than the newer frame's has none.
  fg_present_words words{};
  if (!fg_newer_present(n.valid, n.display_x, n.display_y, r, kind, args, &words, why, sizeof why)) {
    framegen_set_noplan_why(why);
    return 0;
  }
  n.wide_present = words.wide;
  n.present_words[0] = words.words[0];
  n.present_words[1] = words.words[1];
  const fg_capture_info older{o.valid, o.display_x, o.display_y, o.display_w, o.display_h, o.wide_width,
                              o.effective_scale};
  const fg_capture_info newer{n.valid, n.display_x, n.display_y, n.display_w, n.display_h, n.wide_width,
                              n.effective_scale};
  const int match = fg_lists_match(older, newer, why, sizeof why);
  framegen_set_noplan_why(why);
  if (!match) return 0;
  const double vblank = framegen.vblank_hz.load(std::memory_order_relaxed);
  const double rate = vblank > 1 ? vblank : 59.94;
  stale = note_refusals(stale, rate);
  const double refresh = framegen.refresh_hz.load(std::memory_order_relaxed);
  const double period = p.flip_vblanks / rate;
  const double swap = framegen.swap_s.load(std::memory_order_relaxed);
  const u64 t = host_now_ns();
  const double now_s = static_cast<double>(t) / 1e9;
  render_cost_figures cost{};
  render_cost_snapshot(&cost);
  framegen_cost_estimator* est = framegen_render_estimator();
  fg_count_inputs in{};
  in.forced = forced_on();
  in.slots = framegen_slots(period, refresh);
  in.hold_passed = t >= framegen.hold_until_ns.load(std::memory_order_relaxed);
  in.stale = stale;
  in.backoff_ready = framegen_backoff_closed(framegen_render_backoff(), now_s) != 0;
  in.period_s = period;
  in.refresh_for_p = framegen_output_rate(period, refresh);
  in.real_cost_s = p.flip_vblanks * cost.cpu_avg_s + swap;
  in.gen_cost_s = est->estimate > 0 ? est->estimate + swap : 0.0;
  in.ceiling = framegen_ceiling_raise(framegen_render_ceiling(), now_s);
  in.decide = framegen_plan_count;
  p.slots = in.slots;
  s_budget = 0.85 * period - in.real_cost_s - swap;
  collect_generation_times(s_budget);
  const i32 count = fg_plan_count(&p, in);
  if (count <= 0) return 0;
  if (!match_lists(o, n, in.forced)) return 0;
  // The plan keeps the record for the overlays of its in-between frames.
  s_plan.record.assign(payload, payload + length);
  s_plan.kind = kind;
  // The real frame is held back while the in-between frames, which lie
  // before it, are shown; the end of the plan presents it.
  gl_present_hold_begin(s_older, s_newer);
  present(kind, payload, length);
  gl_present_hold_end();
  const u64 period_ns = static_cast<u64>(std::llround(period * 1e9));
  const u64 interval_ns =
      static_cast<u64>(std::llround(framegen_spacing(period, refresh, count) * 1e9));
  fg_plan_start(&p, count, t, period_ns, interval_ns, render_ring_producer_waits());
  render_thread_request_deadline(present_deadline_callback(0, host_now_ns()));
  return 1;
}
