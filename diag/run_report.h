// The run report: how the run ended, where the guest was and what the host
// stack held, written to "psx_last_run_report.json" in the working folder.
//
// Every report is composed from the start of one static 8 MiB buffer and
// replaces the file whole (a temporary beside it, renamed over it, with
// system calls only, so a fatal signal can write it too). The last writer
// wins: a fatal halt, an abort or a crash writes its report, and the exit
// hook then leaves it alone; a normal exit writes the "atexit" report.
// Two writers never compose at once: a second one waits for the first, or
// gives up after half a second.
//
// This module also keeps the process's exit origin (through the sources'
// setter when the program gave one) and the first fatal reason.
#pragma once

#include <csignal>
#include <cstddef>

#include "core/types.h"
#include "diag/run_report_sources.h"

// A host fault handed to the report: the signal's record and its context
// (ucontext_t), either may be null.
struct run_report_fault {
  const siginfo_t* info;
  const void* context;
};

// Installs the readers (copied). Null restores the neutral defaults.
void run_report_set_sources_port(const run_report_sources* sources);
// Records, once, the loaded modules' executable ranges that the stack scans
// test against; the exit handlers call it at install time, before any fault.
void run_report_map_modules();

// Marks that a fatal signal handler runs: from then on the report asks the
// C library for nothing that may allocate.
void run_report_note_signal();

// The exit origin ("unknown" until set); a null text is ignored.
const char* run_report_exit_origin();
void run_report_set_exit_origin(const char* origin);

// The first fatal reason, or null. `run_report_claim_fatal` stores `reason`
// only while none is kept and answers whether it did.
const char* run_report_fatal_reason();
bool run_report_claim_fatal(const char* reason);

// Composes the report with `reason` (null or empty prints "(unknown)") and
// the fault (null for none) and replaces the file. Answers false when the
// file could not be written or another writer kept the buffer.
bool write_last_run_report(const char* reason, const run_report_fault* fault);

// The exit hook: the "atexit" report unless a fatal reason is kept.
void atexit_run_report();

// Appends formatted text at the buffer's position; the position moves only
// when the whole text fit. For the report's own sections.
void run_report_append(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends one peek object {"addr","len","hex"} named `name`, after a comma
// when `comma` is set.
void run_report_ram_peek(const char* name, u32 address, int length, bool comma);

// What the freeze files show of the guest: the registers and the bytes of
// the peek windows, copied on the emulation thread (at its frame beats, or
// in its signal handler) so that the watchdog thread formats a copy and
// never reads the running guest. Plain copies: safe in a signal handler.
struct freeze_peek_copy {
  u32 addr;
  int len;  // bytes that exist at addr (0..64)
  u8 bytes[64];
};
struct freeze_guest_copy {
  run_report_cpu cpu;  // zeros without a CPU
  int has_scratchpad;
  u8 scratchpad[1024];
  freeze_peek_copy ra, s0, jal_target, overlay;  // jal_target.len 0: no J/JAL before ra
};
void freeze_guest_capture(freeze_guest_copy* out);

// The "cpu", "scratchpad" and "ram_peeks" members of a freeze dump, one per
// line, from `guest` into `buffer` (at least 64 bytes, else an empty text);
// cut where the buffer ends. Answers the length.
std::size_t freeze_guest_json(const freeze_guest_copy& guest, char* buffer, std::size_t size);
