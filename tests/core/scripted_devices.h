// Scripted devices for the clock and schedule tests: each of the six
// device slots has its next event at a fixed cycle (or none), and each step
// is logged as (slot, n, clock at the step).
#pragma once

#include <vector>

#include "core/clock.h"

struct step_record {
  int slot;
  u32 n;
  u64 at;
};
inline std::vector<step_record> g_steps;
inline u64 g_event_at[SCHED_DEV_COUNT];  // absolute cycle of the next event; 0 = none
inline int g_charge_from_step = 0;       // cycles slot 0 charges from inside its step

template <int Slot>
void fake_step(u32 n) {
  g_steps.push_back({Slot, n, clock_cycles});
  if (g_event_at[Slot] != 0 && clock_cycles >= g_event_at[Slot]) g_event_at[Slot] = 0;
  if (Slot == 0 && g_charge_from_step) clock_charge(g_charge_from_step);
}
template <int Slot>
u32 fake_query(u32) {
  if (g_event_at[Slot] == 0) return CLOCK_NO_EVENT;
  return static_cast<u32>(g_event_at[Slot] > clock_cycles ? g_event_at[Slot] - clock_cycles : 0);
}

// Clears the log and the events and installs the scripted devices.
inline void scripted_devices_install() {
  g_steps.clear();
  for (auto& e : g_event_at) e = 0;
  g_charge_from_step = 0;
  sched_set_device(SCHED_DEV_SIO, {fake_step<0>, fake_query<0>});
  sched_set_device(SCHED_DEV_CDROM, {fake_step<1>, fake_query<1>});
  sched_set_device(SCHED_DEV_DMA, {fake_step<2>, fake_query<2>});
  sched_set_device(SCHED_DEV_TIMERS, {fake_step<3>, fake_query<3>});
  sched_set_device(SCHED_DEV_VBLANK, {fake_step<4>, fake_query<4>});
  sched_set_device(SCHED_DEV_SPU, {fake_step<5>, fake_query<5>});
}
