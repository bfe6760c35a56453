// GTE speed: RTPT and NCDT run as translated code calls them (gte_command:
// the command on the register words, then its latency and the wait on the
// guest clock) on a plausible 3D state with the inputs varied per call.
// Prints commands per host second and the ratio to the console's own rate:
// its cycle count at 33.8688 MHz. On a shared machine the figures move with
// the load; the best of several runs is the machine's own figure.
#include <cstdio>
#include <cstdlib>

#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/stall_timing.h"
#include "gte/gte.h"
#include "platform/host_clock.h"

namespace {

constexpr double kConsoleHz = 33868800.0;

void scene(cpu_state* ctx) {
  gte_write_control(ctx, GTE_R11R12, 0x00000F80);
  gte_write_control(ctx, GTE_R13R21, 0x01000040);
  gte_write_control(ctx, GTE_R22R23, 0xFF800F00);
  gte_write_control(ctx, GTE_R31R32, 0x00400080);
  gte_write_control(ctx, GTE_R33, 0x0F40);
  gte_write_control(ctx, GTE_TRZ, 0x1000);
  gte_write_control(ctx, GTE_OFX, 160u << 16);
  gte_write_control(ctx, GTE_OFY, 120u << 16);
  gte_write_control(ctx, GTE_H, 0x140);
  gte_write_control(ctx, GTE_DQA, static_cast<u32>(-0x80));
  gte_write_control(ctx, GTE_DQB, 0x1400000);
  for (u32 r = GTE_L11L12; r <= GTE_L31L32; ++r) gte_write_control(ctx, r, 0x08000400);
  gte_write_control(ctx, GTE_L33, 0x0800);
  for (u32 r = GTE_LR1LR2; r <= GTE_LB1LB2; ++r) gte_write_control(ctx, r, 0x0C000800);
  gte_write_control(ctx, GTE_LB3, 0x0C00);
  gte_write_control(ctx, GTE_RBK, 0x200);
  gte_write_control(ctx, GTE_GBK, 0x200);
  gte_write_control(ctx, GTE_BBK, 0x200);
  gte_write_control(ctx, GTE_RFC, 0x800);
  gte_write_data(ctx, GTE_RGBC, 0x30808080);
  gte_write_data(ctx, GTE_IR0, 0x400);
}

// Best of ten batches: commands per host second.
template <class F>
double rate(u64 n, F f) {
  double best = 0;
  for (int b = 0; b < 10; ++b) {
    const u64 t0 = plat_monotonic_ns();
    for (u64 i = 0; i < n; ++i) f(i);
    const u64 t1 = plat_monotonic_ns();
    const double r = static_cast<double>(n) * 1e9 / static_cast<double>(t1 - t0 ? t1 - t0 : 1);
    if (r > best) best = r;
  }
  return best;
}

void report(const char* name, u32 command, double per_second) {
  const double console = kConsoleHz / cpu_gte_command_latency(command);
  std::printf("%-5s %12.0f per s, console %10.0f per s: %.1fx\n", name, per_second, console,
              per_second / console);
}

}  // namespace

int main(int argc, char** argv) {
  clock_reset();
  sched_reset_devices();
  static cpu_state ctx{};
  cpu_state_seed_timing(&ctx, 0);
  scene(&ctx);
  const u64 n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000000u;
  const u32 rtpt = GTE_CMD_RTPT | 1u << 19;
  const u32 ncdt = GTE_CMD_NCDT | 1u << 19 | 1u << 10;
  u32 sink = 0;
  // Vertices varied per call.
  auto vertices = [&](u64 i) {
    const u32 v = static_cast<u32>(i);
    ctx.gte_data[GTE_VXY0] = (v & 0x1FF) | (v & 0xFF) << 16;
    ctx.gte_data[GTE_VXY1] = (v >> 3 & 0x1FF) | 0x00400000u;
    ctx.gte_data[GTE_VZ2] = v & 0x3FF;
  };
  const double r1 = rate(n, [&](u64 i) {
    vertices(i);
    gte_command(&ctx, rtpt);
    sink += ctx.gte_data[GTE_SXY2];
  });
  const double r2 = rate(n, [&](u64 i) {
    const u32 v = static_cast<u32>(i);
    ctx.gte_data[GTE_VXY0] = (v & 0xFFF) | (v & 0x7FF) << 16;
    ctx.gte_data[GTE_VZ1] = v & 0xFFF;
    gte_command(&ctx, ncdt);
    sink += ctx.gte_data[GTE_RGB2];
  });
  // The same RTPT without the latency and the wait (the command alone).
  const double r3 = rate(n, [&](u64 i) {
    vertices(i);
    gte_command_interp(&ctx, rtpt);
    sink += ctx.gte_data[GTE_SXY2];
  });
  report("RTPT", rtpt, r1);
  report("NCDT", ncdt, r2);
  std::printf("RTPT untimed %.0f per s: %.1fx\n", r3, r3 / (kConsoleHz / cpu_gte_command_latency(rtpt)));
  std::printf("(checksum %08X, guest cycles %llu)\n", sink,
              static_cast<unsigned long long>(clock_cycles));
  return 0;
}
