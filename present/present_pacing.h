// Host frame pacing and present cadence, on a tick counter with its
// frequency:
// - the deadline pacer holds the frame loop to a fixed period, sleeping in
//   millisecond slices and spinning the last part, catching up frames that
//   are a little late and starting over after a stall of twelve periods;
// - the present cadence schedules presents between two guest frames when
//   the display runs faster than the guest and gives each its phase;
// - the blend-slot counter learns how many presents fall on one real frame
//   and gives the blend weights of the current and the next present.
// The pacer runs on the emulation thread; the cadence and slot records only
// on the thread that holds the GL context.
#pragma once

#include "core/types.h"

// The counter the pacer reads and the sleep it uses (tests give a fake).
struct present_clock_ops {
  u64 (*now)();             // ticks
  u64 (*frequency)();       // ticks per second
  void (*sleep_ms)(u32 ms); // sleeps about ms milliseconds
};
// Replaces the clock (null: the host's monotonic nanosecond counter).
void present_set_clock(const present_clock_ops* ops);
const present_clock_ops* present_clock();

// The pacing record: the next deadline in ticks (0: not started).
struct present_pace_record {
  u64 deadline = 0;
};
// Ticks of one period of `period_ms` milliseconds (truncated).
u64 present_period_ticks(double period_ms, u64 frequency);
// Waits for the record's deadline and moves it one period on (see above).
void present_pace_to_deadline(present_pace_record* record, double period_ms);
// Milliseconds to sleep before a deadline, leaving the last millisecond
// for spinning: 0 when due or the frequency is 0.
u64 pace_sleep_ms(u64 now, u64 deadline, u64 frequency, u64 cap_ticks);

// All times in counter ticks except the phases; all zero = unset.
struct present_cadence {
  double frame_end;        // current guest frame end
  double next_present;     // next present time
  double frame_start;      // current guest frame start
  double next_guest_frame; // next guest frame time
  double present_period;
  double phase_low;        // [0, 1]
  double phase_high;       // [phase_low, 1]
};
void present_cadence_init(present_cadence* c);
// Starts or continues a guest frame; 1 when the record is valid afterwards
// (invalid rates zero it and give 0).
int present_cadence_update(present_cadence* c, double now, double frequency, double guest_hz, double present_hz,
                           double phase_low, double phase_high);
int present_cadence_update_full(present_cadence* c, double now, double frequency, double guest_hz,
                                double present_hz);
// 1 when an in-between present belongs before the next guest frame, with
// its time (whole ticks) and phase; advances the next present.
int present_cadence_phase(present_cadence* c, double now, u64* present_time, double* phase);
// 1 when a present is due at now (and not beyond limit), with its time.
int present_cadence_due(present_cadence* c, double now, double limit, u64* present_time);
// Next present time + one period (when the period is positive).
void present_cadence_advance(present_cadence* c);
// The next guest frame time rounded to whole ticks; 0 when unset.
u64 present_cadence_next_due(const present_cadence* c);

struct present_blend_slots {
  i32 count;   // presents since the last real frame
  i32 slots;   // presents per real frame, 1..4
  i32 events;  // real frames seen (saturating)
};
void present_blend_slot_init(present_blend_slots* s);
// Counts one present (a new real frame when new_real_frame) and gives the
// blend weights of this and the next present; returns the presents since
// the last real frame before this call.
i32 present_blend_slot_next(present_blend_slots* s, int new_real_frame, double* alpha_now, double* alpha_next);
