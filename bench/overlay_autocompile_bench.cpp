// The overlay autocompile cycle on the overlay program whose overlay stays
// loaded (guest/overlay_call, OVL_STAY_LOADED): an interpreted boot, then a
// boot with autocapture and autocompile on (the frame step captures, the
// child run of tools/native_toolchain builds the shards, they are adopted),
// then a fresh process that finds the published shards and runs natively.
// Prints the shard build time (the child's wall ms, as it reports it and as
// measured here), and the speed of both runs in guest instructions per host
// second, as a ratio of each other and to the console's own rate.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bios_boot_support.h"
#include "cdrom/cdrom.h"
#include "core/clock.h"
#include "cdrom/cdrom_devices_port.h"
#include "devices/devices.h"
#include "devices/irq.h"
#include "diag/recorders.h"
#include "native/native_install.h"
#include "native/ovl_autocompile.h"
#include "native/ovl_capture.h"
#include "native/ovl_capture_settings.h"
#include "native/ovl_dispatch.h"
#include "native/ovl_runtime.h"
#include "platform/host_clock.h"

// Boots the same guest program three times and compares the runs: interpreted, with capture and
// compiling on, and from the finished shards in a new process. boot sets up the machine for each
// pass, and the hook handed to it decides whether a frame step happens while the guest runs. The
// third pass is this executable started again with --native-run; it shares only the cache
// directory with its parent and hands its figures back as one line of text. The interpreted pass
// is the reference: its instruction count rates both speeds, and its results and cycles decide the
// exit code.
extern char** environ;

namespace {

// The capturing boot, the toolchain command and the child all use this pair, so they speak of the
// same game and configuration.
const char* k_game = "BENCHOVL";
const u32 k_config = 0x00B0BE11u;

// Host seconds of the run alone, the guest clock at its end, and the first twelve words of guest
// RAM at 0x100000, where the program leaves its results.
struct run_figures {
  double secs = 0;
  u64 cycles = 0;
  u32 results[12] = {};
};

// Takes argv by value because posix_spawn wants writable char pointers; they point into these
// strings, which stay put until the child is reaped. There is no PATH search, so argv[0] must be a
// full path. Returns -1 if the spawn or wait fails or a signal ended the child.
int spawn_wait(std::vector<std::string> argv) {
  std::vector<char*> a;
  for (std::string& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), environ) != 0) return -1;
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// One-shot request: main sets it before the capturing boot and frame_hook clears it at its single
// frame step.
bool s_frame_due = false;
int frame_hook(cpu_state* ctx, u32 pc) {
  if (!exec_game_started() && guest_ram32(0x100000u) == 0x4F564C31u) exec_set_game_started(1);
  // Waits until result word 6, at 0x100018, is nonzero, so the step comes in the middle of the
  // boot and not before the guest has got that far.
  if (s_frame_due && guest_ram32(0x100000u + 4 * 6) != 0) {
    s_frame_due = false;
    host_frame_count += 200;
    ovl_native_frame_step();
  }
  // Ends like the plain hook, so both kinds of boot go on or stop by the same rule.
  return bios_boot_pass_hook(ctx, pc);
}

// Returns true only if the disc opened, the run succeeded and result word 10 holds the end marker.
// The figures are filled in even when a finished run is then judged a failure.
bool boot(cpu_state* ctx, int (*hook)(cpu_state*, u32), run_figures* f) {
  bios_guest_reset(ctx);
  irq_vblank_test_reset();
  devices_reset();
  devices_install();
  cdrom_set_devices_port(devices_cdrom_port());  // as app_install_ports() does
  // Drops the disc of the boot before, so the null test below judges only what this cdrom_init
  // opened.
  cdrom_close_image(cdrom_disc);
  cdrom_disc = nullptr;
  cdrom_init(TW_OVERLAY_STAY_ISO);
  if (!cdrom_disc) return false;
  irq_bind_cause(&ctx->cop0[COP0_CAUSE]);
  // The clock starts after device and disc set-up; reading the executable from its file still
  // falls inside the timed span.
  const u64 t0 = plat_monotonic_ns();
  const bool ok = bios_boot_run(ctx, file_bytes(TW_OVERLAY_STAY_EXE), hook);
  f->secs = static_cast<double>(plat_monotonic_ns() - t0) / 1e9;
  // Guest time and results are taken before the scheduler and devices are torn down below.
  f->cycles = clock_now();
  for (u32 i = 0; i < 12; ++i) f->results[i] = guest_ram32(0x100000u + 4 * i);
  irq_bind_cause(nullptr);
  sched_reset_devices();
  bus_io_devices_clear();
  return ok && f->results[10] == 0x444F4E45u;
}

void reset_native() {
  ovl_runtime_reset();
  ovl_dispatch_reset();
  core_set_native_port(native_core_port());
}

// Folds the twelve words into one number, in order, so the child can report its results in a short
// line and the parent can compare them.
u32 results_hash(const run_figures& f) {
  u32 h = 2166136261u;
  for (u32 w : f.results) h = (h ^ w) * 16777619u;
  return h;
}

// The later run: prints "native <secs> <cycles> <hash> <native dispatches>".
int native_child(const char* cache) {
  static cpu_state ctx;
  reset_native();
  overlay_native_init(cache, k_game, k_config);
  core_set_native_port(native_core_port());
  run_figures f;
  if (!boot(&ctx, bios_boot_pass_hook, &f)) return 1;
  // The field order and the hex hash must match the sscanf in main.
  std::printf("native %.6f %llu %08X %llu\n", f.secs, static_cast<unsigned long long>(f.cycles), results_hash(f),
              static_cast<unsigned long long>(ovl_dispatch_stats.dispatch_native));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested first, so the child runs its one boot and does not start a whole benchmark of its own.
  if (argc == 3 && std::string(argv[1]) == "--native-run") return native_child(argv[2]);
  static cpu_state ctx;
  // mkdtemp writes the final name into this array, so it cannot be a literal. Cache, captures and
  // the child's output all live below it.
  char tmpl[] = "/tmp/tw_autocompile_bench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl, cache = dir + "/cache", captures = dir + "/overlay_captures.json";
  mkdir(cache.c_str(), 0700);

  // 1. Interpreted.
  reset_native();
  run_figures interp;
  // The counter is a running total, so the boot's share is the difference of two readings.
  const u64 i0 = exec_interp_insn_count;
  if (!boot(&ctx, bios_boot_pass_hook, &interp)) {
    std::printf("the interpreted boot did not finish\n");
    return 1;
  }
  const u64 insns = exec_interp_insn_count - i0;

  // 2. Capture, autocompile, adopt.
  reset_native();
  overlay_native_init(cache.c_str(), k_game, k_config);
  core_set_native_port(native_core_port());
  ovl_capture_set_path(captures);
  ovl_capture_set_enabled(true);
  ovl_autocapture_set_enabled(true);
  char hash[16];
  // Eight digits with leading zeros: 0x00B0BE11 becomes 00B0BE11, which fits the buffer with its
  // terminator.
  std::snprintf(hash, sizeof hash, "%08X", k_config);
  ovl_autocompile_config c;
  c.command = {"python3", std::string(TW_SOURCE_DIR) + "/tools/native_toolchain/compile_overlays.py", "--captures",
               captures, "--out-dir", cache, "--game", k_game, "--config-hash", hash, "--compiler", "gcc", "--gcc",
               "gcc", "--runtime-include", TW_SOURCE_DIR};
  // These repeat paths and keys already given in the command above; change both together.
  c.cache_dir = cache;
  c.capture_path = captures;
  c.game_id = k_game;
  c.config_hash = k_config;
  ovl_autocompile_configure(c);
  s_frame_due = true;
  run_figures captured;
  if (!boot(&ctx, frame_hook, &captured)) {
    std::printf("the capturing boot did not finish\n");
    return 1;
  }
  const u64 b0 = plat_monotonic_ns();
  // The guest has stopped, so this loop supplies the frame steps. Testing triggers as well as the
  // running flag keeps it from ending before the compile has begun. 6000 turns of 2 ms give up
  // after 12 seconds or a little more.
  for (int i = 0; i < 6000 && (ovl_autocapture_status_get().triggers == 0 || ovl_autocompile_running()); ++i) {
    host_frame_count += 1;
    ovl_native_frame_step();
    usleep(2000);
  }
  const double build_ms = static_cast<double>(plat_monotonic_ns() - b0) / 1e6;
  const ovl_autocompile_status st = ovl_autocompile_status_get();
  ovl_capture_reset();
  ovl_capture_settings_reset();
  const std::string::size_type at = st.tail.find("PSX_SHARD_RESULT");
  const std::string result = at == std::string::npos ? "(no result line)" : st.tail.substr(at);
  std::printf("toolchain: %s", result.c_str());
  if (result.empty() || result.back() != '\n') std::printf("\n");
  std::printf("shards adopted: %u\n", st.adopted);
  std::printf("shard build: %.1f ms wall from the written capture to adoption\n", build_ms);

  // 3. The next run, in a process of its own.
  const std::string out = dir + "/native.txt";
  // Names the running program itself, so the child is the same executable wherever it was started
  // from.
  const std::string self = "/proc/self/exe";
  char line[256] = {};
  {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Opens the file as the child's standard output only; the parent's own output is untouched,
    // and the line is read after the child has exited.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {self, "--native-run", cache};
    std::vector<char*> a;
    for (std::string& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    pid_t pid;
    int status = 0;
    const bool spawned = posix_spawn(&pid, self.c_str(), &fa, nullptr, a.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    if (!spawned || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("the native run failed\n");
      return 1;
    }
    std::FILE* fp = std::fopen(out.c_str(), "r");
    if (fp == nullptr || std::fgets(line, sizeof line, fp) == nullptr) return 1;
    std::fclose(fp);
  }
  double nsecs = 0;
  unsigned long long ncycles = 0, ndispatch = 0;
  unsigned nhash = 0;
  if (std::sscanf(line, "native %lf %llu %x %llu", &nsecs, &ncycles, &nhash, &ndispatch) != 4) return 1;

  // Instructions divided by guest seconds. For example, 10 million instructions over two seconds'
  // worth of guest cycles give 5 million per second.
  const double console_ips = static_cast<double>(insns) * CLOCK_CYCLES_PER_SECOND / static_cast<double>(interp.cycles);
  const double interp_ips = static_cast<double>(insns) / interp.secs;
  // Uses the interpreted count, since both boots do the same guest work; the comparison of results
  // and cycles below backs that up.
  const double native_ips = static_cast<double>(insns) / nsecs;
  std::printf("guest instructions of one boot: %llu (interpreted count), %llu guest cycles\n",
              static_cast<unsigned long long>(insns), static_cast<unsigned long long>(interp.cycles));
  std::printf("console's own rate: %.1f million guest instructions per second\n", console_ips / 1e6);
  std::printf("interpreted: %.3f s, %.1f million guest instructions per host second, %.2fx the console\n",
              interp.secs, interp_ips / 1e6, interp_ips / console_ips);
  std::printf("native: %.3f s, %.1f million guest instructions per host second, %.2fx the console (%llu native calls)\n",
              nsecs, native_ips / 1e6, native_ips / console_ips, ndispatch);
  std::printf("speed-up native / interpreted: %.2fx\n", interp.secs / nsecs);
  const bool same = nhash == results_hash(interp) && ncycles == interp.cycles;
  std::printf("same results and guest cycles: %s\n", same ? "yes" : "NO");
  spawn_wait({"/bin/rm", "-rf", dir});
  return same ? 0 : 1;
}
