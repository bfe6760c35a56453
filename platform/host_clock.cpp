/*
 * Reads the system's monotonic clock as one 64-bit nanosecond count; milliseconds are that count,
 * rounded down.
 */
#include "platform/host_clock.h"

#include <time.h>

std::uint64_t plat_monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t plat_monotonic_ms() { return plat_monotonic_ns() / 1000000ull; }
