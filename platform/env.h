// Environment switches.
//
// Every developer and tuning switch is an environment variable read once, on
// first use, and cached: later changes of the environment are not seen. Each
// switch states its on-test; the two boolean tests and the numeric reads live
// here so that every subsystem applies them the same way.
#pragma once

#include <cstdint>

// The two boolean on-tests, on a raw value (null = variable not set).
// "on unless the first character is '0'": unset or empty counts as on.
bool env_test_on_unless_zero(const char* value);
// "on when set, non-empty and beginning with '1'".
bool env_test_on_if_one(const char* value);

enum class env_on_test : std::uint8_t {
  on_unless_zero,  // default on
  on_if_one,       // default off
};

// A cached boolean switch. Declare one with static storage next to its user:
//   static env_flag s_icache{"PSX_ICACHE", env_on_test::on_unless_zero};
//   if (env_flag_on(&s_icache)) ...
struct env_flag {
  const char* name;
  env_on_test test;
  std::int8_t cached = -1;  // -1 not read yet, else 0 / 1
};

bool env_flag_on(env_flag* flag);
// Forgets the cached value so the next use reads the environment again (tests,
// and the few switches that are re-read when their owner is reconfigured).
void env_flag_forget(env_flag* flag);

// A cached numeric switch: strtoll with the given base over the whole value.
// An unset, empty or malformed value gives `fallback`.
struct env_number {
  const char* name;
  std::int64_t fallback;
  int base = 10;
  bool read = false;
  bool present = false;  // the variable parsed as a number
  std::int64_t value = 0;
};

std::int64_t env_number_get(env_number* num);
// True when the variable was set and parsed (reads it on first use).
bool env_number_present(env_number* num);
void env_number_forget(env_number* num);

// Parses a whole text as a number in `base` (0 = C prefixes). False on empty,
// trailing garbage or overflow.
bool env_parse_i64(const char* text, int base, std::int64_t* out);
