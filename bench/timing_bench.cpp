// Cost of the fetch model and the stall operations as translated code calls
// them: a cache hit, a line of refills, an uncached fetch, a multiply begin
// and wait, and a GTE command with its transfers.
#include <cstdio>

#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/icache.h"
#include "core/stall_timing.h"
#include "platform/host_clock.h"

template <class F>
static double ns_per(u64 n, F f) {
  const u64 t0 = plat_monotonic_ns();
  for (u64 i = 0; i < n; ++i) f(i);
  const u64 t1 = plat_monotonic_ns();
  return static_cast<double>(t1 - t0) / static_cast<double>(n);
}

int main() {
  clock_reset();
  sched_reset_devices();
  icache_reset();
  static cpu_state ctx{};
  cpu_state_seed_timing(&ctx, 0);
  const u64 n = 50000000;
  cpu_fetch_hook(&ctx, 0x80010000);
  std::printf("cpu_fetch_hook, hit:             %.2f ns\n",
              ns_per(n, [](u64) { cpu_fetch_hook(&ctx, 0x80010000); }));
  std::printf("cpu_fetch_hook, miss:            %.2f ns\n",
              ns_per(n, [](u64 i) { cpu_fetch_hook(&ctx, 0x80010000 + ((i & 0x3FF) << 4) +
                                                         ((i >> 10 & 1) << 12)); }));
  std::printf("cpu_fetch_hook, uncached:        %.2f ns\n",
              ns_per(n, [](u64) { cpu_fetch_hook(&ctx, 0xBFC00000); }));
  std::printf("MULT begin + MFLO wait:          %.2f ns\n", ns_per(n, [](u64 i) {
                cpu_muldiv_begin(&ctx, cpu_mult_latency_signed(static_cast<u32>(i)));
                cpu_muldiv_wait(&ctx);
              }));
  std::printf("GTE command + MFC2:              %.2f ns\n", ns_per(n, [](u64 i) {
                cpu_gte_wait_begin(&ctx, cpu_gte_command_latency(static_cast<u32>(i)));
                cpu_gte_wait_load(&ctx, 2);
              }));
  std::printf("guest cycles committed: %llu\n", static_cast<unsigned long long>(clock_cycles));
  return 0;
}
