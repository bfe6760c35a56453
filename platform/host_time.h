// Host time services: the millisecond clock and the sleeps used by pacing,
// capture and netplay code.
//
// The clock reads the monotonic high-resolution counter (CLOCK_MONOTONIC),
// checked once on first use; when the counter is unusable or a read fails it
// falls back to the coarse monotonic tick. Sleeps use a relative
// clock_nanosleep on the monotonic clock, checked once on first use; when it
// is unavailable or fails they sleep with millisecond granularity (at least
// 1 ms). Interrupted sleeps continue for the remaining time.
//
// The OS calls go through a table of functions that tests may replace.
// Called from the main thread; the settled state is plain module state.
#pragma once

#include <time.h>

#include <cstdint>

// The OS calls the services make; each returns 0 on success.
struct host_time_ops {
  // clock_gettime of the high-resolution counter.
  int (*read_counter)(timespec* out);
  // clock_getres of the counter: whether it can be used at all.
  int (*counter_resolution)(timespec* out);
  // The coarse millisecond tick (the fallback clock).
  std::uint64_t (*tick_ms)();
  // Relative clock_nanosleep on the monotonic clock: 0, or an error number
  // (EINTR with *remain set to the time left).
  int (*sleep_precise)(const timespec* rel, timespec* remain);
  // Whether precise sleeps are possible (checked once).
  int (*precise_available)();
  // Plain millisecond sleep (the fallback).
  void (*sleep_coarse_ms)(std::uint32_t ms);
};

// Milliseconds on the high-resolution counter (counter x 1000 / frequency),
// or the coarse tick when the counter is unusable or its read fails.
std::uint64_t host_time_ms();
// Sleeps us microseconds; 0 returns at once. Falls back to a millisecond
// sleep of us / 1000 (at least 1) when precise sleeps are unavailable or fail.
void host_sleep_us(std::uint32_t us);
// Sleeps ms milliseconds, capped at 1,000,000 ms; 0 returns at once.
void host_sleep_ms(std::uint32_t ms);

// Replaces the OS calls (null restores the real ones) and forgets what the
// first calls settled (counter frequency, precise sleeps).
void host_time_set_ops(const host_time_ops* ops);
