/*
 * Turns display calls into the state that paces in-between frames, with no GPU work of its own. A
 * display rectangle is compared with the last flip; a new origin ends the pending plan and
 * measures how many calls the old picture lasted, which then scales the backpressure limit.
 * Matching lists and a positive frame count are the conditions for a new plan, whose schedule
 * fg_plan_start writes into the same fg_planner. Refusals leave a reason text or a counter.
 */
#include "gl/framegen/gl_framegen_planner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

void fg_planner_init(fg_planner* p) {
  *p = fg_planner{};
  // Zero would be a valid index into buffers, so none is -1.
  p->current_buffer = -1;
  p->flip_vblanks = 1;
  p->noplan_why = "";
  p->reject_why = "";
}

fg_rect fg_display_rect(i32 kind, const u32* args, i32 wide_width, i32 margin) {
  fg_rect r{static_cast<i32>(args[0]), static_cast<i32>(args[1]), 0, 0};
  if (kind == 31) {
    r.w = static_cast<i32>(args[2]);
    r.h = static_cast<i32>(args[3]);
  } else {
    // Without a width in args, the margins are taken off the wide width: 426 with margins of 53
    // gives 320.
    r.w = wide_width - 2 * margin;
    if (r.w < 1) r.w = 320;
    r.h = static_cast<i32>(args[2]);
  }
  return r;
}

i32 fg_note_buffer(fg_planner* p, fg_rect r) {
  for (i32 i = 0; i < p->buffer_count; ++i) {
    const fg_rect& b = p->buffers[i];
    if (b.x == r.x && b.y == r.y && b.w == r.w && b.h == r.h) return i;
  }
  // A known origin with a new size is updated in place, so its index stays valid.
  for (i32 i = 0; i < p->buffer_count; ++i)
    if (p->buffers[i].x == r.x && p->buffers[i].y == r.y) {
      p->buffers[i] = r;
      return i;
    }
  if (p->buffer_count == 4) {
    // Dropping the oldest entry shifts every index down by one, so current_buffer is invalidated
    // too.
    std::memmove(p->buffers, p->buffers + 1, 3 * sizeof(fg_rect));
    p->buffer_count = 3;
    p->current_buffer = -1;
  }
  p->buffers[p->buffer_count] = r;
  return p->buffer_count++;
}

int fg_take_history_reset(fg_planner* p) {
  if (!p->history_reset) return 0;
  p->history_reset = 0;
  // The next rectangle then counts as a flip whatever its origin, with flip_vblanks 1.
  p->last_flip_valid = 0;
  p->last_flip_x = p->last_flip_y = 0;
  p->since_flip = 0;
  return 1;
}

fg_flip_result fg_detect_flip(fg_planner* p, fg_rect r) {
  p->since_flip += 1;
  // Only the origin decides; a changed size at the same origin is still a repeat.
  if (p->last_flip_valid && r.x == p->last_flip_x && r.y == p->last_flip_y) {
    p->dups += 1;
    return {p->plan_pending ? FG_SAME_SKIPPED : FG_SAME_BUFFER, 0};
  }
  fg_flip_result out{FG_FLIP, 0};
  if (p->plan_pending) {
    // Counted only when in-between frames were left; flush_pending is set either way.
    if (p->next <= p->planned) p->flushed += 1;
    out.flush_pending = 1;
    p->plan_pending = 0;
  }
  p->flips += 1;
  // The count includes this call: a flip, one repeat, then a flip gives 2. Long pauses are capped
  // at 4.
  p->flip_vblanks = p->last_flip_valid ? std::min(p->since_flip, 4) : 1;
  p->since_flip = 0;
  p->last_flip_valid = 1;
  p->last_flip_x = r.x;
  p->last_flip_y = r.y;
  return out;
}

int fg_backpressure(fg_planner* p, double waited_s, double rate, bool generation_active) {
  // A quarter of the flip interval: 2 vblanks at rate 60 allow about 8.3 ms.
  const double limit = p->flip_vblanks * 0.25 / rate;
  if (waited_s > limit) {
    if (generation_active) return 1;
    p->ignored_bp += 1;
  } else if (waited_s > 0) {
    p->ignored_bp += 1;
  }
  return 0;
}

int fg_newer_present(u8 newer_valid, i32 newer_x, i32 newer_y, fg_rect r, i32 kind, const u32* args,
                     fg_present_words* out, char* why, int why_size) {
  why[0] = '\0';
  if (newer_valid && (newer_x != r.x || newer_y != r.y)) {
    std::snprintf(why, why_size, "newer list is another buffer");
    return 0;
  }
  const bool wide = kind == 32;
  out->wide = wide ? 1 : 0;
  out->words[0] = static_cast<i32>(wide ? args[3] : args[4]);
  out->words[1] = wide ? 0 : static_cast<i32>(args[5]);
  return 1;
}

int fg_lists_match(const fg_capture_info& older, const fg_capture_info& newer, char* why,
                   int why_size) {
  why[0] = '\0';
  if (!older.valid) {
    std::snprintf(why, why_size, "older list invalid");
    return 0;
  }
  if (!newer.valid) {
    std::snprintf(why, why_size, "newer list invalid");
    return 0;
  }
  if (older.w != newer.w || older.h != newer.h) {
    std::snprintf(why, why_size, "display size changed %dx%d@%d,%d -> %dx%d@%d,%d", older.w,
                  older.h, older.x, older.y, newer.w, newer.h, newer.x, newer.y);
    if (older.w != newer.w) return 0;
  } else if (older.wide_width != newer.wide_width) {
    std::snprintf(why, why_size, "wide width changed");
  } else if (newer.scale < 1) {
    std::snprintf(why, why_size, "no scale");
  }
  return older.h == newer.h && older.wide_width == newer.wide_width && newer.scale >= 1 ? 1 : 0;
}

i32 fg_plan_count(fg_planner* p, const fg_count_inputs& in) {
  i32 n = 0;
  // Stays the reason when decide returns no frames or is null.
  fg_no_plan why = FG_NP_BUDGET;
  if (in.forced) {
    // Forcing skips every check below: 4 slots give 3 frames, fewer than 3 still give 1.
    n = in.slots < 3 ? 1 : in.slots - 1;
  } else if (!in.hold_passed) {
    why = FG_NP_HELD;
  } else if (in.stale) {
    why = FG_NP_STALE;
  } else if (!in.backoff_ready) {
    why = FG_NP_BACKOFF;
  } else if (in.decide != nullptr) {
    n = in.decide(in.period_s, in.refresh_for_p, in.real_cost_s, in.gen_cost_s, 0.85, in.ceiling);
  }
  if (n <= 0) {
    n = 0;
    p->not_planned += 1;
    p->np[why] += 1;
  }
  p->last_n = n;
  return n;
}

void fg_plan_start(fg_planner* p, i32 n, u64 t_ns, u64 period_ns, u64 interval_ns,
                   u64 producer_waits) {
  p->planned = n;
  p->next = 1;
  p->base_ns = t_ns;
  p->period_ns = period_ns;
  p->interval_ns = interval_ns;
  // A due time within one interval from now is kept, so cadence carries over between plans;
  // otherwise the first frame is due at once.
  if (p->next_due_ns < t_ns || p->next_due_ns > t_ns + interval_ns) p->next_due_ns = t_ns;
  p->plan_pending = 1;
  p->producer_waits_at_plan = producer_waits;
}

i32 fg_wide_view_extents(framegen_solve_result* result, i32 display_w, i32 margin) {
  if (result == nullptr || margin <= 0 || display_w < 1) return 0;
  const float m = static_cast<float>(margin), right = static_cast<float>(display_w - 1);
  i32 changed = 0;
  for (u32 k = 0; k < result->views && k < FRAMEGEN_MAX_VIEWS; ++k) {
    float* r = result->view[k].rect;
    // Both edges are tested before either moves. With width 320 and margin 53, a view of 0 to 319
    // becomes -53 to 372, while an inset view keeps its rectangle.
    const bool to_right = r[2] >= right, to_left = r[0] <= 0.0f;
    if (to_right) r[2] += m;
    if (to_left) r[0] -= m;
    changed += to_right || to_left ? 1 : 0;
  }
  return changed;
}
