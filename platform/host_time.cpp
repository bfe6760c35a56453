/*
 * Provides a millisecond clock and sleeps that try a precise OS call first and fall back to a
 * coarser one. Each OS call goes through s_ops, which starts as the real functions and can be
 * swapped. The first clock read and the first nonzero sleep settle which route works and keep the
 * answer in static variables, so swapping the table has to clear them too. Millisecond sleeps are
 * converted and passed to the microsecond one.
 */
#include "platform/host_time.h"

#include <errno.h>

static int real_read_counter(timespec* out) { return clock_gettime(CLOCK_MONOTONIC, out); }
static int real_counter_resolution(timespec* out) { return clock_getres(CLOCK_MONOTONIC, out); }

static std::uint64_t real_tick_ms() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0 && clock_gettime(CLOCK_REALTIME, &ts) != 0)
    return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

static int real_sleep_precise(const timespec* rel, timespec* remain) {
  return clock_nanosleep(CLOCK_MONOTONIC, 0, rel, remain);
}

static int real_precise_available() {
  timespec res{};
  return clock_getres(CLOCK_MONOTONIC, &res) == 0 ? 1 : 0;
}

static void real_sleep_coarse_ms(std::uint32_t ms) {
  // Splits into whole seconds and the rest in nanoseconds, since tv_nsec must stay below one
  // second: 2500 ms gives 2 s and 500,000,000 ns.
  timespec rel{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
  timespec remain{};
  while (nanosleep(&rel, &remain) != 0 && errno == EINTR) rel = remain;
}

static const host_time_ops s_real_ops = {
    real_read_counter, real_counter_resolution, real_tick_ms,
    real_sleep_precise, real_precise_available, real_sleep_coarse_ms,
};

static host_time_ops s_ops = s_real_ops;
static std::uint64_t s_frequency = 0;  // counter ticks per second; 0 = unusable
static bool s_frequency_known = false;
static int s_precise = -1;             // -1 not checked, 0 fall back, 1 precise sleeps

void host_time_set_ops(const host_time_ops* ops) {
  s_ops = ops ? *ops : s_real_ops;
  s_frequency = 0;
  s_frequency_known = false;
  s_precise = -1;
}

std::uint64_t host_time_ms() {
  if (!s_frequency_known) {
    s_frequency_known = true;
    timespec res{};
    if (s_ops.counter_resolution(&res) == 0) s_frequency = 1000000000u;  // nanosecond counter
  }
  timespec ts{};
  if (s_frequency == 0 || s_ops.read_counter(&ts) != 0) return s_ops.tick_ms();
  const std::uint64_t ticks = static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
                              static_cast<std::uint64_t>(ts.tv_nsec);
  // Dividing by ticks per millisecond avoids ticks x 1000, which would overflow 64 bits after
  // about 213 days of nanoseconds. 2,500,000,000 ticks / 1,000,000 gives 2500.
  return ticks / (s_frequency / 1000u);
}

void host_sleep_us(std::uint32_t us) {
  if (us == 0) return;
  if (s_precise < 0) s_precise = s_ops.precise_available() ? 1 : 0;
  if (s_precise) {
    timespec rel{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
    timespec remain{};
    int rc;
    while ((rc = s_ops.sleep_precise(&rel, &remain)) == EINTR) rel = remain;
    if (rc == 0) return;
  }
  const std::uint32_t ms = us / 1000u;
  s_ops.sleep_coarse_ms(ms != 0 ? ms : 1);
}

void host_sleep_ms(std::uint32_t ms) {
  if (ms == 0) return;
  // The cap keeps ms * 1000 at 1,000,000,000 or less, within 32 bits.
  if (ms > 1000000u) ms = 1000000u;
  host_sleep_us(ms * 1000u);
}
