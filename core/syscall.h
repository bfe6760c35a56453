// Kernel calls through SYSCALL.
//
// The guest's SYSCALL instruction never raises an exception here: translated
// code, the interpreter and native overlay code call hle_syscall, which
// carries out the kernel functions reached this way directly on cpu_state and
// the kernel's thread data:
//   a0 = 1  enter critical section: IEc cleared, v0 = its old value
//   a0 = 2  exit critical section: SR |= 0x401
//   a0 = 3  change thread to the TCB in a1 (by the HLE scheduler, which
//           throws the host stack away, or by a fiber switch)
//   other   a real syscall exception through the guest's vector, complete
//           (result 0) when the handler resumes after the SYSCALL
// The function code is in r4; translated BIOS code and the interpreter set pc
// to the SYSCALL's own address first, translated game code does not.
//
// hle_syscall (core/aot_abi.h) returns 0 when the call is complete (pc = 0,
// the caller goes on after the SYSCALL) and 1 when the caller must return to
// its dispatcher, which continues at pc. It charges no cycles.
//
// Main thread only; in fiber mode each guest thread that took part in a
// switch stays suspended inside its own hle_syscall call until it is
// switched back to.
#pragma once

#include "core/types.h"

struct cpu_state;

constexpr u32 SYSCALL_ENTER_CRITICAL = 1u;
constexpr u32 SYSCALL_EXIT_CRITICAL = 2u;
constexpr u32 SYSCALL_CHANGE_THREAD = 3u;

// Calls by function code 1, 2, 3 and other (statistics).
extern u64 syscall_counts[4];
// Change-thread calls that became fiber switches / scheduler hand-overs.
extern u64 syscall_fiber_switches;
extern u64 syscall_sched_switches;
// Change-thread calls that reloaded the current thread instead.
extern u64 syscall_reloads;

// The console reset's part: the counters back to 0.
void syscall_reset();
// For tests: the same.
void syscall_test_reset();
