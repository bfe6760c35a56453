// The frame latency ring: four host time stamps per host frame (input,
// paced, swap begin, swap end) in a 4,096-frame ring, the JSON summary of
// four intervals (mean, min, max, median, 95th percentile) and the JSON list
// of recent frames; and the frame statistics' backend name and present mode.
// The frame body opens each record on the main thread; the present path
// stamps the swap from whichever thread presents, so the stamps and the
// opening of a record take one short lock (they never wait on anything
// else).
#pragma once

#include <cstddef>

#include "core/types.h"

inline constexpr u64 LATENCY_CAPACITY = 4096;

struct latency_record {
  u64 input;
  u64 paced;
  u64 swap_begin;
  u64 swap_end;  // clock ticks; 0 = not stamped
  u64 f;         // the frame number (the total when opened)
};

// Stamp phases.
enum : i32 { LATENCY_PACED = 1, LATENCY_SWAP_BEGIN = 2, LATENCY_SWAP_END = 3 };

// Opens the record of a new host frame (input = now).
void latency_frame_begin();
// Sets paced (1), swap_begin (2) or swap_end (3) of the newest record.
void latency_stamp(i32 phase);
// Input of the newest record = now (late input polling).
void latency_restamp_begin();
u64 latency_total();
// Copies the record of frame n when the ring still holds it.
bool latency_read(u64 n, latency_record* out);

// The clock the stamps read and its ticks per second (default: the host's
// monotonic nanoseconds); tests install their own. A frequency of 0 reads
// the ticks as microseconds x 1,000,000.
void latency_set_clock(u64 (*now)(), u64 frequency);
// Empties the ring (tests; nothing else resets it).
void latency_clear();

// Up to 15 characters of the backend's name; null changes nothing.
void frame_stats_set_backend(const char* name);
void frame_stats_set_present_mode(i32 mode);
const char* frame_stats_backend();

// {"backend":..,"present_mode":..,"frames":..,"frame_period":{..},
// "input_to_swap":{..},"swap_block":{..},"input_to_paced":{..}} over the
// newest `window` frames (240 when not positive).
int latency_summary_json(char* buf, size_t capacity, i32 window);
// [{"f":..,"input":..,"paced":..,"swap_begin":..,"swap_end":..},...] of the
// newest `count` frames (120 when not positive), microseconds from the
// first frame's input, -1.0 for a missing stamp.
int latency_frames_json(char* buf, size_t capacity, i32 count);

// The order statistics the summary prints, over values sorted ascending.
struct latency_stats {
  double mean, min, max, p50, p95;
  i32 n;
};
latency_stats latency_stats_of(double* values, i32 n);
