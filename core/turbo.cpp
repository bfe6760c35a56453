/*
 * Chooses between the configured CPU speed factor and 1, and publishes the choice as the 16.16
 * ratio that turbo_scale_cost reads. A change of factor, suspension, forcing or conditions is
 * stored first and then passed through apply, which alone decides what takes effect. Condition
 * results come from the registered memory reader through turbo_eval_conditions, so a reader must
 * be set before an evaluation can open that gate.
 */
#include "core/turbo.h"

u32 turbo_factor = 1;
u32 turbo_factor_active = 1;
i32 turbo_suspended = 0;
i32 turbo_forced = 0;
turbo_read_fn turbo_read_callback = nullptr;
u32 turbo_condition_count = 0;
turbo_condition turbo_conditions[TURBO_CONDITION_MAX];
i32 turbo_conditions_met = 0;

// The 16.16 cost ratio of a factor: 65536 / m rounded to nearest.
static u32 ratio_of(u32 factor) {
  if (factor < 2) return CLOCK_RATIO_ONE;
  const u32 m = factor < TURBO_FACTOR_MAX ? factor : TURBO_FACTOR_MAX;
  // Adding half the divisor rounds to nearest; OR can do the adding because m >> 1 is at most 32
  // and never reaches bit 16. For m = 6 this is 65539 / 6 = 10923, where plain division would give
  // 10922.
  return ((m >> 1) | 0x10000u) / m;
}

// The apply rule, after every change of factor, suspension, forcing,
// conditions or their result. An unchanged factor keeps the ratio and the
// carried fraction; a change starts the fraction afresh.
static void apply() {
  u32 wanted;
  if (turbo_suspended && !turbo_forced) {
    wanted = 1;
  } else if (turbo_condition_count > 0 && !turbo_conditions_met) {
    wanted = 1;
  } else {
    wanted = turbo_factor;
  }
  if (wanted == turbo_factor_active) return;
  turbo_factor_active = wanted;
  clock_ratio_q16 = ratio_of(wanted);
  clock_ratio_fraction = 0;
}

void turbo_reset() {
  turbo_factor = 1;
  turbo_factor_active = 1;
  turbo_suspended = 0;
  turbo_forced = 0;
  turbo_read_callback = nullptr;
  turbo_condition_count = 0;
  turbo_conditions_met = 0;
  clock_ratio_q16 = CLOCK_RATIO_ONE;
  clock_ratio_fraction = 0;
}

void turbo_set_factor(u32 n) {
  if (n == 0) n = 1;
  if (n > TURBO_FACTOR_MAX) n = TURBO_FACTOR_MAX;
  turbo_factor = n;
  apply();
}

u32 turbo_factor_setting() { return turbo_factor; }
u32 turbo_active_factor() { return turbo_factor_active; }

void turbo_set_suspended(int on) {
  turbo_suspended = on ? 1 : 0;
  apply();
}

void turbo_set_forced(int on) {
  turbo_forced = on ? 1 : 0;
  apply();
}

void turbo_set_read_callback(turbo_read_fn fn) { turbo_read_callback = fn; }

int turbo_add_condition(u32 address, u32 size, u32 mask, u32 value) {
  if (turbo_condition_count >= TURBO_CONDITION_MAX) return 0;
  u32 size_mask;
  switch (size) {
    case 1: size_mask = 0xFFu; break;
    case 2: size_mask = 0xFFFFu; break;
    case 4: size_mask = 0xFFFFFFFFu; break;
    default: return 0;
  }
  const u32 phys = address & 0x1FFFFFFFu;
  // The switch above has limited size to 1, 2 or 4, so the modulo cannot divide by zero. Address
  // 0x80010000 arrives here as 0x00010000 and passes.
  if (phys % size != 0 || phys >= 0x00800000u) return 0;
  const u32 m = mask & size_mask;
  // The value is cut by the same mask as the memory read, otherwise stray bits could never match.
  // Size 1 with mask 0xFFFF and value 0x1234 stores mask 0xFF and value 0x34.
  turbo_conditions[turbo_condition_count++] = {phys, size, m, value & m};
  turbo_conditions_met = 0;
  apply();  // a new, unevaluated condition holds the factor at 1
  return 1;
}

void turbo_clear_conditions() {
  turbo_condition_count = 0;
  turbo_conditions_met = 0;
  apply();
}

void turbo_eval_conditions() {
  if (turbo_condition_count == 0 || turbo_read_callback == nullptr) return;
  i32 met = 1;
  for (u32 i = 0; i < turbo_condition_count; ++i) {
    const turbo_condition& c = turbo_conditions[i];
    if ((turbo_read_callback(c.address, c.size) & c.mask) != c.value) {
      met = 0;
      break;
    }
  }
  if (met == turbo_conditions_met) return;
  turbo_conditions_met = met;
  apply();
}

void turbo_state_save(turbo_state_record* rec) {
  if (rec == nullptr) return;
  rec->ratio_fraction = clock_ratio_fraction;
  rec->forced = static_cast<u32>(turbo_forced);
  rec->conditions_met = static_cast<u32>(turbo_conditions_met);
}

u32 turbo_state_load(const turbo_state_record* rec) {
  if (rec == nullptr) return clock_ratio_q16;
  turbo_forced = rec->forced != 0 ? 1 : 0;
  turbo_conditions_met = rec->conditions_met != 0 ? 1 : 0;
  apply();
  // Must follow apply, which zeroes the fraction when the factor changes and would wipe the
  // restored one.
  clock_ratio_fraction = clock_ratio_q16 == CLOCK_RATIO_ONE ? 0 : (rec->ratio_fraction & 0xFFFFu);
  return clock_ratio_q16;
}
