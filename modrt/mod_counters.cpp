/*
 * Keeps named totals in a fixed array that is searched linearly and filled in order of first use.
 */
#include "modrt/mod_counters.h"

#include <cstring>

u64 mod_counter_tick = 0;

namespace {

struct counter {
  const char* name;
  u64 value;
  u64 tick;
};

counter s_counters[MOD_COUNTER_CAPACITY];
i32 s_count = 0;
u64 s_overflow = 0;

}  // namespace

void mod_counter_add(const char* name, u64 amount) {
  if (name == nullptr || name[0] == '\0') return;
  for (i32 i = 0; i < s_count; ++i) {
    counter& c = s_counters[i];
    // Equal pointers settle the match without strcmp; equal text at another address still shares
    // the counter.
    if (c.name == name || std::strcmp(c.name, name) == 0) {
      c.value += amount;
      c.tick = mod_counter_tick;
      return;
    }
  }
  // Only new names overflow; existing ones keep counting in a full table.
  if (s_count == MOD_COUNTER_CAPACITY) {
    s_overflow += amount;
    return;
  }
  s_counters[s_count++] = {name, amount, mod_counter_tick};
}

i32 mod_counters_read(const char** names, u64* values, u64* ticks, i32 capacity, u64* overflow) {
  if (overflow != nullptr) *overflow = s_overflow;
  for (i32 i = 0; i < s_count && i < capacity; ++i) {
    if (names != nullptr) names[i] = s_counters[i].name;
    if (values != nullptr) values[i] = s_counters[i].value;
    if (ticks != nullptr) ticks[i] = s_counters[i].tick;
  }
  // May exceed capacity, which tells the caller that its arrays were too small.
  return s_count;
}

void mod_counters_clear() {
  s_count = 0;
  s_overflow = 0;
}
