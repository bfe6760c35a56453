// Interpreter speed: a CPU-bound guest routine (a rotating checksum over a
// 4 KiB buffer, loads, ALU work and a branch per word) run through the
// dispatch slow path and the interpreter, as interpreted game code runs.
// Prints guest instructions per host second and host ns per instruction.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bios_backend.h"
#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/interp.h"
#include "platform/host_clock.h"

static u32 r_type(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
static u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }

int main(int argc, char** argv) {
  bus_test_reset();
  bus_io_test_reset();
  bus_code_test_reset();
  clock_reset();
  sched_reset_devices();
  interp_test_reset();
  dispatch_slow_test_reset();
  static cpu_state ctx;
  cpu_state_prepare(&ctx);
  ctx.cop0[COP0_SR] = 0;

  // checksum(t0 = buffer, t1 = words) -> v0
  const u32 code_at = 0x100000u;  // above the overlay floor: interpreted
  const u32 words[] = {
      i_type(0x0F, 0, 8, 0x8011),      // lui   t0, 0x8011
      i_type(0x09, 0, 9, 1024),        // addiu t1, zero, 1024
      r_type(0x21, 0, 0, 2),           // addu  v0, zero, zero
      i_type(0x23, 8, 10, 0),          // loop: lw t2, 0(t0)
      i_type(0x09, 9, 9, 0xFFFF),      // addiu t1, t1, -1
      r_type(0x21, 2, 10, 2),          // addu  v0, v0, t2
      r_type(0x00, 0, 2, 11, 5),       // sll   t3, v0, 5
      r_type(0x02, 0, 2, 12, 27),      // srl   t4, v0, 27
      r_type(0x25, 11, 12, 2),         // or    v0, t3, t4
      r_type(0x26, 2, 9, 2),           // xor   v0, v0, t1
      i_type(0x05, 9, 0, 0xFFF8),      // bne   t1, zero, loop
      i_type(0x09, 8, 8, 4),           // addiu t0, t0, 4 (delay slot)
      r_type(0x08, 31, 0, 0),          // jr    ra
      0,                               // nop
  };
  std::memcpy(bus_ram + code_at, words, sizeof words);
  u32 seed = 12345;
  for (u32 i = 0; i < 1024; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::memcpy(bus_ram + 0x110000u + 4 * i, &seed, 4);
  }

  // Runs of the routine: 20,000 unless given (profilers use fewer). A second
  // word "evidence" runs with the executed-code bitmaps fed, as while the
  // overlay capture records.
  const u32 runs = argc > 1 ? static_cast<u32>(std::strtoul(argv[1], nullptr, 10)) : 20000u;
  const bool evidence = argc > 2 && std::strcmp(argv[2], "evidence") == 0;
  exec_evidence_set_enabled(evidence);
  std::printf("executed-code bitmaps: %s\n", evidence ? "fed" : "off");
  u32 sum = 0;
  const u64 insn0 = exec_dispatch_count;
  const u64 t0 = plat_monotonic_ns();
  // Ten batches; the fastest is the figure least disturbed by other load.
  const u32 batch = runs / 10 > 0 ? runs / 10 : 1;
  u64 best_ns = 0, best_insns = 0, batch_t0 = t0, batch_insn0 = insn0;
  for (u32 i = 0; i < runs; ++i) {
    ctx.gpr[31] = 0;
    u32 pc = 0x80000000u | code_at;
    while (pc != 0) {
      if (dispatch_slow_path(&ctx, pc, 0) == 0) {
        std::printf("slow path declined pc 0x%08X\n", pc);
        return 1;
      }
      pc = ctx.pc;
    }
    sum = ctx.gpr[2];
    if ((i + 1) % batch == 0 || i + 1 == runs) {
      const u64 now = plat_monotonic_ns();
      const u64 ns = now - batch_t0, insns = exec_dispatch_count - batch_insn0;
      if (best_ns == 0 || ns * static_cast<double>(best_insns) < best_ns * static_cast<double>(insns)) {
        best_ns = ns;
        best_insns = insns;
      }
      batch_t0 = now;
      batch_insn0 = exec_dispatch_count;
    }
  }
  const u64 t1 = plat_monotonic_ns();
  const u64 insns = exec_dispatch_count - insn0;
  const double secs = static_cast<double>(t1 - t0) / 1e9;
  std::printf("interpreted guest instructions: %llu in %.3f s (last checksum 0x%08X)\n",
              static_cast<unsigned long long>(insns), secs, sum);
  std::printf("guest instructions per host second: %.1f million\n",
              static_cast<double>(insns) / secs / 1e6);
  std::printf("host ns per guest instruction: %.2f\n",
              static_cast<double>(t1 - t0) / static_cast<double>(insns));
  std::printf("guest cycles charged: %llu\n", static_cast<unsigned long long>(clock_now()));
  std::printf("fastest tenth: %.1f million guest instructions per host second\n",
              static_cast<double>(best_insns) / (static_cast<double>(best_ns) / 1e9) / 1e6);
  return 0;
}
