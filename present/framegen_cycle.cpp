/*
 * Decides, from measurements passed in, whether and how a guest flip gets in-between images. None
 * of the functions keeps state of its own; what lasts between flips lives in the structures the
 * caller hands over. Matching solves the motion between two capture lists, picks the one to redraw
 * and runs a trial frame, so it can still turn down a solution that the solver accepted.
 */
#include "present/framegen_cycle.h"

#include <cmath>
#include <cstdio>

#include "present/framegen_motion.h"

int framegen_pair_usable(const framegen_slot_shape* older, const framegen_slot_shape* newer, int newer_elsewhere,
                         char* why, int size) {
  const char* text = "";
  char sized[96];
  bool usable = false;
  // Validity is tested first, so sizes are compared only between two valid slots.
  if (!older->valid) {
    text = "older list invalid";
  } else if (!newer->valid) {
    text = "newer list invalid";
  } else if (newer_elsewhere) {
    text = "newer list is another buffer";
  } else if (older->width != newer->width || older->height != newer->height) {
    std::snprintf(sized, sizeof sized, "display size changed %dx%d@%d,%d -> %dx%d@%d,%d", older->width,
                  older->height, older->x, older->y, newer->width, newer->height, newer->x, newer->y);
    text = sized;
  } else if (older->wide_width != newer->wide_width) {
    text = "wide width changed";
  } else if (newer->scale < 1 || older->scale < 1) {
    text = "no scale";
  } else {
    usable = true;
  }
  if (why != nullptr && size > 0) std::snprintf(why, static_cast<size_t>(size), "%s", text);
  return usable ? 1 : 0;
}

int framegen_plan_images(const framegen_plan_inputs* in, const framegen_backoff* backoff,
                         framegen_cost_estimator* estimator, framegen_ceiling* ceiling, double* estimate, int* np) {
  *np = -1;
  const int slots = framegen_slots(in->interval, in->refresh_hz);
  // A forced plan fills all slots but one: 4 slots give 3 images, and fewer than 3 slots still
  // give 1. It returns before *estimate is written.
  if (in->forced) return slots < 3 ? 1 : slots - 1;
  int n = 0;
  const bool closed = backoff == nullptr || framegen_backoff_closed(backoff, in->now);
  if (in->now >= in->hold_until && !in->behind && closed) {
    // What remains of 85% of the interval: at 33.3 ms, with a real cost of 10 ms and a swap of 1
    // ms, about 17.3 ms.
    const double budget = 0.85 * in->interval - in->real_cost - in->swap_s;
    const double e = framegen_cost_gate(estimator, in->now, budget);
    *estimate = e;
    n = framegen_plan_count(in->interval, framegen_output_rate(in->interval, in->refresh_hz), in->real_cost,
                            e > 0 ? e + in->swap_s : 0.0, 0.85, framegen_ceiling_raise(ceiling, in->now));
  }
  if (n == 0)
    *np = !closed ? FRAMEGEN_NP_BACKOFF : in->behind ? FRAMEGEN_NP_BEHIND
          : in->now < in->hold_until ? FRAMEGEN_NP_HELD : FRAMEGEN_NP_ROOM;
  return n;
}

framegen_flip_outcome framegen_flip_checks(const framegen_flip_inputs* in) {
  framegen_flip_outcome out{};
  const bool recent = in->last_generated >= 0 && in->now - in->last_generated < 0.5;
  int t = 0;
  if (in->late) {
    // Lateness trips only within half a second of a generated image, and not when reprojecting if
    // that image took under 3 ms of CPU time.
    if (recent && !(in->reproject && in->last_gen_cpu_s < 0.003))
      out.trips[t++] = "guest late";
    else
      out.ignored_late = 1;
  }
  const double rate = in->vblank_hz > 1 ? in->vblank_hz : 59.94;
  // A quarter of the flip's duration: 2 VBlanks at 60 Hz allow 8.3 ms of growth. Smaller growth is
  // only noted as ignored.
  const double limit = in->flip_vblanks * 0.25 / rate;
  if (in->wait_growth_s > limit) {
    if (recent)
      out.trips[t++] = "queue backed up";
    else
      out.ignored_bp = 1;
  } else if (in->wait_growth_s > 0) {
    out.ignored_bp = 1;
  }
  return out;
}

// Widens the views of a wide frame that span the whole display width.
static void widen_views(framegen_solve_result* r, i32 width, float margin) {
  if (!(margin > 0)) return;
  for (u32 k = 0; k < r->views && k < FRAMEGEN_MAX_VIEWS; ++k) {
    float* rect = r->view[k].rect;
    if (rect[0] <= 0 && rect[2] >= static_cast<float>(width - 1)) {
      rect[0] -= margin;
      rect[2] += margin;
    }
  }
}

// The view with the most vertices moves towards the viewer.
static bool main_view_advances(const framegen_solve_result& r) {
  u32 best = 0;
  for (u32 k = 1; k < r.views && k < FRAMEGEN_MAX_VIEWS; ++k)
    if (r.view[k].vertices > r.view[best].vertices) best = k;
  return r.views > 0 && r.view[best].translation[2] > 0;
}

int framegen_match_lists(const framegen_capture_list* older, const framegen_capture_list* newer, int reproject,
                         int n, i32 width, float wide_margin, framegen_solve_result* result,
                         framegen_vertex_placement* placement, float* xs, float* ys, int* redraw_older) {
  framegen_solve_params p;
  framegen_solver_defaults(&p);
  const framegen_capture_list* redrawn = newer;
  *redraw_older = 0;
  if (reproject) {
    p.min_inlier_share = 0.3f;
    p.allow_partial = 1;
    p.freeze_small_views = 1;
    // This attempt places the older list's vertices. Unless it succeeds with the main view
    // advancing, the solve runs again with the lists swapped and reuses result and placement for
    // the newer list.
    frame_gen_solve_camera(older, newer, &p, result, placement);
  } else if (frame_gen_solve_camera(newer, older, &p, result, placement) && main_view_advances(*result)) {
    redrawn = older;
    *redraw_older = 1;
  } else {
    frame_gen_solve_camera(older, newer, &p, result, placement);
  }
  widen_views(result, width, wide_margin);
  if (result->verdict) {
    // With n = 3 the trial runs at 0.25. It refreshes result->clamped, the number of vertices held
    // at the near limit, which the next test reads.
    framegen_build_frame(redrawn, result, placement, 1.0 / (n + 1), xs, ys, nullptr);
    if (result->clamped > 0) {
      result->verdict = 0;
      result->reason = "camera passes through geometry";
    }
  }
  return result->verdict;
}

double framegen_cost_average(double old, double sample) { return old > 0 ? sample * 0.1 + old * 0.9 : sample; }
