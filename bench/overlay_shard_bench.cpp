// Native overlay shards: the time to build one (the translator's shard
// emitter, then gcc) and the speed of a CPU-bound guest routine run from the
// shard against the same routine interpreted (a rotating checksum over a
// 4 KiB buffer, as interp_bench runs it). Prints the build time, both
// speeds, the speed-up and whether both runs gave the same checksum and
// guest cycles.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/icache.h"
#include "core/interp.h"
#include "native/native_install.h"
#include "native/ovl_cache.h"
#include "native/ovl_dispatch.h"
#include "native/ovl_identity.h"
#include "native/ovl_runtime.h"
#include "platform/hash.h"
#include "platform/host_clock.h"

// Builds a shard from a small hand-assembled routine, then times the routine through
// dispatch_slow_path, first interpreted and then with the shard available. Both passes use the
// same timing loop, and each needs reset_machine and then place_guest before it, so they start
// from equal memory and a clock at zero. The shard must be compiled into the cache folder and its
// digest recorded before overlay_native_init opens that cache.
extern char** environ;

// Register-form instruction with a zero opcode. Fields are not masked, so they must be in range:
// r_type(0x21, 2, 10, 2) gives 0x004A1021.
static u32 r_type(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
static u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }

// Searches PATH, so plain names such as gcc work. Returns the exit code, or -1 if the program
// could not start or was ended by a signal.
static int run(std::vector<std::string> argv) {
  std::vector<char*> a;
  for (std::string& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), environ) != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Clearing the clock here is what makes clock_now at the end of timed_runs the total of one pass.
// A zero status register keeps interrupts disabled during the routine.
static void reset_machine(cpu_state* ctx) {
  bus_test_reset();
  bus_io_test_reset();
  bus_code_test_reset();
  clock_reset();
  sched_reset_devices();
  interp_test_reset();
  dispatch_slow_test_reset();
  icache_reset();
  cpu_state_prepare(ctx);
  ctx->cop0[COP0_SR] = 0;
}

// Physical address. Running it at 0x80100000 must agree with the base and entry given to the
// emitter and with the shard's file name.
static const u32 k_code_at = 0x100000u;
// The branch is word 10 and counts from word 11, so its offset of -8 leads back to word 3, the
// load. The add after it sits in the delay slot and runs on each pass of the loop.
static const u32 k_words[] = {
    i_type(0x0F, 0, 8, 0x8011),  i_type(0x09, 0, 9, 1024),  r_type(0x21, 0, 0, 2),
    i_type(0x23, 8, 10, 0),      i_type(0x09, 9, 9, 0xFFFF), r_type(0x21, 2, 10, 2),
    r_type(0x00, 0, 2, 11, 5),   r_type(0x02, 0, 2, 12, 27), r_type(0x25, 11, 12, 2),
    r_type(0x26, 2, 9, 2),       i_type(0x05, 9, 0, 0xFFF8), i_type(0x09, 8, 8, 4),
    r_type(0x08, 31, 0, 0),      0,
};

// Fills the 1024 words at physical 0x110000, which the routine reads through 0x80110000. The fixed
// seed gives both passes the same data.
static void place_guest() {
  std::memcpy(bus_ram + k_code_at, k_words, sizeof k_words);
  u32 seed = 12345;
  for (u32 i = 0; i < 1024; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::memcpy(bus_ram + 0x110000u + 4 * i, &seed, 4);
  }
}

struct figures {
  double ns_per_run = 0;
  u32 sum = 0;
  u64 cycles = 0;
};

static figures timed_runs(cpu_state* ctx, u32 runs) {
  figures f;
  const u64 t0 = plat_monotonic_ns();
  for (u32 i = 0; i < runs; ++i) {
    // With a zero return address the final jump sets pc to 0, which ends the loop below.
    ctx->gpr[31] = 0;
    u32 pc = 0x80000000u | k_code_at;
    while (pc != 0) {
      // One call need not finish the routine, so the loop goes on from the pc it left. Zero means
      // the call was declined, and the program stops there.
      if (dispatch_slow_path(ctx, pc, 0) == 0) {
        std::printf("slow path declined pc 0x%08X\n", pc);
        std::exit(1);
      }
      pc = ctx->pc;
    }
    f.sum ^= ctx->gpr[2];
  }
  f.ns_per_run = static_cast<double>(plat_monotonic_ns() - t0) / runs;
  f.cycles = clock_now();
  return f;
}

int main(int argc, char** argv) {
  const u32 runs = argc > 1 ? static_cast<u32>(std::strtoul(argv[1], nullptr, 10)) : 5000u;
  char tmpl[] = "/tmp/tw_shard_bench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  const std::string image = dir + "/code.bin";
  // The temporary stream closes at the end of this statement, so the image is complete before the
  // emitter reads it.
  std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(k_words), sizeof k_words);

  // The shard: emitter, then gcc into the cache layout, then its record.
  const std::string root = dir + "/cache";
  char folder[1024];
  // The game name and the zero must agree with the overlay_native_init call below, or the cache
  // would be looked up in another folder.
  std::snprintf(folder, sizeof folder, OVL_CACHE_DIR_FORMAT, root.c_str(), "BENCH", "gcc", OVL_ARCH_NAME,
                OVL_CODEGEN_VERSION, OVL_CODEGEN_HASH, 0u, OVL_CACHE_FLAGS);
  if (run({"mkdir", "-p", "-m", "700", folder}) != 0) return 1;
  // With -p, mkdir applies the mode to the last directory only; this brings the ones above it to
  // 700 as well.
  run({"chmod", "-R", "700", dir});
  const std::string base = std::string(folder) + "/00100000_80100000";
  const u64 b0 = plat_monotonic_ns();
  if (run({"python3", std::string(TW_SOURCE_DIR) + "/tools/translator/emit_shard.py", "--image", image, "--base",
           "0x80100000", "--entry", "0x80100000", "--out-c", base + ".c", "--out-ranges", base + ".ranges"}) != 0)
    return 1;
  const u64 b1 = plat_monotonic_ns();
  // The include path lets the emitted C find the project's headers.
  if (run({"gcc", "-shared", "-fPIC", "-O2", std::string("-I") + TW_SOURCE_DIR, "-o", base + ".so", base + ".c"}) != 0)
    return 1;
  const u64 b2 = plat_monotonic_ns();
  std::string why;
  // Taken from the finished library, so it has to follow gcc; it is outside the timed build.
  if (!ovl_shard_record_digest(base + ".so", &why)) {
    std::printf("cannot record the shard: %s\n", why.c_str());
    return 1;
  }
  std::printf("shard build: emit %.1f ms, gcc -O2 %.1f ms, total %.1f ms\n", (b1 - b0) / 1e6, (b2 - b1) / 1e6,
              (b2 - b0) / 1e6);

  static cpu_state ctx;
  reset_machine(&ctx);
  place_guest();
  const figures interp = timed_runs(&ctx, runs);

  reset_machine(&ctx);
  place_guest();
  // Opened only after the interpreted pass, so that pass had no shard to call.
  overlay_native_init(root.c_str(), "BENCH", 0);
  core_set_native_port(native_core_port());
  const figures native = timed_runs(&ctx, runs);
  // Shows whether the second pass really entered native code.
  const u64 native_calls = ovl_dispatch_stats.dispatch_native;

  std::printf("interpreted: %.0f ns per run of the routine (%u runs)\n", interp.ns_per_run, runs);
  std::printf("native shard: %.0f ns per run (%llu native calls)\n", native.ns_per_run,
              static_cast<unsigned long long>(native_calls));
  std::printf("speed-up: %.2fx\n", interp.ns_per_run / native.ns_per_run);
  std::printf("same checksum: %s; same guest cycles: %s (%llu)\n", interp.sum == native.sum ? "yes" : "NO",
              interp.cycles == native.cycles ? "yes" : "NO", static_cast<unsigned long long>(native.cycles));
  std::printf("guest cycles: interpreted %llu, native %llu\n", static_cast<unsigned long long>(interp.cycles),
              static_cast<unsigned long long>(native.cycles));
  run({"rm", "-rf", dir});
  return interp.sum == native.sum ? 0 : 1;
}
