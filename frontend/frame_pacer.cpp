#include "frontend/frame_pacer.h"

#include "platform/host_clock.h"
#include "platform/host_time.h"

static u64 host_now_ns() { return plat_monotonic_ns(); }
static void host_sleep(u64 ns) {
  // Sleep to within half a millisecond, then yield-spin the rest: a sleep
  // overshoots by the scheduler's slack, which would add up over a run.
  const u64 until = plat_monotonic_ns() + ns;
  if (ns > 1000000) host_sleep_us(static_cast<u32>((ns - 500000) / 1000));
  while (plat_monotonic_ns() < until) host_sleep_us(50);
}
// A frame this many periods late or less is caught up by the frames after
// it (they run without waiting), so the run keeps the console's rate; later
// than that (a stall, a debugger) the schedule starts again.
static constexpr u64 k_catch_up_periods = 4;

static const frame_pacer_ops k_host_ops = {host_now_ns, host_sleep};
static const frame_pacer_ops* s_ops = &k_host_ops;

void frame_pacer_set_ops(const frame_pacer_ops* ops) { s_ops = ops != nullptr ? ops : &k_host_ops; }

u64 pace_to_deadline(frame_deadline* deadline, double period_ms) {
  if (period_ms <= 0.0) return 0;
  const u64 period = static_cast<u64>(period_ms * 1e6 + 0.5);
  const u64 now = s_ops->now_ns();
  if (deadline->next_ns == 0 || now > deadline->next_ns + k_catch_up_periods * period) {
    // First frame, or too far behind to catch up: start again from now.
    deadline->next_ns = now + period;
    return 0;
  }
  u64 waited = 0;
  if (now < deadline->next_ns) {
    waited = deadline->next_ns - now;
    s_ops->sleep_ns(waited);
  }
  deadline->next_ns += period;
  return waited;
}
