/*
 * Three separate helpers share this code: a deadline pacer, a present cadence and a blend-slot
 * counter. Only the pacer reads the replaceable clock; the other two take times or counts from the
 * caller and keep their state in the record passed in. A cadence record is filled by
 * present_cadence_update at each guest frame, which carries the present grid on from the frame
 * before. Presents are then taken from it either with present_cadence_phase, which steps the grid
 * itself, or with present_cadence_due, which needs present_cadence_advance after it.
 */
#include "present/present_pacing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/host_clock.h"
#include "platform/host_time.h"

static u64 host_now() { return plat_monotonic_ns(); }
static u64 host_frequency() { return 1000000000ull; }
static void host_sleep(u32 ms) { host_sleep_us(ms * 1000u); }

static const present_clock_ops k_host_clock = {host_now, host_frequency, host_sleep};
static const present_clock_ops* s_clock = &k_host_clock;

// The table is held by pointer and not copied, so it must outlive its use here.
void present_set_clock(const present_clock_ops* ops) { s_clock = ops != nullptr ? ops : &k_host_clock; }
const present_clock_ops* present_clock() { return s_clock; }

// A stall of this many periods starts the schedule again instead of
// running the missed frames without waiting.
static constexpr u64 k_resync_periods = 12;

u64 present_period_ticks(double period_ms, u64 frequency) {
  // The negated test also turns a NaN period into 0, which the pacer treats as no pacing.
  if (!(period_ms > 0.0)) return 0;
  return static_cast<u64>((period_ms / 1000.0) * static_cast<double>(frequency));
}

void present_pace_to_deadline(present_pace_record* record, double period_ms) {
  const u64 frequency = s_clock->frequency();
  const u64 ticks = present_period_ticks(period_ms, frequency);
  // A nonzero tick count implies a nonzero frequency, so the divisions below cannot divide by
  // zero.
  if (record == nullptr || ticks == 0) return;
  u64 now = s_clock->now();
  // A frame late by less than this falls through without waiting, and frames run back to back
  // until the schedule is caught up.
  if (record->deadline == 0 || now >= record->deadline + k_resync_periods * ticks) {
    record->deadline = now + ticks;
    return;
  }
  if (now < record->deadline) {
    while (now < record->deadline) {
      // One sleep asks for at most a period less a millisecond, and the clock is read again after
      // it, so an early wake just loops.
      const u64 ms = std::min(record->deadline - now, ticks) * 1000 / frequency;
      if (ms <= 1) break;
      s_clock->sleep_ms(static_cast<u32>(ms - 1));
      now = s_clock->now();
    }
    while (s_clock->now() < record->deadline) {
    }
  }
  // Stepping from the old deadline, not from now, keeps oversleeping from adding up as drift.
  record->deadline += ticks;
}

u64 pace_sleep_ms(u64 now, u64 deadline, u64 frequency, u64 cap_ticks) {
  if (now >= deadline || frequency == 0) return 0;
  const u64 ms = std::min(deadline - now, cap_ticks) * 1000 / frequency;
  return ms < 2 ? 0 : ms - 1;
}

void present_cadence_init(present_cadence* c) {
  // A zero present_period is what makes the phase, due and advance calls do nothing.
  if (c != nullptr) *c = present_cadence{};
}

static double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

int present_cadence_update(present_cadence* c, double now, double frequency, double guest_hz, double present_hz,
                           double phase_low, double phase_high) {
  if (c == nullptr) return 0;
  // The last two tests keep both periods at one tick or more.
  const bool valid = frequency != 0.0 && std::isfinite(guest_hz) && guest_hz >= 1.0 && guest_hz <= 1000.0 &&
                     std::isfinite(present_hz) && present_hz <= 1000.0 && guest_hz <= present_hz &&
                     frequency / guest_hz >= 1.0 && frequency / present_hz >= 1.0;
  if (!valid) {
    present_cadence_init(c);
    return 0;
  }
  const double guest_period = frequency / guest_hz;
  const double present_period = frequency / present_hz;
  // The guest frame grid restarts at now when unset, more than a period ahead, or over four
  // periods behind. Otherwise the new frame starts exactly where the last one ended, whatever the
  // jitter in now.
  if (c->frame_end <= 0.0 || c->frame_end > now + guest_period || now > c->frame_end + 4.0 * guest_period) {
    c->frame_start = now;
    c->frame_end = now + guest_period;
    c->next_present = now + present_period;
  } else {
    c->frame_start = c->frame_end;
    c->frame_end = c->frame_start + guest_period;
  }
  c->next_guest_frame = c->frame_end;
  c->present_period = present_period;
  c->phase_low = clamp01(phase_low);
  c->phase_high = std::max(c->phase_low, clamp01(phase_high));
  // Moves to the latest grid point not after now: with a period of 10, next at 100 and now at 125,
  // it becomes 120.
  if (now >= c->next_present + present_period)
    c->next_present += std::floor((now - c->next_present) / present_period) * present_period;
  return 1;
}

int present_cadence_update_full(present_cadence* c, double now, double frequency, double guest_hz,
                                double present_hz) {
  return present_cadence_update(c, now, frequency, guest_hz, present_hz, 0.0, 1.0);
}

static u64 whole_ticks(double t) { return t <= 0.0 ? 0 : static_cast<u64>(t + 0.5); }

int present_cadence_phase(present_cadence* c, double now, u64* present_time, double* phase) {
  // The half tick absorbs rounding in the summed periods. With a guest period of 20 from 1000 and
  // a present period of 10, presents come at 1010 (phase 0.5) and 1020 (phase 1), and 1030 is
  // refused.
  if (c == nullptr || !(c->present_period > 0.0) || c->next_present > c->next_guest_frame + 0.5) return 0;
  double t = c->next_present;
  c->next_present += c->present_period;
  t = std::min(std::max(t, now), c->next_guest_frame);
  const double span = c->next_guest_frame - c->frame_start;
  const double f = span > 0.0 ? (t - c->frame_start) / span : 1.0;
  if (phase != nullptr) *phase = c->phase_low + (c->phase_high - c->phase_low) * clamp01(f);
  if (present_time != nullptr) *present_time = whole_ticks(t);
  return 1;
}

int present_cadence_due(present_cadence* c, double now, double limit, u64* present_time) {
  if (c == nullptr || !(c->present_period > 0.0) || !(c->next_present > 0.0)) return 0;
  const double p = c->present_period;
  // Missed presents are dropped, leaving the latest one that both now and limit have reached.
  if (now >= c->next_present + p && limit >= c->next_present + p) {
    while (c->next_present + p <= now && c->next_present + p <= limit) c->next_present += p;
  }
  if (now >= c->next_present && limit >= c->next_present) {
    if (present_time != nullptr) *present_time = whole_ticks(c->next_present);
    return 1;
  }
  return 0;
}

void present_cadence_advance(present_cadence* c) {
  if (c != nullptr && c->present_period > 0.0) c->next_present += c->present_period;
}

u64 present_cadence_next_due(const present_cadence* c) {
  if (c == nullptr) return 0;
  return whole_ticks(c->next_guest_frame);
}

void present_blend_slot_init(present_blend_slots* s) {
  if (s != nullptr) *s = present_blend_slots{0, 1, 0};
}

i32 present_blend_slot_next(present_blend_slots* s, int new_real_frame, double* alpha_now, double* alpha_next) {
  if (s == nullptr) {
    if (alpha_now != nullptr) *alpha_now = 0.0;
    if (alpha_next != nullptr) *alpha_next = 1.0;
    return 0;
  }
  // A zeroed record would otherwise divide by zero below.
  if (s->slots == 0) s->slots = 1;
  if (new_real_frame != 0) {
    // The first real frame teaches nothing, as the count before it did not start at a real frame.
    // With two presents per frame, the second real frame sets slots to 2, and the weights then run
    // 0 to 0.5 and 0.5 to 1.
    if (s->events != 0) s->slots = std::min(std::max(s->count, 1), 4);
    if (s->events != std::numeric_limits<i32>::max()) ++s->events;
    s->count = 0;
  }
  const double slots = static_cast<double>(s->slots);
  if (alpha_now != nullptr) *alpha_now = clamp01(s->count / slots);
  if (alpha_next != nullptr) *alpha_next = clamp01((s->count + 1) / slots);
  const i32 before = s->count;
  if (s->count <= 65534) ++s->count;
  return before;
}
