// Named 64-bit counters that mod-facing code increments, read by the debug
// command path. At most 128 names; what does not fit adds to an overflow
// total. Main thread only.
#pragma once

#include "core/types.h"

constexpr i32 MOD_COUNTER_CAPACITY = 128;

// Incremented once per VBlank by the mod handler pass; the tick an update
// records.
extern u64 mod_counter_tick;

// Adds `amount` to the counter `name` (kept by reference: the text must live
// as long as the process). A null or empty name is ignored.
void mod_counter_add(const char* name, u64 amount);
// Copies the first min(count, capacity) counters in insertion order (any
// output may be null) and returns the number of counters.
i32 mod_counters_read(const char** names, u64* values, u64* ticks, i32 capacity, u64* overflow);
// Empties the table and the overflow total (tests, fresh start-up).
void mod_counters_clear();
