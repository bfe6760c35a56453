// The overlay capture: when and what the capture store writes (its files are
// ovl_capture_store.h). It records the blocks DMA loads into RAM, preserves
// the evidence of executed code that a DMA transfer is about to overwrite
// (on the "overlay-preserve-write" thread), takes a snapshot of all RAM
// periodically when interpreted execution is heavy and hands the written
// file to the autocompile (autocapture, on the "overlay-capture-write"
// thread), and writes on request or at shutdown (flush).
//
// Nothing is recorded, preserved or written until a load is recorded after
// the game's entry point was reached; from then on that latch stays set.
// The DMA entries are in native/overlay_capture.h. Everything here but the
// writer threads runs on the emulation thread.
#pragma once

#include <string>

#include "core/types.h"

// Writes the executed pages of [start, end) now, on the calling thread, with
// the next sequence number: the hash, 0 when nothing could be written or
// before the latch.
u64 ovl_capture_write_now(const char* reason, u32 start, u32 end, bool widen);
// ovl_capture_write_now("shutdown-or-manual", 0, RAM size, no widening).
u64 ovl_capture_flush();

// Once per host frame, before the autocompile's collect.
void ovl_capture_periodic();
// The frame step of the native code caches: the periodic capture, then the
// autocompile's collect (the frame loop's hook).
void ovl_native_frame_step();

// Shutdown, in this order after the autocompile was stopped.
void ovl_capture_writer_join();
void ovl_capture_shutdown_queue();
// The whole shutdown of the native code caches' threads: the autocompile
// stopped, the capture writer joined, the preserve queue drained, then a
// last flush of the evidence.
void ovl_native_shutdown();

// Starts the preserve writer once per process (again after a shutdown);
// false when its thread cannot run.
bool ovl_preserve_writer_start();

// ---- status ----
struct ovl_autocapture_status {
  bool enabled = false;         // periodic autocapture on
  u32 triggers = 0;             // compiles started by the autocapture
  u32 futile_skips = 0;
  u32 backoff_mult = 1;         // 1 to 128
  u64 last_pressure = 0;        // dispatch pressure of the last sample
  u64 last_insns_pressure = 0;  // instruction pressure of the last sample
  const char* gate = "disabled";
  u64 ms_since_sample = 0;      // 0 before the first sample
  bool capture_active = false;  // the game-started latch
  int write_state = 0;          // 0 idle, 1 writing, 2 written
  bool write_job_pending = false;
  u32 write_job_attempts = 0;
  bool provider_pending = false;  // a written snapshot waits for a compile
  u32 provider_attempts = 0;      // refused compile starts for it
};
ovl_autocapture_status ovl_autocapture_status_get();
// Loads recorded so far (at most 4,096).
u32 ovl_capture_entry_count();
// Jobs waiting for the preserve writer (tests).
u32 ovl_capture_preserve_queued();

// The milliseconds clock of the periodic step (tests move it; null: the
// monotonic clock).
void ovl_capture_set_clock(u64 (*now_ms)());
// Back to the start state (tests): threads joined, tables emptied.
void ovl_capture_reset();

// The reply line of the debug command "autocompile_status" (with its line
// feed): the autocapture's state and the compile object.
std::string ovl_autocompile_status_reply(int id);
