// Launch timings: how long each step of a launch took (mod activation, each
// package's apply handler, resolution, media work), nested by parent id, in
// a ring of the last 256 steps that the debug command path reads.
//
// Each thread has its own current scope, so a scope opened on the main
// thread never becomes the parent of one opened beside it on a worker. The
// ring is written and read under one mutex.
#pragma once

#include "core/types.h"

constexpr u32 LAUNCH_TIMING_RING_ENTRIES = 256;
constexpr u32 LAUNCH_TIMING_TEXT = 64;  // name and detail, with the terminator

// Phases (host_launch_phase_name gives their names).
enum : u32 {
  LAUNCH_PHASE_PROVIDER_COMMIT = 0,
  LAUNCH_PHASE_RUNTIME_COMMIT = 1,
  LAUNCH_PHASE_COMMIT = 2,
  LAUNCH_PHASE_DISC_HASH = 3,
  LAUNCH_PHASE_PREPARE_RESOURCES = 4,
  LAUNCH_PHASE_MEDIA_PROVIDER = 5,
  LAUNCH_PHASE_RESOLVE = 6,
  LAUNCH_PHASE_OVERLAY_VERIFY = 7,
  LAUNCH_PHASE_DERIVED_DISC = 8,
  LAUNCH_PHASE_SAVE_STATE = 9,
  LAUNCH_PHASE_BUILD_DISC_INDEX = 10,
  LAUNCH_PHASE_OVERLAY_WORKER = 11,
  LAUNCH_PHASE_OVERLAY_JOIN = 12,
  LAUNCH_PHASE_PLUGIN_ACTIVATION = 13,
  LAUNCH_PHASE_PLUGIN_CALLBACK = 14,
  LAUNCH_PHASE_PROVIDER_NETPLAY_COMMIT = 15,
};

struct launch_timing_entry {
  u64 sequence;     // entries ever written after this one was: 1 for the first
  u64 id;           // the scope's id
  u64 parent;       // the enclosing scope's id on the same thread, 0 = top level
  i64 start_us;     // steady clock, microseconds
  i64 duration_us;  // microseconds
  u32 phase;        // LAUNCH_PHASE_*
  u8 done;          // 1 when the step succeeded
  u8 truncated;     // 1 when name or detail was longer than 63 characters
  char name[LAUNCH_TIMING_TEXT];    // zero-padded
  char detail[LAUNCH_TIMING_TEXT];  // zero-padded
};

// One open step. Open and close on the same thread, innermost first.
struct launch_timing_scope {
  u64 id;
  u64 parent;
  i64 start_us;
  u32 phase;
  u8 done;  // the step sets 1 before closing when it succeeded
  const char* name;
  const char* detail;
  const launch_timing_scope* previous;  // the thread's current scope before this one
};

// Opens a scope (name and detail may be null) and makes it the thread's
// current one.
void launch_timing_open(launch_timing_scope* scope, u32 phase, const char* name, const char* detail);
// Closes it with its done flag and writes its entry into the ring.
void launch_timing_close(launch_timing_scope* scope);

// Copies at most `capacity` of the newest entries, oldest first, into `out`
// (null: none) and returns how many; `total` gets the entries ever written,
// `first_sequence` the sequence before the oldest entry still held.
u32 host_launch_timings_read(launch_timing_entry* out, u32 capacity, u64* total, u64* first_sequence);
// The phase's name; "unknown" for a number outside the list.
const char* host_launch_phase_name(u32 phase);
// Empties the ring (tests).
void host_launch_timings_clear();

// A scope closed by its destructor: the step sets `done` on success, an
// exception or an early return leaves it 0.
struct launch_timing_guard {
  launch_timing_scope scope;
  launch_timing_guard(u32 phase, const char* name = nullptr, const char* detail = nullptr) {
    launch_timing_open(&scope, phase, name, detail);
  }
  ~launch_timing_guard() { launch_timing_close(&scope); }
  launch_timing_guard(const launch_timing_guard&) = delete;
  launch_timing_guard& operator=(const launch_timing_guard&) = delete;
};
