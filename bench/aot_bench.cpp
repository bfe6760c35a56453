// Translated game code against the interpreter: the same CPU-bound guest
// program (tests/aot_game/bench_loop.c: integer loops with few calls)
// run to its end interpreted and translated, in one
// process, several times each, alternately; prints the guest instructions
// per second of both and their ratio (target: translated at least 10 times
// faster), over all runs and for the fastest run of each.
//
//   aot_bench [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "bios_fixture.h"
#include "config/psx_exe.h"
#include "core/dispatch_slow.h"
#include "core/game_dispatch.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/sched.h"
#include "g_bench.h"

static const bios_dispatch_entry k_no_rows[1] = {};
static const bios_backend k_empty_backend = {&bios_builtin_info, bios_dispatch, bios_dispatch_until,
                                             nullptr, 0, nullptr, 0};

struct loaded {
  std::vector<u8> payload;
  u32 pc0 = 0;
  u32 offset = 0;
};

// One run to pc 0; returns the host seconds it took (negative on failure).
static double run_once(cpu_state* ctx, loaded& p, bool translated, u64* interpreted) {
  guest_fixture_reset(ctx);
  interp_test_reset();
  dispatch_slow_test_reset();
  sched_test_reset();
  icache_reset();
  bios_dispatch_set_table(k_no_rows, 0);
  bios_backend_select(&k_empty_backend);
  game_dispatch_set_table(nullptr);
  std::memcpy(bus_ram + p.offset, p.payload.data(), p.payload.size());
  if (translated) {
    bus_set_pristine_image(p.offset, p.payload.data(), static_cast<u32>(p.payload.size()));
    game_dispatch_set_table(&g_bench_table);
  } else {
    bus_mark_dirty(p.offset, static_cast<u32>(p.payload.size()));
  }
  ctx->pc = p.pc0;
  ctx->gpr[29] = 0x801FFF00u;
  ctx->gpr[31] = 0;
  const u64 before = exec_dispatch_count;
  const auto t0 = std::chrono::steady_clock::now();
  sched_run(ctx);
  const auto t1 = std::chrono::steady_clock::now();
  *interpreted = exec_dispatch_count - before;
  if (ctx->pc != 0) return -1;
  return std::chrono::duration<double>(t1 - t0).count();
}

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  std::string error;
  std::optional<psx_exe> exe = psx_exe_load(TW_BENCH_PROGRAM, error);
  if (!exe) {
    std::fprintf(stderr, "aot_bench: %s\n", error.c_str());
    return 1;
  }
  loaded p;
  p.pc0 = psx_exe_word(exe->header.data(), 0x10);
  p.offset = psx_exe_word(exe->header.data(), 0x18) & 0x1FFFFFu;
  p.payload = exe->payload;
  setenv("PSX_ICACHE", "0", 1);
  icache_forget_switch();
  static cpu_state ctx{};
  u64 guest_insns = 0, leftover = 0;
  double t_interp = 0, t_aot = 0, best_interp = 0, best_aot = 0;
  for (int i = 0; i < runs; ++i) {
    const double a = run_once(&ctx, p, false, &guest_insns);
    const double b = run_once(&ctx, p, true, &leftover);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "aot_bench: a run did not end at pc 0\n");
      return 1;
    }
    t_interp += a;
    t_aot += b;
    if (i == 0 || a < best_interp) best_interp = a;
    if (i == 0 || b < best_aot) best_aot = b;
  }
  const double n = static_cast<double>(guest_insns) * runs;
  const double r_interp = n / t_interp, r_aot = n / t_aot;
  std::printf("guest program: %s, %llu instructions per run, %d runs\n", TW_BENCH_PROGRAM,
              static_cast<unsigned long long>(guest_insns), runs);
  std::printf("interpreted:  %.3f s  %.1f M guest instructions/s\n", t_interp, r_interp / 1e6);
  std::printf("translated:   %.3f s  %.1f M guest instructions/s (%llu interpreted per run)\n",
              t_aot, r_aot / 1e6, static_cast<unsigned long long>(leftover));
  std::printf("ratio translated/interpreted: %.2f (target >= 10)\n", r_aot / r_interp);
  // The fastest run of each: the figure least disturbed by other load.
  const double g = static_cast<double>(guest_insns);
  std::printf("best runs: interpreted %.1f M/s, translated %.1f M/s, ratio %.2f\n",
              g / best_interp / 1e6, g / best_aot / 1e6, best_interp / best_aot);
  return 0;
}
