// Fatal CPU exceptions, unknown dispatch targets, the crash line and the
// hot-loop sampler.
//
// A BREAK, an overflow trap or a misaligned access in translated BIOS code,
// and a jump to an address nothing can run end the emulation: each writes
// one reason to psx_crash.txt in the current directory and halts through
// fatal_halt. The unknown-target handler first tries to get by: it stops
// quietly on a null target and emulates a few tiny guest thunks whose target
// it can compute from the guest words alone.
//
// The crash file is replaced atomically (temporary file in the same folder,
// then rename), so a reader never sees half a line and a symbolic link
// planted at the name is replaced, never followed.
//
// The hot-loop sampler counts pairs of guest words that the interpreter's
// return check and the function-entry hook report, so that the freeze
// watchdog can name the control transfer that repeats.
//
// Main thread only; the watchdog reads the sampler table from its own thread
// without locks and accepts torn values.
#pragma once

#include "core/types.h"

struct cpu_state;

constexpr const char* CRASH_FILE_NAME = "psx_crash.txt";

// Guest data of this game that the address-error report prints.
constexpr u32 FATAL_CALLBACK_TABLE = 0x800DFEE0u;  // eleven handler words
constexpr u32 FATAL_CALLBACK_MASK = 0x800DFF0Cu;   // mask word after them
constexpr u32 FATAL_QUIET_STOP_KEY = 0xE10u;       // kernel RAM address that ends a dispatch

// ---- crash line ----
// Replaces psx_crash.txt with the text followed by one newline. False when
// the file could not be written (the caller halts anyway).
bool crash_file_write(const char* text);
// Writes the crash file, then fatal_halt(reason).
[[noreturn]] void crash_file_and_halt(const char* reason);

// ---- fatal exceptions (translated BIOS and kernel code) ----
// cpu_break_fatal, cpu_overflow_fatal, cpu_address_error_fatal: core/aot_abi.h.
// Reports made by cpu_address_error_fatal so far (the next one is number +1).
extern i32 fatal_address_error_hits;

// ---- unknown dispatch targets ----
// dispatch_unknown_target (core/aot_abi.h): on return cpu_state.pc holds where
// execution continues; 0 = stop.
// Calls of dispatch_unknown_target (tests and statistics read it).
extern u64 dispatch_unknown_target_count;
// Targets equal to the exception sentinel seen outside an exception delivery.
extern u64 dispatch_unknown_sentinel_hits;
// Thunks emulated.
extern u64 dispatch_unknown_thunks;
// The PSX_FAIL_FAST_UNKNOWN_DISPATCH switch (default on).
bool dispatch_fail_fast_enabled();

// ---- hot-loop sampler ----
constexpr u32 HOTLOOP_ENTRIES = 1024u;
constexpr u32 HOTLOOP_PROBES = 16u;

struct hotloop_entry {
  u32 a;       // first key word
  u32 b;       // second key word
  u32 v;       // extra word of the first occurrence
  u32 w;       // second extra word of the first occurrence
  u64 count;   // samples charged to the entry
  u32 frame;   // low word of host_frame_count at the first occurrence
  u8 used;     // entry filled
};

// The first sample ever taken.
struct hotloop_first_record {
  u32 a, b, v, w;    // its words
  u32 frame;         // low word of host_frame_count
  u8 in_exception;   // an exception was being delivered
  u8 taken;          // the record is filled
};

// Once-only latch of hotloop_first_event.
struct hotloop_event_record {
  u32 w, v, a;       // its words
  u32 frame;         // low word of host_frame_count
  u8 in_exception;   // an exception was being delivered
  u32 sp;            // r29
  u8 taken;          // the latch is closed
};

extern hotloop_entry hotloop_table[HOTLOOP_ENTRIES];
extern u32 hotloop_distinct;  // entries filled
extern hotloop_first_record hotloop_first;
extern hotloop_event_record hotloop_event;

// Counts the pair (a, b); v and w are kept from its first occurrence.
void hotloop_sample(u32 a, u32 v, u32 b, u32 w);
// The used entry with the largest count (earliest in the table among
// equals) and hotloop_distinct; null outputs are skipped; all 0 when empty.
void hotloop_max_entry(u32* a, u32* b, u32* v, u32* w, u64* count, u32* distinct);
// Closes the event latch with these words when it is open, a is not 1 and
// r31 of ctx is 1.
void hotloop_first_event(cpu_state* ctx, u32 a, u32 v, u32 w);

// The console reset's part: sampler and counters back to their start.
void fatal_cpu_reset();
// For tests: fatal_cpu_reset with the cached switch read again.
void fatal_cpu_test_reset();
