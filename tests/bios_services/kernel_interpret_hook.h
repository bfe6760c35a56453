// The dispatcher hook of the kernel-services boots: counts the pass and,
// while kernel_interpret_requested is set, refuses every translated kernel
// function so the interpreter runs the kernel. Needs tests/bios_boot on the
// include path.
#pragma once

#include "bios_boot_support.h"

inline bool kernel_interpret_requested = false;

inline int kernel_interpret_pass_hook(cpu_state*, u32) {
  if (kernel_interpret_requested) {
    for (u32 i = 0; i < bios_kernel_function_count && i < KERNEL_BLESS_MAX; ++i)
      bus_kernel_bless_states[i] = 2;
  }
  bios_boot_count_pass();
  return 0;
}
