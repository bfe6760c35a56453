// Frame generation's pacing and budget: how many in-between images fit
// between two real guest frames, when each is due, the back-off that
// pauses generation after the guest ran late or the queue backed up, the
// smoothed cost of one generated image with its over-budget probes, the
// ceiling on images per plan and the main thread's frame cadence check.
// Pure arithmetic on caller-owned records; times are seconds unless named
// _ns. Each record has one writer thread.
#pragma once

#include "core/types.h"

// The circuit breaker: generation is refused before open_until.
struct framegen_backoff {
  double open_until;        // -1e30 when never tripped
  double backoff;           // length of the current refusal
  double last_end;          // end of the previous refusal; -1e30 never
  double initial;           // first refusal length
  double maximum;           // longest refusal length
  double window;            // a trip this soon after the last refusal doubles it
  i32 trips;                // trips so far
  const char* last_reason;  // reason of the last trip
};

// The cost of one generated image.
struct framegen_cost_estimator {
  double estimate;          // smoothed seconds; 0 none yet
  i32 samples;              // samples taken into the estimate
  i32 skipped;              // samples dropped by skip_next
  i32 probes;               // over-budget probes granted
  i32 skip_next;            // coming samples to drop
  i32 probe_pending;        // a probe was granted, its sample not in yet
  double over_since;        // since when the estimate exceeds the budget; -1 none
  double probe_start;       // time of the last granted probe
  double probe_interval;    // wait between probes while over budget
  double initial_interval;  // probe_interval after a probe within budget
  double max_interval;      // longest probe_interval
  i32 clamp_outliers;       // limit a sample to 4 x the estimate
};

// Upper bound on images per plan, lowered after a plan went wrong and
// raised again one step per `step` seconds.
struct framegen_ceiling {
  i32 current;
  i32 maximum;
  double last_change;       // -1e30 never
  double step;
};

// The main thread's expected time of the next host frame.
struct framegen_cadence {
  double expected;
  i32 started;
};

// Display refreshes per guest frame: the smallest k (1..63) with
// k / (interval x refresh_hz) >= 0.985, 64 when none; 0 for a non-positive
// argument.
int framegen_slots(double interval, double refresh_hz);
// The output rate: slots / interval (refresh_hz for a non-positive argument).
double framegen_output_rate(double interval, double refresh_hz);
// In-between images of one plan (0 none).
int framegen_plan_count(double interval, double rate, double real_cost, double gen_cost, double share,
                        int ceiling);
// Time between images: 1 / refresh_hz, else interval / (n + 1).
double framegen_spacing(double interval, double refresh_hz, int n);
// The next deadline (ns): previous + spacing when that keeps the phase,
// else now + spacing.
u64 framegen_next_deadline(u64 previous, u64 now, u64 spacing);
// The fraction of the image due after `elapsed`; 0 ends the plan.
double framegen_phase(u64 elapsed, u64 spacing, u64 interval);

void framegen_backoff_init(framegen_backoff* b, double initial, double maximum, double window);
// Notes a trip; returns the new refusal length, or open_until when the
// trip came while already refused (then only counted).
double framegen_backoff_note(framegen_backoff* b, double now, const char* reason);
// 1 when generation is allowed at `now`.
int framegen_backoff_closed(const framegen_backoff* b, double now);

void framegen_track_init(framegen_cost_estimator* e, double interval, double maximum);
// Drops at least the next n samples (after a render target was re-created).
void framegen_track_note_max(framegen_cost_estimator* e, int n);
// Takes one sample (max of CPU and GPU seconds) against the budget.
void framegen_cost_sample(framegen_cost_estimator* e, double sample, double budget);
// The estimate to plan with at `now`; 0 grants a probe (or means none yet).
double framegen_cost_gate(framegen_cost_estimator* e, double now, double budget);

void framegen_ceiling_init(framegen_ceiling* c, int maximum, double step);
// A plan of n images went wrong: later plans get at most n - 1 (>= 1).
void framegen_ceiling_lower(framegen_ceiling* c, int n, double now);
// Raises the ceiling by the steps passed since its last change; returns it.
int framegen_ceiling_raise(framegen_ceiling* c, double now);

// 1 when the host frame at `now` came late (re-anchors the cadence).
int framegen_cadence_check(framegen_cadence* c, double now, double period, double tolerance);
