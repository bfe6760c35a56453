/*
 * Turns frame timings into a schedule: the refreshes a guest interval covers give an output rate,
 * rate and measured cost give a number of images, and deadlines and phases place them. The cost
 * estimator links two calls: framegen_cost_gate hands out the estimate, or 0 to grant a probe, and
 * the next accepted framegen_cost_sample closes that probe. State lives in the caller's records;
 * back-off, estimator and ceiling need their init call before any other.
 */
#include "present/framegen_pacing.h"

#include <algorithm>
#include <cmath>

int framegen_slots(double interval, double refresh_hz) {
  if (!(interval > 0) || !(refresh_hz > 0)) return 0;
  const double frames = interval * refresh_hz;
  // At 60 Hz a 1/30 s interval spans 2 refreshes and gives 2; 2.02 refreshes also give 2, since 2
  // / 2.02 = 0.990, so slight jitter does not add a slot.
  for (int k = 1; k <= 63; ++k)
    if (!(k / frames < 0.985)) return k;
  return 64;
}

double framegen_output_rate(double interval, double refresh_hz) {
  if (!(interval > 0) || !(refresh_hz > 0)) return refresh_hz;
  return framegen_slots(interval, refresh_hz) / interval;
}

int framegen_plan_count(double interval, double rate, double real_cost, double gen_cost, double share,
                        int ceiling) {
  if (rate <= 0 || interval <= 0 || ceiling <= 0) return 0;
  const double k = std::floor(rate * interval + 0.5);
  if (!(k > 1)) return 0;
  const double cap = std::min(k - 1, static_cast<double>(ceiling));
  const double budget = share * interval;
  const double spare = budget - std::max(real_cost, 0.0);
  if (!(spare > 0)) return 0;
  // A cost of 0, as framegen_cost_gate returns for a probe, yields one image when at least a third
  // of the budget is spare. With a known cost, 20 ms spare at 6 ms each gives 3.
  if (!(gen_cost > 0)) return spare >= budget / 3 ? 1 : 0;
  const double m = std::trunc(spare / gen_cost);
  if (m >= cap) return static_cast<int>(cap);
  if (!(m > 0)) return 0;
  return static_cast<int>(m);
}

double framegen_spacing(double interval, double refresh_hz, int n) {
  if (refresh_hz > 0) return 1.0 / refresh_hz;
  if (interval > 0 && n > 0) return interval / (n + 1);
  return std::max(interval, 0.0);
}

u64 framegen_next_deadline(u64 previous, u64 now, u64 spacing) {
  // The order test keeps the unsigned subtraction from wrapping. With spacing 10 and previous 100,
  // now 104 gives 110, while now 105 gives 115.
  if (previous != 0 && previous <= now && now - previous < spacing / 2) return previous + spacing;
  return now + spacing;
}

double framegen_phase(u64 elapsed, u64 spacing, u64 interval) {
  if (interval == 0) return 0.0;
  const double x = (static_cast<double>(elapsed) + static_cast<double>(spacing)) / static_cast<double>(interval);
  return x < 0.985 ? x : 0.0;
}

void framegen_backoff_init(framegen_backoff* b, double initial, double maximum, double window) {
  *b = {-1e30, 0.0, -1e30, initial, maximum, window, 0, nullptr};
}

double framegen_backoff_note(framegen_backoff* b, double now, const char* reason) {
  b->trips += 1;
  b->last_reason = reason;
  if (now < b->open_until) return b->open_until;
  // With initial 1, maximum 8 and window 5, a trip at 10 refuses until 11, one at 13 falls in the
  // window and refuses for 2, until 15, and one at 30 starts at 1 again.
  if (b->backoff > 0 && now - b->last_end <= b->window)
    b->backoff = std::min(b->backoff * 2, b->maximum);
  else
    b->backoff = b->initial;
  b->open_until = b->last_end = now + b->backoff;
  return b->backoff;
}

int framegen_backoff_closed(const framegen_backoff* b, double now) { return now >= b->open_until ? 1 : 0; }

void framegen_track_init(framegen_cost_estimator* e, double interval, double maximum) {
  *e = framegen_cost_estimator{};
  e->over_since = -1.0;
  e->probe_interval = e->initial_interval = interval;
  e->max_interval = maximum;
}

void framegen_track_note_max(framegen_cost_estimator* e, int n) { e->skip_next = std::max(e->skip_next, n); }

void framegen_cost_sample(framegen_cost_estimator* e, double sample, double budget) {
  if (!(sample > 0)) return;
  if (e->skip_next > 0) {
    e->skip_next -= 1;
    e->skipped += 1;
    return;
  }
  e->samples += 1;
  if (e->probe_pending) {
    e->estimate = sample;
    e->probe_pending = 0;
    e->probe_interval = budget > 0 && sample > budget ? std::min(e->probe_interval * 2, e->max_interval)
                                                      : e->initial_interval;
  } else if (e->estimate > 0) {
    if (e->clamp_outliers) sample = std::min(sample, 4 * e->estimate);
    e->estimate = 0.2 * sample + 0.8 * e->estimate;
  } else {
    e->estimate = sample;
  }
  if (budget <= 0 || budget >= e->estimate) e->over_since = -1.0;
}

double framegen_cost_gate(framegen_cost_estimator* e, double now, double budget) {
  if (!(e->estimate > 0)) return 0.0;
  // A probe whose sample does not arrive within probe_interval is given up, and the over-budget
  // wait starts anew.
  if (e->probe_pending) {
    if (now - e->probe_start < e->probe_interval) return e->estimate;
    e->probe_pending = 0;
    e->over_since = now;
  }
  if (budget > 0 && e->estimate > budget) {
    if (e->over_since < 0) {
      e->over_since = now;
      return e->estimate;
    }
    if (now - e->over_since >= e->probe_interval) {
      e->over_since = e->probe_start = now;
      e->probe_pending = 1;
      e->probes += 1;
      return 0.0;
    }
    return e->estimate;
  }
  e->over_since = -1.0;
  return e->estimate;
}

void framegen_ceiling_init(framegen_ceiling* c, int maximum, double step) { *c = {maximum, maximum, -1e30, step}; }

void framegen_ceiling_lower(framegen_ceiling* c, int n, double now) {
  if (n <= 0) return;
  const int m = n >= 3 ? n : 2;
  if (m <= c->current) c->current = m - 1;
  c->last_change = now;
}

int framegen_ceiling_raise(framegen_ceiling* c, double now) {
  while (c->current < c->maximum && now - c->last_change >= c->step) {
    c->current += 1;
    // Advancing by step rather than to now keeps the remainder: with step 2 and last change 10,
    // now 13 raises once and leaves 12, so the next raise is due at 14.
    c->last_change = c->last_change < -1e29 ? now : c->last_change + c->step;
  }
  return c->current;
}

int framegen_cadence_check(framegen_cadence* c, double now, double period, double tolerance) {
  if (!(period > 0)) return 0;
  if (!c->started) {
    c->started = 1;
    c->expected = now + period;
    return 0;
  }
  if (now > c->expected + tolerance) {
    c->expected = now + period;
    return 1;
  }
  if (now < c->expected - period) {
    c->expected = now + period;
    return 0;
  }
  // Stepping from the expected time, not from now, keeps small jitter from shifting the cadence.
  c->expected += period;
  return 0;
}
