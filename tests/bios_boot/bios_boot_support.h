// Shared pieces of the translated-BIOS tests: a reader for the two manifests
// (the image's own, written with the image, and the table manifest the
// translator writes), and a guest set-up with the BIOS image loaded and the
// built-in backend selected.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <sys/time.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bios_backend.h"
#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/aot_abi.h"
#include "core/bios_call_hook.h"
#include "core/idle_skip.h"
#include "core/lockstep.h"
#include "core/game_dispatch.h"
#include "core/fatal_cpu.h"
#include "core/guest_threads.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "core/fn_entry_hook.h"
#include "core/sched.h"
#include "core/syscall.h"
#include "core/nested_clock.h"

// One manifest line split into words ("row 0x540 function ..." -> 5 words).
struct manifest_line {
  std::vector<std::string> w;  // the words, the kind first
  u32 num(size_t i) const { return static_cast<u32>(std::strtoul(w.at(i).c_str(), nullptr, 0)); }
  u64 num64(size_t i) const { return std::strtoull(w.at(i).c_str(), nullptr, 0); }
};

// Every non-comment line of a manifest file; empty when the file is missing.
inline std::vector<manifest_line> manifest_read(const char* path) {
  std::vector<manifest_line> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream ws(line);
    manifest_line m;
    std::string word;
    while (ws >> word) m.w.push_back(word);
    if (!m.w.empty()) out.push_back(m);
  }
  return out;
}

// The lines of one kind, in file order.
inline std::vector<manifest_line> manifest_kind(const std::vector<manifest_line>& all,
                                                const char* kind) {
  std::vector<manifest_line> out;
  for (const auto& m : all)
    if (m.w[0] == kind) out.push_back(m);
  return out;
}

// The first line of a kind whose last word is name (for "variable ... name").
inline const manifest_line* manifest_named(const std::vector<manifest_line>& all, const char* kind,
                                           const char* name) {
  for (const auto& m : all)
    if (m.w[0] == kind && m.w.back() == name) return &m;
  return nullptr;
}

inline std::vector<u8> file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The guest with the translated BIOS's image in ROM, reset CPU state, the
// built-in backend selected and blessing in its start state.
inline void bios_guest_reset(cpu_state* ctx) {
  bus_test_reset();
  bus_io_test_reset();
  bus_code_test_reset();
  clock_reset();
  bios_backend_test_reset();
  bios_dispatch_test_reset();
  cpu_irq_test_reset();
  bios_call_hook_ptr = nullptr;
  exec_dispatch_reentry = 0;
  exec_set_game_started(0);
  bus_load_bios(TW_BIOS_IMAGE_PATH);
  cpu_state_prepare(ctx);
  clock_reset_for_context(ctx);
  icache_reset();
  bios_backend_select(&bios_builtin_backend);
  bus_kernel_bless_reset();
}

// Copies the kernel code from the ROM image into its RAM window, as the
// reset code does.
inline void bios_copy_kernel() {
  const bios_backend_info& i = bios_builtin_info;
  std::memcpy(bus_ram + i.kernel_start, bus_bios_rom + i.kernel_rom_offset,
              i.kernel_end - i.kernel_start);
}

// A RAM word at a physical offset, read without hooks or timing.
inline u32 guest_ram32(u32 offset) {
  u32 v;
  std::memcpy(&v, bus_ram + (offset & 0x7FFFFFu), 4);
  return v;
}

// The BIOS's development boot block: magic, size, check word, status, then
// the PS-X EXE; the development entry starts the program it holds.
constexpr u32 BIOS_DEVBOOT_ADDR = 0x801A0000u;
constexpr u32 BIOS_DEVBOOT_MAGIC = 0x58455754u;
inline void bios_devboot_place(const std::vector<u8>& exe) {
  const u32 size = static_cast<u32>(exe.size());
  const u32 blk = BIOS_DEVBOOT_ADDR & 0x1FFFFFu;
  std::memcpy(bus_ram + blk + 0x10, exe.data(), exe.size());
  const u32 words[4] = {BIOS_DEVBOOT_MAGIC, size, ~(BIOS_DEVBOOT_MAGIC ^ size), 0};
  std::memcpy(bus_ram + blk, words, sizeof words);
}

// The run modules back to their start state before a boot: scheduler,
// guest threads, system calls, interpreter, dispatcher slow path and the
// fatal-target handler.
inline void bios_run_modules_reset() {
  sched_test_reset();
  hle_threads_test_reset();
  syscall_test_reset();
  interp_test_reset();
  dispatch_slow_test_reset();
  fatal_cpu_test_reset();
}

// Ends the process when a boot has used more than 120 s of the process's CPU
// time (all its threads) without finishing: armed with
// bios_boot_watchdog_arm, disarmed with bios_boot_watchdog_disarm. CPU time,
// not host time, so a machine that other work keeps busy only slows a boot
// down; a boot that blocks without running is ended by the test's own time
// limit.
inline void bios_boot_watchdog(int) {
  static const char msg[] = "bios_boot: the boot used 120 s of CPU time without finishing\n";
  (void)!write(2, msg, sizeof msg - 1);
  _exit(1);
}
inline void bios_boot_watchdog_arm() {
  std::signal(SIGPROF, bios_boot_watchdog);
  itimerval limit{};
  limit.it_value.tv_sec = 120;
  setitimer(ITIMER_PROF, &limit, nullptr);
}
inline void bios_boot_watchdog_disarm() {
  itimerval off{};
  setitimer(ITIMER_PROF, &off, nullptr);
}

// Dispatcher passes after which a boot counts as run away.
constexpr u64 BIOS_BOOT_PASS_LIMIT = 50'000'000u;

// The dispatcher passes of the boot bios_boot_run runs, and whether they
// went past BIOS_BOOT_PASS_LIMIT.
struct bios_boot_pass_count {
  u64 passes = 0;
  bool runaway = false;
};
inline bios_boot_pass_count bios_boot_passes;

// Counts one pass; past the limit the run is ended through the scheduler.
inline void bios_boot_count_pass() {
  if (++bios_boot_passes.passes > BIOS_BOOT_PASS_LIMIT) {
    bios_boot_passes.runaway = true;
    sched_request_exit();
  }
}

// The dispatcher hook of a boot that only counts passes (it never handles
// a pass itself).
inline int bios_boot_pass_hook(cpu_state*, u32) {
  bios_boot_count_pass();
  return 0;
}

// The load address and size a PS-X EXE's header gives its body.
struct exe_text_range {
  u32 addr, size;
};
inline exe_text_range exe_text(const std::vector<u8>& exe) {
  exe_text_range t;
  std::memcpy(&t.addr, exe.data() + 0x18, 4);
  std::memcpy(&t.size, exe.data() + 0x1C, 4);
  return t;
}

// Marks the body of exe (placed with bios_devboot_place) for a run from the
// reset vector: with a table the program is the game (its image is the
// pristine copy that the translated functions are checked against, and the
// table dispatches it), without one it is code that needs the interpreter.
inline void bios_devboot_as_game(const std::vector<u8>& exe, const game_dispatch_table* table) {
  const exe_text_range t = exe_text(exe);
  static std::vector<u8> pristine;
  if (table != nullptr) {
    pristine.assign(exe.begin() + 0x800, exe.end());
    std::memcpy(bus_ram + (t.addr & 0x1FFFFFu), pristine.data(), pristine.size());
    bus_set_pristine_image(t.addr & 0x1FFFFFu, pristine.data(), static_cast<u32>(pristine.size()));
    game_dispatch_set_table(table);
  } else {
    bus_mark_dirty(t.addr & 0x1FFFFFu, t.size);
  }
}

// Runs the guest from the reset vector until the run ends, with exe (placed
// with bios_devboot_place or on the disc the BIOS boots) as the program:
// the run modules back to their start state, the program's load range
// marked as code that needs the interpreter (kit programs have no
// translation), hook called on every dispatcher pass (it should call
// bios_boot_count_pass) and the watchdog armed for the run. Returns false
// when the run went past the pass limit.
inline bool bios_boot_run(cpu_state* ctx, const std::vector<u8>& exe,
                          int (*hook)(cpu_state*, u32) = bios_boot_pass_hook) {
  const exe_text_range t = exe_text(exe);
  bios_run_modules_reset();
  bus_mark_dirty(t.addr & 0x1FFFFFu, t.size);
  bios_boot_passes = {};
  bios_call_hook_ptr = hook;
  bios_boot_watchdog_arm();
  ctx->pc = 0xBFC00000u;
  sched_run(ctx);
  bios_boot_watchdog_disarm();
  bios_call_hook_ptr = nullptr;
  return !bios_boot_passes.runaway;
}
