// Cost of the per-instruction cycle charge, inside translated code (deferred
// to the block flush) and outside it (64-cycle deferral window).
#include <cstdio>

#include "core/clock.h"
#include "core/clock_tu.h"
#include "platform/host_clock.h"

static double ns_per_charge(bool inside, u64 charges) {
  clock_reset();
  sched_reset_devices();
  exec_nesting_depth = inside ? 1 : 0;
  const u64 t0 = plat_monotonic_ns();
  for (u64 i = 0; i < charges; ++i) {
    tu_add_cycles(1 + (i & 1));
    if (inside && (i & 7) == 7) tu_flush_cycles();  // a block of 8 instructions
  }
  tu_flush_cycles();
  const u64 t1 = plat_monotonic_ns();
  exec_nesting_depth = 0;
  return static_cast<double>(t1 - t0) / static_cast<double>(charges);
}

int main() {
  const u64 n = 200000000;
  std::printf("tu_add_cycles inside translated code (flush every 8): %.2f ns/charge\n",
              ns_per_charge(true, n));
  std::printf("tu_add_cycles outside translated code:               %.2f ns/charge\n",
              ns_per_charge(false, n));
  std::printf("guest cycles committed: %llu, scheduler runs every <= 0x4000 cycles\n",
              static_cast<unsigned long long>(clock_cycles));
  return 0;
}
