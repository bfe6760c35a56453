/*
 * Turns raw switch text into booleans and numbers cached in the caller's own record. The first get
 * fills the record and later ones answer from it, while a forget call clears both the record and
 * the raw text kept by the switch table.
 */
#include "platform/env.h"

#include <cerrno>
#include <cstdlib>

#include "platform/env_switches.h"

bool env_test_on_unless_zero(const char* value) {
  return value == nullptr || value[0] != '0';
}

bool env_test_on_if_one(const char* value) {
  return value != nullptr && value[0] == '1';
}

bool env_flag_on(env_flag* flag) {
  if (flag->cached < 0) {
    const char* v = env_switch_value(flag->name);
    bool on = flag->test == env_on_test::on_unless_zero ? env_test_on_unless_zero(v)
                                                        : env_test_on_if_one(v);
    flag->cached = on ? 1 : 0;
  }
  return flag->cached != 0;
}

void env_flag_forget(env_flag* flag) {
  flag->cached = -1;
  env_switch_forget(flag->name);
}

bool env_parse_i64(const char* text, int base, std::int64_t* out) {
  if (text == nullptr || text[0] == '\0') return false;
  // strtoll reports overflow through errno but never clears it, so a stale error would reject a
  // good number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, base);
  // In base 10, "12x" stops at the x and fails, leaving *out untouched.
  if (errno != 0 || end == text || *end != '\0') return false;
  *out = v;
  return true;
}

static void env_number_read(env_number* num) {
  if (num->read) return;
  std::int64_t v = 0;
  num->present = env_parse_i64(env_switch_value(num->name), num->base, &v);
  num->value = num->present ? v : num->fallback;
  num->read = true;
}

std::int64_t env_number_get(env_number* num) {
  env_number_read(num);
  return num->value;
}

bool env_number_present(env_number* num) {
  env_number_read(num);
  return num->present;
}

void env_number_forget(env_number* num) {
  num->read = false;
  env_switch_forget(num->name);
}
