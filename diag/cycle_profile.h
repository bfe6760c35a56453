// The guest cycle profile: every period of guest cycles (`PSX_GCP_PERIOD`;
// unset, empty or 0 = off) the device event scheduler
// takes one sample of what the emulation thread runs (the translated block,
// the last dispatched function, the guest ra, the native overlay, the
// execution phase) into a 524,288-record ring, with a CSV dump by frame
// range. A coarse scheduler step loses no time: one sample carries the
// number of periods it stands for as its weight.
#pragma once

#include "core/types.h"

inline constexpr u64 GCP_CAPACITY = 0x80000;

struct gcp_record {
  u64 cycle;
  u32 frame;   // low 32 bits of the host frame count
  u32 block;   // no code writes a block word: 0
  u32 fn;      // key of the translated block being run
  u32 ra;      // guest ra of the registered CPU record
  u32 native;  // native overlay function running, 0 = none
  u32 disp;    // last dispatched function
  u32 weight;  // periods the sample stands for (at least 1)
  u8 phase;
  u8 flags;    // 1 while a guest exception is being delivered
};

// Reads `PSX_GCP_PERIOD` (automatic base; unset or empty: 0, off) and
// returns the period; the scheduler's owner installs gcp_sample with it.
// Sampling is armed on request only: every period caps the scheduler's
// deadline, which at 4,096 cycles costs about a quarter of the frame rate.
u32 gcp_configure();
// One sample at `now` standing for `weight` periods (the scheduler's sampler).
void gcp_sample(u64 now, u32 weight);
// The period gcp_configure chose.
u32 gcp_period();
u64 gcp_total();
u64 gcp_capacity();
u64 gcp_oldest();
// 1 and the record when s < total and total - s <= capacity.
int gcp_read(u64 s, gcp_record* out);
// The rows whose frame lies in [frame_lo, frame_hi] as CSV; 0 when the file
// cannot be opened. Rows written and the sum of their weights in the
// outputs given.
int gcp_dump_csv(const char* path, u64 frame_lo, u64 frame_hi, u64* rows, u64* weight_sum);
// The starvation ring holds nothing yet.
u64 starv_ring_total();
int starv_ring_read(u64 seq, void* out);
// Empties the ring (tests; the profile itself has no reset).
void gcp_clear();

