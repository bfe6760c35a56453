// Optional per-frame measurements of the host frame, printed as log lines
// and switched on by environment switches: the frame report
// (PSX_FRAME_REPORT_MS), the runtime performance diagnostics with their
// cadence line and benchmark window (PSX_RUNTIME_PERF_DIAG,
// PSX_RUNTIME_PERF_DIAG_MS, PSX_BENCH_WINDOW) and the FPS readout
// (PSX_FPS_TELEMETRY) with its window title and "[FPS]" lines. Beside them
// the always-on stack-depth sample of the emulation thread, the netplay
// present-gap sampler and the start-up timing scopes.
//
// Everything runs on the emulation thread except the timing scopes, which
// any thread may open and end. With every switch off a frame costs three
// flag tests and the stack sample.
#pragma once

#include <cstddef>
#include <cstdio>

#include "core/types.h"

// ---- switch parsing (read once, on first use) ----
// The frame report period: a value below 1, empty or missing gives 0 (off).
i32 frame_report_period_parse(const char* value);
// A switch is on when its first character is neither absent, empty nor "0".
bool telemetry_switch_on(const char* value);
// PSX_RUNTIME_PERF_DIAG_MS: a decimal number with nothing after it, clamped
// to 250..600000. False (out untouched) for an invalid text.
bool perf_diag_interval_parse(const char* value, u32* out_ms);
constexpr u32 PERF_DIAG_DEFAULT_MS = 5000;
// PSX_BENCH_WINDOW "start:end": both decimal, start >= 1 and end > start.
bool bench_window_parse(const char* value, u64* start, u64* end);

// ---- the frame body's steps ----
// Frame report, runtime diagnostics and FPS readout, in this order.
void frame_telemetry_step();
// The emulation thread's stack use; every 128th frame goes to the history.
void stack_depth_sample();
// At every exit of the frame body: with the runtime diagnostics on, the
// performance counter starts the guest-work interval that follows.
void frame_perf_stamp();
// Runtime diagnostics are on (the frame body times its steps only then).
bool perf_diag_on();
// The frame body's timed steps add their performance-counter ticks here.
enum perf_diag_total { PERF_TOTAL_PACER, PERF_TOTAL_AUTOCAPTURE, PERF_TOTAL_PROVIDER_POLL };
void perf_diag_add(perf_diag_total which, u64 ticks);

// Flips the FPS readout (hotkey): resets its baselines, restores the base
// window title when it was on and clears the on-screen performance text.
void fps_readout_toggle();
bool fps_readout_enabled();
// During a netplay session with PSX_NETPLAY_TIMING on: the gap since the
// previous present, up to 128 per readout.
void netplay_present_gap_note();
// The 95th percentile of the gaps: element floor((n - 1) * 95 / 100) of the
// sorted values (0 for none).
u32 present_gap_p95(const u32* gaps, u32 n);

// ---- stack-depth history ----
struct stack_sample {
  u32 frame;
  u32 kb;
};
constexpr u32 STACK_RING_SIZE = 512;
constexpr u32 STACK_SAMPLE_STRIDE = 128;
extern stack_sample stack_ring[STACK_RING_SIZE];
extern u32 stack_ring_count;  // samples ever recorded; sample i at i mod 512
extern stack_sample stack_now;
extern u32 stack_max_kb;
// The history as JSON; returns the length the formatting produced (as
// snprintf: possibly more than fits).
int stack_history_json(char* buffer, size_t size);

// ---- start-up timing scopes ----
struct timing_record {
  u64 scope_id;
  u64 parent_id;
  u64 start_us;     // steady clock
  u64 duration_us;
  u32 stage;
  u32 ok;
  u32 labels_truncated;
  char package[64];
  char feature[64];
};
struct timing_ring;  // 256 records under a lock
timing_ring* launch_timing_ring();
struct timing_scope {
  timing_ring* ring;
  timing_record record;
  timing_ring* saved_ring;  // the thread's current scope when this one opened
  u64 saved_id;
};
// Opens a scope on the ring for `stage`; its user sets record.ok (and the
// labels) before ending it.
void timing_scope_begin(timing_scope* scope, timing_ring* ring, u32 stage);
void timing_scope_end(timing_scope* scope);
// Records ever stored, and a copy of record i (0-based) while it is kept.
u64 launch_timing_count(timing_ring* ring);
bool launch_timing_entry(timing_ring* ring, u64 i, u64* sequence, timing_record* out);
constexpr u32 TIMING_RING_SIZE = 256;

// ---- clock and output (tests replace them) ----
struct telemetry_clock {
  u64 (*counter)();    // performance counter
  u64 (*frequency)();  // its ticks per second
  u64 (*ticks_ms)();   // SDL ticks
};
void frame_telemetry_set_clock(const telemetry_clock* clock);  // null: the host's
void frame_telemetry_set_streams(std::FILE* out, std::FILE* err);  // null: stdout, stderr
u64 telemetry_counter_now();
u64 telemetry_counter_frequency();  // at least 1
// Back to the start of a run; the switches are read again.
void frame_telemetry_reset();
