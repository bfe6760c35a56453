// The phase sampler: once a millisecond, what the emulation thread is
// executing, counted in 64 one-second buckets (bucket = second AND 63) and
// in two hot-address tables of 4,096 slots. Written by the sampler thread
// alone; the profiling commands read it without locks.
#pragma once

#include "core/types.h"

struct phase_bucket {
  u64 second;   // the second this bucket holds
  u32 samples;  // all samples of that second
  u32 interp, native, statik, gpu;  // samples by execution phase 1..4
  u32 exc;      // samples taken during exception delivery
};

struct phase_hot_slot {
  u32 address;
  u64 samples;
};

struct phase_hot_table {
  phase_hot_slot slots[4096];
  u64 phase_samples;  // samples of the table's phase
  u64 dropped;        // samples that found no slot
};

struct phase_sampler_state {
  phase_bucket buckets[64];
  u64 total_samples;
  u64 interp_samples;
  phase_hot_table native_hot;  // keyed by the overlay being run
  phase_hot_table static_hot;  // keyed by the translated function entered last
};

// Counts one sample at `second` of phase `phase` (1..4) with the two hot
// keys; the sampler thread's step, also called by tests.
void phase_sampler_note(phase_sampler_state* s, u64 second, i32 phase, bool in_exception, u32 native_key,
                        u32 static_key);
// One hot-table sample: the address's own slot or the first empty one among
// its home slot ((address / 4 x 2,481) AND 0xFFF) and the next 15, else a
// drop. Address 0 records nothing.
void phase_hot_note(phase_hot_table* t, u32 address);

// Starts the sampler thread (false when it cannot be made) and stops it.
bool phase_sampler_start();
void phase_sampler_stop();
bool phase_sampler_running();
// The sampler's counts (zeros while it never ran).
const phase_sampler_state* phase_sampler_read();
