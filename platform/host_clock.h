// Host time: a monotonic clock for pacing, statistics and timeouts.
#pragma once

#include <cstdint>

// Nanoseconds since an arbitrary fixed point; never goes backwards.
std::uint64_t plat_monotonic_ns();
// Milliseconds on the same clock.
std::uint64_t plat_monotonic_ms();
