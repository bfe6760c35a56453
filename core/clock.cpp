#include "core/clock.h"

#include "core/cpu_state.h"
#include "core/device_deadlines.h"
#include "core/idle_skip.h"
#include "core/interp.h"
#include "core/lockstep.h"
#include "platform/env.h"

u64 clock_cycles = 0;
u32 clock_pending_cycles = 0;
u32 clock_pending_limit = 0;
i32 exec_nesting_depth = 0;
u64 clock_next_event = 0;
i32 clock_scheduler_busy = 0;
u64 sched_last_cycle = 0;
i32 clock_event_step_conservative = 0;
u32 clock_ratio_q16 = CLOCK_RATIO_ONE;
u32 clock_ratio_fraction = 0;
u32 sched_sampler_period = 0;
void (*sched_sampler_callback)(u64 cycle, u32 periods) = nullptr;
u64 sched_sampler_next = 0;
i32 sched_count_runs = 0;
u64 sched_run_count = 0;
u64 sched_tick_next = 0;
u64 sched_slow_tick_next = 0;
i32 cpu_timing_restored = 0;

u64 device_deadlines_generation = 0;
i32 device_deadlines_access_depth = 0;

i32 clock_nested_active = 0;
i32 clock_override_active = 0;

// ---- device table ----

static void idle_step(u32) {}
static u32 idle_query(u32) { return CLOCK_NO_EVENT; }

static sched_device s_devices[SCHED_DEV_COUNT] = {
    {idle_step, idle_query}, {idle_step, idle_query}, {idle_step, idle_query},
    {idle_step, idle_query}, {idle_step, idle_query}, {idle_step, idle_query},
};
static void (*s_vblank_pace)() = nullptr;

void sched_set_device(sched_device_slot slot, sched_device dev) {
  if (slot >= SCHED_DEV_COUNT) return;
  s_devices[slot].step = dev.step ? dev.step : idle_step;
  s_devices[slot].query = dev.query ? dev.query : idle_query;
  s_devices[slot].quiet_until_now = dev.quiet_until_now;
  device_deadlines_changed();
}

void sched_set_vblank_pace(void (*pace)()) { s_vblank_pace = pace; }

void sched_reset_devices() {
  for (auto& d : s_devices) d = {idle_step, idle_query};
  s_vblank_pace = nullptr;
  device_deadlines_changed();
}

// Device work is the console's, not the running code's: while it runs, a
// lockstep capture records none of its bus accesses (they still happen),
// since the interpreter's replay of the captured code runs no devices.
static inline void vblank_pace() {
  if (s_vblank_pace == nullptr) return;
  ++lockstep_capture_suspended;
  s_vblank_pace();
  lockstep_capture_resume();
}

static bool s_deadline_held = false;

static void device_step(u32 n) {
  s_deadline_held = false;  // the answers taken before change with the step
  ++lockstep_capture_suspended;
  for (const auto& d : s_devices) d.step(n);
  lockstep_capture_resume();
}

// ---- remembered deadlines ----

// The serial port counts its interrupt delay down on interrupt status
// reads, so its answer is not remembered.
constexpr u32 k_always_asked = 1u << SCHED_DEV_SIO;
constexpr u64 k_no_deadline = ~0ull;

static u64 s_deadline_min = 0;     // earliest remembered event (absolute cycle)
static u64 s_deadline_gen = 0;     // generation it was taken in
static u64 s_deadline_taken = 0;   // clock_cycles when it was taken
static u32 s_deadline_pending = 0; // clock_pending_cycles when it was taken

// Whether the remembered answers still stand at the current cycle: taken
// with every device current at this very clock (pending cycles alike, as
// some queries count from clock_now), no step since, and nothing changed a
// device since (the generation). The queries answer from the devices'
// state and the clock alone, so asking again would give the same answers.
static bool deadline_answers_stand() {
  return s_deadline_held && s_deadline_gen == device_deadlines_generation && s_deadline_taken == clock_cycles &&
         s_deadline_pending == clock_pending_cycles && device_deadlines_access_depth == 0;
}

// The nearest device event. devices_at_now: every device has been stepped
// up to clock_cycles, so the answers are remembered as absolute cycles.
// When the remembered answers stand, only the serial port (whose countdown
// moves on interrupt status reads) is asked again.
static u32 devices_next_event(bool devices_at_now) {
  const u64 now = clock_cycles;
  if (devices_at_now && deadline_answers_stand()) {
    static_assert(k_always_asked == 1u << SCHED_DEV_SIO, "the serial port alone is asked");
    const u32 q = s_devices[SCHED_DEV_SIO].query(0xFFFFFFFFu);
    const u64 d = s_deadline_min - now;  // k_no_deadline gives more than any u32
    return d < q ? static_cast<u32>(d) : q;
  }
  u32 e = CLOCK_NO_EVENT;
  u64 earliest = k_no_deadline;
  for (u32 i = 0; i < SCHED_DEV_COUNT; ++i) {
    const u32 q = s_devices[i].query(0xFFFFFFFFu);
    if (q < e) e = q;
    if (!(k_always_asked & (1u << i)) && q != CLOCK_NO_EVENT && now + q < earliest)
      earliest = now + q;
  }
  s_deadline_held = devices_at_now && device_deadlines_access_depth == 0;
  s_deadline_gen = device_deadlines_generation;
  s_deadline_taken = now;
  s_deadline_pending = clock_pending_cycles;
  s_deadline_min = earliest;
  return e;
}

// ---- commits ----

void clock_commit(u32 n) { clock_commit_inline(n); }

void clock_commit_pending_first(u32 n) { clock_commit_pending_first_inline(n); }

void clock_charge(u32 n) { clock_charge_inline(n); }

void clock_flush_pending() { (void)clock_flush_pending_inline(); }

void clock_add(u32 n) {
  if (lockstep_replaying) {
    if (clock_override_active) clock_cycles += n;
    return;
  }
  if (n == 0) return;
  if (clock_nested_active) {
    clock_cycles += n;
    if (clock_cycles >= clock_next_event) {
      clock_next_event = clock_cycles + CLOCK_MAX_DEADLINE;
      clock_nested_budget_check();
    }
    return;
  }
  if (clock_event_step_conservative) {
    vblank_pace();
    for (u32 i = 0; i < n; ++i) {
      clock_cycles += 1;
      device_step(1);
      vblank_pace();
    }
    sched_last_cycle = clock_cycles;
    clock_next_event = 0;
    device_deadlines_changed();
    return;
  }
  (void)clock_advance_to_deadline(n);
}

// ---- the scheduler ----

void sched_run_due_events() {
  if (clock_nested_active) {
    clock_next_event = clock_cycles + CLOCK_MAX_DEADLINE;
    clock_nested_budget_check();
    return;
  }
  if (clock_scheduler_busy) return;
  if (sched_count_runs) ++sched_run_count;
  clock_scheduler_busy = 1;
  const u64 target = clock_cycles;

  if (sched_last_cycle < target) {
    clock_cycles = sched_last_cycle;
    for (;;) {
      vblank_pace();
      const u64 now = clock_cycles;
      if (now >= target) break;
      const u64 left = target - now;
      u32 e = devices_next_event(true);
      if (e == 0) e = 1;
      u64 s = e < left ? e : left;
      if (s == 0) s = 1;
      if (s >= 2 && s == e) {
        // The event falls inside the span: reach its cycle with a 1-cycle step.
        clock_cycles += e - 1;
        device_step(e - 1);
        clock_cycles += 1;
        device_step(1);
      } else {
        clock_cycles += s;
        device_step(static_cast<u32>(s));
      }
    }
    sched_last_cycle = target;
  }

  const u32 period = sched_sampler_period;
  if (period != 0 && sched_sampler_callback != nullptr) {
    const u64 next = sched_sampler_next;
    if (next - 1 >= target + period) {
      sched_sampler_next = target + period;
    } else if (target >= next) {
      const u64 k = (target - next) / period + 1;
      sched_sampler_next = next + k * period;
      sched_sampler_callback(target, k > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(k));
    }
  }

  sched_recompute_deadline();
  clock_scheduler_busy = 0;

  if (target >= sched_tick_next) {
    sched_tick_next = target + 0x10000;
    sched_tick_hook();
  }
  if (target >= sched_slow_tick_next) {
    sched_slow_tick_next = target + 0x100000;
    sched_slow_tick_hook();
  }
}

u32 sched_recompute_deadline() {
  u32 d = devices_next_event(sched_last_cycle == clock_cycles);
  if (d == 0) d = 1;
  if (d > CLOCK_MAX_DEADLINE) d = CLOCK_MAX_DEADLINE;
  if (sched_sampler_period != 0 && sched_sampler_next > clock_cycles) {
    const u64 until = sched_sampler_next - clock_cycles;
    if (until < d) d = static_cast<u32>(until);
  }
  clock_next_event = clock_cycles + d;
  return d;
}

void sched_sync_for_io() {
  clock_flush_pending();
  if (clock_nested_active) {
    clock_next_event = clock_cycles + CLOCK_MAX_DEADLINE;
    clock_nested_budget_check();
  } else if (sched_last_cycle == clock_cycles) {
    sched_recompute_deadline();
  } else {
    sched_run_due_events();
  }
}

bool sched_irq_read_may_skip_sync() {
  // Devices lag behind the clock between deadlines anyway; an interrupt
  // status or mask read changes no timed device, so while no device event
  // (and no serial-port countdown) falls due up to now, stepping them now or
  // at the next deadline ends in the same state.
  const u64 now = clock_cycles;
  if (!s_deadline_held || s_deadline_gen != device_deadlines_generation ||
      now >= s_deadline_min || now >= clock_next_event || now < s_deadline_taken)
    return false;
  if ((clock_nested_active | clock_event_step_conservative | lockstep_replaying |
       clock_scheduler_busy | device_deadlines_access_depth) != 0 ||
      sched_sampler_period != 0)
    return false;
  static_assert(k_always_asked == 1u << SCHED_DEV_SIO, "the serial port alone is asked");
  const sched_device& sio = s_devices[SCHED_DEV_SIO];
  return sio.quiet_until_now != nullptr ? sio.quiet_until_now() : sio.query(0xFFFFFFFFu) == CLOCK_NO_EVENT;
}

void sched_sync_for_irq_read() {
  clock_flush_pending();
  if (sched_last_cycle != clock_cycles && sched_irq_read_may_skip_sync()) return;
  sched_sync_for_io();
}

void sched_conservative_from_env() {
  static env_flag s_conservative{"PSX_EVENT_STEP_CONSERVATIVE", env_on_test::on_if_one};
  clock_event_step_conservative = env_flag_on(&s_conservative) ? 1 : 0;
}

void clock_reset() {
  device_deadlines_changed();
  clock_pending_cycles = 0;
  clock_pending_limit = 0;
  exec_nesting_depth = 0;
  clock_cycles = 0;
  sched_last_cycle = 0;
  clock_next_event = 0;
  clock_scheduler_busy = 0;
  sched_tick_next = 0;
  sched_slow_tick_next = 0;
  sched_sampler_next = 0;
}

void clock_reset_for_context(cpu_state* ctx) {
  device_deadlines_changed();
  clock_pending_cycles = 0;
  clock_pending_limit = 0;
  exec_nesting_depth = 0;
  sched_last_cycle = clock_cycles;
  clock_next_event = 0;
  clock_scheduler_busy = 0;
  idle_skip_reset_detector();
  if (ctx != nullptr && !cpu_timing_restored) cpu_state_seed_timing(ctx, clock_cycles);
  cpu_timing_restored = 0;
  interp_load_delay_clear();
  interp_counters_reset();
}

void sched_tick_hook() {}
void sched_slow_tick_hook() {}
void sio_trace_point(u32, u32, u32, u32) {}
