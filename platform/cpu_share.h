// How much CPU the host's scheduler gave this process: the time its threads
// spent running and the time they spent runnable but waiting for a CPU,
// summed over every thread alive at the call (from the per-thread scheduler
// statistics of /proc/self/task/*/schedstat).
//
// The freeze watchdog reads it to tell a program that is slow from a machine
// that other work keeps busy: over a window in which the threads waited for a
// CPU longer than they ran, slow frames are the host's, not the emulation's.
//
// Safe on any thread (not in a signal handler: the directory stream is
// allocated). Threads that ended between two calls take their times with them,
// so a caller compares two calls only as "at least this much".
#pragma once

#include <cstdint>

struct cpu_share {
  std::uint64_t run_ns;   // time on a CPU
  std::uint64_t wait_ns;  // time runnable, waiting for a CPU
};

// The process's totals; false (and zeros) where the host does not keep them.
bool cpu_share_read(cpu_share* out);

// The times of one thread of this process (`tid`, its kernel thread id);
// false (and zeros) where the host keeps none or there is no such thread.
bool cpu_share_read_thread(long tid, cpu_share* out);
